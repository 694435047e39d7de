// The edit log: every write a form makes records who did what, in the same
// transaction, and View > Edit Log lists it in ranges, newest first.
#include "editlog/editlog.h"
#include "login/passwordhash.h"
#include "reports/engine/previewwindow.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/storeerror.h"
#include "tests/deliveries/deliveryfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace cylidex;
using namespace cylidex::test;

namespace {

// Short name for the form most of these tests drive, so the control lookups below stay on one
// line.
constexpr FormId E = FormId::EditLog;

// Fills a box of a form as the user would, through TestApp::type. The box is emptied first, so it
// ends up holding the given text alone, whatever the form had loaded into it, such as a stock of
// 10.
void setBox(TestApp &app, FormId form, const char *name, const QString &text)
{
    QLineEdit *box = app.control<QLineEdit>(form, name);
    box->clear();
    TestApp::type(box, text);
}

// One column of one row of a log line, as "table number column: before -> after".
QStringList partsOf(const QString &changes)
{
    // A null number is written as "-", as for the one-row tables stock, rate and password, and a
    // null value as "null". An empty text stays empty, so "aline2: null -> " means the column went
    // from null to an empty string. All five texts go in through one arg call, so a percent sign
    // inside a value is not taken for a place marker.
    QStringList out;
    for (const EditLogPart &p : editLogParts(changes))
        out << QStringLiteral("%1 %2 %3: %4 -> %5")
                   .arg(p.table, p.number.isNull() ? QStringLiteral("-") : p.number.toString(), p.column,
                        p.before.isNull() ? QStringLiteral("null") : p.before.toString(),
                        p.after.isNull() ? QStringLiteral("null") : p.after.toString());
    return out;
}

// Reads one column of the list from top to bottom, so a comparison checks the order and the number
// of rows as well as the texts. Columns count from 0 in the order of the headings: 1 is Counter, 2
// is Action, 4 is Number.
QStringList listed(TestApp &app, int column)
{
    QStringList out;
    QTreeWidget *list = app.control<QTreeWidget>(E, "List1");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

// A log line written by hand at a local time, as an earlier day's.
void logLine(QDateTime at, const QString &action, const QVariant &conNo, const QVariant &bookId, const QVariant &delId,
             const QString &table = QStringLiteral("booking"), qlonglong number = 1)
{
    // A QVariant() from the caller stands for "no such number". It is turned into a null that
    // still has an integer type, so the statement binds a typed null to the number column.
    const auto orNull = [](const QVariant &v) { return v.isValid() ? v : QVariant(QMetaType(QMetaType::LongLong)); };
    // The line holds a single part, noc changed from 1 to 2, so it shows as exactly one row in the
    // list. The table name goes into the JSON text as it is, so callers must pass plain names
    // without quotes.
    db().exec(QStringLiteral("INSERT INTO \"edit_log\" (\"at\", \"host\", \"action\", \"con_no\", \"book_id\", \"del_id\", \"changes\") "
                             "VALUES (?, 'earlier', ?, ?, ?, ?, ?)"),
              {ledgerTimeText(at), action, orNull(conNo), orNull(bookId), orNull(delId),
               QStringLiteral("[{\"t\":\"%1\",\"n\":%2,\"op\":\"change\",\"c\":[[\"noc\",\"1\",\"2\"]]}]").arg(table).arg(number)});
}

// The second copy of the program, in a process of its own under another
// counter's name (and on PostgreSQL another login role): it takes in
// cylidex received stock through the form and ends.
void closeAllReportWindows(TestApp &app)
{
    // formByKeys calls this after its delivery and before it activates the main window, so that no
    // preview left open holds the focus its checks depend on.
    for (QWidget *w : app.main().reportWindows())
        w->close();
}

// Runs instead of the tests in the child process that twoCounters starts, and reports through the
// exit code: 0 when the receipt was recorded, 1 when the last message was another one or the
// program asked to exit, 2 when the form did not open.
int secondCounter()
{
    // The name has to be in place before the form writes, because the log line of the receipt
    // carries it and twoCounters looks for it there.
    setCounterHostForTesting(qEnvironmentVariable("CYLIDEX_SECOND_COUNTER"));
    TestApp app;
    app.login();
    app.trigger("stockreceived");
    if (!app.form(FormId::StockReceived))
        return 2;
    QLineEdit *box = app.control<QLineEdit>(FormId::StockReceived, "Text1");
    // Three more domestic cylinders: the parent has brought the stock from 10 to 12 by now, so
    // this receipt makes it 15.
    box->setText(QStringLiteral("3"));
    app.click(FormId::StockReceived, "Command1");
    return app.ui.lastText() == QLatin1String("Stock received") && !app.exitStatus ? 0 : 1;
}

} // namespace

// Each test drives the real forms through TestApp and then reads the ledger back through db(), or
// the list on the form. The tests share no state beyond that ledger.
class TestEditLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so fixed numbers such as
    // consumer 3 or a log of exactly one line hold in whatever order or selection the tests run.
    void init() { db().reset(); }

    // Every write of the forms records one line in the same transaction:
    // its action, the counter, the numbers it touched, and each column it
    // changed with the value before and after; a password is never kept.
    void everyAction_data()
    {
        // The action is both the text expected in the log and the key by which everyAction picks
        // the form to drive, so a new row here needs a branch there. An action without one falls
        // into the last branch, which handles the password.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariantList>("numbers"); // con_no, book_id, del_id
        QTest::addColumn<QStringList>("parts");
        // An invalid variant marks a number the action does not touch; everyAction expects a null
        // in that column of the log.
        const QVariant none;
        // The address line left blank is logged as an empty text, not as null. The date is worked
        // out when the test runs, as the form enters today's.
        QTest::newRow("Add consumer") << "Add consumer" << QVariantList{3, none, none}
                                      << QStringList{"consumer 3 con_no: null -> 3", "consumer 3 fname: null -> Ravi", "consumer 3 lname: null -> Kumar",
                                                     "consumer 3 aline1: null -> 4 Mall Road", "consumer 3 aline2: null -> ",
                                                     "consumer 3 pin: null -> 244901", "consumer 3 phone: null -> 9412345678",
                                                     QStringLiteral("consumer 3 doc: null -> %1").arg(QDate::currentDate().toString(Qt::ISODate)),
                                                     "consumer 3 lastbook: null -> No", "consumer 3 ctype: null -> Domestic",
                                                     "consumer 3 cstat: null -> Active"};
        // Only the column that really changed is expected, although the form shows the whole
        // consumer.
        QTest::newRow("Consumer Update") << "Consumer Update" << QVariantList{1, none, none}
                                         << QStringList{"consumer 1 aline2: Near Post Office -> Block B"};
        // Deleting a consumer keeps the row and changes its state, so the log shows one changed
        // column and not a row of values going to null.
        QTest::newRow("Consumer Delete") << "Consumer Delete" << QVariantList{1, none, none}
                                         << QStringList{"consumer 1 cstat: Active -> Deleted"};
        // One action, two tables: the new booking 3 and the last booking date of consumer 2 belong
        // to the same log line, whose numbers are consumer 2 and booking 3.
        QTest::newRow("Book") << "Book" << QVariantList{2, 3, none}
                              << QStringList{"booking 3 book_id: null -> 3", "booking 3 con_no: null -> 2",
                                             QStringLiteral("booking 3 dob: null -> %1").arg(QDate::currentDate().toString(Qt::ISODate)),
                                             "booking 3 noc: null -> 1", "booking 3 stat: null -> Not delivered",
                                             QStringLiteral("consumer 2 lastbook: No -> %1").arg(QDate::currentDate().toString(Qt::ISODate))};
        QTest::newRow("Booking Update") << "Booking Update" << QVariantList{1, 1, none} << QStringList{"booking 1 noc: 2 -> 1"};
        // Consumer 1 has the last booking date changed as well. The cancel in formByKeys, for a
        // commercial consumer, gives the booking row alone.
        QTest::newRow("Cancel") << "Cancel" << QVariantList{1, 1, none}
                                << QStringList{"booking 1 stat: Not delivered -> Canceled", "consumer 1 lastbook: No -> 11/11/2005"};
        // Booking 1 is for 2 cylinders, so the stock goes from 10 to 8. One stock column, one
        // booking column and six delivery columns make eight parts, the eight rows formByKeys
        // counts for the same delivery.
        QTest::newRow("Deliver") << "Deliver" << QVariantList{1, 1, 1}
                                 << QStringList{"stock - domestic: 10 -> 8", "booking 1 stat: Not delivered -> Delivered",
                                                "delivery 1 del_id: null -> 1", "delivery 1 book_id: null -> 1",
                                                QStringLiteral("delivery 1 dod: null -> %1").arg(QDate::currentDate().toString(Qt::ISODate)),
                                                "delivery 1 con_no: null -> 1", "delivery 1 noc: null -> 2", "delivery 1 price: null -> 728"};
        // The reverse of a delivery: 2 cylinders go back, 10 to 12, and all six columns of the
        // removed row go to null, so the log still tells what it held. The state is compared
        // exactly, with the capital D this form writes.
        QTest::newRow("Delete delivery") << "Delete delivery" << QVariantList{1, 1, 7}
                                         << QStringList{"stock - domestic: 10 -> 12", "booking 1 stat: Delivered -> Not Delivered",
                                                        "delivery 7 del_id: 7 -> null", "delivery 7 book_id: 1 -> null",
                                                        "delivery 7 dod: 2026-03-09 -> null", "delivery 7 con_no: 1 -> null",
                                                        "delivery 7 noc: 2 -> null", "delivery 7 price: 728 -> null"};
        // Here the boxes hold the new stock itself, so 30 replaces 10.
        QTest::newRow("Stock Update") << "Stock Update" << QVariantList{none, none, none}
                                      << QStringList{"stock - domestic: 10 -> 30", "stock - commercial: 10 -> 15"};
        // Here the box holds what came in, so 4 is added to 10. The domestic box is left alone and
        // the log has no part for it.
        QTest::newRow("Stock Received") << "Stock Received" << QVariantList{none, none, none}
                                        << QStringList{"stock - commercial: 10 -> 14"};
        QTest::newRow("Rate Update") << "Rate Update" << QVariantList{none, none, none} << QStringList{"rate - domestic: 350 -> 360"};
        // Neither password row shows a value: the before side is null even when a password was
        // replaced, and the after side is only the word "set" or "changed".
        QTest::newRow("Password set") << "Password set" << QVariantList{none, none, none} << QStringList{"password - pwd: null -> set"};
        QTest::newRow("Password change") << "Password change" << QVariantList{none, none, none}
                                         << QStringList{"password - pwd: null -> changed"};
    }
    // Each branch makes one write through its form and names the message that form shows on
    // success. The checks after the branches are the same for all actions: message, number of
    // lines, action, counter, numbers, parts, time, and no trace of the password.
    void everyAction()
    {
        QFETCH(QString, action);
        QFETCH(QVariantList, numbers);
        QFETCH(QStringList, parts);
        // The fixture is loaded before the program logs in. Its rows go to the database without
        // passing through a form.
        standardFixture();
        TestApp app;
        app.login();
        QString expected;
        if (action == QLatin1String("Add consumer")) {
            app.trigger("consumer");
            app.fillConsumerEntry();
            app.click(FormId::Consumers, "Command1");
            expected = QStringLiteral("Consumer entered");
        } else if (action == QLatin1String("Consumer Update")) {
            openThroughPrompt(app, "vconsumer", 1);
            setBox(app, FormId::ConsumerV, "Text5", QStringLiteral("Block B"));
            app.click(FormId::ConsumerV, "Command1");
            expected = QStringLiteral("Record updated Sucessfully");
        } else if (action == QLatin1String("Consumer Delete")) {
            openThroughPrompt(app, "vconsumer", 1);
            app.click(FormId::ConsumerV, "Command3");
            expected = QStringLiteral("Consumer deleted");
        } else if (action == QLatin1String("Book")) {
            openThroughPrompt(app, "book", 2);
            app.click(FormId::Booking, "Command1");
            expected = QStringLiteral("Booking entered");
        } else if (action == QLatin1String("Booking Update")) {
            openThroughPrompt(app, "vbooking", 1);
            // The fixture's booking 1 is for 2 cylinders, so choosing 1 is a real change and gives
            // the part "noc: 2 -> 1".
            app.control<QComboBox>(FormId::Vbook, "Combo1")->setCurrentText(QStringLiteral("1"));
            app.click(FormId::Vbook, "Command1");
            expected = QStringLiteral("Booking updated Sucessfully");
        } else if (action == QLatin1String("Cancel")) {
            openThroughPrompt(app, "vbooking", 1);
            app.click(FormId::Vbook, "Command3");
            expected = QStringLiteral("Booking canceled");
        } else if (action == QLatin1String("Deliver")) {
            openThroughPrompt(app, "dlivery", 1);
            app.click(FormId::Delivery, "Command1");
            expected = QStringLiteral("Delivery record entered. Wait for Invoice");
        } else if (action == QLatin1String("Delete delivery")) {
            // Delivery 7 is put in place by hand, so it neither adds a log line nor takes from the
            // stock. That is why the log still has one line at the end and the stock counts from
            // 10 up to 12.
            db().exec(QStringLiteral("UPDATE \"booking\" SET \"stat\" = 'Delivered' WHERE \"book_id\" = 1"));
            db().addDelivery(7, 1, deliveredOn, 1, 2, 728);
            openThroughPrompt(app, "vdelivery", 7);
            app.click(FormId::Deliveryv, "Command4");
            expected = QStringLiteral("Record Deleted");
        } else if (action == QLatin1String("Stock Update")) {
            app.trigger("stockupdate");
            setBox(app, FormId::Stock, "Text1", QStringLiteral("30"));
            setBox(app, FormId::Stock, "Text2", QStringLiteral("15"));
            app.click(FormId::Stock, "Command1");
            expected = QStringLiteral("Stock updated Succesfully");
        } else if (action == QLatin1String("Stock Received")) {
            app.trigger("stockreceived");
            setBox(app, FormId::StockReceived, "Text2", QStringLiteral("4"));
            app.click(FormId::StockReceived, "Command1");
            expected = QStringLiteral("Stock received");
        } else if (action == QLatin1String("Rate Update")) {
            app.trigger("rate");
            setBox(app, FormId::Vrate, "Text1", QStringLiteral("360"));
            app.click(FormId::Vrate, "Command1");
            expected = QStringLiteral("Rate updated Succesfully");
        } else {
            // Both password rows end up here. Setting one needs an empty password table; changing
            // one needs a stored hash, and the old password typed into the first box further down.
            if (action == QLatin1String("Password set"))
                db().exec(QStringLiteral("DELETE FROM \"password\""));
            else
                db().setPassword(hashPassword(QStringLiteral("oldsecret")));
            app.trigger("changepassword");
            if (action == QLatin1String("Password change"))
                setBox(app, FormId::Password, "Text1", QStringLiteral("oldsecret"));
            setBox(app, FormId::Password, "Text2", QStringLiteral("newsecret"));
            setBox(app, FormId::Password, "Text3", QStringLiteral("newsecret"));
            app.click(FormId::Password, "Command1");
            expected = QStringLiteral("Password Updated sucessfully");
        }
        // The first box is compared, not the last, so a question or error shown ahead of the
        // success message fails the test, while a later box does not.
        QVERIFY2(!app.ui.boxes.isEmpty() && app.ui.boxes.first().text == expected, qPrintable(app.ui.lastText()));
        const QList<QVariantList> log = db().logLines();
        // Exactly one line: a write that touches several tables, such as a delivery, must not be
        // split into several, and neither the fixture nor the login may add one.
        QCOMPARE(log.size(), 1);
        const QVariantList &l = log.first();
        QCOMPARE(l[0].toString(), action);
        QCOMPARE(l[1].toString(), counterHost());
        // Only PostgreSQL has a login role to record. QString treats null and empty as equal, so
        // either passes on SQLite.
        QCOMPARE(l[2].toString(), db().isPostgres() ? QStringLiteral("postgres") : QString());
        // Fields 3 to 5 are the consumer, booking and delivery numbers. Both sides are brought to
        // a 64-bit integer, or to an invalid variant for null, so the type the database driver
        // returns does not matter. For "Cancel" that compares 1, 1 and invalid.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(l[3 + i].isNull() ? QVariant() : QVariant(l[3 + i].toLongLong()),
                     numbers[i].isValid() ? QVariant(numbers[i].toLongLong()) : QVariant());
        QCOMPARE(partsOf(l[6].toString()), parts);
        // Written by the database's clock, in this very minute.
        const QDateTime at = ledgerTimeOf(l[7].toString());
        // The validity test is needed: secsTo gives 0 for an invalid time, which would pass as
        // "within a minute".
        QVERIFY2(at.isValid() && qAbs(at.secsTo(QDateTime::currentDateTimeUtc())) < 60, qPrintable(l[7].toString()));
        // The password and its one-way form stand nowhere in the ledger.
        const QString everything = db().dump();
        const QString stored = db().scalar(QStringLiteral("SELECT \"pwd\" FROM \"password\"")).toString();
        // Only the text after the first "edit_log:" of the dump is searched, because the password
        // table itself rightly holds the stored form.
        QVERIFY(!everything.section(QStringLiteral("edit_log:"), 1).contains(QStringLiteral("newsecret")));
        // Any text contains the empty one, so without this condition the rows that run with no
        // stored password would fail.
        if (!stored.isEmpty())
            QVERIFY(!everything.section(QStringLiteral("edit_log:"), 1).contains(stored));
    }

    // View > Edit Log: after Day Book; its caption, controls and focus; Tab
    // walks it and leaves its list; it fits an ordinary screen; today's
    // lines newest first, a number typed and Enter lists that number's.
    void formByKeys()
    {
        standardFixture();
        TestApp app;
        app.login();
        QMenu *view = app.main().findChild<QMenu *>(QStringLiteral("view"));
        QStringList items;
        for (QAction *a : view->actions())
            items << a->objectName();
        // Taking two names from the place of vdaybook on checks that the Edit Log item stands
        // directly after it, not merely somewhere in the menu.
        QCOMPARE(items.mid(items.indexOf(QStringLiteral("vdaybook")), 2), (QStringList{"vdaybook", "veditlog"}));
        QCOMPARE(view->actions().at(items.indexOf(QStringLiteral("veditlog")))->text(), QStringLiteral("Edit Log"));
        // Two writes give the list something to show: booking 1 is delivered, then booking 2 is
        // canceled. Their order matters, since the list must show the cancel first.
        openThroughPrompt(app, "dlivery", 1);
        app.click(FormId::Delivery, "Command1");
        app.main().unloadForm(FormId::Delivery);
        openThroughPrompt(app, "vbooking", 2);
        app.click(FormId::Vbook, "Command3");
        closeAllReportWindows(app);
        // hasFocus is true only in the active window, so the main window must be shown and active
        // before the focus and Tab checks further on can mean anything.
        app.main().show();
        app.main().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app.main()));
        app.trigger("veditlog");
        Form *form = app.form(E);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Edit Log"));
        QCOMPARE(app.control<QLabel>(E, "Label1")->text(), QStringLiteral("Edit Log"));
        QCOMPARE(app.control<QLabel>(E, "Label4")->text(), QStringLiteral("Number"));
        QTreeWidget *list = app.control<QTreeWidget>(E, "List1");
        QStringList headings;
        for (int c = 0; c < list->columnCount(); ++c)
            headings << list->headerItem()->text(c);
        QCOMPARE(headings, (QStringList{"When", "Counter", "Action", "Table", "Number", "Column", "Before", "After"}));
        QVERIFY(app.control<QWidget>(E, "DTPicker1")->hasFocus());
        // The parent widget is measured rather than the form, so whatever surrounds the form
        // counts towards the size limit too.
        QWidget *sub = form->parentWidget();
        // Only with this variable set is a picture of the form kept, in the folder it names; an
        // ordinary run writes nothing.
        if (qEnvironmentVariableIsSet("CYLIDEX_KEEP_FORMS"))
            form->grab().save(qEnvironmentVariable("CYLIDEX_KEEP_FORMS") + QStringLiteral("/editlog.png"));
        QVERIFY2(sub->width() <= 1000 && sub->height() <= 700, qPrintable(QStringLiteral("%1x%2").arg(sub->width()).arg(sub->height())));
        // Newest first: the cancel (one row: the consumer is commercial), then the delivery (eight).
        QCOMPARE(listed(app, 2).mid(0, 3), (QStringList{"Cancel", "Deliver", "Deliver"}));
        QCOMPARE(list->topLevelItemCount(), 1 + 8);
        // The counter column shows the host, followed on PostgreSQL by the login role in brackets.
        QCOMPARE(listed(app, 1).first(), counterHost() + (db().isPostgres() ? QStringLiteral(" (postgres)") : QString()));
        QCOMPARE(tabOrder(app.control<QWidget>(E, "DTPicker1"),
                          {"DTPicker1", "DTPicker2", "Text1", "Command1", "List1", "Command3", "Command4", "Command2", "Command5"}),
                 (QStringList{"DTPicker1", "DTPicker2", "Text1", "Command1", "List1", "Command3", "Command4", "Command2", "Command5"}));
        // Tab leaves the list at once.
        list->setFocus();
        // The Down key first puts the list to use, so the Tab that follows is tried from inside it
        // and not just from a freshly focused list.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        // The number of the consumer of booking 2 (consumer 2): its cancel only.
        QLineEdit *number = app.control<QLineEdit>(E, "Text1");
        number->setFocus();
        // The cancel carries consumer 2 and booking 2. The delivery carries 1 for consumer,
        // booking and delivery, so its eight rows drop out.
        QTest::keyClicks(number, QStringLiteral("2"));
        QTest::keyClick(number, Qt::Key_Return);
        QCOMPARE(listed(app, 2), (QStringList{"Cancel"}));
        // A letter is refused by the filter, which empties the box.
        QTest::keyClicks(number, QStringLiteral("x"));
        QCOMPARE(app.ui.lastText(), QStringLiteral("Invalid entry, field support only numbers"));
        QCOMPARE(number->text(), QString());
        QVERIFY(!app.exitStatus);
    }

    // A number lists the lines of the consumer of that number, of its
    // bookings and deliveries, and those of the booking and the delivery of
    // that number; the days bound what is listed; From after To is refused.
    void numbersAndDays()
    {
        const QDate today = QDate::currentDate();
        // Noon leaves room on both sides: the offsets below run from 10:00 to 12:02, so the lines
        // of today stay within today.
        const QDateTime noon(today, QTime(12, 0));
        // The only line outside today, and the one that tells the range of seven days from the
        // range of one.
        logLine(noon.addDays(-3), QStringLiteral("Book"), 5, 11, QVariant(), QStringLiteral("booking"), 11);
        logLine(noon.addSecs(-7200), QStringLiteral("Deliver"), 5, 11, 20, QStringLiteral("delivery"), 20);
        logLine(noon.addSecs(-3600), QStringLiteral("Booking Update"), 7, 5, QVariant(), QStringLiteral("booking"), 5);
        logLine(noon, QStringLiteral("Consumer Update"), 5, QVariant(), QVariant(), QStringLiteral("consumer"), 5);
        logLine(noon.addSecs(60), QStringLiteral("Deliver"), 9, 30, 5, QStringLiteral("delivery"), 5);
        // This line has no 5 in any of its numbers, so it may appear only when no number is asked
        // for.
        logLine(noon.addSecs(120), QStringLiteral("Book"), 8, 40, QVariant(), QStringLiteral("booking"), 40);
        TestApp app;
        app.login();
        app.trigger("veditlog");
        // Sets both days and the number, then presses the list button. The values are set rather
        // than typed, which is how "5a" can stand in the box when the button is pressed.
        const auto show = [&](QDate from, QDate to, const QString &n) {
            app.control<QDateEdit>(E, "DTPicker1")->setDate(from);
            app.control<QDateEdit>(E, "DTPicker2")->setDate(to);
            app.control<QLineEdit>(E, "Text1")->setText(n);
            app.click(E, "Command1");
        };
        show(today.addDays(-7), today, QStringLiteral("5"));
        // Consumer 5's own, its booking's and delivery's; booking 5 and delivery 5.
        QCOMPARE(listed(app, 2), (QStringList{"Deliver", "Consumer Update", "Booking Update", "Deliver", "Book"}));
        // The Number column shows the row that was changed, not the number asked for. The delivery
        // and booking of consumer 5 therefore appear as 20 and 11.
        QCOMPARE(listed(app, 4), (QStringList{"5", "5", "5", "20", "11"}));
        // With From and To on the same day the whole day is listed, from 10:00 to 12:01 here; only
        // the booking of three days ago is gone.
        show(today, today, QStringLiteral("5"));
        QCOMPARE(listed(app, 2), (QStringList{"Deliver", "Consumer Update", "Booking Update", "Deliver"}));
        // An empty number box means no restriction, so booking 40 of consumer 8 joins the others
        // at the top.
        show(today, today, QString());
        QCOMPARE(listed(app, 2), (QStringList{"Book", "Deliver", "Consumer Update", "Booking Update", "Deliver"}));
        // A number without lines is not an error: the list is empty and the label says why, with
        // no message box.
        show(today, today, QStringLiteral("404"));
        QCOMPARE(app.control<QTreeWidget>(E, "List1")->topLevelItemCount(), 0);
        QCOMPARE(app.control<QLabel>(E, "Label5")->text(), QStringLiteral("No change of number 404 in these days"));
        // The next check compares the whole collection of boxes, so earlier ones have to go first.
        app.ui.clear();
        show(today, today.addDays(-1), QString());
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{QStringLiteral("From must not be after To"), QStringLiteral("Edit Log")}}));
        // A pasted number that is not digits is refused before anything is read.
        app.ui.clear();
        show(today, today, QStringLiteral("5a"));
        QCOMPARE(app.ui.lastText(), QStringLiteral("Invalid entry, field support only numbers"));
        QVERIFY(!app.exitStatus);
    }

    // The list reads a range of lines at a time: Next and Previous (and
    // PageDown and PageUp at its ends) move by a range; the printed log holds
    // every line, newest first, and its CSV the same.
    void rangesAndPreview()
    {
        const QDateTime start(QDate::currentDate(), QTime(8, 0));
        // The lines are one second apart, so newest first has only one possible order. Line i is
        // about booking 1000 + i, which makes 1229 the newest and 1000 the oldest.
        for (int i = 0; i < 230; ++i)
            logLine(start.addSecs(i), QStringLiteral("Book"), i, 1000 + i, QVariant(), QStringLiteral("booking"), 1000 + i);
        TestApp app;
        app.login();
        app.trigger("veditlog");
        QTreeWidget *list = app.control<QTreeWidget>(E, "List1");
        // The first range runs from 1229 down to 1130 and the next begins at 1129, so a range is
        // 100 lines and the 230 lines fall into 100, 100 and 30.
        QCOMPARE(list->topLevelItemCount(), EditLog::rangeLines);
        QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("1229"));
        QVERIFY(!app.control<QPushButton>(E, "Command3")->isEnabled());
        app.click(E, "Command4");
        QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("1129"));
        list->setFocus();
        // PageDown moves on to the next range only from the end of the list, so the last row is
        // made current first. PageUp further down likewise starts from the first row.
        list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
        QTest::keyClick(list, Qt::Key_PageDown);
        // The third range holds what is left, 230 - 200 = 30 lines, numbers 1029 to 1000, and with
        // nothing after it the Next button is off.
        QCOMPARE(list->topLevelItemCount(), 30);
        QCOMPARE(list->topLevelItem(29)->text(4), QStringLiteral("1000"));
        QVERIFY(!app.control<QPushButton>(E, "Command4")->isEnabled());
        QCOMPARE(app.control<QLabel>(E, "Label5")->text(), QStringLiteral("Changes 201 to 230, newest first"));
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_PageUp);
        QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("1129"));
        app.click(E, "Command3");
        QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("1229"));

        app.click(E, "Command2");
        const auto windows = app.main().reportWindows();
        QVERIFY(!windows.isEmpty());
        // The cast gives null if the newest window is not a preview, which the next check catches
        // before it is used.
        auto *w = qobject_cast<PreviewWindow *>(windows.last());
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Edit Log"));
        QStringList numbers;
        // The pages are laid out one by one and their numbers joined, so a line lost or printed
        // twice at a page break shows up in the count of 230.
        for (int p = 0; p < w->document().pageCount(); ++p)
            numbers << w->document().layoutPage(p).texts(QStringLiteral("txtnumber"));
        QCOMPARE(numbers.size(), 230);
        QCOMPARE(numbers.first(), QStringLiteral("1229"));
        QCOMPARE(numbers.last(), QStringLiteral("1000"));
        // A page laid out again shows the same lines.
        const PageLayout again = w->document().layoutPage(1);
        QCOMPARE(again.texts(QStringLiteral("txtnumber")).first(), w->document().layoutPage(1).texts(QStringLiteral("txtnumber")).first());
        // The folder and the exported files are removed when the test ends, hence the copy made of
        // the PDF below.
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("log.csv"));
        QVERIFY(w->exportCsv(csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The CSV ends its lines with CR LF. Splitting at LF leaves the CR on each line, which is
        // why the expected texts end with it.
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("at,counter,action,table,number,column,before,after\r"));
        // Only the end of the line is compared, since its first field is the time.
        QVERIFY2(lines.value(1).endsWith(",earlier,Book,booking,1229,noc,1,2\r"), lines.value(1).constData());
        // One heading, 230 lines and the empty piece after the last line end make 232.
        QCOMPARE(lines.size(), 232);
        const QString pdf = dir.filePath(QStringLiteral("log.pdf"));
        QVERIFY(w->exportPdf(pdf));
        if (qEnvironmentVariableIsSet("CYLIDEX_KEEP_FORMS"))
            QFile::copy(pdf, qEnvironmentVariable("CYLIDEX_KEEP_FORMS") + QStringLiteral("/editlog.pdf"));
    }

    // Two counters' writes, each under its own name: this copy of the program
    // and a second one in a process of its own (on PostgreSQL under a login
    // role with exactly a counter's grants, which may add lines to the log
    // and read it, never change or delete one).
    void twoCounters()
    {
        standardFixture();
        QTemporaryDir dir;
        QString ini;
        {
            // The connection settings in use are read here and serve as the base for those of the
            // second counter, so both copies reach the same database.
            QFile own(db().odbcIniPath());
            QVERIFY(own.open(QIODevice::ReadOnly));
            ini = QString::fromUtf8(own.readAll());
        }
        if (db().isPostgres()) {
            // Roles belong to the whole PostgreSQL server, not to one database, so the role may
            // still be there from an earlier run, and CREATE ROLE has no "if not exists" of its
            // own. NOLOGIN is enough because the role is taken on with SET ROLE.
            db().exec(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'cylidex_counter_b') THEN "
                                     "CREATE ROLE cylidex_counter_b NOLOGIN; END IF; END $$"));
            // The log and the stock register get SELECT and INSERT only. The refusals checked at
            // the end of this test rest on that difference.
            for (const char *grant : {"GRANT USAGE ON SCHEMA dbo TO cylidex_counter_b",
                                      "GRANT SELECT, INSERT, UPDATE, DELETE ON dbo.consumer, dbo.booking, dbo.delivery, dbo.stock, dbo.rate, "
                                      "dbo.password TO cylidex_counter_b",
                                      "GRANT SELECT, INSERT ON dbo.stock_register, dbo.edit_log TO cylidex_counter_b"})
                db().exec(QString::fromLatin1(grant));
            // These settings are sent whenever a connection opens, so whatever the child does runs
            // under the counter's role.
            ini.replace(QStringLiteral("ConnSettings=SET search_path TO dbo"),
                        QStringLiteral("ConnSettings=SET search_path TO dbo; SET ROLE cylidex_counter_b"));
        }
        const QString second = dir.filePath(QStringLiteral("second.ini"));
        {
            // The inner block closes the file, so its content is on disk before the child process
            // reads it.
            QFile f(second);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini.toUtf8());
        }

        TestApp app;
        app.login();
        app.trigger("stockreceived");
        setBox(app, FormId::StockReceived, "Text1", QStringLiteral("2"));
        app.click(FormId::StockReceived, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable makes main run secondCounter instead of the tests, and its value becomes
        // the counter's name in the log. ODBCINI points the ODBC driver manager of the child to
        // the settings written above.
        env.insert(QStringLiteral("CYLIDEX_SECOND_COUNTER"), QStringLiteral("counter-b"));
        env.insert(QStringLiteral("ODBCINI"), second);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The child must have ended before this copy writes again, so that the order of the three
        // receipts is certain.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);

        // This counter again, after the other: the stock holds both receipts.
        setBox(app, FormId::StockReceived, "Text1", QStringLiteral("1"));
        app.click(FormId::StockReceived, "Command1");
        // 10 + 2 + 3 + 1 = 16. The form here was opened before the child's receipt, so a form that
        // added to the stock it had first seen would give 13.
        QCOMPARE(stockRow(), (QVariantList{16, 10}));
        QStringList counters;
        for (const QVariantList &l : db().logLines())
            counters << counterText(l[1].toString(), l[2].toString());
        const QString mine = counterText(counterHost(), db().isPostgres() ? QStringLiteral("postgres") : QString());
        QCOMPARE(counters, (QStringList{mine, counterText(QStringLiteral("counter-b"), db().isPostgres() ? QStringLiteral("cylidex_counter_b") : QString()), mine}));
        // The register follows the three receipts with no line of its own between them.
        QStringList whys;
        for (const QVariantList &l : db().registerLines())
            whys << l[3].toString() + QLatin1Char(' ') + l[2].toString();
        QCOMPARE(whys, (QStringList{"found changed outside Cylidex 10", "found changed outside Cylidex 10", "received 12", "received 15",
                                    "received 16"}));

        // A line of the ledger is never changed or deleted: on PostgreSQL a
        // counter's role may not; on SQLite the database refuses it.
        const QString dataSource = db().isPostgres() ? QStringLiteral("gas-counter-b") : QStringLiteral("gas");
        if (db().isPostgres()) {
            // Cuts the body of the [gas] section out of the settings, up to the next heading, and
            // gives it a second name. The text already contains the SET ROLE, so this data source
            // connects as the counter while "gas" in the original settings stays with the owner.
            QString entry = ini.section(QStringLiteral("[gas]"), 1).section(QStringLiteral("\n["), 0, 0);
            db().writeOdbcIni(ini + QStringLiteral("\n[gas-counter-b]") + entry + QLatin1Char('\n'));
        }
        const QString before = db().dump();
        for (const QString &sql : {QStringLiteral("UPDATE \"edit_log\" SET \"action\" = 'x'"), QStringLiteral("DELETE FROM \"edit_log\""),
                                   QStringLiteral("UPDATE \"stock_register\" SET \"change\" = 0"), QStringLiteral("DELETE FROM \"stock_register\"")}) {
            // A fresh connection for each statement keeps a refused one from affecting the next.
            Connection counter(dataSource);
            counter.open();
            // Proves that the role really took effect; otherwise the statements below would be
            // tried with the rights of another role. The cast is there because current_user has
            // the type name, not text.
            if (db().isPostgres())
                QCOMPARE(counter.scalar(QStringLiteral("SELECT CAST(current_user AS text)")).toString(), QStringLiteral("cylidex_counter_b"));
            // Stays empty if the statement goes through, and then the check below fails, so a
            // missing refusal cannot pass unnoticed.
            QString refused;
            try {
                counter.execDirect(sql);
            } catch (const StoreError &e) {
                refused = e.text();
            }
            QVERIFY2(refused.contains(db().isPostgres() ? QStringLiteral("permission denied") : QStringLiteral("are never changed or deleted")),
                     qPrintable(sql + QStringLiteral(": ") + refused));
        }
        // The refusals must also have left no trace: the whole ledger reads as it did before the
        // four statements.
        QCOMPARE(db().dump(), before);
        db().restoreOdbcIni();
    }
};

// Serves both as the test runner and as the second counter. The application object comes first in
// either case, as both open forms.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Without this branch the child would run all the tests, reach twoCounters and start a child
    // in turn.
    if (qEnvironmentVariableIsSet("CYLIDEX_SECOND_COUNTER"))
        return secondCounter();
    // As QTEST_MAIN does: a fixed 96 dpi keeps font sizes, and with them the form size checked in
    // formByKeys, from varying with the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    TestEditLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editlog.moc"
