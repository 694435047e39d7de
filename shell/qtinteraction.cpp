/*
 * Shows messages, prompts and file choices as modal Qt dialogs that return once closed, over
 * m_parent unless a window is given. The wait note instead stays open between calls: beginWait()
 * shows it, waitGoesOn() runs events and reports a cancel, and endWait() deletes it.
 */
#include "shell/qtinteraction.h"

#include "shell/appinfo.h"
#include "shell/waitnote.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>

namespace cylidex {

void QtInteraction::message(const QString &text, const QString &title)
{
    show(m_parent, text, title);
}

void QtInteraction::messageOver(QWidget *window, const QString &text, const QString &title)
{
    // A modal box opens centred over its parent window.
    show(window ? window : m_parent, text, title);
}

void QtInteraction::show(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? appinfo::title() : title, text, QMessageBox::Ok, parent);
    // Plain text keeps a '<' in the message from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString QtInteraction::saveFileName(QWidget *window, const QString &title, const QString &suggested, const QString &filter)
{
    return QFileDialog::getSaveFileName(window ? window : m_parent, title, suggested, filter);
}

QString QtInteraction::prompt(const QString &message, const QString &title)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(title.isEmpty() ? appinfo::title() : title);
    dialog.setLabelText(message);
    dialog.setTextValue(QString());
    dialog.setInputMode(QInputDialog::TextInput);
    // Cancel and OK on an empty entry both give empty text, so a caller cannot tell them apart.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

} // namespace cylidex

namespace cylidex {

void QtInteraction::beginWait(const QString &text)
{
    // Removes a note left from an earlier wait, so that two never stack.
    endWait();
    // A busy bar (no steps to count) and Cancel, over every window of the
    // program: nothing else takes input while it shows.
    auto *note = new QProgressDialog(text, QStringLiteral("Cancel"), 0, 0, m_parent);
    note->setObjectName(QStringLiteral("waitNote"));
    note->setWindowTitle(appinfo::title());
    note->setWindowModality(Qt::ApplicationModal);
    note->setAutoClose(false);
    note->setAutoReset(false);
    note->setMinimumDuration(0);
    note->show();
    m_note = note;
}

bool QtInteraction::waitGoesOn(int ms)
{
    WaitNote::runEvents(ms, true);
    // Checked after the events have run, since they may deliver the Cancel press; a missing note
    // also ends the wait.
    return m_note && !m_note->wasCanceled();
}

void QtInteraction::endWait()
{
    // Deleting null does nothing, so beginWait() can call this with no note open.
    delete m_note.data();
}

} // namespace cylidex
