/*
 * Puts messages, prompts, save dialogs and wait notes behind the Interaction interface, keeping a
 * replaceable parent window and one progress dialog between calls.
 */
#pragma once

#include "shell/interaction.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

namespace cylidex {

// The window layer on Qt's own modal boxes and prompts.
class QtInteraction : public Interaction
{
public:
    explicit QtInteraction(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    void message(const QString &text, const QString &title = QString()) override;
    void messageOver(QWidget *window, const QString &text, const QString &title = QString()) override;
    QString prompt(const QString &message, const QString &title) override;
    QString saveFileName(QWidget *window, const QString &title, const QString &suggested, const QString &filter) override;
    void beginWait(const QString &text) override;
    bool waitGoesOn(int ms) override;
    void endWait() override;

private:
    void show(QWidget *parent, const QString &text, const QString &title);

    // A plain pointer does not notice its widget's destruction, so setParent must replace it
    // before that window goes.
    QWidget *m_parent;
    // Turns null by itself if the dialog is destroyed, for example along with its parent.
    QPointer<QProgressDialog> m_note;
};

} // namespace cylidex
