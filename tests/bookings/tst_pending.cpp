/*
 * Checks the Pending Deliveries form: the open bookings it lists, its pin filter and ranges, the
 * Delivery form it opens and the run sheet it prints. Tests seed the tables with fixture or with
 * rows of their own, then call openPending. The form reads the list when it opens and again on
 * Show (Command1); a change made in between stays unseen until then, and several tests depend on
 * that. Small helpers reach the controls by name, read the list as text and turn a report's CSV
 * back into fields.
 */
#include "bookings/pending.h"
#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "reports/engine/reportdocument.h"
#include "reports/runsheet.h"
#include "shell/formvalues.h"
#include "shell/scriptedinteraction.h"
#include "store/schemasetup.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;
using Box = ScriptedInteraction::Box;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// Inserts one consumer whose address and phone are derived from the number, so a check can tell
// whose row it sees: consumer 2 gets "2 Station Road", "Ward 2" and 9800000002. The pin is a
// variant so that a test can store NULL.
void addConsumer(int conNo, const QString &fname, const QVariant &pin, const QString &ctype = QStringLiteral("Domestic"))
{
    db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\","
                             "\"lastbook\",\"ctype\",\"cstat\") VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
              {conNo, fname, QStringLiteral("Rao"), QStringLiteral("%1 Station Road").arg(conNo), QStringLiteral("Ward %1").arg(conNo),
               pin, QStringLiteral("98000%1").arg(conNo, 5, 10, QLatin1Char('0')), db().date(QDate(2020, 1, 15)),
               QStringLiteral("No"), ctype, QStringLiteral("Active")});
}

// The status is a variant for the same reason as the pin: a booking with a NULL status counts as
// open. The consumer number is not checked here, so a booking may name a consumer who has no row.
void addBooking(int bookId, int conNo, QDate dob, int noc, const QVariant &stat)
{
    db().exec(QStringLiteral("INSERT INTO \"booking\" (\"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\") VALUES (?,?,?,?,?)"),
              {bookId, conNo, db().date(dob), noc, stat});
}

// Consumers at two pin codes (the smaller pin added last), one without a pin,
// and bookings in every state, out of order in the table:
//   pin 560001: consumer 1 Asha (Domestic), consumer 3 Meena (Commercial)
//   pin 244901: consumer 2 Ravi (Commercial)
//   no pin: consumer 4 Gita; booking 40 of consumer 99, who has no row
// Open: 11, 12, 13 (reopened), 14 (no status), 20, 21, 40, 41; the rest
// delivered or cancelled.
void fixture()
{
    // The rows go in out of order on purpose. A list that merely kept table order, or sorted by
    // number alone, would not match what menuAndOrder expects.
    addConsumer(1, QStringLiteral("Asha"), QStringLiteral("560001"));
    addConsumer(3, QStringLiteral("Meena"), QStringLiteral("560001"), QStringLiteral("Commercial"));
    addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("244901"), QStringLiteral("Commercial"));
    addConsumer(4, QStringLiteral("Gita"), QVariant(QMetaType(QMetaType::QString)));
    addBooking(12, 3, QDate(2026, 3, 1), 2, QStringLiteral("Not delivered"));
    addBooking(11, 1, QDate(2026, 3, 1), 1, QStringLiteral("Not delivered"));
    addBooking(10, 1, QDate(2026, 1, 5), 1, QStringLiteral("Delivered"));
    // The capital D differs from the spelling in the other open rows. The booking is still
    // expected in the list, so a filter on the exact text "Not delivered" would lose it.
    addBooking(13, 1, QDate(2026, 2, 10), 1, QStringLiteral("Not Delivered")); // its delivery deleted
    addBooking(15, 3, QDate(2026, 2, 1), 4, QStringLiteral("Canceled"));
    addBooking(14, 3, QDate(2026, 3, 20), 3, QVariant(QMetaType(QMetaType::QString)));
    addBooking(21, 2, QDate(2026, 2, 28), 5, QStringLiteral("Not delivered"));
    addBooking(20, 2, QDate(2026, 2, 28), 2, QStringLiteral("Not delivered"));
    addBooking(22, 2, QDate(2026, 1, 2), 1, QStringLiteral("Delivered"));
    addBooking(41, 4, QDate(2026, 1, 9), 1, QStringLiteral("Not delivered"));
    addBooking(40, 99, QDate(2026, 1, 3), 2, QStringLiteral("Not delivered"));
    // The Delivery form answers "No stock" when there is no stock row, so the tests that open it
    // from the list need this.
    db().setStock(10, 10);
    db().setRate(350, 500);
}

// Logs in, opens the form through its menu entry and returns it, or null if no Pending form is
// open. Rows added after this call are not listed until Show is pressed.
Pending *openPending(TestApp &app)
{
    app.login();
    app.trigger("pending");
    return qobject_cast<Pending *>(app.form(FormId::Pending));
}

QTreeWidget *list(TestApp &app)
{
    return app.control<QTreeWidget>(FormId::Pending, "List1");
}

// The text of one column for the rows now in the list, top to bottom. With more bookings than one
// range holds, that is the current range and not the whole. Column 0 is the booking number.
QStringList column(TestApp &app, int c)
{
    QStringList out;
    QTreeWidget *l = list(app);
    for (int i = 0; i < l->topLevelItemCount(); ++i)
        out << l->topLevelItem(i)->text(c);
    return out;
}

QString label(TestApp &app, const char *name)
{
    return app.control<QLabel>(FormId::Pending, name)->text();
}

// Types the pin key by key, so it passes the box's digits filter, and then presses Show. An empty
// pin leaves the box cleared, which lists every pin. Tests of pasted text use TestApp::paste
// instead, which doesn't send keys.
void showPin(TestApp &app, const QString &pin)
{
    QLineEdit *box = app.control<QLineEdit>(FormId::Pending, "Text1");
    box->clear();
    TestApp::type(box, pin);
    app.click(FormId::Pending, "Command1");
}

// Makes the row of a booking the current one, which is the row that Enter and a double-click act
// on. The comparison at the end catches a number that is not in the range shown; it returns from
// this helper only, and the calling test goes on with the failure recorded.
void choose(TestApp &app, const QString &bookId)
{
    QTreeWidget *l = list(app);
    for (int i = 0; i < l->topLevelItemCount(); ++i)
        if (l->topLevelItem(i)->text(0) == bookId)
            l->setCurrentItem(l->topLevelItem(i));
    QCOMPARE(l->currentItem()->text(0), bookId);
}

// The last window in the main window's list of reports, or null when there is none or it is not a
// preview. Tests call it right after printing, to get the report just made.
PreviewWindow *lastReport(TestApp &app)
{
    const QList<QWidget *> windows = app.main().reportWindows();
    return windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
}

// The fields of one CSV record: commas inside double quotes are the field's own.
QStringList csvFields(const QString &line)
{
    // Starts with one empty field, so a line without a comma gives one field, and a closing comma
    // gives an empty last one.
    QStringList out{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            // Inside quotes, a doubled quote stands for one quote character, and the second is
            // skipped. For example, "a ""b"", c",2 gives the two fields a "b", c and 2.
            if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                out.last() += line[++i];
            else
                quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            out << QString();
        } else {
            out.last() += c;
        }
    }
    return out;
}

// Every line of a report through its CSV export: one list of fields a line.
QList<QStringList> csvLines(PreviewWindow *w)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!w->document().writeCsv(buffer))
        return {};
    QList<QStringList> out;
    // Splitting at line breaks before reading quotes rests on no field of the report holding a
    // line break. The loop starts at 1 to pass over the first line, and trimmed also takes off a
    // carriage return at the end.
    const QList<QByteArray> lines = buffer.data().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines[i].trimmed();
        if (!l.isEmpty())
            out << csvFields(QString::fromUtf8(l));
    }
    return out;
}

} // namespace

class TestPending : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Empties the tables before each test and each data row. fixture is not called here, because
    // some tests need rows of their own.
    void init() { db().reset(); }

    void menuAndOrder()
    {
        fixture();
        TestApp app;
        app.login();
        QAction *item = app.main().findChild<QAction *>(QStringLiteral("pending"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Pending Deliveries"));
        QVERIFY(app.main().findChild<QMenu *>(QStringLiteral("bookings"))->actions().contains(item));
        Pending *form = openPending(app);
        QVERIFY(form);
        QCOMPARE(app.main().subWindow(FormId::Pending)->windowTitle(), QStringLiteral("Pending Deliveries"));
        // Pin code, then date, then number; bookings without a pin code last.
        QCOMPARE(column(app, 0), (QStringList{"20", "21", "13", "11", "12", "14", "40", "41"}));
        // Columns 7 (pin), 3 (consumer) and 10 (cylinders) are compared over the same eight rows.
        // Together they show that each booking kept its own consumer's data through the sort.
        QCOMPARE(column(app, 7), (QStringList{"244901", "244901", "560001", "560001", "560001", "560001", "", ""}));
        QCOMPARE(column(app, 3), (QStringList{"2", "2", "1", "1", "3", "3", "99", "4"}));
        QCOMPARE(column(app, 10), (QStringList{"2", "5", "1", "1", "2", "3", "2", "1"}));
        QCOMPARE(column(app, 9).mid(0, 5), (QStringList{"Commercial", "Commercial", "Domestic", "Domestic", "Commercial"}));
        QTreeWidgetItem *first = list(app)->topLevelItem(0);
        QCOMPARE(first->text(4), QStringLiteral("Ravi Rao"));
        QCOMPARE(first->text(5), QStringLiteral("2 Station Road"));
        QCOMPARE(first->text(6), QStringLiteral("Ward 2"));
        QCOMPARE(first->text(8), QStringLiteral("9800000002"));
        QCOMPARE(first->text(1), QLocale::system().toString(QDate(2026, 2, 28), shortDateFormat()));
        // The days waiting run up to today, so the expected number is worked out when the test
        // runs and not written down.
        QCOMPARE(first->text(2), QString::number(QDate(2026, 2, 28).daysTo(QDate::currentDate())));
        // A booking whose consumer row is missing is listed without one.
        QCOMPARE(list(app)->topLevelItem(6)->text(4), QString());
        // The counts follow from column 10: 2 + 5 + 1 + 1 + 2 + 3 + 2 + 1 = 17.
        QCOMPARE(label(app, "Label3"), QStringLiteral("Bookings: 8    Cylinders: 17"));
        QCOMPARE(label(app, "Label4"), QStringLiteral("Listed 1 to 8"));
        // Command4 goes to the next range. The eight bookings fit into one, so there is nowhere to
        // go.
        QVERIFY(!app.control<QPushButton>(FormId::Pending, "Command4")->isEnabled());
        // Shown once: the menu again brings it to the front without reading again.
        db().exec(QStringLiteral("UPDATE \"booking\" SET \"stat\" = 'Delivered' WHERE \"book_id\" = 20"));
        // Booking 20 is delivered in the table by now, yet the list still has eight rows: the menu
        // found the open form and did not read again.
        app.trigger("pending");
        QCOMPARE(app.form(FormId::Pending), form);
        QCOMPARE(list(app)->topLevelItemCount(), 8);
        // Show reads again.
        app.click(FormId::Pending, "Command1");
        QCOMPARE(column(app, 0).first(), QStringLiteral("21"));
        // Without booking 20 and its 2 cylinders, 8 becomes 7 and 17 becomes 15.
        QCOMPARE(label(app, "Label3"), QStringLiteral("Bookings: 7    Cylinders: 15"));
        QCOMPARE(app.ui.boxes.size(), 0);
        // It writes nothing.
        const QString before = db().dump();
        app.click(FormId::Pending, "Command1");
        app.click(FormId::Pending, "Command5");
        QVERIFY(!app.form(FormId::Pending));
        QCOMPARE(db().dump(), before);
    }

    void pinFilter_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QStringList>("books");
        QTest::addColumn<QString>("counts");
        // The counts cover the pin asked for and not all open bookings: 1 + 1 + 2 + 3 = 7
        // cylinders.
        QTest::newRow("one pin") << "560001" << QStringList{"13", "11", "12", "14"} << "Bookings: 4    Cylinders: 7";
        QTest::newRow("other pin") << "244901" << QStringList{"20", "21"} << "Bookings: 2    Cylinders: 7";
        QTest::newRow("no such pin") << "111111" << QStringList{} << "Bookings: 0    Cylinders: 0";
        QTest::newRow("empty: every pin") << "" << QStringList{"20", "21", "13", "11", "12", "14", "40", "41"}
                                          << "Bookings: 8    Cylinders: 17";
        // The pin is matched whole. A match on the beginning would list the four bookings of
        // 560001.
        QTest::newRow("part of a pin") << "5600" << QStringList{} << "Bookings: 0    Cylinders: 0";
    }

    void pinFilter()
    {
        QFETCH(QString, pin);
        QFETCH(QStringList, books);
        QFETCH(QString, counts);
        fixture();
        TestApp app;
        openPending(app);
        showPin(app, pin);
        QCOMPARE(app.ui.boxes.size(), 0);
        QCOMPARE(column(app, 0), books);
        QCOMPARE(label(app, "Label3"), counts);
        if (books.isEmpty())
            QVERIFY(label(app, "Label4").startsWith(QStringLiteral("No booking is waiting")));
    }

    void pinBoxTakesDigitsOnly()
    {
        fixture();
        TestApp app;
        openPending(app);
        // Puts the two bookings of 244901 in the list, so a refusal that cleared or reloaded it
        // would be seen below.
        showPin(app, QStringLiteral("244901"));
        QLineEdit *box = app.control<QLineEdit>(FormId::Pending, "Text1");
        // A letter key: the digits filter's message, and the box emptied.
        TestApp::type(box, QStringLiteral("5a"));
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (Box{QStringLiteral("Invalid entry, field support only numbers"), QStringLiteral("Error")}));
        // The whole box is emptied, the digit 5 included, and not just the refused letter.
        QCOMPARE(box->text(), QString());
        // A pin pasted without keys is judged at Show: the same message, the list as it was.
        TestApp::paste(box, QStringLiteral("5600'1"));
        app.click(FormId::Pending, "Command1");
        QCOMPARE(app.ui.boxes.size(), 2);
        QVERIFY(app.ui.boxes[1] == (Box{QStringLiteral("Invalid entry, field support only numbers"), QStringLiteral("Error")}));
        QCOMPARE(box->text(), QString());
        // The refused Show left the rows of the earlier pin in place.
        QCOMPARE(column(app, 0), (QStringList{"20", "21"}));
        // Enter in the box shows the pin typed.
        TestApp::type(box, QStringLiteral("560001"));
        // The box was emptied by the refusal, so the typed pin stands alone, and Enter does what
        // the Show button does.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(column(app, 0), (QStringList{"13", "11", "12", "14"}));
        QCOMPARE(app.ui.boxes.size(), 2);
    }

    // Whatever is pasted into the pin box: digits list their pin, blanks every
    // pin, anything else the digits message with the list and the tables as
    // they were.
    void pinPastes_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("listed");
        // Each row begins with the two bookings of pin 244901 in the list. A refusal must leave
        // those 2, while an accepted text must change the number to 0, 4 or 8.
        QTest::newRow("quote and SQL") << "'; DROP TABLE consumer; --" << true << 2;
        QTest::newRow("percent") << "5600%" << true << 2;
        // QChar::isDigit counts these digits, and the fullwidth ones in the next row, as digits.
        // They must still be refused, so the check has to accept 0 to 9 and nothing else.
        QTest::newRow("Devanagari digits") << QString::fromUtf8("५६०००१") << true << 2;
        QTest::newRow("fullwidth digits") << QString::fromUtf8("５６０００１") << true << 2;
        QTest::newRow("control character") << QStringLiteral("5600	1") << true << 2;
        // Length alone is no reason to refuse: ten thousand digits are a pin that nobody has, and
        // the list comes out empty.
        QTest::newRow("long paste of digits") << QString(10000, QLatin1Char('5')) << false << 0;
        // Blanks around the pin are dropped before it is compared, so this finds the four bookings
        // of 560001. With nothing left, as in the last row, there is no filter.
        QTest::newRow("blank after a pin") << "560001 " << false << 4;
        QTest::newRow("blank before a short pin") << " 5600" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 8;
    }

    void pinPastes()
    {
        QFETCH(QString, pasted);
        QFETCH(bool, refused);
        QFETCH(int, listed);
        fixture();
        TestApp app;
        openPending(app);
        showPin(app, QStringLiteral("244901"));
        const QString before = db().dump();
        TestApp::paste(app.control<QLineEdit>(FormId::Pending, "Text1"), pasted);
        app.click(FormId::Pending, "Command1");
        // No pasted text may end the program, which an error from the database would do.
        QVERIFY(!app.exitStatus);
        if (refused) {
            QCOMPARE(app.ui.boxes.size(), 1);
            QVERIFY(app.ui.boxes[0] == (Box{QStringLiteral("Invalid entry, field support only numbers"), QStringLiteral("Error")}));
        } else {
            QCOMPARE(app.ui.boxes.size(), 0);
        }
        QCOMPARE(list(app)->topLevelItemCount(), listed);
        QCOMPARE(db().dump(), before);
    }

    void ranges_data()
    {
        QTest::addColumn<int>("withoutPin");
        QTest::newRow("pin codes only") << 0;
        // The range that holds the last bookings of a pin code also holds the
        // first ones without, and the next range only those.
        QTest::newRow("bookings without a pin code across a range's end") << Pending::rangeRows;
    }

    // More open bookings than a range: ranges follow one another without a
    // gap or a repeat, Previous goes back, and the counts are the whole.
    void ranges()
    {
        QFETCH(int, withoutPin);
        // Two full ranges and part of a third before the delivered ones are taken off, so the
        // sizes follow rangeRows if it changes.
        const int n = Pending::rangeRows * 2 + 37;
        // The consumer with the smaller number has the larger pin, so ordering by consumer instead
        // of by pin would fail.
        addConsumer(1, QStringLiteral("Asha"), QStringLiteral("300001"));
        addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("200002"));
        addConsumer(3, QStringLiteral("Gita"), QVariant(QMetaType(QMetaType::QString)));
        // Dates run against the numbers: the highest seven numbers share 1 January 2026 and lower
        // ones come later, so neither date nor number alone gives the order. Every fiftieth
        // booking is delivered and must be missing from the list.
        for (int i = 1; i <= n; ++i)
            // Same dates in runs, so that the number decides within a date.
            addBooking(i, i % 2 ? 1 : 2, QDate(2026, 1, 1).addDays((n - i) / 7), 1 + i % 3,
                       i % 50 == 0 ? QStringLiteral("Delivered") : QStringLiteral("Not delivered"));
        // Without a pin code: a consumer without one, and a number without a consumer row.
        for (int i = 1; i <= withoutPin; ++i)
            addBooking(n + i, i % 2 ? 3 : 99, QDate(2025, 6, 1).addDays(i / 3), 1, QStringLiteral("Not delivered"));
        // If rangeRows were 100, n would be 237, of which 4 are delivered, leaving 233 open and
        // three ranges. With 100 more bookings without a pin it would be 333 and four ranges.
        const int open = n - n / 50 + withoutPin;
        // The bookings without a pin hold one cylinder each, so their number is the starting sum.
        // The loop adds the open ones among the rest by the same formula that made them.
        qint64 cylinders = withoutPin;
        for (int i = 1; i <= n; ++i)
            if (i % 50)
                cylinders += 1 + i % 3;
        TestApp app;
        openPending(app);
        QCOMPARE(label(app, "Label3"), QStringLiteral("Bookings: %1    Cylinders: %2").arg(open).arg(cylinders));
        QStringList seen;
        QList<QStringList> pages;
        // Walks forward until Command4 is disabled and keeps each range, both for the order of the
        // whole and for the way back below.
        for (;;) {
            QVERIFY(list(app)->topLevelItemCount() <= Pending::rangeRows);
            pages << column(app, 0);
            seen << pages.last();
            QPushButton *next = app.control<QPushButton>(FormId::Pending, "Command4");
            if (!next->isEnabled())
                break;
            TestApp::click(next);
        }
        // Rounds up, so a last range that is partly filled counts as one.
        const int pageCount = (open + Pending::rangeRows - 1) / Pending::rangeRows;
        QCOMPARE(pages.size(), pageCount);
        QCOMPARE(seen.size(), open);
        // The right total could still hide a repeat that makes up for a missing booking; the set
        // of distinct numbers rules that out.
        QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), open);
        QCOMPARE(label(app, "Label4"), QStringLiteral("Listed %1 to %2").arg((pageCount - 1) * Pending::rangeRows + 1).arg(open));
        // The order across ranges: pin 200002 first, then by date, then
        // number; the bookings without a pin code last, by date and number.
        QList<QVariantList> expected = db().rows(
            QStringLiteral("SELECT b.\"book_id\" FROM \"booking\" b LEFT JOIN \"consumer\" c ON c.\"con_no\" = b.\"con_no\" "
                           "WHERE b.\"stat\" <> 'Delivered' ORDER BY c.\"pin\" IS NULL, c.\"pin\", b.\"dob\", b.\"book_id\""));
        // The expected order comes from one plain query over the whole table, independent of
        // ranges. False sorts before true, so "pin IS NULL" puts the bookings without a pin last,
        // although their 2025 dates are the earliest. The test on Delivered is enough here because
        // these rows have no NULL or cancelled status.
        QStringList order;
        for (const QVariantList &r : expected)
            order << QString::number(r[0].toLongLong());
        QCOMPARE(seen, order);
        // Previous, and PageUp on the first row, go back a range each.
        for (int k = pageCount - 2; k >= 1; --k) {
            // Steps back from the last range to the second and stops there, leaving the first for
            // PageUp. Each of these ranges is full, so its end is simply (k + 1) * rangeRows.
            app.click(FormId::Pending, "Command3");
            QCOMPARE(column(app, 0), pages[k]);
            QCOMPARE(label(app, "Label4"), QStringLiteral("Listed %1 to %2").arg(k * Pending::rangeRows + 1).arg((k + 1) * Pending::rangeRows));
        }
        QTreeWidget *l = list(app);
        l->setFocus();
        // PageUp changes the range only from the first row; higher up there is nothing left to
        // move to.
        l->setCurrentItem(l->topLevelItem(0));
        QTest::keyClick(l, Qt::Key_PageUp);
        QCOMPARE(column(app, 0), pages[0]);
        // Command3 goes back a range, and the first one has none before it.
        QVERIFY(!app.control<QPushButton>(FormId::Pending, "Command3")->isEnabled());
        // PageDown on the last row goes on.
        l->setCurrentItem(l->topLevelItem(l->topLevelItemCount() - 1));
        QTest::keyClick(l, Qt::Key_PageDown);
        QCOMPARE(column(app, 0), pages[1]);
    }

    void enterAndDoubleClickOpenDelivery()
    {
        fixture();
        TestApp app;
        openPending(app);
        // Booking 12 is not the first row, so a form opened for the top of the list would show
        // another number.
        choose(app, QStringLiteral("12"));
        QTest::keyClick(list(app), Qt::Key_Return);
        QVERIFY(app.form(FormId::Delivery));
        QCOMPARE(app.control<QLineEdit>(FormId::Delivery, "Text1")->text(), QStringLiteral("12"));
        QCOMPARE(app.ui.boxes.size(), 0);
        // Another booking's double-click opens the form for it instead.
        choose(app, QStringLiteral("40"));
        choose(app, QStringLiteral("21"));
        QTreeWidget *l = list(app);
        // The signal is raised directly, so the test doesn't depend on where the row is drawn on
        // the screen.
        Q_EMIT l->itemDoubleClicked(l->currentItem(), 0);
        QCOMPARE(app.control<QLineEdit>(FormId::Delivery, "Text1")->text(), QStringLiteral("21"));
        QCOMPARE(app.ui.boxes.size(), 0);
    }

    // What happened at another counter since the list was read is answered
    // as Bookings > Delivery answers it, and no form opens.
    void deliveryChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("delivered meanwhile") << "UPDATE \"booking\" SET \"stat\" = 'Delivered' WHERE \"book_id\" = 11"
                                             << "Booking already Delivered" << "Error";
        QTest::newRow("cancelled meanwhile") << "UPDATE \"booking\" SET \"stat\" = 'Canceled' WHERE \"book_id\" = 11"
                                             << "Booking already cancled" << "Cancel";
        QTest::newRow("deleted meanwhile") << "DELETE FROM \"booking\" WHERE \"book_id\" = 11" << "No record found" << "Error";
        // The booking itself is still open here. What stops the form is the missing stock row, so
        // the stock is looked up before the form opens.
        QTest::newRow("no stock row") << "DELETE FROM \"stock\"" << "No stock" << "Stock";
    }

    void deliveryChecks()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        QFETCH(QString, title);
        fixture();
        TestApp app;
        openPending(app);
        choose(app, QStringLiteral("11"));
        // Comes after the list was read and the row chosen, so the form still shows booking 11 as
        // open and has to look again when Enter is pressed.
        db().exec(change);
        // Enter on the number pad is a key of its own in Qt; the other tests use Key_Return, so
        // both are covered.
        QTest::keyClick(list(app), Qt::Key_Enter);
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (Box{text, title}));
        // The message takes the place of the form, and the program goes on.
        QVERIFY(!app.form(FormId::Delivery));
        QVERIFY(!app.exitStatus);
    }

    // Delivered through the form it opened: the Delivery form writes as it
    // always does, and Show then lists the booking no more.
    void deliveredThroughTheForm()
    {
        fixture();
        TestApp app;
        openPending(app);
        choose(app, QStringLiteral("20"));
        QTest::keyClick(list(app), Qt::Key_Return);
        QVERIFY(app.form(FormId::Delivery));
        // Command1 of the Delivery form makes the delivery. The list is not expected to change by
        // itself, which is why Show is pressed before it is compared.
        app.click(FormId::Delivery, "Command1");
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"stat\" FROM \"booking\" WHERE \"book_id\" = 20")).toString(),
                 QStringLiteral("Delivered"));
        app.click(FormId::Pending, "Command1");
        QVERIFY(!column(app, 0).contains(QStringLiteral("20")));
        QCOMPARE(label(app, "Label3"), QStringLiteral("Bookings: 7    Cylinders: 15"));
    }

    void runSheetGroups()
    {
        fixture();
        TestApp app;
        openPending(app);
        app.click(FormId::Pending, "Command2");
        PreviewWindow *w = lastReport(app);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Pending Deliveries"));
        const PageLayout page = w->document().layoutPage(0);
        // texts gives one entry for each line of the page, empty where the line lacks that field.
        // The lists compared here therefore have the same 15 positions: 3 headings, 8 bookings, 3
        // group totals and the grand total.
        QCOMPARE(page.texts(QStringLiteral("txtgroup")),
                 (QStringList{"Pin Code 244901", "", "", "Total for Pin Code 244901: 2 bookings", "Pin Code 560001", "", "", "",
                              "", "Total for Pin Code 560001: 4 bookings", "No pin code", "", "", "Total without a pin code: 2 bookings",
                              "Grand total: 8 bookings"}));
        QCOMPARE(page.texts(QStringLiteral("txtbook_id")),
                 (QStringList{"", "20", "21", "", "", "13", "11", "12", "14", "", "", "40", "41", "", ""}));
        // The group totals stand in the same column as the bookings: 2 + 5 = 7, 1 + 1 + 2 + 3 = 7
        // and 2 + 1 = 3, together 17.
        QCOMPARE(page.texts(QStringLiteral("txtnoc")),
                 (QStringList{"", "2", "5", "7", "", "1", "1", "2", "3", "7", "", "2", "1", "3", "17"}));
        // Every booking's line carries its pin code; booking 40's consumer
        // has no row and is marked.
        QCOMPARE(page.texts(QStringLiteral("txtpin")),
                 (QStringList{"", "244901", "244901", "", "", "560001", "560001", "560001", "560001", "", "", "", "", "", ""}));
        QCOMPARE(page.texts(QStringLiteral("txtctype")),
                 (QStringList{"", "Commercial", "Commercial", "", "", "Domestic", "Domestic", "Commercial", "Commercial", "", "",
                              "Deleted", "Domestic", "", ""}));
        // Position 0 is the heading of the first group, so 1 is its first booking, number 20 of
        // consumer 2.
        QCOMPARE(page.texts(QStringLiteral("txtname")).at(1), QStringLiteral("Ravi Rao"));
        QCOMPARE(page.texts(QStringLiteral("txtaddress")).at(1), QStringLiteral("2 Station Road, Ward 2"));
        QCOMPARE(page.texts(QStringLiteral("txtphone")).at(1), QStringLiteral("9800000002"));
        QCOMPARE(page.texts(QStringLiteral("txtdays")).at(1), QString::number(QDate(2026, 2, 28).daysTo(QDate::currentDate())));
        // One pin code's run sheet.
        showPin(app, QStringLiteral("560001"));
        app.click(FormId::Pending, "Command2");
        PreviewWindow *one = lastReport(app);
        // A second print opens its own window and leaves the first as it was.
        QVERIFY(one != w);
        const PageLayout p1 = one->document().layoutPage(0);
        QCOMPARE(p1.texts(QStringLiteral("txtbook_id")), (QStringList{"", "13", "11", "12", "14", "", ""}));
        // Positions 5 and 6 are the group's total and the grand total, which are equal when the
        // sheet has a single pin code.
        QCOMPARE(p1.texts(QStringLiteral("txtnoc")).mid(5), (QStringList{"7", "7"}));
        QCOMPARE(p1.texts(QStringLiteral("txtgroup")).last(), QStringLiteral("Grand total: 4 bookings"));
        QVERIFY(p1.texts(QStringLiteral("Label1")).first().startsWith(QStringLiteral("Pending Deliveries, Pin Code 560001")));
        // Closed on logout with the forms.
        QPointer<PreviewWindow> kept(one);
        // The pointer turns null if the window is deleted, so the check after this accepts a
        // window that was destroyed as well as one that was merely hidden.
        app.trigger("logout");
        QVERIFY(!kept || !kept->isVisible());
    }

    // A run sheet of many pages: every booking once in order, each group's
    // total its own bookings' cylinders, and a page read again out of turn
    // the same as before.
    void runSheetPages()
    {
        // Seven consumers with 100 bookings each. Consumer 1 gets pin 500007 and consumer 7 gets
        // 500001, so the groups print in the reverse order of the consumer numbers.
        const int n = 700;
        for (int c = 1; c <= 7; ++c)
            addConsumer(c, QStringLiteral("Asha"), QStringLiteral("5%1").arg(8 - c, 5, 10, QLatin1Char('0')));
        for (int i = 1; i <= n; ++i)
            addBooking(i, 1 + i % 7, QDate(2026, 1, 1).addDays(i % 40), 1 + i % 2, QStringLiteral("Not delivered"));
        TestApp app;
        openPending(app);
        app.click(FormId::Pending, "Command2");
        PreviewWindow *w = lastReport(app);
        QVERIFY(w);
        const QList<QStringList> lines = csvLines(w);
        // 700 bookings, a heading and a total for each of the 7 groups, and the grand total: 715
        // lines.
        QCOMPARE(lines.size(), n + 2 * 7 + 1);
        QStringList books;
        qint64 groupSum = 0, allSum = 0;
        int groups = 0;
        for (const QStringList &l : lines) {
            // Checked first, because the lines below read fields 1 and 10 by position.
            QCOMPARE(l.size(), 11);
            // Field 1 is the booking number, which headings and totals lack. A total is known by
            // its opening "Total ", with the blank, so headings and "Grand total" pass both
            // branches by.
            if (!l[1].isEmpty()) {
                books << l[1];
                groupSum += l[10].toLongLong();
                allSum += l[10].toLongLong();
            } else if (l[0].startsWith(QStringLiteral("Total "))) {
                QCOMPARE(l[10].toLongLong(), groupSum);
                // Starting again at 0 makes the next total answer for its own group; a booking
                // printed under the wrong heading would upset two totals.
                groupSum = 0;
                ++groups;
            }
        }
        QCOMPARE(groups, 7);
        QCOMPARE(lines.last().value(0), QStringLiteral("Grand total: 700 bookings"));
        // Compares the printed grand total with the sum of the lines, not with a number worked out
        // from the test data.
        QCOMPARE(lines.last().value(10).toLongLong(), allSum);
        QCOMPARE(books.size(), n);
        QCOMPARE(QSet<QString>(books.begin(), books.end()).size(), n);
        const int pages = w->document().pageCount();
        QVERIFY(pages > 3);
        // The last page is laid out before the second and then once more, so a layout that carried
        // running totals or a read position over from the page before would give itself away.
        const PageLayout last = w->document().layoutPage(pages - 1);
        const PageLayout second = w->document().layoutPage(1);
        const PageLayout lastAgain = w->document().layoutPage(pages - 1);
        QCOMPARE(lastAgain.texts(QStringLiteral("txtbook_id")), last.texts(QStringLiteral("txtbook_id")));
        QVERIFY(second.texts(QStringLiteral("txtbook_id")).size() > 10);
        const QStringList lastGroups = last.texts(QStringLiteral("txtgroup"));
        // The last two lines are the total of the highest pin, which is consumer 1's, and the
        // grand total.
        QCOMPARE(lastGroups.value(lastGroups.size() - 2), QStringLiteral("Total for Pin Code 500007: 100 bookings"));
        QCOMPARE(lastGroups.last(), QStringLiteral("Grand total: 700 bookings"));
    }

    // The run sheet a driver takes out: three pin codes over five pages, read
    // back through its PDF. Every booking's line carries its pin code, a
    // page that opens inside a group repeats the group's heading with
    // "(continued)", every page says "Page N of 5" and when it was printed,
    // the sheet ends with the grand total, and a booking of a consumer
    // marked Deleted says so in the Type column.
    void runSheetForTheDriver()
    {
        const QStringList pins{QStringLiteral("110001"), QStringLiteral("244901"), QStringLiteral("560001")};
        // 70 + 41 + 34 = 145 bookings, which fill five pages. The page count and the grand total
        // are written out below, so a change here has to be carried there.
        const int perPin[] = {70, 41, 34};
        int bookId = 0, cylinders = 0;
        for (int g = 0; g < 3; ++g) {
            addConsumer(g + 1, QStringLiteral("Asha"), pins[g]);
            for (int i = 0; i < perPin[g]; ++i) {
                // Counted up first, so the booking inserted and the cylinders added use the same
                // number. Odd numbers hold 2 cylinders and even ones 1: 145 + 73 = 218 in all.
                ++bookId;
                addBooking(bookId, g + 1, QDate(2026, 1, 1).addDays(i), 1 + bookId % 2, QStringLiteral("Not delivered"));
                cylinders += 1 + bookId % 2;
            }
        }
        // Consumer 3 is the one at pin 560001, so that pin and the word Deleted must appear on the
        // same lines.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"cstat\" = 'Deleted' WHERE \"con_no\" = 3"));
        TestApp app;
        openPending(app);
        app.click(FormId::Pending, "Command2");
        PreviewWindow *w = lastReport(app);
        QVERIFY(w);
        ReportDocument &doc = w->document();
        QCOMPARE(doc.pageCount(), 5);
        const QString format = printedDateFormat();
        QCOMPARE(doc.layoutPage(0).text(QStringLiteral("Label1")),
                 QStringLiteral("Pending Deliveries as on %1").arg(printedDate(QDate::currentDate(), format)));
        // Where each page opens, in the engine's own layout.
        for (int p = 1; p < 5; ++p) {
            const PageLayout page = doc.layoutPage(p);
            // The pin of the page's first line. If the page opens on a heading it is empty and
            // goes unused; otherwise the repeated heading has to name it. The test data must not
            // let a page open on a total, which carries no pin.
            const QString firstPin = page.texts(QStringLiteral("txtpin")).value(0);
            if (page.texts(QStringLiteral("txtgroup")).value(0).startsWith(QLatin1String("Pin Code")))
                QCOMPARE(page.text(QStringLiteral("txtcontinued")), QString());
            else
                QCOMPARE(page.text(QStringLiteral("txtcontinued")), QStringLiteral("Pin Code %1 (continued)").arg(firstPin));
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run sheet.pdf"));
        // The path is given, so no save dialog is needed; the last check of the test confirms that
        // none was asked for.
        QVERIFY(w->exportPdf(path));
        // With the variable set, a copy outlives the temporary directory. QFile::copy doesn't
        // overwrite, so a runsheet.pdf already there stays as it is.
        if (const QString keep = qEnvironmentVariable("CYLIDEX_SCREENSHOTS"); !keep.isEmpty())
            QFile::copy(path, QDir(keep).filePath(QStringLiteral("runsheet.pdf")));
        // Marks the lines of bookings in the extracted text: each carries its consumer's phone,
        // such as 9800000001, and headings and totals don't.
        const QRegularExpression phone(QStringLiteral("\\b98000\\d{5}\\b"));
        const QRegularExpression pinOf(QStringLiteral("\\b(110001|244901|560001)\\b"));
        // The date is escaped because its format may hold characters, such as a dot, that mean
        // something in a pattern. The time is matched by shape alone, since it is the moment of
        // printing.
        const QRegularExpression printed(QStringLiteral("Printed %1 \\d\\d:\\d\\d")
                                             .arg(QRegularExpression::escape(printedDate(QDate::currentDate(), format))));
        int bookingLines = 0, continued = 0;
        QString lastPage;
        for (int p = 1; p <= 5; ++p) {
            QProcess pdftotext;
            // Extracts one page at a time to standard output, so text can be tied to its page. The
            // -layout option keeps the columns of a booking on one text line, which the search by
            // line below needs. The pdftotext program must be installed on the machine.
            pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(p),
                                                          QStringLiteral("-l"), QString::number(p), path, QStringLiteral("-")});
            // False if the program could not be started or took longer than a minute.
            QVERIFY(pdftotext.waitForFinished(60000));
            const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
            QVERIFY2(text.contains(QStringLiteral("Page %1 of 5").arg(p)), qPrintable(text.right(200)));
            QVERIFY2(text.contains(printed), qPrintable(text.right(200)));
            QVERIFY(text.contains(QStringLiteral("Pin Code"))); // the caption, and the heading or its repeat
            int onPage = 0;
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                if (!line.contains(phone))
                    continue;
                ++onPage;
                QVERIFY2(line.contains(pinOf), qPrintable(line));
                // Equal in both directions: each line of pin 560001 says Deleted, and no line of
                // another pin does.
                QCOMPARE(line.contains(QLatin1String("Deleted")), line.contains(QLatin1String("560001")));
            }
            QVERIFY(onPage > 0);
            bookingLines += onPage;
            continued += int(text.count(QStringLiteral("(continued)")));
            if (p == 5)
                lastPage = text;
        }
        // bookId ends at 145, the number of the last booking made, so no line was lost or printed
        // twice in total.
        QCOMPARE(bookingLines, bookId);
        QVERIFY(continued >= 2); // groups run over pages
        // Any run of blanks may stand between the text and the number, because -layout pads the
        // columns. The closing word boundary keeps 218 from matching the start of a longer number.
        QVERIFY(lastPage.contains(QRegularExpression(QStringLiteral("Grand total: 145 bookings\\s+%1\\b").arg(cylinders))));
        QCOMPARE(app.ui.saves.size(), 0);
    }

    // Pending Deliveries marks a booking whose consumer is marked Deleted or
    // has no row.
    void deletedConsumersMarked()
    {
        fixture();
        // Consumer 3 is stored as Commercial. The type column must give way to the mark, for
        // bookings 12 and 14 alike.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"cstat\" = 'Deleted' WHERE \"con_no\" = 3"));
        TestApp app;
        openPending(app);
        QTreeWidget *l = list(app);
        // Keyed by booking number, so the checks don't depend on the order of the list.
        QMap<QString, QString> types;
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            types.insert(l->topLevelItem(i)->text(0), l->topLevelItem(i)->text(9));
        QCOMPARE(types.value(QStringLiteral("12")), QStringLiteral("Deleted"));   // consumer 3, deleted
        QCOMPARE(types.value(QStringLiteral("14")), QStringLiteral("Deleted"));
        QCOMPARE(types.value(QStringLiteral("40")), QStringLiteral("Deleted"));   // consumer 99, no row
        QCOMPARE(types.value(QStringLiteral("11")), QStringLiteral("Domestic"));
        QCOMPARE(types.value(QStringLiteral("20")), QStringLiteral("Commercial"));
    }

    // A consumer number held by two rows (a table made by other software):
    // the booking is listed once, with the first row in natural order, as a
    // lookup by number finds it.
    void numberHeldTwice()
    {
        // Has to come first: with the unique index in place the second row with number 5 would be
        // refused.
        db().dropUniqueIndexes();
        // The first row has the larger pin, so a choice by pin instead of by position would pick
        // the second and fail.
        addConsumer(5, QStringLiteral("First"), QStringLiteral("999999"));
        addConsumer(5, QStringLiteral("Second"), QStringLiteral("111111"));
        addBooking(50, 5, QDate(2026, 3, 1), 2, QStringLiteral("Not delivered"));
        TestApp app;
        openPending(app);
        QCOMPARE(column(app, 0), (QStringList{"50"}));
        QCOMPARE(column(app, 4), (QStringList{"First Rao"}));
        QCOMPARE(column(app, 7), (QStringList{"999999"}));
        // A plain join would match both rows and count the booking twice, giving 2 bookings and 4
        // cylinders.
        QCOMPARE(label(app, "Label3"), QStringLiteral("Bookings: 1    Cylinders: 2"));
        // The filter applies to the row chosen for the booking. The second row's pin therefore
        // finds nothing, although a consumer row holds it.
        showPin(app, QStringLiteral("111111"));
        QCOMPARE(list(app)->topLevelItemCount(), 0);
        QCOMPARE(label(app, "Label3"), QStringLiteral("Bookings: 0    Cylinders: 0"));
        showPin(app, QStringLiteral("999999"));
        QCOMPARE(column(app, 0), (QStringList{"50"}));
        QCOMPARE(label(app, "Label3"), QStringLiteral("Bookings: 1    Cylinders: 2"));
    }

    // A database set up before the run sheet existed gets its index from the next run.
    void existingDatabaseGetsIndex()
    {
        const bool pg = db().isPostgres();
        // On PostgreSQL the index is named with its schema, dbo; SQLite needs the bare name. The
        // two also keep index definitions in different catalogs, hence the two queries below.
        db().exec(pg ? QStringLiteral("DROP INDEX \"dbo\".\"booking_open\"") : QStringLiteral("DROP INDEX \"booking_open\""));
        const QString present = pg ? QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = 'booking_open'")
                                   : QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'booking_open'");
        // An invalid value means the query found no row, so the index is really gone before the
        // setup runs.
        QVERIFY(!db().scalar(present).isValid());
        // The rows are added before the setup, so the index is built over a table that already has
        // bookings in it.
        fixture();
        const SetupResult r = createMissingTables(db().check());
        QVERIFY(r.created.contains(QStringLiteral("booking_open")));
        // Looks into the stored definition and not just for the name: the index has to mention the
        // Delivered status.
        QVERIFY(db().scalar(present).toString().contains(QStringLiteral("Delivered")));
        // A second run changes nothing.
        QVERIFY(!createMissingTables(db().check()).created.contains(QStringLiteral("booking_open")));
        TestApp app;
        openPending(app);
        // The list is the same as with an index that was there from the start.
        QCOMPARE(list(app)->topLevelItemCount(), 8);
    }
};

// Supplies main with an application object, which the forms and previews need. The moc include has
// to follow the class it describes.
QTEST_MAIN(TestPending)
#include "tst_pending.moc"
