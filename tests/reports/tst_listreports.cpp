// The chooser and the three list reports, driven through the main window
// against a real database behind "gas" (SQLite, or PostgreSQL in its pass).

#include "reports/bookreport.h"
#include "reports/conreport.h"
#include "reports/engine/dataenvironment.h"
#include "reports/delreport.h"
#include "reports/engine/previewwindow.h"
#include "reports/report.h"
#include "reports/reportfactory.h"
#include "reports/engine/textmeasure.h"
#include "store/handoff.h"
#include "store/values.h"
#include "store/faultinjection.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

// Gives the tests a short name for the one shared database fixture. What a test writes through it
// is what the program under test then reads, and init() resets it before each test.
TestDatabase &db()
{
    return TestDatabase::instance();
}

// What one list report has to look like, compared by layouts() and in part by emptyTables(). The
// order of both lists counts: captions run left to right on the page, and boxes follow the order
// in which the definition gives its bound fields.
struct Expected
{
    ReportId id;
    QString name;
    QString caption;
    QString titleLabel;
    qreal titlePoints;
    QStringList captions;
    QList<QPair<QString, QString>> boxes; // text box, bound column
};

// Serves the three list reports. Any id without a case of its own falls to the default and gets
// the delivery report's expectations, so a new list report needs its own case here before it joins
// layouts_data().
Expected expectedOf(ReportId id)
{
    switch (id) {
    case ReportId::Conreport:
        // Eight captions stand over ten boxes, because "Name" heads both the first and last name
        // and "Address" heads both address lines. The two lists therefore can't be matched index
        // by index.
        return {id,
                QStringLiteral("Conreport"),
                QStringLiteral("Consumer Report"),
                QStringLiteral("Label12"),
                14.25,
                {QStringLiteral("Con No:"), QStringLiteral("Name"), QStringLiteral("Address"), QStringLiteral("Pin Code:"),
                 QStringLiteral("Phone:"), QStringLiteral("Date"), QStringLiteral("Last Book"), QStringLiteral("Type")},
                {{QStringLiteral("txtcon_no"), QStringLiteral("con_no")},
                 {QStringLiteral("txtfname"), QStringLiteral("fname")},
                 {QStringLiteral("txtlname"), QStringLiteral("lname")},
                 {QStringLiteral("txtaline1"), QStringLiteral("aline1")},
                 {QStringLiteral("txtaline2"), QStringLiteral("aline2")},
                 {QStringLiteral("txtpin"), QStringLiteral("pin")},
                 {QStringLiteral("txtphone"), QStringLiteral("phone")},
                 {QStringLiteral("txtdoc"), QStringLiteral("doc")},
                 {QStringLiteral("txtlastbook"), QStringLiteral("lastbook")},
                 {QStringLiteral("txtctype"), QStringLiteral("ctype")}}};
    case ReportId::Bookreport:
        return {id,
                QStringLiteral("Bookreport"),
                QStringLiteral("Booking Report"),
                QStringLiteral("Label5"),
                12,
                {QStringLiteral("Booking ID"), QStringLiteral("Consumer No:"), QStringLiteral("Date of Booking"),
                 QStringLiteral("No of cylinder:"), QStringLiteral("Status")},
                {{QStringLiteral("txtbook_id"), QStringLiteral("book_id")},
                 {QStringLiteral("txtcon_no"), QStringLiteral("con_no")},
                 {QStringLiteral("txtdob"), QStringLiteral("dob")},
                 {QStringLiteral("txtnoc"), QStringLiteral("noc")},
                 {QStringLiteral("txtstat"), QStringLiteral("stat")}}};
    // Delreport is handled here, and the default also gives every path through the function a
    // return value.
    default:
        return {id,
                QStringLiteral("Delreport"),
                QStringLiteral("Delivery Report"),
                QStringLiteral("Label6"),
                12,
                {QStringLiteral("Delivery ID"), QStringLiteral("Book ID"), QStringLiteral("Date of Delivery"),
                 QStringLiteral("Consumer No:"), QStringLiteral("No of Cylinder"), QStringLiteral("Amount")},
                {{QStringLiteral("txtdel_id"), QStringLiteral("del_id")},
                 {QStringLiteral("txtbook_id"), QStringLiteral("book_id")},
                 {QStringLiteral("txtdod"), QStringLiteral("dod")},
                 {QStringLiteral("txtcon_no"), QStringLiteral("con_no")},
                 {QStringLiteral("txtnoc"), QStringLiteral("noc")},
                 {QStringLiteral("txtprice"), QStringLiteral("price")}}};
    }
}

// The system's short date form with its year in four digits.
QString shortDate(QDate d)
{
    // The expected dates are built from the same system locale the program runs under, so the
    // tests that use this helper hold on a machine with any locale. Fixed strings per locale are
    // checked apart, in printedDatesInTheSystemLocale().
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    // The test for four letters has to come first: replacing "yy" inside "yyyy" would match twice
    // and give eight letters. With it, "dd/MM/yy" becomes "dd/MM/yyyy" and "d MMM yyyy" stays as
    // it is.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return QLocale::system().toString(d, format);
}

// The report windows the main window opened, newest last.
PreviewWindow *lastReport(TestApp &app)
{
    // Null comes back both when no report window is open and when the newest one is no
    // PreviewWindow, so one QVERIFY on the result covers both cases.
    const QList<QWidget *> windows = app.main().reportWindows();
    return windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
}

// Opens the report the way the program does, through the main window, and hands back the newest
// window. If showReport opened nothing while an earlier report still stands, that earlier window
// is what comes back, so a test with several windows compares the pointers or counts the windows.
PreviewWindow *show(TestApp &app, ReportId id)
{
    app.main().showReport(id);
    return lastReport(app);
}

// Runs an outside tool such as pdfinfo or pdftotext and returns what it wrote to standard output,
// read as UTF-8.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A tool that is not installed, runs longer than two minutes or ends with an error doesn't
    // stop the test here. The caller gets a text like "<pdfinfo failed>", in which the string it
    // looks for is missing, so its own check fails.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes exactly eleven values in the column order of the statement. They are handed over apart
// from the SQL, which lets a test store quotes, line breaks and NULL without any escaping.
void addConsumerRow(const QVariantList &values)
{
    db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\","
                             "\"doc\",\"lastbook\",\"ctype\",\"cstat\") VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
              values);
}


// Every line of text on the page: no ellipsis, inside its control's width and
// the page's margins, and clear of every other line (nothing overprints).
void checkNothingCutOrOverprinted(const PageLayout &page, const QRectF &content)
{
    // Each line of text is measured afresh with TextMeasure and compared with the lines met before
    // it, so each pair is looked at once. A failing QVERIFY leaves only this helper: the test is
    // marked as failed, but its caller carries on.
    TextMeasure m;
    QList<QPair<QRectF, QString>> boxes;
    for (const PlacedItem &i : page.items) {
        // Rules and other drawn items hold no text and may touch or cross a line's box, so they
        // are passed over.
        if (i.kind != ReportControl::Kind::Label && i.kind != ReportControl::Kind::TextBox)
            continue;
        // Names the control, row, line and text for the failure message, without which a failure
        // among hundreds of placed lines couldn't be found.
        const QString where = QStringLiteral("%1 row %2 line %3: %4").arg(i.control).arg(i.row).arg(i.line).arg(i.text);
        QVERIFY2(!i.text.contains(QChar(0x2026)), qPrintable(where));
        const qreal w = m.lineWidth(i.font, i.text);
        // The hundredth of a point on either side absorbs rounding in the sums of floating-point
        // widths. A real overrun is larger than that.
        QVERIFY2(i.origin.x() >= i.rect.left() - 0.01 && i.origin.x() + w <= i.rect.right() + 0.01, qPrintable(where));
        // An item's origin lies on the text's baseline, so the top of the line is the origin less
        // the font's ascent.
        const QRectF box(i.origin.x(), i.origin.y() - m.ascent(i.font), w, m.lineHeight(i.font));
        if (w > 0)
            QVERIFY2(content.adjusted(-0.01, -0.01, 0.01, 0.01).contains(box), qPrintable(where));
        // Shrunk a little on every side, so that lines which merely touch, as the stacked lines of
        // one wrapped text do, don't count as overprinting.
        const QRectF inner = box.adjusted(0.01, 0.01, -0.01, -0.01);
        for (const auto &other : std::as_const(boxes))
            QVERIFY2(!other.first.intersects(inner), qPrintable(where + QStringLiteral(" overprints ") + other.second));
        // An empty line has no width and covers nothing, so it isn't kept for later lines to be
        // compared with.
        if (w > 0)
            boxes << qMakePair(box, where);
    }
}

// The texts of the boxes of one row, each read back whole from its lines;
// the boxes in `oneLine` stand on a single line.
void checkRow(const PageLayout &page, qint64 row, const QMap<QString, QString> &expected, const QStringList &oneLine)
{
    // Goes by the names in `expected`. A name in `oneLine` takes effect only if it is expected
    // too, which lets callers pass one common list with different sets of boxes. Row -1 addresses
    // what stands outside the detail rows, as the invoice's labels do.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(page.text(it.key(), row), it.value());
        if (oneLine.contains(it.key()))
            QVERIFY2(page.lines(it.key(), row).size() == 1, qPrintable(it.key()));
    }
}

// A consumer row with every column given.
void addConsumerValues(qlonglong conNo, const QString &fname, const QString &lname, const QString &aline1, const QString &aline2,
                       const QString &pin, const QString &phone, QDate doc, const QString &lastbook, const QString &ctype)
{
    // The status is fixed to "Active", since the consumer report doesn't print it. The last
    // booking is passed as text because the column holds either the word "No" or a date written
    // out, in more than one form.
    addConsumerRow({conNo, fname, lname, aline1, aline2, pin, phone, db().date(doc), lastbook, ctype, QStringLiteral("Active")});
}

// These values fill the name and address fields to their limits in two ways. The real ones have
// the blanks and word lengths of ordinary text, and the wide ones take about the most room that
// many letters can.
const QString realFname = QStringLiteral("Subrahmanyeswararao");                                 // 19 letters
const QString realLname = QStringLiteral("Venkatanarasimhaiah");                                 // 19 letters
const QString realAline1 = QStringLiteral("Flat 12, Sri Venkateswara Residency, Anna Nagar W"); // 49 characters
const QString realAline2 = QStringLiteral("Plot 4471, Third Cross Street, Kilpauk Garden Rd.");
// Nineteen wide letters without a blank: the text can't be wrapped between words, so the layout
// has to break inside the word to keep it in its column.
const QString wideName = QString(19, QLatin1Char('W'));
const QString wideAline1 = QString(49, QLatin1Char('W'));
// Five groups of eight letters, five blanks and a last group of four make 49 characters. Unlike
// wideAline1 this one offers blanks to wrap at.
const QString wideAline2 = QStringLiteral("MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM MMMM");

} // namespace

// Each test fills the freshly reset database, opens a report through a TestApp's main window and
// reads the result from the PreviewWindow: the laid out page, the image or an exported file. Qt
// Test calls init() and cleanup() around every test and around every row of its _data function, so
// no test may count on rows from another. The invoice tests also set handOff(), which the invoice
// takes its numbers from, before they open it.
class TestListReports : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        db().reset();
        faultinjection::failStatement(0);
    }
    // Disarms the injected failure once more after the test. A failing check returns from a test
    // at once, past its own call with 0, and a failure left armed would strike statements of the
    // next test.
    void cleanup() { faultinjection::failStatement(0); }

    void chooserForm()
    {
        TestApp app;
        app.login();
        app.trigger("vreport");
        auto *form = qobject_cast<Report *>(app.form(FormId::Report));
        QVERIFY(form);
        QCOMPARE(form->objectName(), QStringLiteral("Report"));
        QCOMPARE(form->windowTitle(), QStringLiteral("View Report"));
        auto *title = form->findChild<QLabel *>(QStringLiteral("Label1"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Report"));
        QVERIFY(title->font().bold() && title->font().underline());
        QCOMPARE(title->font().pointSize(), 18);
        auto *frame = form->findChild<QGroupBox *>(QStringLiteral("Frame1"));
        QVERIFY(frame && frame->title().isEmpty());

        // Captions by name; on the form top to bottom Consumer, Delivery, Booking
        // (Option1, Option3, Option2), in tab order Option1, Option2, Option3.
        const QStringList captions{QStringLiteral("Consumer"), QStringLiteral("Booking"), QStringLiteral("Delivery")};
        // The expected tab order: the three options by number, then the View button. It differs on
        // purpose from the order on the form, where Option3 stands above Option2.
        QList<QWidget *> chain;
        QList<QRadioButton *> options;
        for (int i = 0; i < 3; ++i) {
            // Searched below the frame and not the form, so an option placed outside the frame
            // would not be found.
            auto *option = frame->findChild<QRadioButton *>(QStringLiteral("Option%1").arg(i + 1));
            QVERIFY(option);
            QCOMPARE(option->text(), captions[i]);
            QVERIFY(!option->isChecked()); // nothing chosen at first
            options << option;
            chain << option;
        }
        QVERIFY(options[0]->y() < options[2]->y());
        QVERIFY(options[2]->y() < options[1]->y());
        QCOMPARE(options[0]->x(), options[1]->x());
        QCOMPARE(options[0]->x(), options[2]->x());
        // The button has the same object name as the form itself. The lookup finds the button
        // because it looks only below the frame and only for a QPushButton.
        auto *view = frame->findChild<QPushButton *>(QStringLiteral("Report"));
        QVERIFY(view);
        QCOMPARE(view->text(), QStringLiteral("View"));
        QVERIFY(view->y() > options[1]->y());
        chain << view;
        for (int i = 0; i + 1 < chain.size(); ++i) {
            // Qt's focus chain links every widget of the window, including labels and frames that
            // the Tab key passes over. What counts for the user is the next widget that takes
            // focus by Tab.
            QWidget *next = chain[i]->nextInFocusChain();
            // The chain is a ring, so the walk comes to an end as long as some widget in it
            // accepts Tab. The test is on the Tab bit, since a policy such as StrongFocus contains
            // that bit among others.
            while (!(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, chain[i + 1]);
        }
    }

    void chooserShowsTheChosenReport()
    {
        TestApp app;
        app.login();
        app.trigger("vreport");
        Form *form = app.form(FormId::Report);
        QVERIFY(form);
        // View with nothing chosen: nothing at all.
        app.click(FormId::Report, "Report");
        // No window and no message box: with no option chosen, View has to stay silent, not fall
        // back to a first report.
        QVERIFY(app.main().reportWindows().isEmpty());
        QVERIFY(app.ui.boxes.isEmpty());

        // The last case repeats the first. By then a Conreport window is already open, and a
        // fourth window has to appear, not the old one brought forward.
        const struct
        {
            const char *option;
            const char *window;
            const char *title;
        } cases[] = {{"Option1", "Conreport", "Consumer Report"},
                     {"Option2", "Bookreport", "Booking Report"},
                     {"Option3", "Delreport", "Delivery Report"},
                     {"Option1", "Conreport", "Consumer Report"}};
        int shown = 0;
        for (const auto &c : cases) {
            app.click(FormId::Report, c.option);
            app.click(FormId::Report, "Report");
            // The counter goes up within the comparison, so each pass asks for exactly one window
            // more than the pass before. This also makes sure that lastReport() below returns the
            // window just opened.
            QCOMPARE(app.main().reportWindows().size(), ++shown); // a new window each time
            PreviewWindow *w = lastReport(app);
            QVERIFY(w);
            QCOMPARE(w->objectName(), QLatin1String(c.window));
            QCOMPARE(w->windowTitle(), QLatin1String(c.title));
            // A top-level window that is not modal leaves the chooser usable, which the next pass
            // needs for its clicks.
            QVERIFY(w->isWindow() && w->isVisible() && !w->isModal());
            // Compares pointers, so a chooser that was closed and built anew would fail as well.
            QCOMPARE(app.form(FormId::Report), form); // the chooser stays open
        }
        QVERIFY(app.ui.boxes.isEmpty());
        QVERIFY(!app.exitStatus);
    }

    // The id travels as an int and layouts() casts it back to ReportId. emptyTables() runs over
    // the same rows, so a report added here is tested there too.
    void layouts_data()
    {
        QTest::addColumn<int>("report");
        QTest::newRow("Conreport") << int(ReportId::Conreport);
        QTest::newRow("Bookreport") << int(ReportId::Bookreport);
        QTest::newRow("Delreport") << int(ReportId::Delreport);
    }
    void layouts()
    {
        QFETCH(int, report);
        const Expected e = expectedOf(ReportId(report));
        TestApp app;
        // The tables are empty at this point. What follows reads the report's definition, which
        // exists without any rows, and the captions of page 1.
        PreviewWindow *w = show(app, e.id);
        QVERIFY(w);
        const ReportDefinition &d = w->document().definition();
        QCOMPARE(d.name(), e.name);
        QCOMPARE(w->windowTitle(), e.caption);
        // One-inch margins, Arial 8.25 point.
        QCOMPARE(d.pageLayout().margins(QPageLayout::Point), QMarginsF(72, 72, 72, 72));
        QCOMPARE(d.defaultFont().family(), QStringLiteral("Arial"));
        QCOMPARE(d.defaultFont().pointSizeF(), 8.25);
        // The section names are part of what is tested: other checks find items by them, as when
        // the captions are picked out by the band "Section2".
        QCOMPARE(d.reportHeader().name(), QStringLiteral("Section4"));
        QCOMPARE(d.pageHeader().name(), QStringLiteral("Section2"));
        QCOMPARE(d.detail().name(), QStringLiteral("Section1"));
        // The title in the report header.
        const ReportControl *title = d.reportHeader().control(e.titleLabel);
        QVERIFY(title);
        QCOMPARE(title->caption, e.caption);
        QCOMPARE(title->font.family(), QStringLiteral("Arial"));
        QCOMPARE(title->font.pointSizeF(), e.titlePoints);
        QVERIFY(title->font.bold() && title->font.underline());
        // Column captions left to right, in the body type.
        QList<const ReportControl *> captions;
        for (const ReportControl &c : d.pageHeader().controls())
            captions << &c;
        // The header's controls may be held in any order. Sorting them by their left edge makes
        // the comparison speak of the order a reader sees.
        std::sort(captions.begin(), captions.end(), [](auto *a, auto *b) { return a->rect.left() < b->rect.left(); });
        QStringList texts;
        for (const ReportControl *c : captions) {
            texts << c->caption;
            QCOMPARE(c->font.pointSizeF(), 8.25);
        }
        QCOMPARE(texts, e.captions);
        // The bound boxes, each under its caption, inside the page.
        QCOMPARE(d.detail().controls().size(), e.boxes.size());
        QStringList fields;
        // With the number of controls compared above and every expected box found by name, the
        // detail section can hold no box beyond the expected ones.
        for (const auto &[box, field] : e.boxes) {
            const ReportControl *c = d.detail().control(box);
            QVERIFY2(c, qPrintable(box));
            QCOMPARE(c->kind, ReportControl::Kind::TextBox);
            QCOMPARE(c->dataField, field);
            // The right edge is compared with the width of the printable area and not with its
            // right edge, since a control's position counts from the left margin.
            QVERIFY(c->rect.right() <= d.contentRect().width() + 0.01);
            fields << field;
        }
        // The order matters beyond this test: csvExportOfTheRows() expects the consumer columns in
        // this same sequence.
        QCOMPARE(d.boundFields(), fields);
        // Page and report footers empty: no totals, counts or page numbers.
        QVERIFY(d.pageFooter().controls().isEmpty());
        QVERIFY(d.reportFooter().controls().isEmpty());
        // Every caption fits its column whole.
        const PageLayout page = w->document().layoutPage(0);
        // Looks for one placed item with the full caption. A caption too wide for its column would
        // be split into several lines, each an item of its own, and none of them would equal the
        // whole text.
        for (const QString &c : e.captions) {
            bool whole = false;
            for (const PlacedItem &i : page.items)
                whole = whole || (i.band == QStringLiteral("Section2") && i.text == c);
            QVERIFY2(whole, qPrintable(c));
        }
    }

    void consumerReportRows()
    {
        db().addConsumer(7, QStringLiteral("Asha"));
        // After the name come the type, the last booking, the status, the second address line and
        // the doc date. Arguments left out take the fixture's defaults, seen in consumer 7's row
        // below: "No", "Near Post Office" and 15 January 2020.
        db().addConsumer(3, QStringLiteral("Ravi"), QStringLiteral("Commercial"), QStringLiteral("2026-02-01"),
                         QStringLiteral("Deleted"), QString(), QDate(2019, 12, 31));
        // The last booking is stored here as "11/11/2005" and for consumer 3 as "2026-02-01". Both
        // ways of writing a date occur in the column, and both have to come out in the one printed
        // form.
        db().addConsumer(5, QStringLiteral("Meena"), QStringLiteral("Domestic"), QStringLiteral("11/11/2005"),
                         QStringLiteral("Active"), QStringLiteral("Ward 4"));
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        const PageLayout page = w->document().layoutPage(0);
        // The numbers 7, 3 and 5 were stored in no sorted order, so a report that sorted by number
        // or by name would show in the comparisons that follow.
        QCOMPARE(page.rowCount, 3);
        // Natural order, deleted consumers listed like any other, no status printed.
        QCOMPARE(page.texts(QStringLiteral("txtcon_no")), (QStringList{"7", "3", "5"}));
        QCOMPARE(page.texts(QStringLiteral("txtfname")), (QStringList{"Asha", "Ravi", "Meena"}));
        QCOMPARE(page.texts(QStringLiteral("txtlname")), (QStringList{"Verma", "Verma", "Verma"}));
        QCOMPARE(page.texts(QStringLiteral("txtaline2")), (QStringList{"Near Post Office", "", "Ward 4"}));
        QCOMPARE(page.texts(QStringLiteral("txtdoc")),
                 (QStringList{shortDate(QDate(2020, 1, 15)), shortDate(QDate(2019, 12, 31)), shortDate(QDate(2020, 1, 15))}));
        // The last booking in the same date form as Date; "No" as it is.
        QCOMPARE(page.texts(QStringLiteral("txtlastbook")),
                 (QStringList{"No", shortDate(QDate(2026, 2, 1)), shortDate(QDate(2005, 11, 11))}));
        QCOMPARE(page.texts(QStringLiteral("txtctype")), (QStringList{"Domestic", "Commercial", "Domestic"}));
        QCOMPARE(page.texts(QStringLiteral("txtpin")), (QStringList{"244901", "244901", "244901"}));
        // Looks at every item on the page, not at one box, because the status has no box of its
        // own whose text could be compared.
        for (const PlacedItem &i : page.items)
            QVERIFY(i.text != QStringLiteral("Deleted") && i.text != QStringLiteral("Active"));
        // The second address line stands on the line below the first, also when
        // empty, and the next row starts below both.
        for (int r = 0; r < 3; ++r) {
            const PlacedItem *a1 = page.find(QStringLiteral("txtaline1"), r);
            const PlacedItem *a2 = page.find(QStringLiteral("txtaline2"), r);
            QCOMPARE(a2->rect.left(), a1->rect.left());
            // The first line's bottom and the second's top may be the same value. The hundredth of
            // a point allows for rounding between the two.
            QVERIFY(a2->rect.top() >= a1->rect.bottom() - 0.01);
            // The last row has no successor to compare with.
            if (r < 2)
                QVERIFY(page.find(QStringLiteral("txtcon_no"), r + 1)->rect.top() > a2->rect.bottom() - 0.01);
            // Last name to the right of the first.
            QVERIFY(page.find(QStringLiteral("txtlname"), r)->rect.left() >= page.find(QStringLiteral("txtfname"), r)->rect.right());
        }
    }

    void bookingStatusesAsStored()
    {
        // The first two statuses differ only in one capital letter. Both spellings are valid
        // stored values, and the report must print each as it is and not bring them to one form.
        db().addBooking(1, 1, QDate(2026, 1, 5), 1, QStringLiteral("Not delivered"));
        db().addBooking(2, 1, QDate(2026, 2, 20), 2, QStringLiteral("Not Delivered"));
        db().addBooking(3, 2, QDate(2026, 3, 1), 1, QStringLiteral("Canceled"));
        db().addBooking(4, 2, QDate(2026, 3, 2), 1, QStringLiteral("Delivered"));
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Bookreport);
        QVERIFY(w);
        const PageLayout page = w->document().layoutPage(0);
        QCOMPARE(page.texts(QStringLiteral("txtstat")), (QStringList{"Not delivered", "Not Delivered", "Canceled", "Delivered"}));
        QCOMPARE(page.texts(QStringLiteral("txtbook_id")), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(page.texts(QStringLiteral("txtnoc")), (QStringList{"1", "2", "1", "1"}));
        QCOMPARE(page.texts(QStringLiteral("txtdob")).at(1), shortDate(QDate(2026, 2, 20)));
    }

    void deliveryAmountsAsPlainNumbers()
    {
        // The numbers after the date are the consumer, the cylinders and the amount. The three
        // amounts have none, one and four decimals, so rounding to two places, added zeros or a
        // currency sign would each show.
        db().addDelivery(1, 4, QDate(2026, 3, 2), 2, 1, 364);
        db().addDelivery(2, 9, QDate(2026, 3, 3), 5, 3, 1076.4);
        db().addDelivery(3, 11, QDate(2026, 3, 4), 6, 2, 693.3264);
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Delreport);
        QVERIFY(w);
        const PageLayout page = w->document().layoutPage(0);
        QCOMPARE(page.texts(QStringLiteral("txtprice")), (QStringList{"364", "1076.4", "693.3264"}));
        QCOMPARE(page.texts(QStringLiteral("txtdel_id")), (QStringList{"1", "2", "3"}));
        QCOMPARE(page.texts(QStringLiteral("txtbook_id")), (QStringList{"4", "9", "11"}));
        QCOMPARE(page.texts(QStringLiteral("txtcon_no")), (QStringList{"2", "5", "6"}));
        QCOMPARE(page.texts(QStringLiteral("txtdod")).at(2), shortDate(QDate(2026, 3, 4)));
    }

    void emptyTables_data() { layouts_data(); }
    void emptyTables()
    {
        QFETCH(int, report);
        const Expected e = expectedOf(ReportId(report));
        TestApp app;
        PreviewWindow *w = show(app, e.id);
        QVERIFY(w);
        // A report without rows still has one page, with the title and the captions on it.
        QCOMPARE(w->document().pageCount(), 1);
        const PageLayout page = w->document().layoutPage(0);
        QCOMPARE(page.rowCount, 0);
        QCOMPARE(page.texts(e.titleLabel), QStringList{e.caption});
        QStringList texts;
        for (const PlacedItem &i : page.items) {
            // Row -1 marks an item that belongs to no detail row. Any other number here would mean
            // that an empty band was printed for a row that doesn't exist.
            QCOMPARE(i.row, -1);
            if (i.band == QStringLiteral("Section2"))
                texts << i.text;
        }
        // Equal counts together with each caption being found mean that no caption is missing and
        // nothing else stands in the page header.
        QCOMPARE(texts.size(), e.captions.size());
        for (const QString &c : e.captions)
            QVERIFY(texts.contains(c));
        QVERIFY(!w->pageImage().isNull());
    }

    void longReportRepeatsCaptions()
    {
        for (int i = 1; i <= 70; ++i)
            db().addConsumer(i, QStringLiteral("C%1").arg(i));
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        ReportDocument &doc = w->document();
        const int pages = doc.pageCount();
        QVERIFY(pages >= 3);
        // The number the next printed row must have. It runs on from page to page, so a row lost,
        // repeated or moved at a page break fails at once.
        int next = 1;
        for (int p = 0; p < pages; ++p) {
            const PageLayout page = doc.layoutPage(p);
            // The report header is printed once, at the start of the report, while the page header
            // with its captions comes again on each page.
            QCOMPARE(page.texts(QStringLiteral("Label12")).size(), p == 0 ? 1 : 0);
            QCOMPARE(page.texts(QStringLiteral("Label1")), QStringList{QStringLiteral("Con No:")});
            for (const QString &n : page.texts(QStringLiteral("txtcon_no")))
                QCOMPARE(n, QString::number(next++));
            // Pages before the last have to be reasonably full, which catches a layout that breaks
            // pages too early. The last page takes whatever is left over.
            if (p + 1 < pages)
                QVERIFY(page.rowCount > 10);
        }
        // 70 consumers were stored, so after the last one the counter stands at 71. A lower number
        // means rows are missing at the end, which the loop by itself would not notice.
        QCOMPARE(next, 71);
        // Moving through the window.
        QCOMPARE(w->currentPage(), 1);
        // The steps go past both ends on purpose. The window has to stay on its last or first page
        // when asked for one beyond it, even for a number 50 too high.
        w->nextPage();
        QCOMPARE(w->currentPage(), 2);
        w->lastPage();
        QCOMPARE(w->currentPage(), pages);
        w->nextPage();
        QCOMPARE(w->currentPage(), pages);
        w->goToPage(pages + 50);
        QCOMPARE(w->currentPage(), pages);
        w->firstPage();
        w->previousPage();
        QCOMPARE(w->currentPage(), 1);
        auto *box = w->findChild<QSpinBox *>(QStringLiteral("pageBox"));
        QVERIFY(box);
        QCOMPARE(box->maximum(), pages);
        // Changing the number in the box moves the window as well, so the box is a control and not
        // merely a display.
        box->setValue(2);
        QCOMPARE(w->currentPage(), 2);
        const QImage fitWidth = w->pageImage();
        w->setZoom(PreviewWindow::Zoom::Percent, 200);
        QVERIFY(w->pageImage().width() > fitWidth.width() / 2);
        // Page sizes are in points, 72 to the inch. A page 595 points wide at 96 dots per inch,
        // doubled for 200 percent on a screen with pixel ratio 1, gives 1586.67, and qCeil makes
        // that 1587 pixels.
        QCOMPARE(w->pageImage().width() * 1, qCeil(doc.pageSize().width() * w->logicalDpiX() / 72.0 * 2 * w->devicePixelRatioF()));
        w->setZoom(PreviewWindow::Zoom::FitPage);
        // The image is measured in device pixels and the widget in logical ones, so the height is
        // divided by the pixel ratio before the two are compared.
        QVERIFY(w->pageImage().height() / w->pageImage().devicePixelRatio() <= w->centralWidget()->height());
    }

    void pageCountFillsInAfterPageOne()
    {
        for (int i = 1; i <= 40; ++i)
            db().addConsumer(i);
        // Blocks of keys are small next to the report, so counting takes a few turns of the event loop.
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        QVERIFY(!w->pageImage().isNull()); // page 1 is on screen at once
        auto *label = w->findChild<QLabel *>(QStringLiteral("pageCountLabel"));
        QVERIFY(label);
        // The macro keeps the event loop turning while it waits, and the counting of pages moves
        // on in those turns. A plain QVERIFY here would look too early.
        QTRY_VERIFY(w->isPaginated());
        QCOMPARE(label->text(), QStringLiteral("of %1").arg(w->document().knownPageCount()));
    }

    void eachShowingReadsTheRowsAsTheyAreThen()
    {
        // The window is opened with this one consumer stored. The rows are changed only
        // afterwards, and its page is then laid out again for the check.
        db().addConsumer(1, QStringLiteral("First"));
        TestApp app;
        PreviewWindow *first = show(app, ReportId::Conreport);
        QVERIFY(first);
        db().addConsumer(2, QStringLiteral("Second"));
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"fname\" = ? WHERE \"con_no\" = 1"), {QStringLiteral("Changed")});
        // The open window keeps the rows it was shown with; a new showing has them all.
        QCOMPARE(first->document().layoutPage(0).texts(QStringLiteral("txtcon_no")), QStringList{"1"});
        PreviewWindow *second = show(app, ReportId::Conreport);
        // The pointers are compared because show() returns the newest window, which would be the
        // first one if no second had opened.
        QVERIFY(second && second != first);
        QCOMPARE(second->document().layoutPage(0).texts(QStringLiteral("txtfname")), (QStringList{"Changed", "Second"}));
    }

    void pdfExportHoldsTheRows()
    {
        // Consumer 42 has letters outside Latin-1 in its name. They must come back out of the PDF
        // as the same characters, not just look right on the page.
        for (int i = 1; i <= 60; ++i)
            db().addConsumer(i, i == 42 ? QString::fromUtf8("Śrīdevī") : QStringLiteral("Name%1").arg(i));
        db().addDelivery(1, 1, QDate(2026, 3, 2), 1, 2, 728);
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("consumers.pdf"));
        QVERIFY(w->exportPdf(path));
        const int pages = w->document().pageCount();
        QVERIFY(run(QStringLiteral("pdfinfo"), {path}).contains(QStringLiteral("Pages:           %1\n").arg(pages)));
        // "-l 1" stops after the first page, "-layout" keeps the columns side by side so that a
        // row reads across, and "-" sends the text to standard output, where run() picks it up.
        const QString page1 = run(QStringLiteral("pdftotext"), {QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(page1.contains(QStringLiteral("Consumer Report")));
        QVERIFY(page1.contains(QRegularExpression(QStringLiteral("Con No:\\s+Name\\s+Address\\s+Pin Code:\\s+Phone:\\s+Date\\s+Last Book\\s+Type"))));
        QVERIFY(page1.contains(QRegularExpression(QStringLiteral("\\b1\\s+Name1\\s+Verma\\s+12 Gandhi Nagar\\s+244901\\s+9412345678"))));
        QVERIFY(page1.contains(QStringLiteral("Near Post Office")));
        const QString all = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(all.contains(QString::fromUtf8("Śrīdevī")));
        QVERIFY(all.contains(QRegularExpression(QStringLiteral("\\b60\\s+Name60\\b"))));
        // The captions come once on every page and the title once in the whole file, the same rule
        // that longReportRepeatsCaptions() checks on the laid out pages.
        QCOMPARE(all.count(QStringLiteral("Pin Code:")), pages);
        QCOMPARE(all.count(QStringLiteral("Consumer Report")), 1);

        PreviewWindow *d = show(app, ReportId::Delreport);
        QVERIFY(d);
        const QString dpath = dir.filePath(QStringLiteral("deliveries.pdf"));
        QVERIFY(d->exportPdf(dpath));
        // The pattern is delivery 1, booking 1, a date, consumer 1, 2 cylinders and 728. The date
        // is left open as ".+?" because its form depends on the machine's locale.
        QVERIFY(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dpath, QStringLiteral("-")})
                    .contains(QRegularExpression(QStringLiteral("\\b1\\s+1\\s+.+?\\s+1\\s+2\\s+728\\b"))));

        // A file that cannot be written: a box says so and nothing is left.
        const QString bad = dir.filePath(QStringLiteral("no/such/folder.pdf"));
        // The folder in the path doesn't exist, so the file can't be created. The export has to
        // report this by its return value as well as by a box.
        QVERIFY(!w->exportPdf(bad));
        // Exactly one box in the whole test: the successful exports above showed none.
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Export"));
        QVERIFY(app.ui.lastText().contains(QStringLiteral("folder.pdf")));
        QVERIFY(!QFile::exists(bad));
        // A failed export leaves the program running, in contrast to a failing data source, which
        // ends it in dataSourceFailureEndsTheProgram().
        QVERIFY(!app.exitStatus);
    }

    void csvExportOfTheRows()
    {
        // The name holds quotes and a comma, and the street below holds a line break too: the
        // characters that force a CSV field into quotes.
        const QString name = QString::fromUtf8("Rāj \"Bhai\", Jr.");
        const QString street = QStringLiteral("Flat 2,\nBlock \"C\"");
        // Goes through addConsumerRow() to store a NULL second address line: a QVariant with a
        // type but no value is bound as NULL, not as an empty text.
        addConsumerRow({qlonglong(9), name, QString::fromUtf8("Müller-Łukasz"), street, QVariant(QMetaType(QMetaType::QString)),
                        QStringLiteral("244901"), QStringLiteral("0595 2350"), db().date(QDate(2024, 2, 29)), QStringLiteral("No"),
                        QStringLiteral("Domestic"), QStringLiteral("Active")});
        db().addConsumer(10);
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("consumers.csv"));
        QVERIFY(w->exportCsv(path));
        // Opened without the text flag, so that the line ends are compared as they stand in the
        // file on every platform.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A field with a comma, a quote or a line break is put in quotes and its inner quotes are
        // doubled, so "Bhai" becomes ""Bhai"". Records end in CR LF while the break inside the
        // address stays the single LF that was stored. The date is written as 2024-02-29 under
        // every locale, unlike the printed one. As bytes are compared, a byte order mark at the
        // start would fail too.
        const QByteArray expected =
            QString::fromUtf8("con_no,fname,lname,aline1,aline2,pin,phone,doc,lastbook,ctype\r\n"
                              "9,\"Rāj \"\"Bhai\"\", Jr.\",Müller-Łukasz,\"Flat 2,\nBlock \"\"C\"\"\",,244901,0595 2350,2024-02-29,No,Domestic\r\n"
                              "10,Asha,Verma,12 Gandhi Nagar,Near Post Office,244901,9412345678,2020-01-15,No,Domestic\r\n")
                .toUtf8();
        QCOMPARE(f.readAll(), expected);
        // The printed page keeps the row on its line.
        const PageLayout page = w->document().layoutPage(0);
        // In print the stored line break becomes a blank, while the CSV file keeps it.
        QCOMPARE(page.texts(QStringLiteral("txtaline1")).first(), QStringLiteral("Flat 2, Block \"C\""));
        QCOMPARE(page.texts(QStringLiteral("txtaline2")).first(), QString());
    }

    // Values at the field limits print whole on A4 portrait: names of 19
    // letters, address lines of 49 characters, an 11-digit phone; the columns
    // made of digits on one line, the rest wrapped inside their columns.
    void consumersAtTheFieldLimits()
    {
        addConsumerValues(1000000, realFname, realLname, realAline1, realAline2, QStringLiteral("600010"),
                          QStringLiteral("04426781234"), QDate(2026, 12, 31), QStringLiteral("2026-12-30"), QStringLiteral("Commercial"));
        // The hardest row: the widest letters in both names and both address lines, with a
        // seven-digit number and an eleven-digit phone beside them.
        addConsumerValues(9999999, wideName, QString(19, QLatin1Char('M')), wideAline1, wideAline2, QStringLiteral("999999"),
                          QStringLiteral("99999999999"), QDate(1999, 12, 31), QStringLiteral("11/11/2005"), QStringLiteral("Domestic"));
        // A short row between wide ones shows that the height of a band follows its own contents
        // and isn't carried over from its neighbours.
        addConsumerValues(12, QStringLiteral("Asha"), QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"), QString(),
                          QStringLiteral("244901"), QStringLiteral("9412345678"), QDate(2020, 1, 15), QStringLiteral("No"),
                          QStringLiteral("Domestic"));
        for (int i = 0; i < 60; ++i) // past page 1
            addConsumerValues(100 + i, wideName, wideName, wideAline1, wideAline1, QStringLiteral("999999"),
                              QStringLiteral("99999999999"), QDate(2026, 12, 31), QStringLiteral("2026-12-31"),
                              QStringLiteral("Commercial"));
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        ReportDocument &doc = w->document();
        // Dates too, in the numeric short forms (printedDatesChild); the test
        // locale C spells the month out.
        const QStringList oneLine{"txtcon_no", "txtpin", "txtphone", "txtctype"};
        const PageLayout page = doc.layoutPage(0);
        // Both dates are left out of the one-line list but their text is still compared, so they
        // may wrap here as long as nothing is lost.
        checkRow(page, 0,
                 {{"txtcon_no", "1000000"}, {"txtfname", realFname}, {"txtlname", realLname}, {"txtaline1", realAline1},
                  {"txtaline2", realAline2}, {"txtpin", "600010"}, {"txtphone", "04426781234"},
                  {"txtdoc", shortDate(QDate(2026, 12, 31))}, {"txtlastbook", shortDate(QDate(2026, 12, 30))},
                  {"txtctype", "Commercial"}},
                 oneLine);
        checkRow(page, 1,
                 {{"txtcon_no", "9999999"}, {"txtfname", wideName}, {"txtlname", QString(19, QLatin1Char('M'))},
                  {"txtaline1", wideAline1}, {"txtaline2", wideAline2}, {"txtpin", "999999"}, {"txtphone", "99999999999"},
                  {"txtdoc", shortDate(QDate(1999, 12, 31))}, {"txtlastbook", shortDate(QDate(2005, 11, 11))},
                  {"txtctype", "Domestic"}},
                 oneLine);
        checkRow(page, 2, {{"txtfname", "Asha"}, {"txtaline2", ""}, {"txtlastbook", "No"}}, {"txtfname", "txtaline1", "txtaline2"});
        // The 49 wide letters form a single word, so three or more lines prove that it was broken
        // within the word to fit its column.
        QVERIFY(page.lines(QStringLiteral("txtaline1"), 1).size() >= 3); // wrapped, not cut
        // The second address line starts under the last line of the first.
        for (qint64 r = 0; r < 2; ++r)
            QVERIFY(page.find(QStringLiteral("txtaline2"), r)->rect.top() >= page.lines(QStringLiteral("txtaline1"), r).last()->rect.top()
                                                                               + TextMeasure().lineHeight(doc.definition().defaultFont())
                                                                               - 0.01);
        // Every page, every row whole, nothing over anything else.
        int rows = 0;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const PageLayout pp = doc.layoutPage(p);
            checkNothingCutOrOverprinted(pp, doc.definition().contentRect());
            // Row numbers run through the whole report, so a page's rows go from firstRow to
            // firstRow + rowCount - 1. Rows 0 to 2 were checked above, and from row 3 on come the
            // 60 equal wide ones.
            for (qint64 r = pp.firstRow; r < pp.firstRow + pp.rowCount; ++r, ++rows)
                if (r >= 3)
                    checkRow(pp, r, {{"txtfname", wideName}, {"txtaline1", wideAline1}, {"txtaline2", wideAline1}, {"txtphone", "99999999999"}},
                             oneLine);
        }
        // Three separate rows and 60 wide ones. A band split over two pages would be counted on
        // both and push the sum past 63, and a dropped row would pull it below.
        QCOMPARE(rows, 63);
        // And so in the PDF.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("limits.pdf"));
        QVERIFY(w->exportPdf(path));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(text.contains(QStringLiteral("04426781234")));
        // The second consumer and the 60 wide ones share this phone number, which makes 61. The
        // first and third consumers have other numbers.
        QCOMPARE(text.count(QStringLiteral("99999999999")), 61);
        QVERIFY(!text.contains(QChar(0x2026)));
    }

    // An address of 22,000 characters (a table made by hand) prints whole:
    // its band goes on over as many pages as it needs, under the captions
    // repeated on each, the second address line under its last line, and
    // the next consumer after it; so too in the PDF, read back whole.
    void addressOfAnyLengthPrintsWhole()
    {
        // The words are numbered, so one that is lost, doubled or out of place can be told from
        // its neighbours. The loop ends at "House2101,", where the joined text reaches 22,003
        // characters.
        QStringList words;
        QString address;
        for (int i = 1; address.size() < 22000; ++i) {
            words << QStringLiteral("House%1,").arg(i);
            address = words.join(QLatin1Char(' '));
        }
        QVERIFY(address.size() >= 22000);
        // Short consumers stand before and after the long one, as rows 0 and 2, to show where its
        // band begins and that the report goes on behind it.
        addConsumerValues(1, QStringLiteral("Asha"), QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"), QString(),
                          QStringLiteral("244901"), QStringLiteral("9412345678"), QDate(2020, 1, 15), QStringLiteral("No"),
                          QStringLiteral("Domestic"));
        addConsumerValues(2, QStringLiteral("Ravi"), QStringLiteral("Kumar"), address, QStringLiteral("Near Post Office"),
                          QStringLiteral("560001"), QStringLiteral("9000000002"), QDate(2021, 2, 3), QStringLiteral("No"),
                          QStringLiteral("Commercial"));
        addConsumerValues(3, QStringLiteral("Gita"), QStringLiteral("Rao"), QStringLiteral("7 Lake View"), QString(),
                          QStringLiteral("600010"), QStringLiteral("9000000003"), QDate(2022, 3, 4), QStringLiteral("No"),
                          QStringLiteral("Domestic"));
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        ReportDocument &doc = w->document();
        const int pages = doc.pageCount();
        // The count is kept loose on purpose, as the exact number depends on the font's
        // measurements. It is enough that the band runs over many pages.
        QVERIFY2(pages >= 10, qPrintable(QString::number(pages)));
        QString printed;
        for (int p = 0; p < pages; ++p) {
            const PageLayout page = doc.layoutPage(p);
            checkNothingCutOrOverprinted(page, doc.definition().contentRect());
            QCOMPARE(page.text(QStringLiteral("Label1")), QStringLiteral("Con No:")); // the captions, on every page
            // On a page without the row this adds nothing. No blank is put between the pages, so a
            // blank at a page break must itself be part of the text of one of the two pages.
            printed += page.text(QStringLiteral("txtaline1"), 1);
            // The pages in between belong to the long band alone. The first page also holds row 0,
            // and the last one goes on with row 2.
            if (p > 0 && p < pages - 1)
                QCOMPARE(page.rowCount, 1);
        }
        // The long address read back from all pages, character for character: neither the wrapping
        // nor a page break may lose, repeat or add anything.
        QCOMPARE(printed, address);
        const PageLayout last = doc.layoutPage(pages - 1);
        QCOMPARE(last.text(QStringLiteral("txtaline2"), 1), QStringLiteral("Near Post Office"));
        // Compares the top of the second address line with the baseline of the last piece of the
        // first, so that the two can't lie on one line.
        QVERIFY(last.find(QStringLiteral("txtaline2"), 1)->rect.top() > last.lines(QStringLiteral("txtaline1"), 1).last()->origin.y());
        QCOMPARE(last.text(QStringLiteral("txtfname"), 2), QStringLiteral("Gita"));
        // The band starts a page of its own, its name and number on it.
        QCOMPARE(doc.layoutPage(1).text(QStringLiteral("txtfname"), 1), QStringLiteral("Ravi"));
        // Page index 1 is the second page. The long band was not begun in the room left below
        // consumer 1 on the first.
        QCOMPARE(doc.layoutPage(1).text(QStringLiteral("txtcon_no"), 1), QStringLiteral("2"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long address.pdf"));
        QVERIFY(w->exportPdf(path));
        QVERIFY(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))));
        // Read without "-layout" this time, since only the sequence of words matters here and not
        // how the columns lie.
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QStringList found;
        for (const QString &t : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (t.startsWith(QLatin1String("House")))
                found << t;
        // The numbers are compared first, as a wrong count says more quickly what happened than
        // the first word that differs.
        QCOMPARE(found.size(), words.size());
        QCOMPARE(found, words);
        QCOMPARE(text.count(QStringLiteral("Con No:")), pages);
    }

    void bookingsAndDeliveriesAtTheFieldLimits()
    {
        const QStringList statuses{"Not delivered", "Not Delivered", "Canceled", "Delivered"};
        for (int i = 0; i < 4; ++i)
            db().addBooking(9999996 + i, 9999999, QDate(1999, 12, 31), 10, statuses[i]);
        // Amounts of 15 significant digits, and the largest a delivery can
        // cost (seven-digit rate, 10 cylinders, 4 % tax).
        const QList<double> prices{123456789012.345, 0.123456789012345, 99999999999999.9, 999999999999999, 103999989.6};
        // The last amount comes from 9999999 × 10 = 99999990, and 4 percent on top gives
        // 103999989.6. The others have 15 significant digits, which is as many as a double is sure
        // to carry from decimal text and back without change.
        for (int i = 0; i < prices.size(); ++i)
            db().addDelivery(9999990 + i, 9999999, QDate(2026, 12, 31), 9999999, 10, prices[i]);
        TestApp app;
        PreviewWindow *b = show(app, ReportId::Bookreport);
        QVERIFY(b);
        const PageLayout bookings = b->document().layoutPage(0);
        checkNothingCutOrOverprinted(bookings, b->document().definition().contentRect());
        // Given below both as the boxes to look at and as those that must stay on one line, so no
        // column of the booking report may wrap at its limits.
        const QStringList bookingBoxes{"txtbook_id", "txtcon_no", "txtdob", "txtnoc", "txtstat"};
        for (int i = 0; i < 4; ++i)
            checkRow(bookings, i,
                     {{"txtbook_id", QString::number(9999996 + i)}, {"txtcon_no", "9999999"}, {"txtdob", shortDate(QDate(1999, 12, 31))},
                      {"txtnoc", "10"}, {"txtstat", statuses[i]}},
                     bookingBoxes);
        PreviewWindow *d = show(app, ReportId::Delreport);
        QVERIFY(d);
        const PageLayout deliveries = d->document().layoutPage(0);
        checkNothingCutOrOverprinted(deliveries, d->document().definition().contentRect());
        // The amounts are expected in full digits. A format that changed to an exponent for large
        // numbers, such as 1e+15, or that rounded to six digits would fail here.
        const QStringList printedPrices{"123456789012.345", "0.123456789012345", "99999999999999.9", "999999999999999", "103999989.6"};
        for (int i = 0; i < prices.size(); ++i)
            checkRow(deliveries, i,
                     {{"txtdel_id", QString::number(9999990 + i)}, {"txtbook_id", "9999999"}, {"txtdod", shortDate(QDate(2026, 12, 31))},
                      {"txtcon_no", "9999999"}, {"txtnoc", "10"}, {"txtprice", printedPrices[i]}},
                     {"txtdel_id", "txtbook_id", "txtdod", "txtcon_no", "txtnoc", "txtprice"});
        // A negative amount of 15 digits still fits its column on one line.
        TextMeasure m;
        // The longest text is a sign, a zero, a point and 15 digits, 18 characters in all. Its
        // width is measured against the column of the definition, without a delivery being stored
        // for it.
        const ReportControl *price = d->document().definition().detail().control(QStringLiteral("txtprice"));
        QVERIFY(m.width(price->font, QStringLiteral("-0.123456789012345")) <= price->rect.width());
    }

    // The invoice with every value at its limit: names and address whole, the
    // amounts on one line under their headings, one page.
    void invoiceAtTheFieldLimits_data()
    {
        QTest::addColumn<QString>("fname");
        QTest::addColumn<QString>("lname");
        QTest::addColumn<QString>("aline1");
        QTest::addColumn<QString>("aline2");
        QTest::newRow("long words") << realFname << realLname << realAline1 << realAline2;
        QTest::newRow("widest letters") << wideName << wideName << wideAline1 << wideAline2;
    }
    void invoiceAtTheFieldLimits()
    {
        QFETCH(QString, fname);
        QFETCH(QString, lname);
        QFETCH(QString, aline1);
        QFETCH(QString, aline2);
        addConsumerValues(32767, fname, lname, aline1, aline2, QStringLiteral("999999"), QStringLiteral("99999999999"),
                          QDate(2020, 1, 15), QStringLiteral("No"), QStringLiteral("Commercial"));
        // The two rates are the domestic and the commercial one. The consumer is commercial, so
        // the invoice has to take 9999999, as Label27 shows.
        db().setRate(999999, 9999999);
        db().addDelivery(32767, 32767, QDate(1999, 12, 31), 32767, 10, 103999989.6);
        // The invoice is not told which delivery to show as an argument: it reads these values
        // when it is opened. They must therefore be set before showReport() is called.
        handOff().searchNo = 32767;
        handOff().conNo = 32767;
        handOff().cylQty = 10;
        TestApp app;
        app.main().showReport(ReportId::DataReport1);
        // value(0) gives null for an empty list where an index would assert, and qobject_cast
        // passes null through. The check that follows thus covers a missing window too.
        auto *w = qobject_cast<PreviewWindow *>(app.main().reportWindows().value(0));
        QVERIFY(w);
        QCOMPARE(w->document().pageCount(), 1);
        const PageLayout page = w->document().layoutPage(0);
        checkNothingCutOrOverprinted(page, w->document().definition().contentRect());
        // Label28 is 4 percent of the rate for one cylinder: 9999999 × 0.04 = 399999.96. Ten times
        // the rate with that added, 10 × 10399998.96, gives the 103999989.6 in Label29 and
        // Label30.
        const QMap<QString, QString> amounts{{"Label18", "32767"}, {"Label19", "32767"}, {"Label21", shortDate(QDate(1999, 12, 31))},
                                             {"Label23", "999999"}, {"Label24", "99999999999"}, {"Label25", "Commercial"},
                                             {"Label26", "10"}, {"Label27", "9999999"}, {"Label28", "399999.96"},
                                             {"Label29", "103999989.6"}, {"Label30", "103999989.6"}};
        // The invoice has no detail rows, so its items are looked up under row -1. Passing all the
        // keys as the second list asks every one of these values to stay on one line.
        checkRow(page, -1, amounts, amounts.keys());
        // The one-line list is empty because the name and address may wrap here. They are only
        // required to be complete.
        checkRow(page, -1, {{"Label22", fname + QLatin1Char(' ') + lname}, {"Label20", aline1}, {"Label31", aline2}}, {});
        // The rules stay below everything above them.
        const PlacedItem *rule = page.find(QStringLiteral("Line1"));
        // Looks at the last line of each label, as a long name or address takes several and pushes
        // the labels below it down towards the rule.
        for (const char *label : {"Label22", "Label20", "Label31", "Label24"})
            QVERIFY(page.lines(QString::fromLatin1(label)).last()->rect.bottom() <= rule->rect.top() + 0.01);
        // No rows to export as CSV: the action is off and nothing is written.
        auto *csv = w->findChild<QAction *>(QStringLiteral("actionExportCsv"));
        QVERIFY(csv);
        QVERIFY(!csv->isEnabled());
        QVERIFY(w->findChild<QAction *>(QStringLiteral("actionExportPdf"))->isEnabled());
        QTemporaryDir dir;
        // Called directly although its action is off: the method itself has to refuse. It does so
        // without a box, unlike a PDF that can't be written.
        QVERIFY(!w->exportCsv(dir.filePath(QStringLiteral("invoice.csv"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("invoice.csv"))));
        QVERIFY(app.ui.boxes.isEmpty());
        // The list reports keep it.
        PreviewWindow *list = show(app, ReportId::Delreport);
        QVERIFY(list && list != w);
        QVERIFY(list->findChild<QAction *>(QStringLiteral("actionExportCsv"))->isEnabled());
    }

    // Printed dates in the system's short form with four-digit years, under
    // three system locales (each in a process of its own, started with that
    // locale, running printedDatesChild).
    void printedDatesInTheSystemLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected"); // 1999-12-31 | lastbook 2026-02-01 | lastbook 11/11/2005
        QTest::newRow("en_IN") << "en_IN.UTF-8" << "31/12/1999|01/02/2026|11/11/2005";
        // 1 February tells the orders apart: month first and without leading zeros here, day first
        // in the other two rows. The date in November reads the same in either order.
        QTest::newRow("en_US") << "en_US.UTF-8" << "12/31/1999|2/1/2026|11/11/2005";
        QTest::newRow("de_DE") << "de_DE.UTF-8" << "31.12.1999|01.02.2026|11.11.2005";
    }
    void printedDatesInTheSystemLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG and the single LC_ variables, so the child gets this locale
        // whatever the machine is set to.
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        // The child learns the expected dates through the environment, since its command line is
        // read by Qt Test. The variable also tells it that it has been started as a child.
        env.insert(QStringLiteral("CYLIDEX_EXPECTED_DATES"), expected);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test program with one function's name as argument, which makes Qt Test
        // run that function alone. A new process is needed because the locale is taken from the
        // environment it starts with.
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("printedDatesChild")});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() == 0, qPrintable(out));
        // An exit code of 0 isn't enough, because a run whose test was skipped ends with 0 as
        // well. The PASS line proves that the child really compared the dates.
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestListReports::printedDatesChild()")), qPrintable(out));
    }
    void printedDatesChild()
    {
        // In an ordinary run the variable is not set. Splitting the resulting empty text gives one
        // part and not three, and the test skips itself.
        const QStringList expected = qEnvironmentVariable("CYLIDEX_EXPECTED_DATES").split(QLatin1Char('|'));
        if (expected.size() != 3)
            QSKIP("run by printedDatesInTheSystemLocale in a process of its own");
        addConsumerValues(1, QStringLiteral("Asha"), QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"), QString(),
                          QStringLiteral("244901"), QStringLiteral("9412345678"), QDate(1999, 12, 31), QStringLiteral("2026-02-01"),
                          QStringLiteral("Domestic"));
        // The same as the first consumer but for the last booking, which is stored in the slashed
        // form. It must match the third expected date, as the ISO form in row 1 must match the
        // second.
        addConsumerValues(2, QStringLiteral("Ravi"), QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"), QString(),
                          QStringLiteral("244901"), QStringLiteral("9412345678"), QDate(1999, 12, 31), QStringLiteral("11/11/2005"),
                          QStringLiteral("Domestic"));
        db().addBooking(1, 1, QDate(1999, 12, 31));
        db().addDelivery(1, 1, QDate(1999, 12, 31), 1, 1, 364);
        db().setRate(350, 500);
        TestApp app;
        const PageLayout consumers = show(app, ReportId::Conreport)->document().layoutPage(0);
        QCOMPARE(consumers.texts(QStringLiteral("txtdoc")), (QStringList{expected[0], expected[0]}));
        QCOMPARE(consumers.texts(QStringLiteral("txtlastbook")), (QStringList{expected[1], expected[2]}));
        // In these numeric forms a date has to fit its column. consumersAtTheFieldLimits() can't
        // ask for this, since the locale it runs under may spell out the month.
        for (qint64 r = 0; r < 2; ++r) // on one line in their columns
            QVERIFY(consumers.lines(QStringLiteral("txtdoc"), r).size() == 1 && consumers.lines(QStringLiteral("txtlastbook"), r).size() == 1);
        QCOMPARE(show(app, ReportId::Bookreport)->document().layoutPage(0).texts(QStringLiteral("txtdob")), QStringList{expected[0]});
        QCOMPARE(show(app, ReportId::Delreport)->document().layoutPage(0).texts(QStringLiteral("txtdod")), QStringList{expected[0]});
        // Points the invoice at the one delivery stored above, whose date is then expected in
        // Label21 in the same form as in the lists.
        handOff().searchNo = 1;
        handOff().conNo = 1;
        handOff().cylQty = 1;
        app.main().showReport(ReportId::DataReport1);
        PreviewWindow *invoice = lastReport(app);
        QVERIFY(invoice && invoice->objectName() == QStringLiteral("DataReport1"));
        QCOMPARE(invoice->document().layoutPage(0).text(QStringLiteral("Label21")), expected[0]);
    }

    // Fit width: the whole page across, its right edge clear of the vertical
    // scroll bar, at any window size; fit page: all of it in view.
    void fitWidthShowsTheRightEdge_data()
    {
        QTest::addColumn<QSize>("size");
        // The test expects the vertical scroll bar at every size once the page fits the width, so
        // a size added here has to be lower than the fitted page. An A4 page fitted to a window
        // 900 wide is over 1100 high, against the 1000 here.
        QTest::newRow("tall") << QSize(900, 1000);
        QTest::newRow("narrow") << QSize(520, 700);
        QTest::newRow("wide and low") << QSize(1300, 420);
    }
    void fitWidthShowsTheRightEdge()
    {
        QFETCH(QSize, size);
        for (int i = 1; i <= 5; ++i)
            db().addConsumer(i);
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        w->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto *area = w->findChild<QScrollArea *>(QStringLiteral("pageArea"));
        QVERIFY(area);
        const auto settle = [] {
            // Scroll bars follow the page's new size; a resize renders again after 30 ms.
            QTest::qWait(80);
            QCoreApplication::processEvents();
        };
        // From fit page (no scroll bar) to fit width (one comes up), and back.
        for (auto zoom : {PreviewWindow::Zoom::FitPage, PreviewWindow::Zoom::FitWidth, PreviewWindow::Zoom::FitPage,
                          PreviewWindow::Zoom::FitWidth}) {
            // Each mode is entered twice, from the other one. On the way to fit width the scroll
            // bar appears and takes room from the viewport, so a width worked out before that
            // would push the page's right edge under it.
            w->setZoom(zoom);
            settle();
            const QWidget *view = area->widget();
            // Device pixels divided by the pixel ratio give the logical pixels in which the
            // viewport is measured.
            const qreal pageWidth = w->pageImage().width() / w->pageImage().devicePixelRatio();
            // A maximum of 0 means there is nothing to scroll sideways, so the page lies in view
            // across its whole width.
            QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
            QVERIFY2(view->minimumWidth() <= area->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(view->minimumWidth()).arg(area->viewport()->width())));
            if (zoom == PreviewWindow::Zoom::FitWidth) {
                // Fills the width (the page's room aside), with the bar shown.
                QVERIFY(area->verticalScrollBar()->isVisible());
                // The 40 pixels leave space for the border around the page. Without a lower limit,
                // a page drawn far too small would pass the checks above.
                QVERIFY2(pageWidth >= area->viewport()->width() - 40, qPrintable(QString::number(pageWidth)));
            } else {
                // Fit page needs no vertical scrolling at all, so the whole height is in view.
                QCOMPARE(area->verticalScrollBar()->maximum(), 0);
            }
        }
    }

    void dataEnvironment_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("dataSource");
        QTest::newRow("standard") << "Provider=MSDASQL.1;Persist Security Info=False;Data Source=gas;" << "gas";
        // Keys match in any case, and blanks around the key, the equals sign and the value are
        // dropped, so " data source = gas2 " names gas2.
        QTest::newRow("any case, blanks") << "provider=MSDASQL.1; data source = gas2 ;" << "gas2";
        // Quotes around a value are taken off, but the blank inside them stays.
        QTest::newRow("quoted") << "Data Source=\"my gas\"" << "my gas";
        QTest::newRow("none") << "Provider=MSDASQL.1;Persist Security Info=False;" << "";
    }
    void dataEnvironment()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, dataSource);
        // The parsing is a static function, so neither an environment nor an open connection is
        // needed to test it.
        QCOMPARE(DataEnvironment::dataSourceOf(connectionString), dataSource);
    }

    void commandsResolveThroughDbo()
    {
        for (int i = 1; i <= 5; ++i)
            db().addBooking(i, i, QDate(2026, 1, i));
        // Leaves bookings 1, 3, 4 and 5. The gap shows that the reading below goes by the keys of
        // existing rows and not by counting up numbers.
        db().exec(QStringLiteral("DELETE FROM \"booking\" WHERE \"book_id\" = 2"));
        DataEnvironment env;
        QCOMPARE(env.name(), QStringLiteral("DataEnvironment1"));
        QCOMPARE(env.connectionString(), QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Data Source=gas;"));
        env.open();
        const struct
        {
            const char *name, *recordset, *object;
        } commands[] = {{"Consumer", "rsConsumer", "\"dbo\".\"consumer\""},
                        {"Booking", "rsBooking", "\"dbo\".\"booking\""},
                        {"Delivery", "rsDelivery", "\"dbo\".\"delivery\""}};
        for (const auto &c : commands) {
            auto cmd = env.command(QLatin1String(c.name));
            QVERIFY(cmd);
            QCOMPARE(cmd->recordset(), QLatin1String(c.recordset));
            // The table is named with its schema and both parts in quotes, so it is found in "dbo"
            // whatever schema the connection would look in by default.
            QCOMPARE(cmd->tableObject(), QLatin1String(c.object));
            cmd->snapshot();
        }
        // A name without a command gives null, which a caller has to check before using the
        // result.
        QVERIFY(!env.command(QStringLiteral("Stock")));
        auto booking = env.command(QStringLiteral("Booking"));
        QCOMPARE(booking->columns(), (QStringList{"book_id", "con_no", "dob", "noc", "stat"}));
        // Keys and rows in natural order, by key ranges, with every column.
        const QVector<qint64> keys = booking->keys(RowSource::beforeFirst, 10);
        QCOMPARE(keys.size(), 4);
        // keys() starts after the key it is given: keys[1] itself is not returned again. A caller
        // can therefore pass the last key of one block to get the next.
        QCOMPARE(booking->keys(keys[1], 10), (QVector<qint64>{keys[2], keys[3]}));
        // rows() counts its bounds differently from keys(): the first key is included and the last
        // is not. From keys[1] up to keys[3] come bookings 3 and 4, while booking 5 is left out.
        const QVector<ReportRow> rows = booking->rows(keys[1], keys[3], 10);
        QCOMPARE(rows.size(), 2);
        // The values come with their types, whole numbers as qlonglong and the date as a QDate, so
        // a date arriving as text would fail the comparison.
        QCOMPARE(rows[0].values, (QVector<QVariant>{qlonglong(3), qlonglong(3), QDate(2026, 1, 3), qlonglong(1), QStringLiteral("Not delivered")}));
        QCOMPARE(rows[1].values.at(0), QVariant(qlonglong(4)));
        // The range spans the whole table with its four rows, so it is the limit of 1 that cuts
        // the result.
        QCOMPARE(booking->rows(RowSource::beforeFirst, RowSource::afterLast, 1).size(), 1);
        QVERIFY(env.command(QStringLiteral("Delivery"))->keys(RowSource::beforeFirst, 10).isEmpty());
    }

    void dataSourceFailureEndsTheProgram()
    {
        db().addConsumer(1);
        {
            // Failing while the report is filled: no window, the text shown, the program ended.
            TestApp app;
            // Armed only once the TestApp is up, so that the failure meets the report's own
            // statements and not those of the start.
            faultinjection::failStatement(1);
            app.main().showReport(ReportId::Conreport);
            QVERIFY(app.main().reportWindows().isEmpty());
            // The status is set for this TestApp alone. Each part of the test therefore has its
            // own app in a block of its own, and an ended one doesn't carry over to the next.
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QCOMPARE(app.ui.boxes.size(), 1);
            QVERIFY(!app.ui.lastText().isEmpty());
        }
        faultinjection::failStatement(0);
        {
            // The data source unreachable (SQLite: "gas" names a missing folder) or
            // its table gone (PostgreSQL, whose driver keeps the data source it
            // first read): the report cannot be filled.
            TestApp app;
            if (db().isPostgres()) {
                db().exec(QStringLiteral("ALTER TABLE \"dbo\".\"booking\" RENAME TO \"booking_away\""));
            } else {
                db().closeCheck();
                // Points "gas" to a folder that doesn't exist. SQLite creates a missing database
                // file but not a missing folder, so the connection itself has to fail.
                db().writeOdbcIni(QStringLiteral("[gas]\nDriver=SQLite3\nDatabase=%1/no/such/folder/x.db\n").arg(db().folder()));
            }
            app.main().showReport(ReportId::Bookreport);
            QVERIFY(app.main().reportWindows().isEmpty());
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QCOMPARE(app.ui.boxes.size(), 1);
            // The table or the data source is put back before the last part, which first needs the
            // report to open normally.
            if (db().isPostgres())
                db().exec(QStringLiteral("ALTER TABLE \"dbo\".\"booking_away\" RENAME TO \"booking\""));
            else
                db().restoreOdbcIni();
        }
        // With consumer 1 from the start this makes 80 rows, enough for several pages, so there is
        // something to page through before the failure.
        for (int i = 2; i <= 80; ++i)
            db().addConsumer(i);
        {
            // Failing later, when the rows are read again for other paper (the
            // pages just counted are laid out from the rows read to count them):
            // the window stops, the program ends.
            TestApp app;
            PreviewWindow *w = show(app, ReportId::Conreport);
            QVERIFY(w);
            // Waits until the counting is finished. Statements still to come from it could
            // otherwise meet the failure armed below in place of the reading for the new paper.
            QTRY_VERIFY(w->isPaginated());
            w->lastPage();
            QVERIFY(!app.exitStatus);
            faultinjection::failStatement(1);
            // Another paper size makes the counted pages invalid, so the rows have to be read
            // again, and that reading is the one that fails.
            w->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QVERIFY(w->hasFailed());
            QCOMPARE(app.ui.boxes.size(), 1);
            // Disarmed before the next call, so a new reading could succeed. That no further box
            // appears then shows the window stays stopped after its failure.
            faultinjection::failStatement(0);
            w->nextPage(); // nothing more happens
            QCOMPARE(app.ui.boxes.size(), 1);
        }
    }
};

// Supplies main() with a QApplication, which the windows need, and runs the test slots. The
// include after it is required because a class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestListReports)
#include "tst_listreports.moc"
