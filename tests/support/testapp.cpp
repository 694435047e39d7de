/*
 * Drives the real main window from tests, with its dialogs answered by a script. Menu items,
 * buttons and boxes are found by object name, then worked through Qt's own actions and simulated
 * key and mouse events, so the handlers run as they would for a user. Data menus start disabled,
 * so login() has to come before trigger() on their items.
 */
#include "tests/support/testapp.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

namespace cylidex::test {

// The callback stores the status in exitStatus. ui and exitStatus are declared before m_main, so
// they exist before the window is built and outlive it.
TestApp::TestApp()
    : m_main(std::make_unique<MDIForm1>(ui, [this](int status) { exitStatus = status; }))
{
    // As the start leaves it: the data menus wait for a login.
    m_main->setDataMenusEnabled(false);
}

TestApp::~TestApp()
{
    m_main->close();
}

void TestApp::fillConsumerEntry()
{
    const std::pair<const char *, QString> boxes[] = {{"Text2", QStringLiteral("Ravi")}, {"Text3", QStringLiteral("Kumar")},
                                                      {"Text4", QStringLiteral("4 Mall Road")}, {"Text6", QStringLiteral("244901")},
                                                      {"Text7", QStringLiteral("9412345678")}};
    for (const auto &[name, text] : boxes)
        type(control<QLineEdit>(FormId::Consumers, name), text);
}

// A failed check leaves this function only; the test function that called it carries on, already
// marked as failed.
void TestApp::trigger(const char *menuItem)
{
    auto *action = m_main->findChild<QAction *>(QString::fromLatin1(menuItem));
    QVERIFY2(action, menuItem);
    // An item is reachable only when its top-level menu is enabled.
    for (QAction *top : m_main->menuBar()->actions()) {
        if (top->menu() && top->menu()->actions().contains(action))
            QVERIFY2(top->isEnabled(), qPrintable(QStringLiteral("menu of %1 is disabled").arg(QLatin1String(menuItem))));
    }
    action->trigger();
}

bool TestApp::isMenuEnabled(const char *topMenu) const
{
    for (QAction *top : m_main->menuBar()->actions())
        if (top->objectName() == QLatin1String(topMenu))
            return top->isEnabled();
    return false;
}

void TestApp::type(QWidget *box, const QString &text)
{
    box->setFocus();
    QTest::keyClicks(box, text);
}

void TestApp::paste(QLineEdit *box, const QString &text)
{
    box->setText(text);
}

void TestApp::click(QAbstractButton *button)
{
    // control() gives null for a closed form or an unknown name, which ends here as a test failure
    // instead of a crash.
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestApp::click(FormId id, const char *button)
{
    click(control<QAbstractButton>(id, button));
}

QString TestApp::updateConsumer(int conNo, const char *typeOption)
{
    login();
    // The answer must be waiting before the trigger, because the menu action runs to its end
    // inside that call.
    ui.answer(QString::number(conNo));
    trigger("vconsumer");
    if (!form(FormId::ConsumerV))
        return ui.lastText();
    if (typeOption)
        click(control<QAbstractButton>(FormId::ConsumerV, typeOption));
    click(FormId::ConsumerV, "Command1");
    const QString shown = ui.lastText();
    m_main->unloadForm(FormId::ConsumerV);
    return shown;
}

} // namespace cylidex::test
