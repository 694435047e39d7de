#pragma once

#include "shell/interaction.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace cylidex {

// The window layer without windows: it records every message box (text and the
// title it shows) and answers prompts from a queue. Used by the tests and the
// benchmark, which drive the real forms headless.
class ScriptedInteraction : public Interaction
{
public:
    struct Box
    {
        QString text;
        QString title; // as shown: an empty title shows the application title
        // The window the box was asked to open over (messageOver), or null; not
        // part of the comparison.
        const QWidget *over = nullptr;
        bool operator==(const Box &o) const { return text == o.text && title == o.title; }
    };
    struct Prompt
    {
        QString message;
        QString title;
    };

    void message(const QString &text, const QString &title = QString()) override;
    void messageOver(QWidget *window, const QString &text, const QString &title = QString()) override;
    QString prompt(const QString &message, const QString &title) override;
    QString saveFileName(QWidget *window, const QString &title, const QString &suggested, const QString &filter) override;

    // Answers for the coming prompts, in order; an unanswered prompt returns ""
    // (as Cancel does) and is counted in unansweredPrompts.
    void answer(const QString &text) { m_answers << text; }
    // The path the coming save dialogs choose, in order; an unanswered one
    // is cancelled.
    void answerSave(const QString &path) { m_savePaths << path; }

    QList<Box> boxes;
    QList<Prompt> prompts;
    // The save dialogs shown: their titles and the paths they offered.
    QList<Prompt> saves;
    int unansweredPrompts = 0;
    // Runs while a box is "open", before message() returns.
    std::function<void(const Box &)> onMessage;

    // The wait notes shown, each with the turns it stayed for.
    struct Wait
    {
        QString text;
        int turns = 0;
        bool cancelled = false;
        bool ended = false;
    };
    QList<Wait> waits;
    // Runs at each turn of an open wait note, after the program's events ran;
    // false presses its Cancel.
    std::function<bool(const Wait &)> onWait;

    void beginWait(const QString &text) override;
    bool waitGoesOn(int ms) override;
    void endWait() override;

    void clear();
    QString lastText() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
    QString lastTitle() const { return boxes.isEmpty() ? QString() : boxes.last().title; }

private:
    void record(const QString &text, const QString &title, const QWidget *over);

    QStringList m_answers;
    QStringList m_savePaths;
};

} // namespace cylidex
