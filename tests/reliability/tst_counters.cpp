// Several counters on one database: two main windows, each with its own
// connections, act on the same rows one after the other. Every write must be
// decided on what is stored when it is made, never on what its form read when
// it opened; a conflict is a message, never the end of the program.
#include "login/passwordhash.h"
#include "store/faultinjection.h"
#include "store/handoff.h"
#include "tests/deliveries/deliveryfixture.h"
#include "tests/reliability/heldwritelock.h"

#include "store/values.h"

#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <thread>

using namespace cylidex;
using namespace cylidex::test;

namespace {

const QString changed = QStringLiteral("The record was changed meanwhile. The form now shows it as stored.");

QLineEdit *box(TestApp &app, FormId form, const char *name)
{
    return app.control<QLineEdit>(form, name);
}

QString consumerColumn(int conNo, const char *column)
{
    return db().scalar(QStringLiteral("SELECT \"%1\" FROM \"consumer\" WHERE \"con_no\" = ?").arg(QLatin1String(column)),
                       {qlonglong(conNo)})
        .toString();
}

QList<qlonglong> numbers(const char *table, const char *column)
{
    QList<qlonglong> out;
    for (const auto &row : db().rows(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"row_id\"")
                                         .arg(QLatin1String(column), QLatin1String(table))))
        out << row.value(0).toLongLong();
    return out;
}

const ScriptedInteraction::Box busy{QStringLiteral("Another counter is holding the database. Nothing was saved; try again."),
                                    QStringLiteral("Busy")};

// For one test: how long a writer waits for the lock, and the data source
// entry "gas" with another busy timeout per try (SQLite) and journal mode.
// The driver follows a rewritten entry only when no connection is open.
class WaitBound
{
public:
    WaitBound(int waitMs, const QString &sqliteTimeout, const QString &journalMode = QStringLiteral("WAL"))
    {
        qputenv("CYLIDEX_WRITE_WAIT_MS", QByteArray::number(waitMs));
        if (db().isPostgres())
            return;
        QFile ini(db().odbcIniPath());
        if (!ini.open(QIODevice::ReadOnly))
            return;
        const QString contents = QString::fromUtf8(ini.readAll())
                                     .replace(QStringLiteral("Timeout=3000"), QStringLiteral("Timeout=") + sqliteTimeout)
                                     .replace(QStringLiteral("JournalMode=WAL"), QStringLiteral("JournalMode=") + journalMode);
        db().closeCheck();
        db().writeOdbcIni(contents);
    }
    ~WaitBound()
    {
        qunsetenv("CYLIDEX_WRITE_WAIT_MS");
        if (db().isPostgres())
            return;
        db().closeCheck();
        db().restoreOdbcIni();
    }
};

// The standard fixture with booking 1 delivered as delivery 1 (2 cylinders
// taken from the stock).
void oneDelivery()
{
    standardFixture();
    db().exec(QStringLiteral("UPDATE \"booking\" SET \"stat\" = 'Delivered' WHERE \"book_id\" = 1"));
    db().addDelivery(1, 1, deliveredOn, 1, 2, 728);
    db().setStock(8, 10);
}

} // namespace

class TestCounters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // Login tests the password stored at the press: one set from the Login
    // path, or changed through File > Change Password while Login is open.
    void loginReadsThePasswordAtEveryPress()
    {
        TestApp a;
        a.main().showForm(FormId::Login);
        TestApp::type(box(a, FormId::Login, "Text1"), QStringLiteral("x"));
        a.click(FormId::Login, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Password not set"));
        QVERIFY(a.form(FormId::Password));
        TestApp::type(box(a, FormId::Password, "Text2"), QStringLiteral("first1"));
        TestApp::type(box(a, FormId::Password, "Text3"), QStringLiteral("first1"));
        a.click(FormId::Password, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Password Updated sucessfully"));
        QLineEdit *entry = box(a, FormId::Login, "Text1");
        entry->setText(QStringLiteral("first1"));
        a.click(FormId::Login, "Command1");
        QVERIFY(a.isMenuEnabled("add"));
        QVERIFY(!a.form(FormId::Login));

        // Change Password while Login is open (after a logout).
        a.main().setDataMenusEnabled(false);
        a.main().showForm(FormId::Login);
        a.main().showForm(FormId::Password);
        TestApp::type(box(a, FormId::Password, "Text1"), QStringLiteral("first1"));
        TestApp::type(box(a, FormId::Password, "Text2"), QStringLiteral("second2"));
        TestApp::type(box(a, FormId::Password, "Text3"), QStringLiteral("second2"));
        a.click(FormId::Password, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Password Updated sucessfully"));
        box(a, FormId::Login, "Text1")->setText(QStringLiteral("first1"));
        a.click(FormId::Login, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Incorrect password"));
        box(a, FormId::Login, "Text1")->setText(QStringLiteral("second2"));
        a.click(FormId::Login, "Command1");
        QVERIFY(a.isMenuEnabled("add"));
        QVERIFY(!a.exitStatus);
    }

    // The first password set at two counters: one row, and the second form
    // turns to changing the password now stored.
    void firstPasswordSetAtTwoCounters()
    {
        TestApp a, b;
        a.main().showForm(FormId::Password);
        b.main().showForm(FormId::Password);
        QVERIFY(!box(b, FormId::Password, "Text1")->isEnabled());
        for (TestApp *app : {&a, &b}) {
            TestApp::type(box(*app, FormId::Password, "Text2"), app == &a ? QStringLiteral("aaa111") : QStringLiteral("bbb222"));
            TestApp::type(box(*app, FormId::Password, "Text3"), app == &a ? QStringLiteral("aaa111") : QStringLiteral("bbb222"));
        }
        a.click(FormId::Password, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Password Updated sucessfully"));
        const QString before = db().dump();
        b.click(FormId::Password, "Command1");
        QCOMPARE(b.ui.lastTitle(), QStringLiteral("Password"));
        QVERIFY(b.ui.lastText().contains(QStringLiteral("set meanwhile")));
        QCOMPARE(db().dump(), before);
        QCOMPARE(db().count("password"), 1);
        QVERIFY(box(b, FormId::Password, "Text1")->isEnabled());
        QVERIFY(b.form(FormId::Password));
        // As a change of the stored password it now works.
        box(b, FormId::Password, "Text1")->setText(QStringLiteral("aaa111"));
        b.click(FormId::Password, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Password Updated sucessfully"));
        QCOMPARE(db().count("password"), 1);
        QVERIFY(passwordMatches(db().scalar(QStringLiteral("SELECT \"pwd\" FROM \"password\"")), QStringLiteral("bbb222")));
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // New numbers are taken at the write: two counters that proposed the same
    // number store two, and the form shows the one stored.
    void numbersAtTwoCounters()
    {
        standardFixture();
        db().addConsumer(3, QStringLiteral("Kiran"), QStringLiteral("Commercial"));
        TestApp a, b;
        a.login();
        b.login();

        a.trigger("consumer");
        b.trigger("consumer");
        QCOMPARE(box(a, FormId::Consumers, "Text1")->text(), QStringLiteral("4"));
        QCOMPARE(box(b, FormId::Consumers, "Text1")->text(), QStringLiteral("4"));
        for (TestApp *app : {&a, &b}) {
            for (const char *name : {"Text2", "Text3", "Text4", "Text6", "Text7"})
                TestApp::type(box(*app, FormId::Consumers, name), name[4] >= '6' ? QStringLiteral("1234") : QStringLiteral("Abc"));
        }
        int shownB = 0;
        b.ui.onMessage = [&](const ScriptedInteraction::Box &m) {
            if (m.text == QLatin1String("Consumer entered"))
                shownB = box(b, FormId::Consumers, "Text1")->text().toInt();
        };
        a.click(FormId::Consumers, "Command1");
        b.click(FormId::Consumers, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Consumer entered"));
        QCOMPARE(shownB, 5);
        QCOMPARE(numbers("consumer", "con_no"), (QList<qlonglong>{1, 2, 3, 4, 5}));

        // Bookings for two commercial consumers.
        openThroughPrompt(a, "book", 2);
        openThroughPrompt(b, "book", 3);
        QCOMPARE(box(a, FormId::Booking, "Text1")->text(), QStringLiteral("3"));
        QCOMPARE(box(b, FormId::Booking, "Text1")->text(), QStringLiteral("3"));
        a.click(FormId::Booking, "Command1");
        b.ui.onMessage = [&](const ScriptedInteraction::Box &m) {
            if (m.text == QLatin1String("Booking entered"))
                shownB = box(b, FormId::Booking, "Text1")->text().toInt();
        };
        b.click(FormId::Booking, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Booking entered"));
        QCOMPARE(shownB, 4);
        QCOMPARE(numbers("booking", "book_id"), (QList<qlonglong>{1, 2, 3, 4}));

        // Deliveries of two bookings, and the invoice of the second.
        openThroughPrompt(a, "dlivery", 1);
        openThroughPrompt(b, "dlivery", 2);
        QCOMPARE(box(a, FormId::Delivery, "Text2")->text(), QStringLiteral("1"));
        QCOMPARE(box(b, FormId::Delivery, "Text2")->text(), QStringLiteral("1"));
        a.click(FormId::Delivery, "Command1");
        b.ui.onMessage = [&](const ScriptedInteraction::Box &m) {
            if (m.title == QLatin1String("Delivery"))
                shownB = box(b, FormId::Delivery, "Text2")->text().toInt();
        };
        b.click(FormId::Delivery, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(shownB, 2);
        QCOMPARE(handOff().searchNo, 2); // the invoice opened for the stored number
        QCOMPARE(numbers("delivery", "del_id"), (QList<qlonglong>{1, 2}));
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"book_id\" FROM \"delivery\" WHERE \"del_id\" = 2")).toInt(), 2);
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // A table whose numbers are out of order (made by hand): the last row + 1
    // is taken by an earlier row, so the largest + 1 is stored instead.
    void numberAlreadyHeldTakesTheLargest()
    {
        db().dropUniqueIndexes();
        for (int n : {1, 7, 3})
            db().addConsumer(n);
        db().addConsumer(4);
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"con_no\" = 2 WHERE \"con_no\" = 4"));
        // Rows 1, 7, 3, 2: the last row + 1 is 3, which row 3 holds.
        TestApp a;
        a.login();
        a.trigger("consumer");
        QCOMPARE(box(a, FormId::Consumers, "Text1")->text(), QStringLiteral("3"));
        for (const char *name : {"Text2", "Text3", "Text4", "Text6", "Text7"})
            TestApp::type(box(a, FormId::Consumers, name), name[4] >= '6' ? QStringLiteral("1234") : QStringLiteral("Abc"));
        QString shown;
        a.ui.onMessage = [&](const ScriptedInteraction::Box &) { shown = box(a, FormId::Consumers, "Text1")->text(); };
        a.click(FormId::Consumers, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Consumer entered"));
        QCOMPARE(numbers("consumer", "con_no"), (QList<qlonglong>{1, 7, 3, 2, 8}));
        QCOMPARE(shown, QStringLiteral("8"));
    }

    // Book is decided on the consumer as stored at the press.
    void bookDecidesOnTheStoredConsumer()
    {
        standardFixture();
        db().addConsumer(3, QStringLiteral("Kiran"), QStringLiteral("Commercial"));
        TestApp a, b;
        a.login();
        b.login();

        // Deleted meanwhile.
        openThroughPrompt(a, "book", 1);
        openThroughPrompt(b, "vconsumer", 1);
        b.click(FormId::ConsumerV, "Command3");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Consumer deleted"));
        QString before = db().dump();
        a.click(FormId::Booking, "Command1");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{"Consumer already deleted", "error"}));
        QCOMPARE(db().dump(), before);
        a.main().unloadForm(FormId::Booking);

        // Type changed to Domestic meanwhile: 5 cylinders are refused.
        openThroughPrompt(a, "book", 3);
        QVERIFY(a.control<QRadioButton>(FormId::Booking, "Option2")->isChecked());
        a.control<QComboBox>(FormId::Booking, "Combo1")->setEditText(QStringLiteral("5"));
        openThroughPrompt(b, "vconsumer", 3);
        TestApp::click(b.control<QRadioButton>(FormId::ConsumerV, "Option1"));
        b.click(FormId::ConsumerV, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        QCOMPARE(consumerColumn(3, "ctype"), QStringLiteral("Domestic"));
        before = db().dump();
        a.click(FormId::Booking, "Command1");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{changed, "Error"}));
        QCOMPARE(db().dump(), before);
        QVERIFY(a.control<QRadioButton>(FormId::Booking, "Option1")->isChecked());
        QVERIFY(!a.control<QRadioButton>(FormId::Booking, "Option2")->isEnabled());
        a.click(FormId::Booking, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Domestic consumers cannot book more than 1 cylinder"));
        QCOMPARE(db().dump(), before);
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // The same domestic consumer booked at two counters: the 45-day rule is
    // applied to the last booking stored at the press.
    void sameDomesticConsumerBookedTwice()
    {
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"));
        TestApp a, b;
        a.login();
        b.login();
        openThroughPrompt(a, "book", 1);
        openThroughPrompt(b, "book", 1);
        a.click(FormId::Booking, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Booking entered"));
        const QString before = db().dump();
        b.click(FormId::Booking, "Command1");
        QCOMPARE(b.ui.boxes.last(), (ScriptedInteraction::Box{"Last delivery less than 45days", "Error"}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(db().count("booking"), 1);
        // The form shows the last booking that refused it.
        QCOMPARE(b.control<QDateEdit>(FormId::Booking, "DTPicker2")->date(), QDate::currentDate());
    }

    // Cancel Booking re-reads the booking's status.
    void cancelDecidesOnTheStoredStatus()
    {
        standardFixture();
        TestApp a, b;
        a.login();
        b.login();

        // Delivered meanwhile.
        openThroughPrompt(a, "vbooking", 1);
        QVERIFY(a.control<QPushButton>(FormId::Vbook, "Command3")->isEnabled());
        openThroughPrompt(b, "dlivery", 1);
        b.click(FormId::Delivery, "Command1");
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QString before = db().dump();
        a.click(FormId::Vbook, "Command3");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{"Booking already Delivered", "Error"}));
        QCOMPARE(db().dump(), before);
        a.main().unloadForm(FormId::Vbook);

        // Cancelled at two counters.
        openThroughPrompt(a, "vbooking", 2);
        openThroughPrompt(b, "vbooking", 2);
        a.click(FormId::Vbook, "Command3");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Booking canceled"));
        before = db().dump();
        b.click(FormId::Vbook, "Command3");
        QCOMPARE(b.ui.boxes.last(), (ScriptedInteraction::Box{"Booking already canceled", "Cancel"}));
        QCOMPARE(db().dump(), before);
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // Booking view Update refuses a date or count changed meanwhile, and a
    // booking delivered meanwhile (the form then shows it delivered, and
    // Update of a booking shown delivered goes ahead, as for any delivered
    // booking).
    void bookingUpdateAtTwoCounters()
    {
        standardFixture(QStringLiteral("Commercial"));
        TestApp a, b;
        a.login();
        b.login();
        openThroughPrompt(a, "vbooking", 1);
        openThroughPrompt(b, "vbooking", 1);
        b.control<QComboBox>(FormId::Vbook, "Combo1")->setEditText(QStringLiteral("4"));
        b.click(FormId::Vbook, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Booking updated Sucessfully"));
        a.control<QComboBox>(FormId::Vbook, "Combo1")->setEditText(QStringLiteral("6"));
        const QString before = db().dump();
        a.click(FormId::Vbook, "Command1");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{changed, "Error"}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(a.control<QComboBox>(FormId::Vbook, "Combo1")->currentText(), QStringLiteral("4"));

        openThroughPrompt(b, "dlivery", 1);
        b.click(FormId::Delivery, "Command1");
        a.control<QComboBox>(FormId::Vbook, "Combo1")->setEditText(QStringLiteral("6"));
        const QString delivered = db().dump();
        a.click(FormId::Vbook, "Command1");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{"Booking already Delivered", "Error"}));
        QCOMPARE(db().dump(), delivered);
        QCOMPARE(a.control<QLineEdit>(FormId::Vbook, "Text2")->text(), QStringLiteral("Delivered"));
        QVERIFY(!a.control<QPushButton>(FormId::Vbook, "Command3")->isEnabled());
        QCOMPARE(a.control<QComboBox>(FormId::Vbook, "Combo1")->currentText(), QStringLiteral("4"));
        a.control<QComboBox>(FormId::Vbook, "Combo1")->setEditText(QStringLiteral("6"));
        a.click(FormId::Vbook, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Booking updated Sucessfully"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"noc\" FROM \"booking\" WHERE \"book_id\" = 1")).toInt(), 6);
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // Consumer View: the first of two updates is never lost silently, a
    // booking's last booking date does not block an update, and a consumer
    // deleted meanwhile is neither updated nor deleted again.
    void consumerViewAtTwoCounters()
    {
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"));
        TestApp a, b;
        a.login();
        b.login();
        openThroughPrompt(a, "vconsumer", 1);
        openThroughPrompt(b, "vconsumer", 1);
        box(a, FormId::ConsumerV, "Text2")->setText(QStringLiteral("Ashima"));
        a.click(FormId::ConsumerV, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        box(b, FormId::ConsumerV, "Text7")->setText(QStringLiteral("0442678"));
        QString before = db().dump();
        b.click(FormId::ConsumerV, "Command1");
        QCOMPARE(b.ui.boxes.last(), (ScriptedInteraction::Box{changed, "Error"}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(box(b, FormId::ConsumerV, "Text2")->text(), QStringLiteral("Ashima"));
        QCOMPARE(box(b, FormId::ConsumerV, "Text7")->text(), QStringLiteral("9412345678"));
        box(b, FormId::ConsumerV, "Text7")->setText(QStringLiteral("0442678"));
        b.click(FormId::ConsumerV, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        QCOMPARE(consumerColumn(1, "fname"), QStringLiteral("Ashima"));
        QCOMPARE(consumerColumn(1, "phone"), QStringLiteral("0442678"));

        // A booking writes lastbook, a column Consumer View does not write: it
        // does not block an update of a form that showed the old one.
        a.main().unloadForm(FormId::ConsumerV);
        openThroughPrompt(a, "vconsumer", 1);
        db().setStock(5, 5);
        db().setRate(350, 500);
        openThroughPrompt(b, "book", 1);
        b.click(FormId::Booking, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Booking entered"));
        box(a, FormId::ConsumerV, "Text4")->setText(QStringLiteral("5 Mall Road"));
        a.click(FormId::ConsumerV, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        QCOMPARE(consumerColumn(1, "aline1"), QStringLiteral("5 Mall Road"));
        QCOMPARE(consumerColumn(1, "phone"), QStringLiteral("0442678"));
        QCOMPARE(consumerColumn(1, "lastbook"), dateText(QDate::currentDate()));

        // Deleted at the other counter.
        b.main().unloadForm(FormId::ConsumerV);
        openThroughPrompt(b, "vconsumer", 1);
        b.click(FormId::ConsumerV, "Command3");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Consumer deleted"));
        before = db().dump();
        a.click(FormId::ConsumerV, "Command1");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{"Consumer already deleted", "error"}));
        a.click(FormId::ConsumerV, "Command3");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{"Consumer already deleted", "error"}));
        QCOMPARE(db().dump(), before);
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // View > Delivery deletes the row it showed, once: a second counter finds
    // it gone, also when its number was given to a new delivery meanwhile.
    void deliveryDeletedAtTwoCounters()
    {
        oneDelivery();
        TestApp a, b;
        a.login();
        b.login();
        openThroughPrompt(a, "vdelivery", 1);
        openThroughPrompt(b, "vdelivery", 1);
        a.click(FormId::Deliveryv, "Command4");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Record Deleted"));
        QCOMPARE(stockRow(), (QVariantList{10, 10}));
        // The number is given again: booking 1 delivered anew as delivery 1.
        openThroughPrompt(a, "dlivery", 1);
        QCOMPARE(box(a, FormId::Delivery, "Text2")->text(), QStringLiteral("1"));
        a.click(FormId::Delivery, "Command1");
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        const QString before = db().dump();
        b.click(FormId::Deliveryv, "Command4");
        QCOMPARE(b.ui.boxes.last(), (ScriptedInteraction::Box{"No record found", "Error"}));
        QVERIFY(!b.form(FormId::Deliveryv)); // Delete ends by unloading the form, as always
        QCOMPARE(db().dump(), before);
        QCOMPARE(db().count("delivery"), 1);
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // The invoice is made from the delivery row the form showed or stored,
    // never from another that took its number: counter A shows delivery 1
    // (Asha, 2 x 350), counter B deletes it and delivers Ravi's commercial
    // booking, which takes number 1 again; A's Print finds its row gone. The
    // same while Deliver's "Wait for Invoice" box is open at A.
    void invoiceIsTheRowShownOrStored()
    {
        oneDelivery();
        TestApp a, b;
        a.login();
        b.login();
        // B deletes a delivery and delivers a booking, which takes its number again.
        const auto numberReused = [&](int delId, int bookId) {
            openThroughPrompt(b, "vdelivery", delId);
            b.click(FormId::Deliveryv, "Command4");
            QCOMPARE(b.ui.lastText(), QStringLiteral("Record Deleted"));
            openThroughPrompt(b, "dlivery", bookId);
            QCOMPARE(box(b, FormId::Delivery, "Text2")->text(), QString::number(delId));
            b.click(FormId::Delivery, "Command1");
            QCOMPARE(b.ui.lastText(), QStringLiteral("Delivery record entered. Wait for Invoice"));
            b.main().unloadForm(FormId::Delivery);
        };

        // Print from View > Delivery.
        openThroughPrompt(a, "vdelivery", 1);
        QCOMPARE(box(a, FormId::Deliveryv, "Text18")->text(), QStringLiteral("728"));
        numberReused(1, 2);
        QCOMPARE(db().rows(QStringLiteral("SELECT \"del_id\", \"con_no\", \"noc\" FROM \"delivery\"")),
                 (QList<QVariantList>{{1, 2, 3}}));
        const QString before = db().dump();
        a.click(FormId::Deliveryv, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("No record found"));
        QCOMPARE(a.ui.lastTitle(), QStringLiteral("Error"));
        QVERIFY(!reportWindow(a, QStringLiteral("DataReport1")));
        QCOMPARE(db().dump(), before);
        QVERIFY(a.form(FormId::Deliveryv));
        a.main().unloadForm(FormId::Deliveryv);

        // Deliver's own invoice, the other counter acting while its message
        // is open: B deletes A's new delivery 2 and delivers Ravi's booking 3,
        // which takes number 2 again.
        db().addBooking(3, 2, bookedOn, 1);
        openThroughPrompt(a, "dlivery", 1);
        QCOMPARE(box(a, FormId::Delivery, "Text2")->text(), QStringLiteral("2"));
        a.ui.onMessage = [&](const ScriptedInteraction::Box &m) {
            if (m.text != QLatin1String("Delivery record entered. Wait for Invoice"))
                return;
            a.ui.onMessage = nullptr;
            numberReused(2, 3);
        };
        a.click(FormId::Delivery, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("No record found"));
        QCOMPARE(a.ui.lastTitle(), QStringLiteral("Error"));
        QVERIFY(!reportWindow(a, QStringLiteral("DataReport1")));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"del_id\", \"book_id\", \"con_no\", \"noc\" FROM \"delivery\" ORDER BY \"row_id\"")),
                 (QList<QVariantList>{{1, 2, 2, 3}, {2, 3, 2, 1}}));
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // The Delivery form proposes the number after the last delivery's. When
    // another counter deletes that delivery while the form opens, the form
    // proposes what follows the rows left (here none), and delivers with it.
    void lastDeliveryDeletedWhileTheFormOpens()
    {
        oneDelivery();
        TestApp a, b;
        a.login();
        b.login();
        openThroughPrompt(b, "vdelivery", 1);
        bool deleted = false;
        faultinjection::onceBefore([](const QString &sql) { return sql.contains(QLatin1String("\"delivery\" ORDER BY \"row_id\" DESC")); },
                                   [&] {
                                       b.click(FormId::Deliveryv, "Command4");
                                       deleted = b.ui.lastText() == QStringLiteral("Record Deleted");
                                   });
        openThroughPrompt(a, "dlivery", 2);
        faultinjection::onceBefore({}, {});
        QVERIFY(deleted);
        QVERIFY(!a.exitStatus && !b.exitStatus);
        QCOMPARE(box(a, FormId::Delivery, "Text2")->text(), QStringLiteral("1"));
        a.click(FormId::Delivery, "Command1");
        QVERIFY(a.ui.boxes.contains(ScriptedInteraction::Box{"Delivery record entered. Wait for Invoice", "Delivery"}));
        QCOMPARE(numbers("delivery", "del_id"), QList<qlonglong>{1});
        QCOMPARE(bookingStatus(2), QStringLiteral("Delivered"));
        QCOMPARE(bookingStatus(1), QStringLiteral("Not Delivered"));
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // Stock and rates: an old form never writes its counts over the ones a
    // delivery or another counter left.
    void stockAndRateFormsSeeTheStoredRow()
    {
        standardFixture();
        TestApp a, b;
        a.login();
        b.login();
        a.trigger("vstock");
        QCOMPARE(box(a, FormId::Stock, "Text1")->text(), QStringLiteral("10"));
        openThroughPrompt(b, "dlivery", 1);
        b.click(FormId::Delivery, "Command1");
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        box(a, FormId::Stock, "Text2")->setText(QStringLiteral("12"));
        QString before = db().dump();
        a.click(FormId::Stock, "Command1");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{changed, "Error"}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(box(a, FormId::Stock, "Text1")->text(), QStringLiteral("8"));
        QCOMPARE(box(a, FormId::Stock, "Text2")->text(), QStringLiteral("10"));
        box(a, FormId::Stock, "Text2")->setText(QStringLiteral("12"));
        a.click(FormId::Stock, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Stock updated Succesfully"));
        QCOMPARE(stockRow(), (QVariantList{8, 12}));

        a.trigger("rate");
        b.trigger("rate");
        box(b, FormId::Vrate, "Text1")->setText(QStringLiteral("360"));
        b.click(FormId::Vrate, "Command1");
        QCOMPARE(b.ui.lastText(), QStringLiteral("Rate updated Succesfully"));
        box(a, FormId::Vrate, "Text2")->setText(QStringLiteral("520"));
        before = db().dump();
        a.click(FormId::Vrate, "Command1");
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{changed, "Error"}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(box(a, FormId::Vrate, "Text1")->text(), QStringLiteral("360"));
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    // A counter that meets another counter's writing transaction waits for
    // it and then writes; it never ends the program or shows a driver error.
    void writerWaitsForAnotherCounter()
    {
        standardFixture();
        TestApp a;
        a.login();
        openThroughPrompt(a, "dlivery", 1);
        QElapsedTimer t;
        t.start();
        {
            HeldWriteLock other(1500);
            QVERIFY(other.ok());
            a.click(FormId::Delivery, "Command1");
        }
        QVERIFY2(t.elapsed() >= 1200, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(a.ui.lastText(), QStringLiteral("Delivery record entered. Wait for Invoice"));
        // The other counter took one cylinder, this delivery two.
        QCOMPARE(stockRow(), (QVariantList{7, 10}));
        QVERIFY(!a.exitStatus);
    }

    // View > Booking judges the one-cylinder rule on the type the form shows
    // before it takes the write lock, as Book does: the refusal comes at once
    // while another counter holds the lock, and nothing waits for it.
    void oneCylinderRuleTakesNoLock()
    {
        standardFixture();
        TestApp a;
        a.login();
        openThroughPrompt(a, "vbooking", 1);
        a.control<QComboBox>(FormId::Vbook, "Combo1")->setEditText(QStringLiteral("3"));
        HeldWriteLock other(2500);
        QVERIFY(other.ok());
        QElapsedTimer t;
        t.start();
        a.click(FormId::Vbook, "Command1");
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(a.ui.boxes.last(), (ScriptedInteraction::Box{"Domestic consumers cannot book more than 1 cylinder", "Error"}));
        QVERIFY(!a.exitStatus);
    }

    // A counter that holds the write lock past the bound (frozen in the
    // middle of a write) no longer ends the other counters: their write rolls
    // back and says Busy, the form stays as it was, and the next press after
    // the lock is free stores.
    void frozenCounterMakesAWriterBusy()
    {
        standardFixture();
        db().addConsumer(3, QStringLiteral("Kiran"));
        WaitBound bound(1000, QStringLiteral("200"));
        TestApp a;
        a.login();
        openThroughPrompt(a, "dlivery", 1);
        a.trigger("consumer");
        a.fillConsumerEntry();
        const QString before = db().dump();
        {
            HeldWriteLock other(3500);
            QVERIFY(other.ok());
            for (const auto &[form, button] : {std::pair{FormId::Delivery, "Command1"}, std::pair{FormId::Consumers, "Command1"}}) {
                QElapsedTimer t;
                t.start();
                a.click(form, button);
                const qint64 waited = t.elapsed();
                QCOMPARE(a.ui.boxes.last(), busy);
                QVERIFY2(waited >= 900 && waited < 3000, qPrintable(QString::number(waited)));
                QCOMPARE(db().dump(), before);
                QVERIFY(a.form(form));
                QVERIFY(a.control<QPushButton>(form, button)->isEnabled());
            }
            QCOMPARE(box(a, FormId::Delivery, "Text2")->text(), QStringLiteral("1"));
            QCOMPARE(box(a, FormId::Consumers, "Text2")->text(), QStringLiteral("Ravi"));
            QVERIFY(!a.exitStatus);
        }
        // The lock is free: the same presses store.
        a.click(FormId::Delivery, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Delivery record entered. Wait for Invoice"));
        a.click(FormId::Consumers, "Command1");
        QCOMPARE(a.ui.lastText(), QStringLiteral("Consumer entered"));
        QCOMPARE(stockRow(), (QVariantList{7, 10}));
        QCOMPARE(numbers("delivery", "del_id"), (QList<qlonglong>{1}));
        QCOMPARE(numbers("consumer", "con_no"), (QList<qlonglong>{1, 2, 3, 4}));
        QVERIFY(!a.exitStatus);
    }

    // SQLite without write-ahead logging (an entry that names another journal
    // mode): a commit waits for a reader to finish. It is tried again within
    // the bound, so a reader longer than the busy timeout no longer ends the
    // program; a reader longer than the bound makes the write Busy, with
    // nothing stored.
    void commitWaitsForAReader()
    {
        if (db().isPostgres())
            QSKIP("a SQLite commit waits for readers only without write-ahead logging");
        for (const int bound : {30000, 600}) {
            db().reset();
            WaitBound wait(bound, QStringLiteral("200"), QStringLiteral("DELETE"));
            TestApp a;
            a.login();
            a.trigger("consumer");
            a.fillConsumerEntry();
            {
                HeldWriteLock reader(1500, true);
                QVERIFY(reader.ok());
                a.click(FormId::Consumers, "Command1");
                if (bound > 1500) {
                    QCOMPARE(a.ui.lastText(), QStringLiteral("Consumer entered"));
                    QCOMPARE(numbers("consumer", "con_no"), (QList<qlonglong>{1}));
                    QVERIFY(!a.exitStatus);
                    continue;
                }
                QCOMPARE(a.ui.boxes.last(), busy);
                QVERIFY(a.form(FormId::Consumers));
                QCOMPARE(box(a, FormId::Consumers, "Text3")->text(), QStringLiteral("Kumar"));
            }
            QCOMPARE(db().count("consumer"), 0);
            a.click(FormId::Consumers, "Command1");
            QCOMPARE(a.ui.lastText(), QStringLiteral("Consumer entered"));
            QCOMPARE(numbers("consumer", "con_no"), (QList<qlonglong>{1}));
            QVERIFY(!a.exitStatus);
        }
    }
};

QTEST_MAIN(TestCounters)
#include "tst_counters.moc"
