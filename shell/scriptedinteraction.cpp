#include "shell/scriptedinteraction.h"

#include "shell/appinfo.h"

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

void ScriptedInteraction::clear()
{
    boxes.clear();
    prompts.clear();
    saves.clear();
    m_savePaths.clear();
    m_answers.clear();
    unansweredPrompts = 0;
}

} // namespace cylidex
