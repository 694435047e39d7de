// A clerk's day by keyboard: every form takes the keyboard however it opens
// (a menu by keys, a search prompt, Enter in a list), Tab walks each form in
// the order of its design and leaves its lists and tables, Enter on a
// focused button presses it, and a form brought to the front takes the
// keyboard again. The keys go through the main window as a keyboard's do.

#include "reports/engine/previewwindow.h"
#include "shell/qtinteraction.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateEdit>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// Two consumers, open bookings for both, stock, rates and a password.
void fixture()
{
    db().addConsumer(1, QStringLiteral("Asha"));
    db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Commercial"));
    db().addBooking(1, 1, QDate(2026, 3, 2), 1);
    db().addBooking(2, 2, QDate(2026, 3, 2), 3);
    db().addDelivery(1, 1, QDate(2026, 3, 9), 1, 1, 364);
    db().setStock(10, 10);
    db().setRate(350, 500);
    db().setPassword(QStringLiteral("abc"));
}

// The window the keyboard's keys go to. Qt's offscreen platform leaves no
// window with the keyboard once a menu has closed, where a desktop gives it
// back to the window the menu belongs to: so does this.
QWindow *keyboardWindow()
{
    if (QWindow *w = QGuiApplication::focusWindow())
        return w;
    if (QWidget *active = QApplication::activeWindow())
        return active->windowHandle();
    if (QWidget *focus = QApplication::focusWidget())
        return focus->window()->windowHandle();
    return nullptr;
}

// A key as the keyboard sends it: to an open menu, or to the window that
// has the keyboard, which hands it to its focused control.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWidget *popup = QApplication::activePopupWidget()) {
        QTest::keyClick(popup, key, modifiers);
        return;
    }
    QWindow *window = keyboardWindow();
    QVERIFY(window);
    QTest::keyClick(window, key, modifiers);
}

void typeKeys(QWindow *window, const QString &text)
{
    for (QChar c : text) {
        const QString one(c);
        const Qt::Key key = c.isLetter() ? Qt::Key(Qt::Key_A + (c.toUpper().unicode() - 'A'))
                            : c.isDigit() ? Qt::Key(Qt::Key_0 + (c.unicode() - '0'))
                                          : Qt::Key_Space;
        const Qt::KeyboardModifiers shift = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::sendKeyEvent(QTest::Press, window, key, one, shift);
        QTest::sendKeyEvent(QTest::Release, window, key, one, shift);
    }
}

void typeKeys(const QString &text)
{
    QWindow *window = keyboardWindow();
    QVERIFY(window);
    typeKeys(window, text);
}

// Opens a menu item by keys: Alt, Right to its menu, Down into it, Down to
// the item, Enter.
void openByKeys(int menu, int item)
{
    // As on a desktop, the window a menu closed over has the keyboard again
    // (the offscreen platform gives it to no window).
    if (!QGuiApplication::focusWindow() && QApplication::focusWidget()) {
        QWidget *window = QApplication::focusWidget()->window();
        window->windowHandle()->requestActivate();
        QTRY_VERIFY(QGuiApplication::focusWindow() == window->windowHandle());
    }
    press(Qt::Key_Alt);
    for (int i = 0; i < menu; ++i)
        press(Qt::Key_Right);
    press(Qt::Key_Down);
    for (int i = 0; i < item; ++i)
        press(Qt::Key_Down);
    press(Qt::Key_Return);
}

// The control that has the keyboard, as a form names it: a date picker or
// a combo box for the box inside it.
QString focused()
{
    QWidget *w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("(none)");
    if (QWidget *p = w->parentWidget(); p && p->focusProxy() == w)
        w = p;
    return w->objectName();
}

void showActive(TestApp &app)
{
    app.main().show();
    app.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.main()));
}

// The controls Tab visits from the one that has the keyboard, until it
// comes back there (a date picker's day, month and year count once).
QStringList tabRound(Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QString start = focused();
    QStringList seen{start};
    for (int i = 0; i < 60; ++i) {
        press(Qt::Key_Tab, modifiers);
        const QString now = focused();
        if (now == seen.last())
            continue;
        if (now == start)
            return seen;
        seen << now;
    }
    seen << QStringLiteral("(no way back)");
    return seen;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        db().reset();
        fixture();
    }

    // A form opened from the menu by keys takes the keyboard: what the
    // clerk types next goes into its first box, not to the menu bar.
    void typingAfterAKeyboardMenuOpen()
    {
        TestApp app;
        app.login();
        showActive(app);
        openByKeys(1, 0); // Add > Consumer
        QVERIFY(app.form(FormId::Consumers));
        QVERIFY(!app.main().menuBar()->hasFocus());
        QCOMPARE(focused(), QStringLiteral("Text2")); // Text1, the number, is disabled
        typeKeys(QStringLiteral("Ravi"));
        QCOMPARE(app.control<QLineEdit>(FormId::Consumers, "Text2")->text(), QStringLiteral("Ravi"));
        press(Qt::Key_Tab);
        typeKeys(QStringLiteral("Kumar"));
        QCOMPARE(app.control<QLineEdit>(FormId::Consumers, "Text3")->text(), QStringLiteral("Kumar"));
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // Each form opens with the keyboard on the first control of its tab order
    // that can take it, whether a menu, a prompt or the program opened it.
    void firstControlTakesTheKeyboard_data()
    {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("first");
        QTest::newRow("Change Password") << "changepassword" << "" << int(FormId::Password) << "Text1";
        QTest::newRow("Add > Consumer") << "consumer" << "" << int(FormId::Consumers) << "Text2";
        QTest::newRow("View > Consumer: Cancel first") << "vconsumer" << "1" << int(FormId::ConsumerV) << "Command2";
        QTest::newRow("Stock") << "vstock" << "" << int(FormId::Stock) << "Text1";
        QTest::newRow("Bookings > Book") << "book" << "1" << int(FormId::Booking) << "Text6";
        QTest::newRow("View > Booking: Cancel first") << "vbooking" << "1" << int(FormId::Vbook) << "Command2";
        QTest::newRow("Bookings > Delivery") << "dlivery" << "2" << int(FormId::Delivery) << "Text4";
        QTest::newRow("View > Delivery") << "vdelivery" << "1" << int(FormId::Deliveryv) << "DTPicker2";
        QTest::newRow("Cylinder Rate") << "rate" << "" << int(FormId::Vrate) << "Text1";
        QTest::newRow("Report") << "vreport" << "" << int(FormId::Report) << "Option1";
        QTest::newRow("Find Consumer") << "vfind" << "" << int(FormId::FindConsumer) << "Text1";
        QTest::newRow("Day Book") << "vdaybook" << "" << int(FormId::DayBook) << "DTPicker1";
        QTest::newRow("Pending Deliveries") << "pending" << "" << int(FormId::Pending) << "Text1";
    }
    void firstControlTakesTheKeyboard()
    {
        QFETCH(QString, menuItem);
        QFETCH(QString, answer);
        QFETCH(int, form);
        QFETCH(QString, first);
        TestApp app;
        app.login();
        showActive(app);
        // Another form has the keyboard first.
        app.trigger("logout");
        app.login();
        QCOMPARE(focused(), QStringLiteral("Text1"));
        if (!answer.isEmpty())
            app.ui.answer(answer);
        app.trigger(menuItem.toLatin1().constData());
        QVERIFY(app.form(FormId(form)));
        QCOMPARE(focused(), first);
        QVERIFY(app.form(FormId(form))->isAncestorOf(QApplication::focusWidget()));
    }

    // The search prompt as Qt shows it: after OK the form opened takes the
    // keyboard, here View > Booking's Cancel, and one Tab goes to Update
    // (not to Cancel Booking, which Space would press at once).
    void afterTheRealSearchPrompt()
    {
        QtInteraction ui;
        std::optional<int> ended;
        MDIForm1 main(ui, [&](int status) { ended = status; });
        ui.setParent(&main);
        main.setDataMenusEnabled(true);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        bool answered = false;
        QTimer typist;
        typist.setInterval(10);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Search"));
            typeKeys(dialog->windowHandle(), QStringLiteral("1"));
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        });
        typist.start();
        openByKeys(3, 2); // View > Booking
        QTRY_VERIFY(main.openForm(FormId::Vbook));
        typist.stop();
        QVERIFY(answered);
        // A desktop gives the keyboard back to the main window as the prompt
        // closes; the offscreen platform is told to.
        main.activateWindow();
        QTRY_VERIFY(main.isActiveWindow());
        QTRY_COMPARE(focused(), QStringLiteral("Command2"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Command1"));
        QVERIFY(!ended);
        main.close();
    }

    // Tab walks every form in the order of its design, as the forms'
    // descriptions give it, leaving out the controls that are disabled, and
    // comes back to the first; Backtab walks it the other way. A pair of
    // option buttons is one stop (the arrow keys choose between them).
    void tabWalksEachForm_data()
    {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Login") << "logout" << ""
                               << QStringList{"Text1", "Command1", "Command2"};
        QTest::newRow("Password") << "changepassword" << ""
                                  << QStringList{"Text1", "Text2", "Text3", "Command1", "Command2"};
        QTest::newRow("Consumers") << "consumer" << ""
                                   << QStringList{"Text2", "Text3", "Text4", "Text5", "Text6", "Text7", "Command1",
                                                  "Command2", "Option1", "DTPicker1"};
        QTest::newRow("ConsumerV") << "vconsumer" << "1"
                                   << QStringList{"Command2", "Command1", "Text7", "Text5", "Text4", "Text3", "Text2",
                                                  "Command3", "DTPicker1", "Text6", "Option2", "DTPicker2"};
        QTest::newRow("Stock") << "vstock" << "" << QStringList{"Text1", "Text2", "Command1", "Command2"};
        QTest::newRow("Booking") << "book" << "1"
                                 << QStringList{"Text6", "Text7", "Text8", "Text9", "Text10", "Command1", "Command2",
                                                "DTPicker1", "Option1", "Combo1"};
        QTest::newRow("Vbook") << "vbooking" << "1"
                               << QStringList{"Command2", "Command1", "Text10", "Text9", "Text8", "Text7", "Text6",
                                              "Command3", "DTPicker1", "Option1", "Combo1"};
        QTest::newRow("Delivery") << "dlivery" << "2"
                                  << QStringList{"Text4", "Text5", "Text6", "Text7", "Text8", "Command1", "Command2",
                                                 "DTPicker1", "Option2", "DTPicker2"};
        QTest::newRow("Deliveryv") << "vdelivery" << "1"
                                   << QStringList{"DTPicker2", "Option1", "DTPicker1", "Command2", "Text8", "Text7",
                                                  "Text6", "Text5", "Text4", "Command1", "Command4"};
        QTest::newRow("Vrate") << "rate" << "" << QStringList{"Text1", "Text2", "Command1", "Command2"};
        QTest::newRow("Report") << "vreport" << "" << QStringList{"Option1", "Report"};
        QTest::newRow("FindConsumer") << "vfind" << "" << QStringList{"Text1", "List1", "Command1", "Command2"};
        QTest::newRow("DayBook") << "vdaybook" << ""
                                 << QStringList{"DTPicker1", "DTPicker2", "Command1", "Grid1", "Grid2", "Text8", "Check1",
                                                "Command2", "Command3"};
        QTest::newRow("Pending") << "pending" << ""
                                 << QStringList{"Text1", "Command1", "List1", "Command2", "Command5"};
    }
    void tabWalksEachForm()
    {
        QFETCH(QString, menuItem);
        QFETCH(QString, answer);
        QFETCH(QStringList, order);
        TestApp app;
        app.login();
        showActive(app);
        if (!answer.isEmpty())
            app.ui.answer(answer);
        app.trigger(menuItem.toLatin1().constData());
        const QStringList walked = tabRound();
        QVERIFY2(walked == order, qPrintable(walked.join(QLatin1Char(' '))));
        QStringList back{order.first()};
        for (qsizetype i = order.size() - 1; i > 0; --i)
            back << order[i];
        QCOMPARE(tabRound(Qt::ShiftModifier), back);
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // Enter on a focused button presses it, as Space does; Enter in a text
    // box does nothing (no button is a default one).
    void enterPressesTheFocusedButton()
    {
        TestApp app;
        showActive(app);
        app.main().showForm(FormId::Login);
        QCOMPARE(focused(), QStringLiteral("Text1"));
        press(Qt::Key_Return);
        press(Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(app.ui.boxes.isEmpty());
        QVERIFY(app.form(FormId::Login));
        typeKeys(QStringLiteral("xyz"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Command1"));
        press(Qt::Key_Return);
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), QStringLiteral("Incorrect password"));
        press(Qt::Key_Tab, Qt::ShiftModifier);
        typeKeys(QStringLiteral("abc"));
        press(Qt::Key_Tab);
        press(Qt::Key_Enter, Qt::KeypadModifier); // the keypad's Enter too
        QVERIFY(!app.form(FormId::Login));
        QVERIFY(app.isMenuEnabled("add"));
        QCOMPARE(app.ui.boxes.size(), 1);

        // A held Enter presses once.
        app.trigger("vstock");
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Command1"));
        QWidget *update = QApplication::focusWidget();
        for (bool repeat : {false, true, true}) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
            QApplication::sendEvent(update, &down);
        }
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(update, &up);
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Stock"));
    }

    // Enter in Pending Deliveries opens the Delivery form with the keyboard
    // in it; Tab stays in it (not in the list behind) and reaches Deliver,
    // which Enter presses.
    void enterFromPendingToDeliver()
    {
        TestApp app;
        app.login();
        showActive(app);
        openByKeys(2, 2); // Bookings > Pending Deliveries
        QVERIFY(app.form(FormId::Pending));
        QCOMPARE(focused(), QStringLiteral("Text1"));
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("List1"));
        auto *list = app.control<QTreeWidget>(FormId::Pending, "List1");
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("1"));
        press(Qt::Key_Down);
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("2"));
        press(Qt::Key_Return);
        QVERIFY(app.form(FormId::Delivery));
        QCOMPARE(app.control<QLineEdit>(FormId::Delivery, "Text1")->text(), QStringLiteral("2"));
        QVERIFY(app.form(FormId::Delivery)->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(focused(), QStringLiteral("Text4"));
        int tabs = 0;
        while (focused() != QLatin1String("Command1") && tabs < 20) {
            press(Qt::Key_Tab);
            QVERIFY(app.form(FormId::Delivery)->isAncestorOf(QApplication::focusWidget()));
            ++tabs;
        }
        QCOMPARE(focused(), QStringLiteral("Command1"));
        QCOMPARE(tabs, 5); // Text5, Text6, Text7, Text8, then Deliver
        press(Qt::Key_Return);
        QCOMPARE(app.ui.boxes.value(0).text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"stat\" FROM \"booking\" WHERE \"book_id\" = 2")).toString(),
                 QStringLiteral("Delivered"));
        QCOMPARE(db().count("delivery"), 2);
        QVERIFY(!app.exitStatus);
    }

    // Tab goes into each of the Day Book's tables once and leaves it for the
    // next control; the arrow keys move inside; Enter on Preview previews.
    void tabThroughTheDayBook()
    {
        TestApp app;
        app.login();
        showActive(app);
        openByKeys(3, 7); // View > Day Book
        QVERIFY(app.form(FormId::DayBook));
        QCOMPARE(focused(), QStringLiteral("DTPicker1"));
        QStringList seen{focused()};
        for (int i = 0; i < 30 && seen.last() != QLatin1String("Command3"); ++i) {
            press(Qt::Key_Tab);
            if (focused() != seen.last())
                seen << focused();
        }
        QCOMPARE(seen, (QStringList{"DTPicker1", "DTPicker2", "Command1", "Grid1", "Grid2", "Text8", "Check1", "Command2", "Command3"}));
        for (int i = 0; i < 5; ++i)
            press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("Grid1"));
        auto *grid = app.control<QTableWidget>(FormId::DayBook, "Grid1");
        grid->setCurrentCell(0, 0);
        press(Qt::Key_Down);
        press(Qt::Key_Right);
        QCOMPARE(grid->currentRow(), 1);
        QCOMPARE(grid->currentColumn(), 1);
        QCOMPARE(focused(), QStringLiteral("Grid1"));
        for (int i = 0; i < 4; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Command2"));
        press(Qt::Key_Return);
        QCOMPARE(app.main().reportWindows().size(), 1);
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // Find Consumer's list is one stop: Tab leaves it for View, and Enter in
    // it opens Consumer View with the keyboard on Cancel.
    void findConsumerByKeys()
    {
        TestApp app;
        app.login();
        showActive(app);
        openByKeys(3, 6); // View > Find Consumer
        QVERIFY(app.form(FormId::FindConsumer));
        QCOMPARE(focused(), QStringLiteral("Text1"));
        typeKeys(QStringLiteral("Ravi"));
        auto *list = app.control<QTreeWidget>(FormId::FindConsumer, "List1");
        QTRY_COMPARE(list->topLevelItemCount(), 1);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("List1"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Command1"));
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("List1"));
        press(Qt::Key_Return);
        QVERIFY(app.form(FormId::ConsumerV));
        QCOMPARE(focused(), QStringLiteral("Command2"));
        QCOMPARE(app.control<QLineEdit>(FormId::ConsumerV, "Text2")->text(), QStringLiteral("Ravi"));
    }

    // A menu item that opens no form (a prompt cancelled, a refusal) leaves
    // the keyboard with the form that had it, not with the menu bar.
    void aMenuThatOpensNoFormGivesTheKeyboardBack()
    {
        TestApp app;
        app.login();
        showActive(app);
        openByKeys(1, 1); // Add > Stock Update
        QCOMPARE(focused(), QStringLiteral("Text1"));
        openByKeys(2, 0); // Bookings > Book, its prompt cancelled
        QCOMPARE(app.ui.prompts.size(), 1);
        QVERIFY(!app.form(FormId::Booking));
        QVERIFY(!app.main().menuBar()->hasFocus());
        QCOMPARE(focused(), QStringLiteral("Text1"));
        app.ui.answer(QStringLiteral("77")); // no such consumer
        openByKeys(2, 0);
        QCOMPARE(app.ui.lastText(), QStringLiteral("No record found"));
        QCOMPARE(focused(), QStringLiteral("Text1"));
        typeKeys(QStringLiteral("5"));
        QCOMPARE(app.control<QLineEdit>(FormId::Stock, "Text1")->text(), QStringLiteral("105"));
    }

    // A form brought to the front again takes the keyboard back where it was.
    void broughtToTheFrontTakesTheKeyboard()
    {
        TestApp app;
        app.login();
        showActive(app);
        app.trigger("consumer");
        press(Qt::Key_Tab);
        typeKeys(QStringLiteral("Rao"));
        QCOMPARE(focused(), QStringLiteral("Text3"));
        app.trigger("vstock");
        QCOMPARE(focused(), QStringLiteral("Text1"));
        openByKeys(1, 0); // Add > Consumer, open already
        QCOMPARE(app.main().mdiArea()->activeSubWindow(), app.main().subWindow(FormId::Consumers));
        QCOMPARE(focused(), QStringLiteral("Text3"));
        typeKeys(QStringLiteral("s"));
        QCOMPARE(app.control<QLineEdit>(FormId::Consumers, "Text3")->text(), QStringLiteral("Raos"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
