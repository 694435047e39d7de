/*
 * Plays the user's part without opening a window: what the forms show or ask is logged in public
 * lists, and replies come from queues and callbacks. Queued replies are taken first in, first out,
 * so they must be queued in the order the forms will ask. The wait calls work on the last entry of
 * waits, which beginWait has to add first.
 */
#include "shell/scriptedinteraction.h"

#include "shell/appinfo.h"
#include "shell/waitnote.h"

namespace cylidex {

void ScriptedInteraction::message(const QString &text, const QString &title)
{
    record(text, title, nullptr);
}

void ScriptedInteraction::messageOver(QWidget *window, const QString &text, const QString &title)
{
    record(text, title, window);
}

void ScriptedInteraction::record(const QString &text, const QString &title, const QWidget *over)
{
    const Box box{text, title.isEmpty() ? appinfo::title() : title, over};
    // Logged before the callback runs, so onMessage already finds this box through lastText() and
    // lastTitle().
    boxes << box;
    if (onMessage)
        onMessage(box);
}

QString ScriptedInteraction::prompt(const QString &message, const QString &title)
{
    prompts << Prompt{message, title};
    if (m_answers.isEmpty()) {
        ++unansweredPrompts;
        return QString();
    }
    return m_answers.takeFirst();
}

QString ScriptedInteraction::saveFileName(QWidget *window, const QString &title, const QString &suggested, const QString &filter)
{
    (void)window;
    (void)filter;
    saves << Prompt{suggested, title};
    return m_savePaths.isEmpty() ? QString() : m_savePaths.takeFirst();
}

void ScriptedInteraction::beginWait(const QString &text)
{
    waits << Wait{text};
}

bool ScriptedInteraction::waitGoesOn(int ms)
{
    WaitNote::runEvents(ms, true);
    if (waits.isEmpty())
        return true;
    // Taken only after the events ran, as a handler among them may change waits. onWait must not
    // add to or clear the list, because this reference is used again after it returns.
    Wait &wait = waits.last();
    ++wait.turns;
    if (onWait && !onWait(wait)) {
        wait.cancelled = true;
        return false;
    }
    return true;
}

void ScriptedInteraction::endWait()
{
    if (!waits.isEmpty())
        waits.last().ended = true;
}

void ScriptedInteraction::clear()
{
    // The callbacks onMessage and onWait stay set.
    waits.clear();
    boxes.clear();
    prompts.clear();
    saves.clear();
    m_savePaths.clear();
    m_answers.clear();
    unansweredPrompts = 0;
}

} // namespace cylidex
