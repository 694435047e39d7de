/*
 * Routes a form's error messages and its closing through the shared context: texts go to its
 * message interface, and unload() asks the host by id.
 */
#include "shell/form.h"

#include "shell/interaction.h"

#include <QMdiSubWindow>

namespace cylidex {

Form::Form(FormContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
}

Form::~Form() = default;

void Form::showBusy()
{
    ui().message(BusyError::message(), BusyError::title());
}

void Form::showRefused(const QString &text)
{
    ui().message(text, RefusedValueError::title());
}

void Form::unload()
{
    m_context.host.unloadForm(id());
}

} // namespace cylidex
