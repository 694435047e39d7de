/*
 * Runs the day book through the real application against a test database and compares what the
 * form shows and prints with figures worked out by hand. A test usually fills the database, opens
 * the form from the menu, sets the two date pickers and clicks a button, then reads the grid, the
 * boxes or the preview's page layout back as strings. The tests share the fixture rows and the
 * expected March figures, so a changed fixture row moves the expectations of several tests.
 * Further tests cover large row counts, rounding and the creation of indexes.
 */
#include "daybook/daybook.h"
#include "agency/daybookfigures.h"
#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "shell/formvalues.h"
#include "store/schemasetup.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

// All tests and helpers go through this one shared instance, so rows added by a helper are seen by
// the application under test.
TestDatabase &db()
{
    return TestDatabase::instance();
}

// The ends of the main test range. The fixture puts deliveries and bookings exactly on both days,
// so a comparison that left out either end would change the expected figures.
const QDate march1(2026, 3, 1), march31(2026, 3, 31);

// Deliveries on the day before March, its first and last days and the day
// after, of both types; consumer 3 was domestic and is commercial now;
// consumer 99 does not exist. The domestic prices of March add up to exactly
// 2842.6550, which a sum in binary floating point makes 2842.65499999...
// Bookings open, delivered, cancelled and reopened, inside and outside March.
void fixture(TestApp &app)
{
    // Only consumers 1 to 3 exist. Consumer 3 starts as domestic so that the update below really
    // changes a type.
    db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"));
    db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Commercial"));
    db().addConsumer(3, QStringLiteral("Meena"), QStringLiteral("Domestic"));
    // The change goes through the application, not straight into the table. Delivery 5 of this
    // consumer is then expected under Commercial, since a delivery takes the type its consumer has
    // now.
    QCOMPARE(app.updateConsumer(3, "Option2"), QStringLiteral("Record updated Sucessfully"));
    QCOMPARE(db().scalar(QStringLiteral("SELECT \"ctype\" FROM \"consumer\" WHERE \"con_no\" = 3")).toString(),
             QStringLiteral("Commercial"));
    // Later tests count the message boxes or expect none, so what the consumer update left in the
    // list must go first.
    app.ui.clear();
    // The arguments are delivery number, booking number, date, consumer, cylinders and price.
    // Numbers do not follow the dates: delivery 3 is of March 31 and delivery 5 of March 15, which
    // lets the report test tell number order from date order.
    db().addDelivery(1, 1, QDate(2026, 2, 28), 1, 1, 999.99);
    db().addDelivery(2, 2, march1, 1, 1, 693.3264);
    db().addDelivery(3, 3, march31, 2, 3, 1147.38);
    db().addDelivery(4, 4, QDate(2026, 4, 1), 2, 2, 500);
    db().addDelivery(5, 5, QDate(2026, 3, 15), 3, 1, 1147.38);
    db().addDelivery(6, 6, QDate(2026, 3, 10), 1, 1, 693.3264);
    db().addDelivery(7, 7, QDate(2026, 3, 20), 1, 2, 728);
    db().addDelivery(8, 8, QDate(2026, 3, 5), 1, 1, 364);
    // Two tiny prices bring the domestic sum to an exact half paisa: 2 x 693.3264 + 728 + 364 + 2
    // x 0.0011 + 364 = 2842.6550, which must round up to 2842.66.
    db().addDelivery(9, 9, QDate(2026, 3, 6), 1, 1, 0.0011);
    db().addDelivery(10, 10, QDate(2026, 3, 7), 1, 1, 0.0011);
    // The consumer is missing, yet the delivery must not drop out of the figures: the grid counts
    // it as domestic, and the report prints it with an empty name and type.
    db().addDelivery(11, 11, QDate(2026, 3, 12), 99, 1, 364);
    // The number after the date is the cylinders. Bookings 2, 3, 5 and 6 fall in March, 1 + 3 + 1
    // + 2 = 7 cylinders, with the cancelled one counted among them.
    db().addBooking(1, 1, QDate(2026, 2, 28), 1, QStringLiteral("Delivered"));
    db().addBooking(2, 1, march1, 1, QStringLiteral("Not delivered"));
    db().addBooking(3, 2, march31, 3, QStringLiteral("Delivered"));
    db().addBooking(4, 2, QDate(2026, 4, 1), 2, QStringLiteral("Canceled"));
    // This status is spelled with a capital D, unlike the others still open, and must count as
    // open too. The open ones are 2, 5 and 7, with 1 + 1 + 4 = 6 cylinders.
    db().addBooking(5, 3, QDate(2026, 3, 15), 1, QStringLiteral("Not Delivered"));
    db().addBooking(6, 1, QDate(2026, 3, 20), 2, QStringLiteral("Canceled"));
    db().addBooking(7, 1, QDate(2025, 12, 1), 4, QStringLiteral("Not delivered"));
    // Setting the stock adds no lines to the stock register; figuresOfAMonth still expects the
    // label that says it has none.
    db().setStock(40, 12);
    db().setRate(350, 1103.25);
}

// The form works out its figures as it opens, so rows have to be in the database before this call.
// The result is null if the form is not there or is of another type, which is why callers verify
// it.
DayBook *open(TestApp &app)
{
    app.login();
    app.trigger("vdaybook");
    return qobject_cast<DayBook *>(app.form(FormId::DayBook));
}

// Looks the picker up afresh by its object name on each call, so no pointer is kept to a form that
// a test may close. DTPicker1 holds From and DTPicker2 holds To.
QDateEdit *picker(TestApp &app, const char *name)
{
    return app.control<QDateEdit>(FormId::DayBook, name);
}

QTableWidget *grid(TestApp &app)
{
    return app.control<QTableWidget>(FormId::DayBook, "Grid1");
}

// Row 0 is Domestic, 1 Commercial and 2 Total. The columns are deliveries, cylinders, amount
// before tax, tax and amount. All columns are read, so comparing with five strings also checks the
// number of columns. Each cell must hold an item, as its text is read without a null check.
QStringList gridRow(TestApp &app, int row)
{
    QStringList out;
    for (int c = 0; c < grid(app)->columnCount(); ++c)
        out << grid(app)->item(row, c)->text();
    return out;
}

QString boxText(TestApp &app, const char *name)
{
    return app.control<QLineEdit>(FormId::DayBook, name)->text();
}

// Setting the pickers alone leaves the grid as it was; the click on Command1 (Show) brings the new
// figures.
void showRange(TestApp &app, QDate from, QDate to)
{
    picker(app, "DTPicker1")->setDate(from);
    picker(app, "DTPicker2")->setDate(to);
    app.click(FormId::DayBook, "Command1");
}

// Types a date into a picker as a clerk does, in the pickers' format.
void typeDate(QDateEdit *p, QDate date)
{
    // The keys only reach the picker in the way a clerk's would if its window is active and it has
    // the focus. Typing starts in the first section, and the picker moves on by itself as the
    // sections fill.
    p->window()->activateWindow();
    p->setFocus();
    p->setSelectedSection(p->sectionAt(0));
    QTest::keyClicks(p, QLocale::system().toString(date, shortDateFormat()));
}

// Takes the last window of the list as the newest report. It gives null when there is none, so a
// refused or failed preview shows up as a failed check in the caller.
PreviewWindow *lastReport(TestApp &app)
{
    const auto windows = app.main().reportWindows();
    return windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
}

// The texts of the report header's labels in the order they are printed.
QStringList headerTexts(const PageLayout &page)
{
    // A label that wraps is placed as several items, numbered by line. Lines after the first are
    // joined to the text before with a space, so callers can look for the whole label wherever it
    // happened to wrap.
    QStringList out;
    for (const PlacedItem &i : page.items)
        if (i.band == QLatin1String("Section4") && i.kind == ReportControl::Kind::Label) {
            if (i.line > 0 && !out.isEmpty())
                out.last() += QLatin1Char(' ') + i.text;
            else
                out << i.text;
        }
    return out;
}

// Prices include 4 percent tax. 2842.6550 / 1.04 is 2733.32 before tax and the amount shows as
// 2842.66; the tax is the difference of these two, 109.34, where 4 percent worked out on its own
// would give 109.33. The printed columns therefore always add up.
const QStringList marchDomestic{"7", "8", "2733.32", "109.34", "2842.66"};
const QStringList marchCommercial{"2", "4", "2206.50", "88.26", "2294.76"};
// The total agrees with the two rows above it in every column, for example 2733.32 + 2206.50 =
// 4939.82 and 109.34 + 88.26 = 197.60.
const QStringList marchTotal{"9", "12", "4939.82", "197.60", "5137.42"};

} // namespace

// Each private slot is a test that stands alone, and a slot ending in _data supplies the rows for
// the test of the same name.
class TestDayBook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before every test function and again before every data row, so each can
    // add its rows from number 1 without meeting those of the one before.
    void init() { db().reset(); }

    // View > Day Book after Find Consumer; one form, raised when shown again;
    // today's figures when it opens.
    void menuAndOpening()
    {
        // One delivery is of today and one of yesterday. Only today's may appear in the opening
        // figures, which shows that both pickers start at today and that the figures are loaded
        // without a click on Show.
        const QDate today = QDate::currentDate();
        db().addConsumer(1);
        db().addDelivery(1, 1, today, 1, 2, 728);
        db().addDelivery(2, 2, today.addDays(-1), 1, 1, 364);
        TestApp app;
        QMenu *view = app.main().findChild<QMenu *>(QStringLiteral("view"));
        QVERIFY(view);
        const auto actions = view->actions();
        QStringList names;
        for (QAction *a : actions)
            names << a->objectName();
        const qsizetype find = names.indexOf(QStringLiteral("vfind"));
        QVERIFY(find >= 0);
        // value() gives an empty string past the end, so a menu that stops at Find Consumer fails
        // here, before the next line indexes the actions directly.
        QCOMPARE(names.value(find + 1), QStringLiteral("vdaybook"));
        QCOMPARE(actions[find + 1]->text(), QStringLiteral("Day Book"));

        DayBook *form = open(app);
        QVERIFY(form);
        QCOMPARE(app.main().subWindow(FormId::DayBook)->windowTitle(), QStringLiteral("Day Book"));
        QCOMPARE(picker(app, "DTPicker1")->date(), today);
        QCOMPARE(picker(app, "DTPicker2")->date(), today);
        // The year must show with four digits, whatever the system's own short date format does.
        QVERIFY(picker(app, "DTPicker1")->displayFormat().contains(QLatin1String("yyyy")));
        // 728.00 / 1.04 is exactly 700.00, so this row checks the tax split without any rounding.
        QCOMPARE(gridRow(app, 0), (QStringList{"1", "2", "700.00", "28.00", "728.00"}));
        QCOMPARE(gridRow(app, 1), (QStringList{"0", "0", "0.00", "0.00", "0.00"}));
        QCOMPARE(gridRow(app, 2), (QStringList{"1", "2", "700.00", "28.00", "728.00"}));
        QCOMPARE(grid(app)->verticalHeaderItem(2)->text(), QStringLiteral("Total"));
        QCOMPARE(grid(app)->horizontalHeaderItem(2)->text(), QStringLiteral("Amount before tax"));

        // Moves From away from today. A form loaded a second time would be back at today, so the
        // date left here proves that the same one was raised.
        picker(app, "DTPicker1")->setDate(QDate(2026, 1, 1));
        app.trigger("vdaybook");
        QCOMPARE(app.form(FormId::DayBook), form); // only raised, not loaded again
        QCOMPARE(picker(app, "DTPicker1")->date(), QDate(2026, 1, 1));
        QVERIFY(app.ui.boxes.isEmpty());

        app.click(FormId::DayBook, "Command3"); // Cancel
        QVERIFY(!app.form(FormId::DayBook));
    }

    // The figures of a month, exact to the paisa, with the bookings and the
    // stock; nothing is written.
    void figuresOfAMonth()
    {
        TestApp app;
        fixture(app);
        // The whole database is dumped before the form opens and compared after it is unloaded, so
        // a write while opening, showing or closing would be noticed.
        const QString before = db().dump();
        QVERIFY(open(app));
        showRange(app, march1, march31);
        QCOMPARE(gridRow(app, 0), marchDomestic);
        QCOMPARE(gridRow(app, 1), marchCommercial);
        QCOMPARE(gridRow(app, 2), marchTotal);
        QCOMPARE(boxText(app, "Text1"), QStringLiteral("4 (7 cylinders)"));
        QCOMPARE(boxText(app, "Text2"), QStringLiteral("3 (6 cylinders)"));
        QCOMPARE(boxText(app, "Text4"), QStringLiteral("2 to 11")); // the first and last invoice of March
        QCOMPARE(app.control<QLabel>(FormId::DayBook, "Label8")->text(), QStringLiteral("The stock register has no lines yet"));
        QVERIFY(app.ui.boxes.isEmpty());
        app.main().unloadForm(FormId::DayBook);
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
    }

    // Both ends of the range are included, the days beside it are not.
    void rangeEnds_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("domestic");
        QTest::addColumn<QStringList>("commercial");
        QTest::addColumn<QString>("taken");
        // Delivery 2 alone: 693.3264 shows as 693.33, and 693.3264 / 1.04 is 666.66, leaving 26.67
        // as tax. The last column is for the bookings taken in the same range.
        QTest::newRow("first day") << march1 << march1 << QStringList{"1", "1", "666.66", "26.67", "693.33"}
                                   << QStringList{"0", "0", "0.00", "0.00", "0.00"} << QStringLiteral("1 (1 cylinders)");
        QTest::newRow("last day") << march31 << march31 << QStringList{"0", "0", "0.00", "0.00", "0.00"}
                                  << QStringList{"1", "3", "1103.25", "44.13", "1147.38"} << QStringLiteral("1 (3 cylinders)");
        QTest::newRow("day before") << QDate(2026, 2, 28) << QDate(2026, 2, 28)
                                    << QStringList{"1", "1", "961.53", "38.46", "999.99"}
                                    << QStringList{"0", "0", "0.00", "0.00", "0.00"} << QStringLiteral("1 (1 cylinders)");
        QTest::newRow("day after") << QDate(2026, 4, 1) << QDate(2026, 4, 1) << QStringList{"0", "0", "0.00", "0.00", "0.00"}
                                   << QStringList{"1", "2", "480.77", "19.23", "500.00"} << QStringLiteral("1 (2 cylinders)");
        // Covers every row of the fixture. The domestic sum is 2842.6550 + 999.99 = 3842.6450,
        // again a half paisa, shown as 3842.65. All seven bookings count, whatever their status.
        QTest::newRow("the pickers' widest range")
            << QDate(100, 1, 1) << QDate(9999, 12, 31) << QStringList{"8", "9", "3694.85", "147.80", "3842.65"}
            << QStringList{"3", "6", "2687.27", "107.49", "2794.76"} << QStringLiteral("7 (14 cylinders)");
        // An empty range must give zeros in the same format and not empty cells or an error.
        QTest::newRow("no deliveries") << QDate(2026, 5, 1) << QDate(2026, 5, 31)
                                       << QStringList{"0", "0", "0.00", "0.00", "0.00"}
                                       << QStringList{"0", "0", "0.00", "0.00", "0.00"} << QStringLiteral("0 (0 cylinders)");
    }
    void rangeEnds()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, domestic);
        QFETCH(QStringList, commercial);
        QFETCH(QString, taken);
        TestApp app;
        fixture(app);
        QVERIFY(open(app));
        showRange(app, from, to);
        QCOMPARE(gridRow(app, 0), domestic);
        QCOMPARE(gridRow(app, 1), commercial);
        QCOMPARE(boxText(app, "Text1"), taken);
        QCOMPARE(boxText(app, "Text2"), QStringLiteral("3 (6 cylinders)")); // open now, whatever the range
    }

    // From after To is refused, for Show and for Preview, and the figures
    // on show stay.
    void fromAfterTo()
    {
        TestApp app;
        fixture(app);
        QVERIFY(open(app));
        showRange(app, march1, march31);
        // Only From changes, to one day after To, the smallest range that has to be refused.
        picker(app, "DTPicker1")->setDate(QDate(2026, 4, 1));
        app.click(FormId::DayBook, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), QStringLiteral("From must not be after To"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Day Book"));
        // The grid still holds March, so the check of the range comes before any figure is
        // replaced.
        QCOMPARE(gridRow(app, 2), marchTotal);
        app.click(FormId::DayBook, "Command2");
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(app.ui.lastText(), QStringLiteral("From must not be after To"));
        QVERIFY(app.main().reportWindows().isEmpty());
        // The same day for both is a range of one day.
        picker(app, "DTPicker2")->setDate(QDate(2026, 4, 1));
        app.click(FormId::DayBook, "Command1");
        // The count is still two, so this click raised no further message.
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(gridRow(app, 2), (QStringList{"1", "2", "480.77", "19.23", "500.00"}));
    }

    // Dates typed into the pickers, Enter in a picker shows; Tab reaches Show,
    // and Space presses it.
    void keyboard()
    {
        TestApp app;
        fixture(app);
        QVERIFY(open(app));
        // Focus and key events depend on an active window, so the test waits for it before typing
        // anything.
        QVERIFY(QTest::qWaitForWindowActive(&app.main()));
        QDateEdit *from = picker(app, "DTPicker1");
        QDateEdit *to = picker(app, "DTPicker2");
        typeDate(from, march1);
        QCOMPARE(from->date(), march1);
        typeDate(to, march31);
        QCOMPARE(to->date(), march31);
        // Return and, further down, the keypad's Enter are different keys in Qt; each is tried in
        // a different picker.
        QTest::keyClick(to, Qt::Key_Return);
        QCOMPARE(gridRow(app, 2), marchTotal);

        typeDate(from, march31);
        QTest::keyClick(from, Qt::Key_Enter);
        QCOMPARE(gridRow(app, 2), (QStringList{"1", "3", "1103.25", "44.13", "1147.38"}));

        // From now lies after To, but nothing is shown yet. The refusal at the end can then only
        // come from the Space key pressing Show.
        typeDate(from, QDate(2026, 4, 2));
        // Typing has left the picker in its last section, so one Tab leaves it. The next picker is
        // entered at its first section and needs as many Tabs as it has sections.
        QTest::keyClick(from, Qt::Key_Tab);
        QVERIFY(to->hasFocus());
        // Tab goes through the picker's day, month and year, then on.
        for (int i = 0; i < to->sectionCount(); ++i)
            QTest::keyClick(to, Qt::Key_Tab);
        auto *show = app.control<QWidget>(FormId::DayBook, "Command1");
        QVERIFY(show->hasFocus());
        QTest::keyClick(show, Qt::Key_Space);
        QCOMPARE(app.ui.lastText(), QStringLiteral("From must not be after To"));
    }

    // The printed day book: the range, the figures, and every delivery of
    // the range in natural order, values whole; its CSV has the same lines.
    void report()
    {
        TestApp app;
        fixture(app);
        QVERIFY(open(app));
        picker(app, "DTPicker1")->setDate(march1);
        picker(app, "DTPicker2")->setDate(march31);
        // The preview is asked for without a click on Show first, so it has to take the range from
        // the pickers itself.
        app.click(FormId::DayBook, "Command2");
        PreviewWindow *w = lastReport(app);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Day Book"));
        const PageLayout page = w->document().layoutPage(0);
        QVERIFY(page.isValid());
        const QStringList header = headerTexts(page);
        const QString format = printedDateFormat();
        QVERIFY(header.contains(QStringLiteral("From %1 to %2").arg(printedDate(march1, format), printedDate(march31, format))));
        // Relies on the print order, in which a row's five figures follow its caption. With a
        // missing caption indexOf gives -1 and the first five header texts are taken, which then
        // fail the comparison.
        const auto rowAfter = [&](const QString &caption) { return header.mid(header.indexOf(caption) + 1, 5); };
        QCOMPARE(rowAfter(QStringLiteral("Domestic")), marchDomestic);
        QCOMPARE(rowAfter(QStringLiteral("Commercial")), marchCommercial);
        QCOMPARE(rowAfter(QStringLiteral("Total")), marchTotal);
        QVERIFY(header.contains(QStringLiteral("4 (7 cylinders)")));
        QVERIFY(header.contains(QStringLiteral("3 (6 cylinders)")));

        // The order is by delivery number and not by date. Delivery 4 is left out as it is of
        // April 1.
        QCOMPARE(page.texts(QStringLiteral("txtdel_id")), (QStringList{"2", "3", "5", "6", "7", "8", "9", "10", "11"}));
        QCOMPARE(page.texts(QStringLiteral("txtbook_id")), (QStringList{"2", "3", "5", "6", "7", "8", "9", "10", "11"}));
        QCOMPARE(page.texts(QStringLiteral("txtcon_no")), (QStringList{"1", "2", "3", "1", "1", "1", "1", "1", "99"}));
        QCOMPARE(page.texts(QStringLiteral("txtctype")),
                 (QStringList{"Domestic", "Commercial", "Commercial", "Domestic", "Domestic", "Domestic", "Domestic", "Domestic", ""}));
        QCOMPARE(page.texts(QStringLiteral("txtname")).first(), QStringLiteral("Asha Verma"));
        QCOMPARE(page.texts(QStringLiteral("txtname")).last(), QString());
        QCOMPARE(page.texts(QStringLiteral("txtnoc")), (QStringList{"1", "3", "1", "1", "2", "1", "1", "1", "1"}));
        // Each price keeps all its decimals here and has no padding, 693.3264 and 728, while the
        // header figures are rounded to the paisa.
        QCOMPARE(page.texts(QStringLiteral("txtprice")),
                 (QStringList{"693.3264", "1147.38", "1147.38", "693.3264", "728", "364", "0.0011", "0.0011", "364"}));
        QCOMPARE(page.texts(QStringLiteral("txtdod")).first(), printedDate(march1, format));
        QCOMPARE(page.texts(QStringLiteral("txtdod")).at(1), printedDate(march31, format));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("daybook.csv"));
        QVERIFY(w->exportCsv(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Lines end in CR LF. Splitting at LF leaves the CR on each line, which is why the
        // expected lines end in \r.
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("del_id,dod,book_id,con_no,name,ctype,noc,price\r"));
        QCOMPARE(lines.value(1), QByteArray("2,2026-03-01,2,1,Asha Verma,Domestic,1,693.3264\r"));
        // The missing consumer gives two empty fields, name and type, so the later columns keep
        // their places.
        QCOMPARE(lines.value(9), QByteArray("11,2026-03-12,11,99,,,1,364\r"));
        QCOMPARE(lines.size(), 11); // nine lines, the header and the empty rest

        // A PDF of it is written whole.
        const QString pdf = dir.filePath(QStringLiteral("daybook.pdf"));
        QVERIFY(w->exportPdf(pdf));
        QVERIFY(QFileInfo(pdf).size() > 0);

        // Logout closes the preview like the other reports.
        app.trigger("logout");
        // The windows may go only once events are handled, so the condition is polled instead of
        // being checked once.
        QTRY_VERIFY(app.main().reportWindows().isEmpty());
    }

    // Preview prints what the form shows: a range chosen in the pickers
    // since the last Show is shown on the form first, then printed; every
    // page of the day book says "Page N of M" and when it was printed.
    void previewPrintsWhatTheFormShows()
    {
        TestApp app;
        fixture(app);
        QVERIFY(open(app));
        showRange(app, march1, march31);
        QCOMPARE(gridRow(app, 2), marchTotal);
        const QDate day(2026, 2, 28);
        picker(app, "DTPicker1")->setDate(day);
        picker(app, "DTPicker2")->setDate(day);
        QCOMPARE(gridRow(app, 2), marchTotal); // not shown until asked
        app.click(FormId::DayBook, "Command2");
        const QStringList dayBefore{"1", "1", "961.53", "38.46", "999.99"};
        QCOMPARE(gridRow(app, 0), dayBefore);
        PreviewWindow *w = lastReport(app);
        QVERIFY(w);
        const PageLayout page = w->document().layoutPage(0);
        const QStringList header = headerTexts(page);
        const QString format = printedDateFormat();
        QVERIFY(header.contains(QStringLiteral("From %1 to %1").arg(printedDate(day, format))));
        QCOMPARE(header.mid(header.indexOf(QStringLiteral("Domestic")) + 1, 5), dayBefore);
        QCOMPARE(page.texts(QStringLiteral("txtdel_id")), QStringList{"1"});
        QCOMPARE(page.text(QStringLiteral("lblPage")), QStringLiteral("Page 1 of 1"));
        // The date is escaped because its format may contain characters such as dots that have a
        // meaning in a pattern. The time is matched by shape only, as it differs from run to run.
        QVERIFY(QRegularExpression(QStringLiteral("^Printed %1 \\d\\d:\\d\\d$").arg(QRegularExpression::escape(printedDate(QDate::currentDate(), format))))
                    .match(page.text(QStringLiteral("lblPrinted")))
                    .hasMatch());
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // A day book of many pages numbers them all of the count.
    void pagesNumbered()
    {
        db().addConsumer(1);
        // The recursive query counts i from 1 to 200 and makes one delivery for each, all on one
        // day, enough to fill at least four pages.
        db().exec(QStringLiteral("INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") "
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                                 "SELECT i, i, ?, 1, 1, 364 FROM n"),
                  {db().date(march1)});
        TestApp app;
        QVERIFY(open(app));
        picker(app, "DTPicker1")->setDate(march1);
        picker(app, "DTPicker2")->setDate(march1);
        app.click(FormId::DayBook, "Command2");
        PreviewWindow *w = lastReport(app);
        QVERIFY(w);
        const int pages = w->document().pageCount();
        QVERIFY(pages >= 4);
        // layoutPage counts from 0 and the printed number from 1. Each page must already know the
        // full count, the first one included.
        for (int p = 0; p < pages; ++p)
            QCOMPARE(w->document().layoutPage(p).text(QStringLiteral("lblPage")), QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
    }

    // A range of a few deliveries among many (read through the date index) and
    // one of most of them (read along the row identity) both print every
    // delivery of the range in natural order, across pages.
    void reportSparseAndDense()
    {
        db().addConsumer(1);
        // Deliveries stored out of date order: one of March 3 in every 60.
        db().exec(QStringLiteral(
                      "INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                      "SELECT i, i, CASE WHEN i % 60 = 7 THEN ? ELSE ? END, 1, 1, 364 FROM n"),
                  {db().date(QDate(2026, 3, 3)), db().date(QDate(2026, 3, 4))});
        TestApp app;
        QVERIFY(open(app));
        // Collects the delivery numbers of all pages in print order. QVERIFY cannot be used in a
        // lambda that returns a value, so a missing preview gives an empty list, which then fails
        // the caller's comparison. Each preview is closed before the next one is asked for.
        const auto printed = [&](QDate from, QDate to) {
            picker(app, "DTPicker1")->setDate(from);
            picker(app, "DTPicker2")->setDate(to);
            app.click(FormId::DayBook, "Command2");
            PreviewWindow *w = lastReport(app);
            QStringList ids;
            if (!w)
                return ids;
            for (int p = 0; p < w->document().pageCount(); ++p)
                ids << w->document().layoutPage(p).texts(QStringLiteral("txtdel_id"));
            w->close();
            return ids;
        };
        QStringList sparse;
        for (int i = 7; i <= 600; i += 60)
            sparse << QString::number(i);
        QCOMPARE(printed(QDate(2026, 3, 3), QDate(2026, 3, 3)), sparse);
        QStringList all;
        for (int i = 1; i <= 600; ++i)
            all << QString::number(i);
        QCOMPARE(printed(QDate(2026, 3, 1), QDate(2026, 3, 31)), all);
        QStringList dense;
        for (int i = 1; i <= 600; ++i)
            if (i % 60 != 7)
                dense << QString::number(i);
        QCOMPARE(printed(QDate(2026, 3, 4), QDate(2026, 3, 4)), dense);
    }

    // The type of a delivery is its consumer's first row's, both where the
    // consumers' numbers are listed once (many deliveries, unique numbers)
    // and where each delivery looks its consumer up.
    void manyDeliveriesAndDuplicateNumbers()
    {
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"));
        db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Commercial"));
        // Adds count deliveries numbered from first on, one cylinder each: first 3001 and count
        // 3000 give 3001 to 6000. The values are bound in the order of the question marks, with
        // the date between the last number and the consumer.
        const auto addMany = [](int first, int count, int conNo, double price) {
            db().exec(QStringLiteral("INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") "
                                     "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                     "SELECT i, i, ?, ?, 1, ? FROM n"),
                      {first, first + count - 1, db().date(march1), conNo, price});
        };
        addMany(1, 3000, 1, 693.3264);
        addMany(3001, 3000, 2, 1147.38);
        TestApp app;
        QVERIFY(open(app));
        showRange(app, march1, march1);
        // 3000 x 693.3264 = 2079979.20, and divided by 1.04 this is 1999980.00. Rounding each
        // price to 693.33 before adding would give 2079990.00, so the sum has to be of the whole
        // values.
        QCOMPARE(gridRow(app, 0), (QStringList{"3000", "3000", "1999980.00", "79999.20", "2079979.20"}));
        QCOMPARE(gridRow(app, 1), (QStringList{"3000", "3000", "3309750.00", "132390.00", "3442140.00"}));
        QCOMPARE(gridRow(app, 2), (QStringList{"6000", "6000", "5309730.00", "212389.20", "5522119.20"}));

        // A second consumer row of number 2, domestic, after the commercial
        // one, and a number 1 row that is commercial: the first rows count.
        db().dropUniqueIndexes();
        db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Domestic"));
        db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Commercial"));
        // The same figures must come again. Taking the last row of a number would swap the two
        // types, and a plain join with the consumers would count each delivery twice.
        app.click(FormId::DayBook, "Command1");
        QCOMPARE(gridRow(app, 0), (QStringList{"3000", "3000", "1999980.00", "79999.20", "2079979.20"}));
        QCOMPARE(gridRow(app, 1), (QStringList{"3000", "3000", "3309750.00", "132390.00", "3442140.00"}));
    }

    // Amounts to the paisa: a half away from zero, two decimals, no grouping.
    void money_data()
    {
        // Amounts are whole ten-thousandths, so prices with four decimals add up exactly. An
        // amount divided by 104 is the price before tax in paise: 7280000 / 104 = 70000.
        QTest::addColumn<qlonglong>("amount"); // ten-thousandths
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qlonglong>("beforeTax"); // paise
        QTest::newRow("zero") << 0LL << QStringLiteral("0.00") << 0LL;
        QTest::newRow("728") << 7280000LL << QStringLiteral("728.00") << 70000LL;
        QTest::newRow("693.3264") << 6933264LL << QStringLiteral("693.33") << 66666LL;
        // 52 / 104 is exactly half a paisa and rounds up to 1, while 51 just below falls to 0. The
        // shown text rounds separately, at 50 ten-thousandths.
        QTest::newRow("half a paisa before tax") << 52LL << QStringLiteral("0.01") << 1LL;
        QTest::newRow("under half") << 51LL << QStringLiteral("0.01") << 0LL;
        QTest::newRow("a half shown") << 50LL << QStringLiteral("0.01") << 0LL;
        QTest::newRow("under a half shown") << 49LL << QStringLiteral("0.00") << 0LL;
        // Rounding is away from zero, so -0.5 becomes -1 and mirrors the positive case.
        QTest::newRow("negative") << -52LL << QStringLiteral("-0.01") << -1LL;
        // Too large for a double to hold exactly, and multiplying it by 100 would overflow 64
        // bits, so this row catches a calculation that takes either way.
        QTest::newRow("large") << 123456789012345678LL << QStringLiteral("12345678901234.57") << 1187084509734093LL;
    }
    void money()
    {
        QFETCH(qlonglong, amount);
        QFETCH(QString, shown);
        QFETCH(qlonglong, beforeTax);
        QCOMPARE(moneyText(amount), shown);
        QCOMPARE(beforeTaxPaise(amount), beforeTax);
    }

    // The set-up tool gives a database made before the day book its indexes.
    void indexesOnAnExistingDatabase()
    {
        const QStringList names{"delivery_dod", "booking_dob", "booking_stat_daybook", "consumer_ctype_daybook"};
        // Dropping the indexes stands in for a database made before they existed. On PostgreSQL
        // the name needs its schema in front; on SQLite it stands alone.
        for (const QString &n : names)
            db().exec(QStringLiteral("DROP INDEX IF EXISTS %1\"%2\"").arg(db().isPostgres() ? QStringLiteral("\"dbo\".") : QString(), n));
        const QString listSql = db().isPostgres()
                                    ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?")
                                    : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
        // Makes sure the indexes are really gone, so that finding them later proves the set-up
        // made them.
        for (const QString &n : names)
            QCOMPARE(db().scalar(listSql, {n}).toInt(), 0);
        db().addConsumer(1);
        db().addDelivery(1, 1, march1, 1, 1, 728);
        Connection c;
        c.open();
        const SetupResult result = createMissingTables(c);
        c.close();
        for (const QString &n : names) {
            QVERIFY2(result.created.contains(n), qPrintable(n));
            QCOMPARE(db().scalar(listSql, {n}).toInt(), 1);
        }
        // The delivery added before the set-up is still there, so the indexes were added without
        // making the table anew.
        QCOMPARE(db().count("delivery"), 1);
        // A second run makes nothing again.
        c.open();
        const SetupResult again = createMissingTables(c);
        c.close();
        for (const QString &n : names)
            QVERIFY(!again.created.contains(n));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestDayBook)
#include "tst_daybook.moc"
