#include "shell/appinfo.h"
#include "store/faultinjection.h"
#include "store/handoff.h"
#include "store/values.h"
#include "tests/bookings/bookingtestutil.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace cylidex;
using namespace cylidex::test;

namespace {

// The same day in two forms: a date for the booking's own column, and text for the consumer's last
// booking, which lastbook() returns as a string.
const QDate bookedOn(2024, 3, 1);
const QString recent = QStringLiteral("2024-03-01");

// Opens View > Booking for a booking number through its search prompt.
void openVbook(TestApp &app, int bookId)
{
    // The answer is queued before the trigger because the prompt consumes it while opening.
    // Whether the form appeared is not checked here, so tests of refused bookings can use this
    // helper as well.
    app.login();
    app.ui.answer(QString::number(bookId));
    app.trigger("vbooking");
}

QLineEdit *text(TestApp &app, const char *name)
{
    // The control is looked up on each call, so tests keep no pointer across a form that closes
    // and opens again.
    return app.control<QLineEdit>(FormId::Vbook, name);
}
QComboBox *combo(TestApp &app)
{
    return app.control<QComboBox>(FormId::Vbook, "Combo1");
}
QDateEdit *picker(TestApp &app)
{
    return app.control<QDateEdit>(FormId::Vbook, "DTPicker1");
}
void setCount(TestApp &app, const QString &count)
{
    // The loaded count is cleared first so that the typed text replaces it. An empty count skips
    // the typing and leaves the field blank, which is itself one of the refused inputs.
    combo(app)->setEditText(QString());
    if (!count.isEmpty())
        TestApp::type(combo(app)->lineEdit(), count);
}

} // namespace

class TestVbook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before every test function and again before every data row. The counter is
    // reset last, so statements run by the database reset are not counted.
    void init()
    {
        db().reset();
        faultinjection::resetCount();
    }

    // Each status is shown as stored; only a delivered booking cannot be cancelled.
    void view_data()
    {
        // The two undelivered spellings differ only in the case of one letter, and both must leave
        // Cancel Booking enabled.
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<bool>("cancellable");
        QTest::newRow("Not delivered") << "Not delivered" << "Domestic" << true;
        QTest::newRow("Not Delivered") << "Not Delivered" << "Commercial" << true;
        QTest::newRow("Delivered") << "Delivered" << "Domestic" << false;
    }
    void view()
    {
        QFETCH(QString, stat);
        QFETCH(QString, ctype);
        QFETCH(bool, cancellable);
        // Booking 2 belongs to consumer 6, and booking 1 to consumer 5. With all the numbers
        // different, a mix-up of booking and consumer number would show in the fields below.
        db().addConsumer(5, QStringLiteral("Asha"));
        db().addConsumer(6, QStringLiteral("Kiran"), ctype, recent);
        db().addBooking(1, 5, QDate(2024, 1, 1));
        db().addBooking(2, 6, bookedOn, 3, stat);
        // Cleared beforehand so that the 6 expected later can only have been put there by opening
        // the form.
        handOff().conNo = 0;
        TestApp app;
        openVbook(app, 2);
        Form *form = app.form(FormId::Vbook);
        QVERIFY(form);
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(form->windowTitle(), QStringLiteral("View Booking"));
        QCOMPARE(app.control<QLabel>(FormId::Vbook, "Label1")->text(), QStringLiteral("Booking"));
        QCOMPARE(text(app, "Text1")->text(), QStringLiteral("2"));
        QCOMPARE(text(app, "Text5")->text(), QStringLiteral("6"));
        // The test passes only a first name. The rest of the name, the address and the phone
        // number must match what addConsumer fills in by default.
        QCOMPARE(text(app, "Text6")->text(), QStringLiteral("Kiran Verma"));
        QCOMPARE(text(app, "Text7")->text(), QStringLiteral("12 Gandhi Nagar"));
        QCOMPARE(text(app, "Text8")->text(), QStringLiteral("Near Post Office"));
        QCOMPARE(text(app, "Text9")->text(), QStringLiteral("244901"));
        QCOMPARE(text(app, "Text10")->text(), QStringLiteral("9412345678"));
        QCOMPARE(text(app, "Text2")->text(), stat);
        QCOMPARE(picker(app)->date(), bookedOn);
        QCOMPARE(combo(app)->currentText(), QStringLiteral("3"));
        // The list offers ten entries, but the box is editable, so larger counts can be typed;
        // update_data covers 12.
        QCOMPARE(combo(app)->count(), 10);
        QVERIFY(combo(app)->isEditable());
        QCOMPARE(handOff().conNo, 6);
        QVERIFY(!text(app, "Text1")->isEnabled());
        QVERIFY(!text(app, "Text5")->isEnabled());
        QVERIFY(!text(app, "Text2")->isEnabled());
        QVERIFY(text(app, "Text6")->isEnabled());
        QVERIFY(picker(app)->isEnabled());
        // The option matching the stored type is checked and is the only one enabled, so the type
        // can be read here but not switched.
        const bool commercial = ctype == QLatin1String("Commercial");
        QCOMPARE(app.control<QRadioButton>(FormId::Vbook, "Option2")->isChecked(), commercial);
        QCOMPARE(app.control<QRadioButton>(FormId::Vbook, "Option1")->isChecked(), !commercial);
        QCOMPARE(app.control<QRadioButton>(FormId::Vbook, "Option1")->isEnabled(), !commercial);
        QCOMPARE(app.control<QRadioButton>(FormId::Vbook, "Option2")->isEnabled(), commercial);
        QCOMPARE(app.control<QPushButton>(FormId::Vbook, "Command3")->isEnabled(), cancellable);
        QVERIFY(app.control<QPushButton>(FormId::Vbook, "Command1")->isEnabled());
        // One list serves both as the names to look up and as the expected result, so the controls
        // must come back in exactly this order.
        const QStringList order{"Command2", "Command1", "Text10", "Text9", "Text8", "Text7", "Text6", "Text5",
                                "Command3", "DTPicker1", "Option2", "Option1", "Combo1", "Text1", "Text2"};
        QCOMPARE(tabOrder(form, order), order);

        // Update stays allowed whatever the status: date and count are stored, nothing else.
        picker(app)->setDate(QDate(2024, 4, 2));
        // A count of 1 is accepted for both types, whereas the loaded 3 would be refused in the
        // two domestic rows.
        setCount(app, QStringLiteral("1"));
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking updated Sucessfully"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Booking"));
        QVERIFY(app.form(FormId::Vbook));
        const auto rows = bookingRows();
        QCOMPARE(rows[1].bookId, 2);
        QCOMPARE(rows[1].conNo, 6);
        QCOMPARE(rows[1].dob, QDate(2024, 4, 2));
        QCOMPARE(rows[1].noc, 1);
        QCOMPARE(rows[1].stat, stat);
        QCOMPARE(rows[0].dob, QDate(2024, 1, 1)); // the other booking is untouched
        // The consumer's last booking stays at 1 March although the booking itself has moved to 2
        // April.
        QCOMPARE(lastbook(6), recent);
    }

    void update_data()
    {
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("message");
        const QString dom = QStringLiteral("Domestic"), com = QStringLiteral("Commercial");
        const QString stored = QStringLiteral("Booking updated Sucessfully");
        const QString oneOnly = QStringLiteral("Domestic consumers cannot book more than 1 cylinder");
        const QString badCount = QStringLiteral("Enter the number of cylinders as a whole number of at least 1");
        QTest::newRow("domestic 3") << dom << "3" << oneOnly;
        QTest::newRow("domestic 1") << dom << "1" << stored;
        QTest::newRow("commercial 10") << com << "10" << stored;
        QTest::newRow("commercial typed 12") << com << "12" << stored;
        // None of these is above 1, so a domestic consumer gets the count message here and not the
        // one-cylinder message. The value 0.5 fails both for being a fraction and for being below
        // 1.
        for (const char *bad : {"", "abc", "0", "-2", "0.5"})
            QTest::newRow(qPrintable(QStringLiteral("domestic count '%1'").arg(QLatin1String(bad))))
                << dom << QString::fromLatin1(bad) << badCount;
        // The last value is a whole number above 1 but exceeds the 32-bit integer limit of
        // 2147483647; it must be refused with the same message rather than stored in some cut-down
        // form.
        for (const char *bad : {"", "abc", "0", "-2", "2.5", "99999999999"})
            QTest::newRow(qPrintable(QStringLiteral("commercial count '%1'").arg(QLatin1String(bad))))
                << com << QString::fromLatin1(bad) << badCount;
    }
    void update()
    {
        QFETCH(QString, ctype);
        QFETCH(QString, count);
        QFETCH(QString, message);
        db().addConsumer(1, QStringLiteral("Asha"), ctype, recent);
        db().addBooking(1, 1, bookedOn);
        // Taken before the program starts, so in the refused rows the comparison also shows that
        // login and opening the form write nothing.
        const QString before = db().dump();
        TestApp app;
        openVbook(app, 1);
        picker(app)->setDate(bookedOn.addDays(3));
        setCount(app, count);
        app.click(FormId::Vbook, "Command1");
        // Exactly one box in total: opening the form shows none, and the press shows one whether
        // it stores or refuses.
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), message);
        QVERIFY(app.form(FormId::Vbook));
        // A refused count must also hold back the date, which was changed to a valid 4 March
        // before the press.
        if (message != QLatin1String("Booking updated Sucessfully")) {
            QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
            QCOMPARE(db().dump(), before);
            return;
        }
        const auto rows = bookingRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].dob, bookedOn.addDays(3));
        QCOMPARE(rows[0].noc, count.toLongLong());
        QCOMPARE(rows[0].stat, QStringLiteral("Not delivered"));
        QCOMPARE(lastbook(1), recent); // Update never touches the consumer
    }

    // Cancel Booking marks the booking, resets a domestic consumer's last booking,
    // closes; the prompt then refuses the booking and the consumer may book at once.
    // searchNo is left with the consumer's number only when that consumer's
    // last booking is reset.
    void cancel_data()
    {
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<QString>("lastbookAfter");
        QTest::addColumn<int>("searchNoAfter");
        // Searching leaves booking number 2 in searchNo. The domestic row expects 1, the
        // consumer's number, because the reset overwrites it; the commercial row has no reset and
        // keeps 2.
        QTest::newRow("domestic") << "Domestic" << "11/11/2005" << 1;
        QTest::newRow("commercial") << "Commercial" << recent << 2;
    }
    void cancel()
    {
        QFETCH(QString, ctype);
        QFETCH(QString, lastbookAfter);
        QFETCH(int, searchNoAfter);
        // The numbers are crossed: booking 2 belongs to consumer 1 and booking 1 to consumer 2.
        // Code that took a booking number for a consumer number would change the wrong row and
        // fail the checks on the neighbour.
        db().addConsumer(1, QStringLiteral("Asha"), ctype, recent);
        db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Domestic"), recent);
        db().addBooking(1, 2, bookedOn);
        db().addBooking(2, 1, bookedOn, 1, QStringLiteral("Not Delivered"));
        TestApp app;
        openVbook(app, 2);
        app.click(FormId::Vbook, "Command3");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking canceled"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cancel"));
        QVERIFY(!app.form(FormId::Vbook));
        auto rows = bookingRows();
        QCOMPARE(rows[1].stat, QStringLiteral("Canceled"));
        QCOMPARE(rows[1].dob, bookedOn);
        QCOMPARE(rows[0].stat, QStringLiteral("Not delivered"));
        QCOMPARE(lastbook(1), lastbookAfter);
        QCOMPARE(lastbook(2), recent);
        QCOMPARE(handOff().searchNo, searchNoAfter);

        // The same program searches again for the booking it has just cancelled, so the refusal
        // rests on the stored status.
        openVbook(app, 2);
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking already canceled"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cancel"));
        QVERIFY(!app.form(FormId::Vbook));

        // A new booking for the same consumer is accepted today, even with the
        // last booking date only days ago before the cancel (for domestic).
        app.ui.answer(QStringLiteral("1"));
        app.trigger("book");
        QVERIFY(app.form(FormId::Booking));
        app.click(FormId::Booking, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking entered"));
        rows = bookingRows();
        // The cancelled booking stays in the table with its status, so the new one is the third
        // row.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[2].conNo, 1);
        QCOMPARE(rows[2].stat, QStringLiteral("Not delivered"));
    }

    // The one-cylinder rule of Update is judged first on the type the form
    // shows, before any lock, as Book judges it: a domestic consumer's count
    // of 5 is refused at once, whatever another counter stored meanwhile. A
    // count the shown type allows is judged again under the lock on the type
    // as stored: changed at another counter since the form loaded, Update
    // refuses, writes nothing and shows the stored type; pressed again it
    // applies the rule to that type.
    void typeChangedBeforeUpdate_data()
    {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("option"); // the type the other counter stores
        QTest::addColumn<QString>("firstPress");
        QTest::addColumn<QString>("secondPress");
        const QString oneOnly = QStringLiteral("Domestic consumers cannot book more than 1 cylinder");
        QTest::newRow("to Domestic") << "Commercial" << "Option1"
                                     << "The record was changed meanwhile. The form now shows it as stored." << oneOnly;
        QTest::newRow("to Commercial") << "Domestic" << "Option2" << oneOnly << oneOnly;
    }
    void typeChangedBeforeUpdate()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, option);
        QFETCH(QString, firstPress);
        QFETCH(QString, secondPress);
        db().addConsumer(1, QStringLiteral("Ravi"), loaded, recent);
        db().addBooking(1, 1, bookedOn);
        TestApp app, other;
        openVbook(app, 1);
        QCOMPARE(other.updateConsumer(1, qPrintable(option)), QStringLiteral("Record updated Sucessfully"));
        setCount(app, QStringLiteral("5"));
        const QString before = db().dump();
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{firstPress, "Error"}}));
        QCOMPARE(db().dump(), before);
        // Either way the form shows Domestic now: refused on the form, it
        // still shows what it loaded (the count as typed); refused under the
        // lock, what is stored (the stored count).
        QVERIFY(app.control<QRadioButton>(FormId::Vbook, "Option1")->isChecked());
        QVERIFY(!app.control<QRadioButton>(FormId::Vbook, "Option2")->isEnabled());
        QCOMPARE(combo(app)->currentText(), firstPress == secondPress ? QStringLiteral("5") : QStringLiteral("1"));
        setCount(app, QStringLiteral("5"));
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.lastText(), secondPress);
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus && !other.exitStatus);
    }

    // A consumer stored with another spelling of domestic (or none), which
    // Consumer View rewrites as "Domestic" at another counter: its type has
    // not changed, so Update judges the rule and stores without a conflict.
    void typeSpellingChangedBeforeUpdate_data()
    {
        // The column holds variants so that a row can carry a null string, which is bound as SQL
        // NULL; a plain string column could not express that to the database.
        QTest::addColumn<QVariant>("ctype");
        QTest::newRow("lower case") << QVariant(QStringLiteral("domestic"));
        QTest::newRow("none") << QVariant(QMetaType(QMetaType::QString));
    }
    void typeSpellingChangedBeforeUpdate()
    {
        QFETCH(QVariant, ctype);
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), recent);
        // Written directly because the test needs a spelling other than "Domestic" in the table.
        // There is no WHERE clause, which is harmless with a single consumer present.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"ctype\" = ?"), {ctype});
        db().addBooking(1, 1, bookedOn);
        TestApp app, other;
        openVbook(app, 1);
        QCOMPARE(other.updateConsumer(1), QStringLiteral("Record updated Sucessfully"));
        // The 2 comes first to show that the one-cylinder rule covers the odd spelling and that no
        // changed-record message appears. The following 1 then shows that a permitted update is
        // stored.
        setCount(app, QStringLiteral("2"));
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Domestic consumers cannot book more than 1 cylinder"));
        picker(app)->setDate(bookedOn.addDays(2));
        setCount(app, QStringLiteral("1"));
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking updated Sucessfully"));
        QCOMPARE(bookingRows()[0].dob, bookedOn.addDays(2));
    }

    // The buttons act on the booking on screen, whatever later prompts left in searchNo.
    void actsOnBookingShown()
    {
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), recent);
        db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Domestic"), recent);
        db().addBooking(1, 1, bookedOn);
        db().addBooking(2, 2, bookedOn);
        // Already cancelled, so that searching for it is refused while booking 1 is on screen.
        db().addBooking(3, 2, bookedOn, 1, QStringLiteral("Canceled"));
        TestApp app;
        openVbook(app, 1);
        openVbook(app, 3); // refused: the form stays on booking 1
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking already canceled"));
        openVbook(app, 99); // not found
        QCOMPARE(app.ui.lastText(), QStringLiteral("No record found"));
        // This leaves 2 in searchNo, which is a valid booking and also a valid consumer. A button
        // that relied on searchNo would cancel booking 2 instead of the displayed booking 1.
        app.ui.answer(QStringLiteral("2"));
        app.trigger("book"); // another form's prompt
        QCOMPARE(handOff().searchNo, 2);
        QCOMPARE(text(app, "Text1")->text(), QStringLiteral("1"));
        // Earlier boxes are dropped so that the text read next belongs to the button press.
        app.ui.clear();
        app.click(FormId::Vbook, "Command3");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking canceled"));
        const auto rows = bookingRows();
        QCOMPARE(rows[0].stat, QStringLiteral("Canceled"));
        QCOMPARE(rows[1].stat, QStringLiteral("Not delivered"));
        QCOMPARE(lastbook(1), QStringLiteral("11/11/2005"));
        QCOMPARE(lastbook(2), recent);
    }

    // View > Booking for another number reloads the form (unstored edits dropped);
    // for the same number it only brings the form to the front.
    void reloadsForAnotherBooking()
    {
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), recent);
        db().addConsumer(2, QStringLiteral("Hotel"), QStringLiteral("Commercial"), recent);
        db().addBooking(1, 1, bookedOn);
        db().addBooking(2, 2, bookedOn.addDays(5), 7, QStringLiteral("Delivered"));
        const QString before = db().dump();
        TestApp app;
        openVbook(app, 1);
        // An invalid count serves as a marker for an unstored edit: it survives a search for the
        // same number and must vanish when booking 2 is loaded.
        setCount(app, QStringLiteral("abc"));
        openVbook(app, 1);
        QCOMPARE(combo(app)->currentText(), QStringLiteral("abc")); // same booking: not reloaded
        openVbook(app, 2);
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(text(app, "Text1")->text(), QStringLiteral("2"));
        QCOMPARE(text(app, "Text6")->text(), QStringLiteral("Hotel Verma"));
        QCOMPARE(combo(app)->currentText(), QStringLiteral("7"));
        QCOMPARE(picker(app)->date(), bookedOn.addDays(5));
        QVERIFY(app.control<QRadioButton>(FormId::Vbook, "Option2")->isChecked());
        QVERIFY(!app.control<QPushButton>(FormId::Vbook, "Command3")->isEnabled());
        QCOMPARE(handOff().conNo, 2);
        QCOMPARE(db().dump(), before);
        // Pressed without any edit, so the loaded values are written back. The 7 passes because
        // consumer 2 is commercial, and booking 1 must keep its own count and date.
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking updated Sucessfully"));
        const auto rows = bookingRows();
        QCOMPARE(rows[0].noc, 1);
        QCOMPARE(rows[0].dob, bookedOn);
        QCOMPARE(rows[1].noc, 7);
    }

    // A booking number the form cannot find (only reachable without the prompt):
    // "Sorry", empty fields, and both buttons refuse without writing.
    void bookingNotFound()
    {
        db().addConsumer(1);
        db().addBooking(1, 1, bookedOn);
        const QString before = db().dump();
        TestApp app;
        app.login();
        // The prompt would stop an unknown number with "No record found", so the number is set by
        // hand and the form is shown directly.
        handOff().searchNo = 42;
        app.main().showForm(FormId::Vbook);
        QVERIFY(app.form(FormId::Vbook));
        QCOMPARE(app.ui.lastText(), QStringLiteral("Sorry"));
        QCOMPARE(app.ui.lastTitle(), appinfo::title()); // a box without a title of its own
        QCOMPARE(text(app, "Text1")->text(), QString());
        QCOMPARE(combo(app)->currentText(), QString());
        QCOMPARE(app.form(FormId::Vbook)->recordNumber(), std::nullopt);
        // Nothing found: the form's own refusal comes before the count's.
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Enter all fileds"));
        // With a valid count the refusal stays the same, which shows that it depends on the
        // missing record and not on the empty count.
        setCount(app, QStringLiteral("1"));
        app.click(FormId::Vbook, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Enter all fileds"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        app.click(FormId::Vbook, "Command3");
        QCOMPARE(app.ui.lastText(), QStringLiteral("No Consumer"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        // Cancel Booking closes the form even when it refuses, whereas Update left it open for the
        // presses above.
        QVERIFY(!app.form(FormId::Vbook));
        QCOMPARE(db().dump(), before);
    }

    // Update and Cancel Booking decide on the status as stored at the press:
    // a booking another counter cancelled or delivered since this form
    // showed it is refused as Cancel Booking refuses it, nothing is written,
    // and the form shows the booking as stored (a delivered one with Cancel
    // Booking disabled).
    void statusChangedAtAnotherCounter_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("otherAction"); // "cancel" or "deliver"
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("statAfter");
        QTest::newRow("Update, cancelled meanwhile") << "Command1" << "cancel" << "Booking already canceled" << "Cancel" << "Canceled";
        QTest::newRow("Update, delivered meanwhile") << "Command1" << "deliver" << "Booking already Delivered" << "Error" << "Delivered";
        QTest::newRow("Cancel Booking, cancelled meanwhile") << "Command3" << "cancel" << "Booking already canceled" << "Cancel"
                                                             << "Canceled";
        QTest::newRow("Cancel Booking, delivered meanwhile") << "Command3" << "deliver" << "Booking already Delivered" << "Error"
                                                             << "Delivered";
    }
    void statusChangedAtAnotherCounter()
    {
        QFETCH(QString, button);
        QFETCH(QString, otherAction);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, statAfter);
        db().addConsumer(1, QStringLiteral("Hotel"), QStringLiteral("Commercial"), recent);
        db().addBooking(1, 1, bookedOn, 2);
        db().setStock(10, 10);
        db().setRate(350, 500);
        TestApp app, other;
        openVbook(app, 1);
        other.login();
        if (otherAction == QLatin1String("cancel")) {
            openVbook(other, 1);
            other.click(FormId::Vbook, "Command3");
            QCOMPARE(other.ui.lastText(), QStringLiteral("Booking canceled"));
        } else {
            other.ui.answer(QStringLiteral("1"));
            other.trigger("dlivery");
            other.click(FormId::Delivery, "Command1");
            QCOMPARE(other.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        }
        setCount(app, QStringLiteral("5"));
        picker(app)->setDate(bookedOn.addDays(3));
        const QString before = db().dump();
        app.click(FormId::Vbook, qPrintable(button));
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{message, title}}));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.form(FormId::Vbook));
        QCOMPARE(text(app, "Text2")->text(), statAfter);
        QCOMPARE(combo(app)->currentText(), QStringLiteral("2"));
        QCOMPARE(picker(app)->date(), bookedOn);
        QCOMPARE(app.control<QPushButton>(FormId::Vbook, "Command3")->isEnabled(), statAfter != QLatin1String("Delivered"));
        QVERIFY(!app.exitStatus && !other.exitStatus);
    }

    // Command2 abandons the form. The edits made first are ones Update would accept, so an
    // unchanged dump shows that closing does not store them, and no question is asked about losing
    // them.
    void cancelButtonWritesNothing()
    {
        db().addConsumer(1);
        db().addBooking(1, 1, bookedOn);
        const QString before = db().dump();
        TestApp app;
        openVbook(app, 1);
        setCount(app, QStringLiteral("1"));
        picker(app)->setDate(bookedOn.addDays(9));
        app.click(FormId::Vbook, "Command2");
        QVERIFY(!app.form(FormId::Vbook));
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(db().dump(), before);
    }

    // A failure of the data source at any statement of Cancel Booking leaves
    // neither the status nor the consumer's reset, and ends the program.
    void cancelFailureLeavesNeither()
    {
        // init runs only once for this whole function, so the trial run and every pass of the loop
        // rebuild the tables themselves.
        const auto fixture = [] {
            db().reset();
            db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), recent);
            db().addBooking(1, 1, bookedOn);
        };
        fixture();
        // A run without faults counts the statements of one successful cancel, which sets how many
        // failure points the loop visits.
        int statements = 0;
        {
            TestApp app;
            openVbook(app, 1);
            // Reset after the form has opened, so login, search and loading are left out of the
            // count.
            faultinjection::resetCount();
            app.click(FormId::Vbook, "Command3");
            statements = faultinjection::executedStatements();
            QCOMPARE(app.ui.lastText(), QStringLiteral("Booking canceled"));
            QCOMPARE(lastbook(1), QStringLiteral("11/11/2005"));
        }
        // Guards the loop: with a count of 0 it would not run at all and the test would pass
        // without trying a single failure.
        QVERIFY(statements >= 4);
        for (int k = 1; k <= statements; ++k) {
            fixture();
            const QString before = db().dump();
            TestApp app;
            openVbook(app, 1);
            QVERIFY(app.form(FormId::Vbook));
            // The count restarts right before the press so that k means the k-th statement of the
            // cancel. If the trial run counted 4, the passes fail statements 1, 2, 3 and 4 in
            // turn.
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            app.click(FormId::Vbook, "Command3");
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QVERIFY2(app.ui.lastText().startsWith(QStringLiteral("Injected fault in statement")),
                     qPrintable(app.ui.lastText()));
            // Equality with the dump from before the press means that a late failure must also
            // undo statements which had already succeeded.
            QCOMPARE(db().dump(), before);
            // Leaves the counter fresh before the next pass rebuilds its tables.
            faultinjection::resetCount();
        }
    }
};

// Generates a main function that creates the application object and runs the tests. The moc output
// is included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestVbook)
#include "tst_vbook.moc"
