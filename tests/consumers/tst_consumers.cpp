/*
 * Drives the consumer entry form through a scripted application and compares what the form shows
 * with what ends up in the consumer table. A typical test seeds rows, logs in and opens the form
 * from the menu, fills the boxes, clicks a button, then looks at the recorded message boxes, the
 * form's presence and the stored rows. One database instance is shared by the tests, so it is
 * reset before each of them, while each test builds its own application object. Tests that expect
 * no write take a dump before the application starts and compare it with one taken at the end.
 */
#include "consumers/consumers.h"
#include "shell/characterlimit.h"
#include "store/faultinjection.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QDateEdit>
#include <QLabel>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// The order matters: formAsOpened pairs index i here with limits[i], and loops starting at 1 skip
// Text1, the disabled number box. Snapshots of the form's texts also follow this order.
const char *const boxNames[] = {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Text7"};

// Valid input for a complete form. Each default fits its box's typing limit, so it is stored
// uncut; the pin fills its limit of 6 exactly. Tests that need other input change a field before
// calling fill or edit the box afterwards.
struct Entry
{
    QString fname = QStringLiteral("Asha"), lname = QStringLiteral("Verma"), aline1 = QStringLiteral("12 Gandhi Nagar"),
            aline2 = QStringLiteral("Near Post Office"), pin = QStringLiteral("244901"), phone = QStringLiteral("9412345678");
};

// The form opened from Add > Consumer.
void open(TestApp &app)
{
    // Rows that should influence the proposed number have to be in the database before this runs,
    // because the form works the number out while it opens.
    app.login();
    app.trigger("consumer");
    QVERIFY(app.form(FormId::Consumers));
}

QLineEdit *box(TestApp &app, const char *name)
{
    return app.control<QLineEdit>(FormId::Consumers, name);
}

// Fills the boxes as a user does: names, pin and phone are typed key by key.
void fill(TestApp &app, const Entry &e)
{
    // Text1 is left out because the form fills in the number itself and keeps that box disabled.
    TestApp::type(box(app, "Text2"), e.fname);
    TestApp::type(box(app, "Text3"), e.lname);
    TestApp::type(box(app, "Text4"), e.aline1);
    TestApp::type(box(app, "Text5"), e.aline2);
    TestApp::type(box(app, "Text6"), e.pin);
    TestApp::type(box(app, "Text7"), e.phone);
}

QList<QVariantList> consumerRows()
{
    // Tests read columns by position, from 0 for con_no to 10 for cstat, so a change to this list
    // moves their indexes. Sorting by row_id rather than con_no keeps the newest row last even
    // when its number is smaller: after 3, 12, 7 the added 8 comes last, where sorting by number
    // would give 12.
    return db().rows(QStringLiteral("SELECT \"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\","
                                     "\"lastbook\",\"ctype\",\"cstat\" FROM \"consumer\" ORDER BY \"row_id\""));
}

QDate dateOf(const QVariant &v)
{
    // Accepts a date column delivered either as a date or as text with a time behind it:
    // "2019-02-28 00:00:00" is cut to its first ten characters and read as 2019-02-28. Text that
    // is not an ISO date gives an invalid QDate, which fails the comparison in the caller.
    return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
}

} // namespace

class TestConsumers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so rows added
    // by one case don't shift the proposed number of the next. The fault setting is global too and
    // is put back to 0 here.
    void init()
    {
        db().reset();
        faultinjection::failStatement(0);
    }

    void formAsOpened()
    {
        TestApp app;
        open(app);
        Form *form = app.form(FormId::Consumers);
        QCOMPARE(form->windowTitle(), QStringLiteral("Consumer Entry"));
        QMdiSubWindow *sub = app.main().subWindow(FormId::Consumers);
        // The mask holds both flags, so the check fails if either button is present.
        QVERIFY(!(sub->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto *heading = form->findChild<QLabel *>(QStringLiteral("Label1"));
        QCOMPARE(heading->text(), QStringLiteral("Consumer Entry"));
        QCOMPARE(heading->font().pointSize(), 18);
        QVERIFY(heading->font().bold() && heading->font().underline());
        QVERIFY(form->findChild<QFrame *>(QStringLiteral("Frame1"))->isAncestorOf(box(app, "Text1")));

        // One limit per entry of boxNames, in the same order.
        const int limits[] = {6, 19, 19, 49, 49, 6, 11};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(typingLimit(box(app, boxNames[i])), limits[i]);
        // With no consumers stored the numbering starts at 1.
        QCOMPARE(box(app, "Text1")->text(), QStringLiteral("1"));
        QVERIFY(!box(app, "Text1")->isEnabled());
        for (int i = 1; i < 7; ++i)
            QVERIFY(box(app, boxNames[i])->isEnabled() && box(app, boxNames[i])->text().isEmpty());
        auto *option1 = app.control<QRadioButton>(FormId::Consumers, "Option1");
        auto *option2 = app.control<QRadioButton>(FormId::Consumers, "Option2");
        QCOMPARE(option1->text(), QStringLiteral("Domestic"));
        QCOMPARE(option2->text(), QStringLiteral("Commercial"));
        QVERIFY(option1->isChecked() && !option2->isChecked());
        QCOMPARE(option1->parentWidget()->objectName(), QStringLiteral("Frame2"));
        auto *picker = app.control<QDateEdit>(FormId::Consumers, "DTPicker1");
        QCOMPARE(picker->date(), QDate::currentDate());
        QCOMPARE(picker->displayFormat(), QLocale::system().dateFormat(QLocale::ShortFormat));
        QCOMPARE(app.control<QAbstractButton>(FormId::Consumers, "Command1")->text(), QStringLiteral("Add"));
        QCOMPARE(app.control<QAbstractButton>(FormId::Consumers, "Command2")->text(), QStringLiteral("Cancel"));

        // Tab order, as the office is used to it.
        const QStringList order{QStringLiteral("Text2"), QStringLiteral("Text3"), QStringLiteral("Text4"), QStringLiteral("Text5"),
                                QStringLiteral("Text6"), QStringLiteral("Text7"), QStringLiteral("Command1"), QStringLiteral("Command2"),
                                QStringLiteral("Option1"), QStringLiteral("Option2"), QStringLiteral("DTPicker1")};
        QStringList seen;
        QWidget *w = box(app, "Text1");
        // The focus chain is a ring, so without the guard a missing control would keep this loop
        // running forever. Widgets not named in the expected list are stepped over, and each name
        // is recorded only the first time it is met.
        for (int guard = 0; guard < 200 && seen.size() < order.size(); ++guard) {
            w = w->nextInFocusChain();
            if (order.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen << w->objectName();
        }
        QCOMPARE(seen, order);
    }

    // Each label stands to the left of its box on the same line, in two columns,
    // and no control is smaller than it needs to be.
    void layout()
    {
        TestApp app;
        open(app);
        Form *form = app.form(FormId::Consumers);
        const struct { const char *label, *field; QString caption; } pairs[] = {
            {"Label2", "Text1", QStringLiteral("Consumer No:")}, {"Label3", "Text2", QStringLiteral("First Name")},
            {"Label4", "Text3", QStringLiteral("Last Name")}, {"Label5", "Text4", QStringLiteral("Address Line1")},
            {"Label6", "Text5", QStringLiteral("Address Line2")}, {"Label7", "Text6", QStringLiteral("Pin Code")},
            {"Label8", "Text7", QStringLiteral("Phone")}, {"Label9", "DTPicker1", QStringLiteral("Date of Connection")},
            {"Label10", "Frame2", QStringLiteral("Cylinder Type")}};
        for (const auto &p : pairs) {
            auto *label = form->findChild<QLabel *>(QString::fromLatin1(p.label));
            auto *field = form->findChild<QWidget *>(QString::fromLatin1(p.field));
            QVERIFY2(label && field, p.label);
            QCOMPARE(label->text(), p.caption);
            // Labels and fields can have different parents, so both rectangles are mapped to the
            // form's coordinates before they are compared.
            const QRect l(label->mapTo(form, QPoint()), label->size());
            const QRect f(field->mapTo(form, QPoint()), field->size());
            QVERIFY2(l.right() < f.left(), p.label);
            // The label's vertical centre must fall within the field's height. That allows for a
            // field taller than its label, where comparing top edges would fail.
            QVERIFY2(l.center().y() >= f.top() && l.center().y() <= f.bottom(), p.label);
            QVERIFY2(label->width() >= label->sizeHint().width(), p.label);
        }
        // The right column starts right of the whole left column.
        QVERIFY(form->findChild<QLabel *>(QStringLiteral("Label7"))->mapTo(form, QPoint()).x()
                > box(app, "Text1")->mapTo(form, QPoint()).x() + box(app, "Text1")->width());
        // QLabel derives from QFrame, so the last condition leaves out labels as well as plain
        // frames; the labels have had their width checked above. Names starting with qt_ belong to
        // widgets that Qt creates inside its own controls.
        for (QWidget *w : form->findChildren<QWidget *>())
            if (w->isVisible() && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")) && !w->inherits("QFrame"))
                QVERIFY2(w->width() >= w->minimumSizeHint().width() && w->height() >= w->minimumSizeHint().height(),
                         qPrintable(w->objectName()));
    }

    // The proposal is the last row's number plus one, in reading order.
    void proposedNumber_data()
    {
        // The numbers are inserted in the order listed, so the last entry is the last row. For 3,
        // 12, 7 the expected proposal is 8, not the 13 that the largest number would give.
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("empty table") << QList<int>{} << "1";
        QTest::newRow("one row") << QList<int>{1} << "2";
        QTest::newRow("last row 7 below a larger number") << QList<int>{3, 12, 7} << "8";
        QTest::newRow("a deleted last consumer counts") << QList<int>{1, 2} << "3";
        QTest::newRow("longer than the box's typing limit") << QList<int>{999999} << "1000000";
        QTest::newRow("the largest number left") << QList<int>{2147483646} << "2147483647";
    }
    void proposedNumber()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(QString, proposed);
        // Only the two-element list gets a deleted row, and only for its last number: 1 is Active,
        // 2 is Deleted, and the proposal must still be 3. An empty list never enters the loop, so
        // last() is not called on it.
        for (int n : numbers)
            db().addConsumer(n, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"),
                             n == numbers.last() && numbers.size() == 2 ? QStringLiteral("Deleted") : QStringLiteral("Active"));
        TestApp app;
        open(app);
        QCOMPARE(box(app, "Text1")->text(), proposed);
        QVERIFY(app.ui.boxes.isEmpty());
        // What is stored is the whole number shown.
        fill(app, Entry());
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
        // Compared as numbers, so that 1000000, seven digits in a box with a typing limit of six,
        // is shown to be stored without losing a digit.
        QCOMPARE(consumerRows().last().at(0).toLongLong(), proposed.toLongLong());
    }

    // Past the largest 32-bit number no consumer could be found again: the form
    // says so and writes nothing.
    void numbersUsedUp()
    {
        // This is the largest signed 32-bit value, so one more would not fit. The last data row of
        // proposedNumber covers the other side of the edge, where 2147483646 still leads to a
        // number that can be used.
        db().addConsumer(2147483647);
        const QString before = db().dump();
        TestApp app;
        open(app);
        // The first message comes from opening the form, before anything is clicked. Clicking Add
        // below brings the second one, even though all the other boxes are filled.
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), Consumers::numbersUsedUpMessage());
        QVERIFY(app.ui.lastText().contains(QStringLiteral("2147483647")));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        QVERIFY(box(app, "Text1")->text().isEmpty());
        QVERIFY(!box(app, "Text1")->isEnabled());
        fill(app, Entry());
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(app.ui.lastText(), Consumers::numbersUsedUpMessage());
        QVERIFY(app.form(FormId::Consumers));
        QCOMPARE(db().dump(), before);
        // No exit status has been set, so running out of numbers leaves the program going, unlike
        // the data source failures in storeFailureEndsProgram.
        QVERIFY(!app.exitStatus);
    }

    void add_data()
    {
        QTest::addColumn<bool>("commercial");
        QTest::addColumn<QString>("ctype");
        QTest::newRow("Domestic") << false << "Domestic";
        QTest::newRow("Commercial") << true << "Commercial";
    }
    void add()
    {
        QFETCH(bool, commercial);
        QFETCH(QString, ctype);
        // Seeding number 4 makes the new consumer 5 and the proposal after it 6, so the result
        // can't be mistaken for the starting value of 1.
        db().addConsumer(4);
        TestApp app;
        open(app);
        Entry e;
        fill(app, e);
        if (commercial)
            QTest::mouseClick(app.control<QRadioButton>(FormId::Consumers, "Option2"), Qt::LeftButton);
        // The boxes are blank by the time the confirmation shows.
        QStringList shownDuringMessage;
        // Runs while the message is being shown, which is the only moment to see the boxes, as the
        // form is gone once the click returns. It adds seven texts per message, so the comparison
        // with seven empty strings also covers the number box.
        app.ui.onMessage = [&](const ScriptedInteraction::Box &) {
            for (const char *name : boxNames)
                shownDuringMessage << box(app, name)->text();
        };
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (ScriptedInteraction::Box{QStringLiteral("Consumer entered"), QStringLiteral("Saved")}));
        QCOMPARE(shownDuringMessage, QStringList(7, QString()));
        QVERIFY(!app.form(FormId::Consumers));
        const auto rows = consumerRows();
        QCOMPARE(rows.size(), 2);
        const QVariantList &r = rows[1];
        QCOMPARE(r[0].toLongLong(), 5);
        QCOMPARE(r[1].toString(), e.fname);
        QCOMPARE(r[2].toString(), e.lname);
        QCOMPARE(r[3].toString(), e.aline1);
        QCOMPARE(r[4].toString(), e.aline2);
        QCOMPARE(r[5].toString(), e.pin);
        QCOMPARE(r[6].toString(), e.phone);
        QCOMPARE(dateOf(r[7]), QDate::currentDate());
        QCOMPARE(r[8].toString(), QStringLiteral("No"));
        QCOMPARE(r[9].toString(), ctype);
        QCOMPARE(r[10].toString(), QStringLiteral("Active"));

        // Opened again, the form proposes the number after the one just saved.
        open(app);
        QCOMPARE(box(app, "Text1")->text(), QStringLiteral("6"));
    }

    void chosenDateIsSaved()
    {
        TestApp app;
        open(app);
        fill(app, Entry());
        // A fixed past date differs from the picker's default of today, so the check tells a saved
        // choice from a saved default.
        app.control<QDateEdit>(FormId::Consumers, "DTPicker1")->setDate(QDate(2019, 2, 28));
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(dateOf(consumerRows().at(0).at(7)), QDate(2019, 2, 28));
    }

    void addressLine2MayStayEmpty()
    {
        TestApp app;
        open(app);
        Entry e;
        e.aline2.clear();
        fill(app, e);
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
        const auto rows = consumerRows();
        QCOMPARE(rows.size(), 1);
        // QString treats null and empty as equal, so this passes whether the column holds NULL or
        // an empty text.
        QCOMPARE(rows[0][4].toString(), QString());
        QCOMPARE(rows[0][1].toString(), e.fname);
    }

    // Each required box left empty: refused, nothing written, everything typed kept.
    void requiredFieldMissing_data()
    {
        QTest::addColumn<QString>("missing");
        // The box name serves as both row name and data. Text5 is absent because the second
        // address line may stay empty, and Text1 because the user can't edit it.
        for (const char *name : {"Text2", "Text3", "Text4", "Text6", "Text7"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void requiredFieldMissing()
    {
        QFETCH(QString, missing);
        const QString before = db().dump();
        TestApp app;
        open(app);
        fill(app, Entry());
        box(app, missing.toLatin1().constData())->clear();
        // Taken after the box is cleared, so the later comparison expects that box to be still
        // empty and the other six, number included, to be unchanged.
        QStringList typed;
        for (const char *name : boxNames)
            typed << box(app, name)->text();
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (ScriptedInteraction::Box{QStringLiteral("Enter all fields"), QStringLiteral("Error")}));
        QVERIFY(app.form(FormId::Consumers));
        QStringList after;
        for (const char *name : boxNames)
            after << box(app, name)->text();
        QCOMPARE(after, typed);
        QCOMPARE(db().dump(), before);
    }

    // Texts are stored exactly as they stand: blanks, quotes, SQL-like text,
    // other scripts, and pastes cut to the box's limit by the box.
    void textsStoredExactly()
    {
        TestApp app;
        open(app);
        Entry e;
        fill(app, e);
        const QString injection = QStringLiteral("'; DROP TABLE consumer; --");
        const QString name = QString::fromUtf8("\u0906\u0936\u093e \"Ru\u00dfi\" O'N");
        // The expected values hold only if a paste replaces what fill typed.
        TestApp::paste(box(app, "Text2"), name);
        // Three blanks count as a filled last name: the required check must not trim, and neither
        // must the save.
        TestApp::paste(box(app, "Text3"), QStringLiteral("   "));
        TestApp::paste(box(app, "Text4"), injection);
        TestApp::paste(box(app, "Text5"), QString(60, QLatin1Char('x')));
        TestApp::paste(box(app, "Text6"), QStringLiteral(" 12 3 "));
        // Fifteen characters against a limit of 11, so "+91-9412345" is what remains. In the same
        // way the 60 x's above are cut to 49, while " 12 3 " is exactly six characters and
        // survives with its blanks.
        TestApp::paste(box(app, "Text7"), QStringLiteral("+91-94123456789"));
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
        const auto rows = consumerRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][1].toString(), name);
        QCOMPARE(rows[0][2].toString(), QStringLiteral("   "));
        QCOMPARE(rows[0][3].toString(), injection);
        QCOMPARE(rows[0][4].toString(), QString(49, QLatin1Char('x')));
        QCOMPARE(rows[0][5].toString(), QStringLiteral(" 12 3 "));
        QCOMPARE(rows[0][6].toString(), QStringLiteral("+91-9412345"));
    }

    void cancelAndCloseBoxWriteNothing_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancelAndCloseBoxWriteNothing()
    {
        QFETCH(bool, closeBox);
        db().addConsumer(1);
        // Taken before login, so the final comparison covers opening and filling the form as well
        // as leaving it.
        const QString before = db().dump();
        TestApp app;
        open(app);
        fill(app, Entry());
        if (closeBox)
            app.main().subWindow(FormId::Consumers)->close();
        else
            app.click(FormId::Consumers, "Command2");
        QVERIFY(!app.form(FormId::Consumers));
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(db().dump(), before);
    }

    // The number is worked out once per opening: Add > Consumer again only raises the form.
    void reopenWhileOpenKeepsProposal()
    {
        TestApp app;
        open(app);
        TestApp::type(box(app, "Text2"), QStringLiteral("Asha"));
        // Working the number out again would now give 41, so a box still showing 1 proves that the
        // first proposal was kept. The menu is triggered directly here because open would log in
        // again.
        db().addConsumer(40);
        app.trigger("consumer");
        QCOMPARE(box(app, "Text1")->text(), QStringLiteral("1"));
        QCOMPARE(box(app, "Text2")->text(), QStringLiteral("Asha"));
    }

    // A failure of the data source at any statement of Add: the driver's text
    // is shown, nothing is written and the program ends.
    void storeFailureEndsProgram()
    {
        // A first run without a fault counts the statements one click on Add executes; the loop
        // then repeats the click once per statement, failing a different one each time. A
        // statement added to the save later is therefore covered without touching this test.
        int statements = 0;
        {
            TestApp app;
            open(app);
            fill(app, Entry());
            // Reset after the form is open and filled, so statements run by login and by opening
            // are not counted and k refers to the click alone.
            faultinjection::resetCount();
            app.click(FormId::Consumers, "Command1");
            statements = faultinjection::executedStatements();
            QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
        }
        QVERIFY(statements >= 1);
        for (int k = 1; k <= statements; ++k) {
            // init runs once for the whole test function, so each round clears the table itself.
            // The first round has to remove the consumer saved by the counting run, or the later
            // rounds would not start from the same state.
            db().reset();
            const QString before = db().dump();
            TestApp app;
            open(app);
            fill(app, Entry());
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            app.click(FormId::Consumers, "Command1");
            // Put back to 0 before dump reads the database again.
            faultinjection::failStatement(0);
            // The message box and the exit status of 1 are both required, and the count of one box
            // rules out a success message next to the error.
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QCOMPARE(app.ui.boxes.size(), 1);
            QVERIFY2(app.ui.lastText().startsWith(QStringLiteral("Injected fault")), qPrintable(app.ui.lastText()));
            QCOMPARE(db().dump(), before);
        }
    }
};

// Creates the QApplication that the widgets need and runs the test slots. The moc include after it
// is required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestConsumers)
#include "tst_consumers.moc"
