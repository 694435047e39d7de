/*
 * Drives the Booking form through the menu and its controls and checks both what it shows and what
 * it writes. A test seeds the database through db(), starts a TestApp, opens the form with
 * openBooking and presses Command1 (Book) or Command2 (cancel). It then compares the message
 * boxes, the booking rows and the consumer's lastbook. Rows have to be in place before the form
 * opens, because it loads the consumer and proposes a number at that point. Refusals are proved by
 * an unchanged db().dump(). The database and the fault counter are shared between tests, so init
 * resets both.
 */
#include "store/faultinjection.h"
#include "store/handoff.h"
#include "store/values.h"
#include "tests/bookings/bookingtestutil.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using namespace cylidex;
using namespace cylidex::test;

namespace {

// The date bookings in these tests are measured from.
const QDate lastDate(2024, 3, 1);

// Opens Bookings > Book for a consumer through its search prompt.
void openBooking(TestApp &app, int conNo)
{
    // The answer is queued before the menu is triggered, because the search prompt takes it while
    // trigger runs. Nothing is returned: callers reach the form through app.form or app.control. A
    // second call while the form is open leaves it on its first consumer, which keepsItsConsumer
    // checks.
    app.login();
    app.ui.answer(QString::number(conNo));
    app.trigger("book");
}

// The box for the number of cylinders, looked up again on each call so that no pointer is kept
// past a Book that closes the form.
QComboBox *combo(TestApp &app)
{
    return app.control<QComboBox>(FormId::Booking, "Combo1");
}
// DTPicker1 is the booking date, which the user may change; DTPicker2 shows the last booking's
// date and stays disabled.
QDateEdit *picker(TestApp &app, const char *name)
{
    return app.control<QDateEdit>(FormId::Booking, name);
}

} // namespace

// QtTest runs each private slot as a test. One with a _data twin runs once for each row of it,
// with the row's values read by QFETCH.
class TestBooking : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and before each row of a data-driven one, so rows don't see each
    // other's bookings, and a fault test that stopped halfway leaves no count behind.
    void init()
    {
        db().reset();
        faultinjection::resetCount();
    }

    // What the form shows for a domestic consumer who never booked, and that
    // such a consumer's first booking is stored as a whole.
    void neverBookedDomestic()
    {
        // Consumer 1 is stored first, so a form or an update that took the first row instead of
        // the number asked for would fail the checks below.
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"));
        db().addConsumer(2, QStringLiteral("Ravi"));
        TestApp app;
        openBooking(app, 2);
        Form *form = app.form(FormId::Booking);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Book"));
        QCOMPARE(app.control<QLabel>(FormId::Booking, "Label1")->text(), QStringLiteral("Booking"));
        QVERIFY(app.control<QLabel>(FormId::Booking, "Label1")->font().underline());

        const auto text = [&](const char *name) { return app.control<QLineEdit>(FormId::Booking, name); };
        QCOMPARE(text("Text5")->text(), QStringLiteral("2"));
        QCOMPARE(text("Text6")->text(), QStringLiteral("Ravi Verma"));
        QCOMPARE(text("Text7")->text(), QStringLiteral("12 Gandhi Nagar"));
        QCOMPARE(text("Text8")->text(), QStringLiteral("Near Post Office"));
        QCOMPARE(text("Text9")->text(), QStringLiteral("244901"));
        QCOMPARE(text("Text10")->text(), QStringLiteral("9412345678"));
        QCOMPARE(text("Text1")->text(), QStringLiteral("1"));
        QVERIFY(!text("Text1")->isEnabled());
        QVERIFY(!text("Text5")->isEnabled());
        QVERIFY(text("Text6")->isEnabled());
        // Label11 goes with DTPicker2: disabled here, where there is no last booking, and enabled
        // in commercialShown, where there is one.
        QVERIFY(!app.control<QLabel>(FormId::Booking, "Label11")->isEnabled());
        // With lastbook "No" there is no date to show, and the picker falls back to 1 January
        // 2000. The rules test measures the day gap of such a consumer from the same date, which
        // is why a first booking passes the 45-day rule.
        QCOMPARE(picker(app, "DTPicker2")->date(), QDate(2000, 1, 1));
        QVERIFY(!picker(app, "DTPicker2")->isEnabled());
        QCOMPARE(picker(app, "DTPicker1")->date(), QDate::currentDate());
        QVERIFY(picker(app, "DTPicker1")->isEnabled());
        QVERIFY(picker(app, "DTPicker1")->calendarPopup());
        QVERIFY(app.control<QRadioButton>(FormId::Booking, "Option1")->isChecked());
        QVERIFY(app.control<QRadioButton>(FormId::Booking, "Option1")->isEnabled());
        QVERIFY(!app.control<QRadioButton>(FormId::Booking, "Option2")->isEnabled());
        QVERIFY(combo(app)->isEditable());
        QCOMPARE(combo(app)->currentText(), QStringLiteral("1"));
        QStringList items;
        for (int i = 0; i < combo(app)->count(); ++i)
            items << combo(app)->itemText(i);
        // The list ends at 10, but the box is editable and a larger number can be typed: the rules
        // test has 25 accepted for a commercial consumer.
        QCOMPARE(items, QString(QStringLiteral("1 2 3 4 5 6 7 8 9 10")).split(QLatin1Char(' ')));
        const QStringList order{"Text5", "Text6", "Text7", "Text8", "Text9", "Text10", "Command1",
                                "Command2", "DTPicker1", "DTPicker2", "Option2", "Option1", "Combo1", "Text1"};
        // The focus chain also holds disabled widgets, so Text1, DTPicker2 and Option2 have their
        // places in this order although the Tab key passes over them while they are disabled.
        QCOMPARE(tabOrder(form, order), order);

        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking entered"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Saved"));
        // A booking that succeeds closes the form, so any look at its controls has to come before
        // the click.
        QVERIFY(!app.form(FormId::Booking));
        const auto rows = bookingRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].bookId, 1);
        QCOMPARE(rows[0].conNo, 2);
        QCOMPARE(rows[0].dob, QDate::currentDate());
        QCOMPARE(rows[0].noc, 1);
        QCOMPARE(rows[0].stat, QStringLiteral("Not delivered"));
        // lastbook is stored as text; parsing it back compares the date and not the spelling. The
        // exact text is checked in the rules test.
        QCOMPARE(parseDateText(lastbook(2)), QDate::currentDate());
        QCOMPARE(lastbook(1), QStringLiteral("No")); // the other consumer is untouched
    }

    void commercialShown()
    {
        db().addConsumer(4, QStringLiteral("Hotel"), QStringLiteral("Commercial"), dateText(lastDate));
        TestApp app;
        openBooking(app, 4);
        QVERIFY(app.control<QRadioButton>(FormId::Booking, "Option2")->isChecked());
        // The option of the other type is disabled, so the type shown can't be switched in this
        // form.
        QVERIFY(!app.control<QRadioButton>(FormId::Booking, "Option1")->isEnabled());
        QVERIFY(app.control<QLabel>(FormId::Booking, "Label11")->isEnabled());
        QCOMPARE(picker(app, "DTPicker2")->date(), lastDate);
        QVERIFY(!picker(app, "DTPicker2")->isEnabled());
    }

    // The rules of Book in their order: one cylinder for a domestic consumer,
    // then more than 45 days since the last booking, then a whole number of cylinders.
    void rules_data()
    {
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<QString>("last"); // lastbook as stored
        QTest::addColumn<int>("offset");   // the Date, in days after lastDate
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<int>("gap");         // dayGap after the day-gap step; -1: not reached

        const QString dom = QStringLiteral("Domestic"), com = QStringLiteral("Commercial");
        const QString last = dateText(lastDate);
        const QString oneOnly = QStringLiteral("Domestic consumers cannot book more than 1 cylinder");
        const QString tooSoon = QStringLiteral("Last delivery less than 45days");
        const QString badCount = QStringLiteral("Enter the number of cylinders as a whole number of at least 1");
        // One day after the last booking both the count and the 45-day rule are broken. Getting
        // the count's message, with the gap never set, shows which is judged first.
        QTest::newRow("domestic 2, before any date") << dom << last << 1 << "2" << oneOnly << -1;
        // 2.5 is no whole number either, but it is compared with 1 before its form is judged. The
        // 100 days keep the 45-day rule out of the answer.
        QTest::newRow("domestic 2.5 is more than one") << dom << last << 100 << "2.5" << oneOnly << -1;
        // This row and the next pin the limit from both sides: a gap of 45 is refused, 46 is
        // accepted.
        QTest::newRow("domestic 45 days") << dom << last << 45 << "1" << tooSoon << 45;
        QTest::newRow("domestic 46 days") << dom << last << 46 << "1" << QString() << 46;
        QTest::newRow("domestic same day") << dom << last << 0 << "1" << tooSoon << 0;
        QTest::newRow("domestic Date before last booking") << dom << last << -10 << "1" << tooSoon << -10;
        // From 1 January 2000 to 1 March 2024 is 8826 days. The rules test also adds a booking row
        // dated lastDate, the very day booked here, and the booking is still accepted: the gap
        // comes from lastbook, not from the booking table.
        QTest::newRow("domestic never booked") << dom << "No" << 0 << "1" << QString() << int(QDate(2000, 1, 1).daysTo(lastDate));
        QTest::newRow("domestic after a cancel") << dom << "11/11/2005" << 0 << "1" << QString()
                                                 << int(QDate(2005, 11, 11).daysTo(lastDate));
        // Read as month/day/year. From 20 February to 1 March 2024 is 10 days, since that February
        // has 29.
        QTest::newRow("domestic older slash date") << dom << "2/20/2024" << 0 << "1" << tooSoon << 10;
        // The gap is 50 in all the commercial rows, whatever the dates: a value above the limit of
        // 45, so the day rule never stops them.
        QTest::newRow("commercial booked yesterday, 10") << com << last << 1 << "10" << QString() << 50;
        QTest::newRow("commercial same day, 3") << com << last << 0 << "3" << QString() << 50;
        QTest::newRow("commercial typed 25") << com << last << 0 << "25" << QString() << 50;
        // A bad count is refused after the booking rules: a domestic consumer
        // who booked too recently hears of the 45-day rule first.
        for (const char *bad : {"", "abc", "0", "-2", "0.5", " ", "1x"}) {
            // None of these texts counts as more than one cylinder, so they pass the first rule.
            // At 46 days they pass the second as well and reach the check of the count.
            QTest::newRow(qPrintable(QStringLiteral("domestic count '%1'").arg(QLatin1String(bad))))
                << dom << last << 46 << QString::fromLatin1(bad) << badCount << 46;
            QTest::newRow(qPrintable(QStringLiteral("domestic count '%1', 10 days").arg(QLatin1String(bad))))
                << dom << last << 10 << QString::fromLatin1(bad) << tooSoon << 10;
        }
        for (const char *bad : {"", "abc", "0", "-2", "2.5", "99999999999", "1e12"})
            QTest::newRow(qPrintable(QStringLiteral("commercial count '%1'").arg(QLatin1String(bad))))
                << com << last << 0 << QString::fromLatin1(bad) << badCount << 50;
    }
    void rules()
    {
        QFETCH(QString, ctype);
        QFETCH(QString, last);
        QFETCH(int, offset);
        QFETCH(QString, count);
        QFETCH(QString, message);
        QFETCH(int, gap);
        db().addConsumer(3, QStringLiteral("Meena"), ctype, last);
        // The earlier booking holds number 1, so an accepted one must become number 2 and the
        // second row.
        db().addBooking(1, 3, lastDate);
        // Taken before the program starts, so for a refused booking the comparison also covers
        // login and the opening of the form.
        const QString before = db().dump();
        TestApp app;
        openBooking(app, 3);
        QVERIFY(app.form(FormId::Booking));
        const QDate date = lastDate.addDays(offset);
        picker(app, "DTPicker1")->setDate(date);
        // The form opens with "1" in the box, and a typed count must replace it, not join it. An
        // empty count has nothing to type and stays as cleared here.
        combo(app)->setEditText(QString());
        if (!count.isEmpty())
            TestApp::type(combo(app)->lineEdit(), count);
        // Makes sure the text arrived as typed, so the outcome below belongs to this count and not
        // to one changed on the way.
        QCOMPARE(combo(app)->currentText(), count);
        // A value that no row expects, to tell "not written" from real gaps such as 0 or -10. Rows
        // with a gap of -1 must still find -12345 here after the click.
        handOff().dayGap = -12345;
        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(handOff().dayGap, gap == -1 ? -12345 : gap);
        if (!message.isEmpty()) {
            QCOMPARE(app.ui.lastText(), message);
            QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
            QCOMPARE(db().dump(), before);
            QVERIFY(app.form(FormId::Booking)); // stays open, unchanged
            QCOMPARE(combo(app)->currentText(), count);
            QCOMPARE(picker(app, "DTPicker1")->date(), date);
            return;
        }
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking entered"));
        QVERIFY(!app.form(FormId::Booking));
        const auto rows = bookingRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].bookId, 2);
        QCOMPARE(rows[1].conNo, 3);
        QCOMPARE(rows[1].dob, date);
        // toLongLong gives 0 for text it can't read, but the accepted rows hold plain numbers: 1,
        // 3, 10 and 25.
        QCOMPARE(rows[1].noc, count.toLongLong());
        QCOMPARE(rows[1].stat, QStringLiteral("Not delivered"));
        QCOMPARE(lastbook(3), dateText(date));
        QCOMPARE(parseDateText(lastbook(3)), date);
    }

    // The proposed number follows the last row in reading order.
    void nextNumber_data()
    {
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<int>("proposed");
        QTest::newRow("empty table") << QList<int>{} << 1;
        // The proposal is the last row's number plus one, 7 + 1 = 8. Going by the largest number
        // would give 10.
        QTest::newRow("last row 7 after a larger 9") << QList<int>{3, 9, 7} << 8;
    }
    void nextNumber()
    {
        QFETCH(QList<int>, existing);
        QFETCH(int, proposed);
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Commercial"));
        for (int n : existing)
            db().addBooking(n, 1, lastDate);
        TestApp app;
        openBooking(app, 1);
        QCOMPARE(app.control<QLineEdit>(FormId::Booking, "Text1")->text(), QString::number(proposed));
        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking entered"));
        const auto rows = bookingRows();
        QCOMPARE(rows.size(), existing.size() + 1);
        QCOMPARE(rows.last().bookId, proposed);
    }

    // The last booking number at the top of its range: the form proposes none
    // and says so, Book refuses with the same message and writes nothing; the
    // program goes on.
    void bookingNumbersUsedUp()
    {
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Commercial"));
        // The largest value of a signed 32-bit integer, so "last number plus one" has nowhere to
        // go.
        db().addBooking(2147483647, 1, lastDate);
        TestApp app;
        openBooking(app, 1);
        const QString usedUp = QStringLiteral("No booking number is left: booking numbers end at 2147483647");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{usedUp, "Error"}}));
        QVERIFY(app.control<QLineEdit>(FormId::Booking, "Text1")->text().isEmpty());
        // Taken with the form already open, so it isolates what the click on Book writes.
        const QString before = db().dump();
        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(app.ui.lastText(), usedUp);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
        QVERIFY(app.form(FormId::Booking));
    }

    void secondBookingSameDayRefused()
    {
        db().addConsumer(1);
        TestApp app;
        openBooking(app, 1);
        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking entered"));
        const QString before = db().dump();
        // The first booking closed its form, so this opens a new one that reads the tables again:
        // number 2, and today as the last booking.
        openBooking(app, 1);
        QCOMPARE(app.control<QLineEdit>(FormId::Booking, "Text1")->text(), QStringLiteral("2"));
        QCOMPARE(picker(app, "DTPicker2")->date(), QDate::currentDate());
        QVERIFY(app.control<QLabel>(FormId::Booking, "Label11")->isEnabled());
        app.click(FormId::Booking, "Command1");
        // The last booking and the proposed date are both today, a gap of 0.
        QCOMPARE(app.ui.lastText(), QStringLiteral("Last delivery less than 45days"));
        QCOMPARE(db().dump(), before);
    }

    // While open, the form keeps the consumer it loaded and books for that one,
    // whatever a later prompt left in searchNo.
    void keepsItsConsumer()
    {
        db().addConsumer(1, QStringLiteral("Asha"));
        db().addConsumer(2, QStringLiteral("Ravi"));
        TestApp app;
        openBooking(app, 1);
        openBooking(app, 2);
        QCOMPARE(handOff().searchNo, 2);
        QCOMPARE(app.control<QLineEdit>(FormId::Booking, "Text5")->text(), QStringLiteral("1"));
        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking entered"));
        const auto rows = bookingRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].conNo, 1);
        QCOMPARE(parseDateText(lastbook(1)), QDate::currentDate());
        QCOMPARE(lastbook(2), QStringLiteral("No"));
    }

    // Book judges the consumer's type as the rules do: a consumer stored with
    // another spelling of domestic (or none), which Consumer View rewrites as
    // "Domestic" at another counter meanwhile, is booked at once.
    void typeSpellingChangedMeanwhile_data()
    {
        QTest::addColumn<QVariant>("ctype");
        QTest::newRow("lower case") << QVariant(QStringLiteral("domestic"));
        // A null variant that still has the string type, stored as NULL and not as an empty text.
        QTest::newRow("none") << QVariant(QMetaType(QMetaType::QString));
        QTest::newRow("empty") << QVariant(QString(QLatin1String("")));
    }
    void typeSpellingChangedMeanwhile()
    {
        QFETCH(QVariant, ctype);
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"));
        // Written by SQL straight into the table, as the stored spelling is the point of the test.
        // There is one consumer, so no WHERE is needed.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"ctype\" = ?"), {ctype});
        TestApp app, other;
        openBooking(app, 1);
        QVERIFY(app.control<QRadioButton>(FormId::Booking, "Option1")->isChecked());
        // The second app plays the other counter. It has to save after the first form has loaded
        // the old spelling and before Book is pressed, or nothing would change in between.
        QCOMPARE(other.updateConsumer(1), QStringLiteral("Record updated Sucessfully"));
        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"Booking entered", "Saved"}}));
        QCOMPARE(bookingRows().size(), 1);
        QCOMPARE(lastbook(1), dateText(QDate::currentDate()));
    }

    void cancelWritesNothing()
    {
        db().addConsumer(1);
        // Taken before the form opens, so opening and cancelling together must leave the tables as
        // they were.
        const QString before = db().dump();
        TestApp app;
        openBooking(app, 1);
        app.click(FormId::Booking, "Command2");
        QVERIFY(!app.form(FormId::Booking));
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(db().dump(), before);
    }

    // A failure of the data source at any statement of Book leaves neither the
    // booking row nor the consumer's last booking date, and ends the program.
    void failureLeavesNeither()
    {
        // lastDate lies far more than 45 days back, so the booking is accepted and Book runs to
        // its commit. Each round rebuilds these rows, because the counting run below has itself
        // added a booking.
        const auto fixture = [] {
            db().reset();
            db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), dateText(lastDate));
            db().addBooking(1, 1, lastDate);
        };
        fixture();
        int statements = 0;
        {
            // The block ends this app before the rounds start their own.
            TestApp app;
            openBooking(app, 1);
            // Reset once the form is open, so the statements of login and loading are not counted.
            faultinjection::resetCount();
            app.click(FormId::Booking, "Command1");
            statements = faultinjection::executedStatements();
            QCOMPARE(app.ui.lastText(), QStringLiteral("Booking entered"));
            QCOMPARE(bookingRows().size(), 2);
        }
        QVERIFY(statements >= 4); // begin, insert, the consumer's update, commit at least
        // One round for each statement counted above, so a fault is tried at every step of Book,
        // from its first statement to its last.
        for (int k = 1; k <= statements; ++k) {
            fixture();
            const QString before = db().dump();
            TestApp app;
            openBooking(app, 1);
            QVERIFY(app.form(FormId::Booking));
            // Counting restarts here as it did in the counting run, so k names the same statement
            // of Book in both. Without it the fault could fall while the form is still loading.
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            app.click(FormId::Booking, "Command1");
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QVERIFY2(app.ui.lastText().startsWith(QStringLiteral("Injected fault in statement")),
                     qPrintable(app.ui.lastText()));
            QCOMPARE(db().dump(), before);
            faultinjection::resetCount();
        }
    }
};

// Supplies main with an application object and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestBooking)
#include "tst_booking.moc"
