#pragma once

#include "shell/form.h"
#include "app/mdiform1.h"
#include "shell/scriptedinteraction.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace cylidex::test {

// The program's main window on the scripted window layer, for driving the real
// forms headless. The program's end is recorded instead of performed.
class TestApp
{
public:
    TestApp();
    ~TestApp(); // closes the main window: every open form unloads

    ScriptedInteraction ui;
    MDIForm1 &main() { return *m_main; }

    // Enables the data menus, as a successful login does.
    void login() { m_main->setDataMenusEnabled(true); }
    // Triggers a menu item by its name ("vconsumer"); fails the test if it is disabled.
    void trigger(const char *menuItem);
    bool isMenuEnabled(const char *topMenu) const;

    Form *form(FormId id) const { return m_main->openForm(id); }
    template <typename T = QWidget>
    T *control(FormId id, const char *name) const
    {
        Form *f = form(id);
        return f ? f->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    // Types text into a box key by key (presses and releases), as a user does.
    static void type(QWidget *box, const QString &text);
    // Replaces a box's text without any key event (a paste by mouse).
    static void paste(QLineEdit *box, const QString &text);
    static void click(QAbstractButton *button);
    void click(FormId id, const char *button);
    // Fills the open Add > Consumer form's boxes as a clerk types them (Ravi Kumar).
    void fillConsumerEntry();

    // Set when a data-source failure ended the program.
    std::optional<int> exitStatus;

    // This counter updates a consumer through View > Consumer, selecting the
    // named type option first ("Option1" Domestic, "Option2" Commercial) or
    // leaving the type as shown, and closes the form; returns its message.
    QString updateConsumer(int conNo, const char *typeOption = nullptr);

private:
    std::unique_ptr<MDIForm1> m_main;
};

} // namespace cylidex::test
