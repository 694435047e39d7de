// The chooser and the three list reports, driven through the main window
// against a real database behind "gas" (SQLite, or PostgreSQL in its pass).

#include "reports/bookreport.h"
#include "reports/conreport.h"
#include "reports/dataenvironment.h"
#include "reports/delreport.h"
#include "reports/previewwindow.h"
#include "reports/report.h"
#include "reports/reportfactory.h"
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
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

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

Expected expectedOf(ReportId id)
{
    switch (id) {
    case ReportId::Conreport:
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

QString shortDate(QDate d)
{
    return QLocale::system().toString(d, QLocale::ShortFormat);
}

// The report windows the main window opened, newest last.
PreviewWindow *lastReport(TestApp &app)
{
    const QList<QWidget *> windows = app.main().reportWindows();
    return windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
}

PreviewWindow *show(TestApp &app, ReportId id)
{
    app.main().showReport(id);
    return lastReport(app);
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void addConsumerRow(const QVariantList &values)
{
    db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\","
                             "\"doc\",\"lastbook\",\"ctype\",\"cstat\") VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
              values);
}

} // namespace

class TestListReports : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        db().reset();
        faultinjection::failStatement(0);
    }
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

        const QStringList captions{QStringLiteral("Consumer"), QStringLiteral("Booking"), QStringLiteral("Delivery")};
        QList<QWidget *> chain;
        int lastY = -1;
        for (int i = 0; i < 3; ++i) {
            auto *option = frame->findChild<QRadioButton *>(QStringLiteral("Option%1").arg(i + 1));
            QVERIFY(option);
            QCOMPARE(option->text(), captions[i]);
            QVERIFY(!option->isChecked()); // nothing chosen at first
            QVERIFY(option->y() > lastY);  // top to bottom
            lastY = option->y();
            chain << option;
        }
        auto *view = frame->findChild<QPushButton *>(QStringLiteral("Report"));
        QVERIFY(view);
        QCOMPARE(view->text(), QStringLiteral("View"));
        QVERIFY(view->y() > lastY);
        chain << view;
        for (int i = 0; i + 1 < chain.size(); ++i) {
            QWidget *next = chain[i]->nextInFocusChain();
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
        QVERIFY(app.main().reportWindows().isEmpty());
        QVERIFY(app.ui.boxes.isEmpty());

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
            QCOMPARE(app.main().reportWindows().size(), ++shown); // a new window each time
            PreviewWindow *w = lastReport(app);
            QVERIFY(w);
            QCOMPARE(w->objectName(), QLatin1String(c.window));
            QCOMPARE(w->windowTitle(), QLatin1String(c.title));
            QVERIFY(w->isWindow() && w->isVisible() && !w->isModal());
            QCOMPARE(app.form(FormId::Report), form); // the chooser stays open
        }
        QVERIFY(app.ui.boxes.isEmpty());
        QVERIFY(!app.exitStatus);
    }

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
        PreviewWindow *w = show(app, e.id);
        QVERIFY(w);
        const ReportDefinition &d = w->document().definition();
        QCOMPARE(d.name(), e.name);
        QCOMPARE(w->windowTitle(), e.caption);
        // One-inch margins, Arial 8.25 point.
        QCOMPARE(d.pageLayout().margins(QPageLayout::Point), QMarginsF(72, 72, 72, 72));
        QCOMPARE(d.defaultFont().family(), QStringLiteral("Arial"));
        QCOMPARE(d.defaultFont().pointSizeF(), 8.25);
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
        for (const auto &[box, field] : e.boxes) {
            const ReportControl *c = d.detail().control(box);
            QVERIFY2(c, qPrintable(box));
            QCOMPARE(c->kind, ReportControl::Kind::TextBox);
            QCOMPARE(c->dataField, field);
            QVERIFY(c->rect.right() <= d.contentRect().width() + 0.01);
            fields << field;
        }
        QCOMPARE(d.boundFields(), fields);
        // Page and report footers empty: no totals, counts or page numbers.
        QVERIFY(d.pageFooter().controls().isEmpty());
        QVERIFY(d.reportFooter().controls().isEmpty());
        // Every caption fits its column whole.
        const PageLayout page = w->document().layoutPage(0);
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
        db().addConsumer(3, QStringLiteral("Ravi"), QStringLiteral("Commercial"), QStringLiteral("2026-02-01"),
                         QStringLiteral("Deleted"), QString(), QDate(2019, 12, 31));
        db().addConsumer(5, QStringLiteral("Meena"), QStringLiteral("Domestic"), QStringLiteral("11/11/2005"),
                         QStringLiteral("Active"), QStringLiteral("Ward 4"));
        TestApp app;
        PreviewWindow *w = show(app, ReportId::Conreport);
        QVERIFY(w);
        const PageLayout page = w->document().layoutPage(0);
        QCOMPARE(page.rowCount, 3);
        // Natural order, deleted consumers listed like any other, no status printed.
        QCOMPARE(page.texts(QStringLiteral("txtcon_no")), (QStringList{"7", "3", "5"}));
        QCOMPARE(page.texts(QStringLiteral("txtfname")), (QStringList{"Asha", "Ravi", "Meena"}));
        QCOMPARE(page.texts(QStringLiteral("txtlname")), (QStringList{"Verma", "Verma", "Verma"}));
        QCOMPARE(page.texts(QStringLiteral("txtaline2")), (QStringList{"Near Post Office", "", "Ward 4"}));
        QCOMPARE(page.texts(QStringLiteral("txtdoc")),
                 (QStringList{shortDate(QDate(2020, 1, 15)), shortDate(QDate(2019, 12, 31)), shortDate(QDate(2020, 1, 15))}));
        QCOMPARE(page.texts(QStringLiteral("txtlastbook")), (QStringList{"No", "2026-02-01", "11/11/2005"}));
        QCOMPARE(page.texts(QStringLiteral("txtctype")), (QStringList{"Domestic", "Commercial", "Domestic"}));
        QCOMPARE(page.texts(QStringLiteral("txtpin")), (QStringList{"244901", "244901", "244901"}));
        for (const PlacedItem &i : page.items)
            QVERIFY(i.text != QStringLiteral("Deleted") && i.text != QStringLiteral("Active"));
        // The second address line stands on the line below the first, also when
        // empty, and the next row starts below both.
        for (int r = 0; r < 3; ++r) {
            const PlacedItem *a1 = page.find(QStringLiteral("txtaline1"), r);
            const PlacedItem *a2 = page.find(QStringLiteral("txtaline2"), r);
            QCOMPARE(a2->rect.left(), a1->rect.left());
            QVERIFY(a2->rect.top() >= a1->rect.bottom() - 0.01);
            if (r < 2)
                QVERIFY(page.find(QStringLiteral("txtcon_no"), r + 1)->rect.top() > a2->rect.bottom() - 0.01);
            // Last name to the right of the first.
            QVERIFY(page.find(QStringLiteral("txtlname"), r)->rect.left() >= page.find(QStringLiteral("txtfname"), r)->rect.right());
        }
    }

    void bookingStatusesAsStored()
    {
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
        QCOMPARE(w->document().pageCount(), 1);
        const PageLayout page = w->document().layoutPage(0);
        QCOMPARE(page.rowCount, 0);
        QCOMPARE(page.texts(e.titleLabel), QStringList{e.caption});
        QStringList texts;
        for (const PlacedItem &i : page.items) {
            QCOMPARE(i.row, -1);
            if (i.band == QStringLiteral("Section2"))
                texts << i.text;
        }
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
        int next = 1;
        for (int p = 0; p < pages; ++p) {
            const PageLayout page = doc.layoutPage(p);
            QCOMPARE(page.texts(QStringLiteral("Label12")).size(), p == 0 ? 1 : 0);
            QCOMPARE(page.texts(QStringLiteral("Label1")), QStringList{QStringLiteral("Con No:")});
            for (const QString &n : page.texts(QStringLiteral("txtcon_no")))
                QCOMPARE(n, QString::number(next++));
            if (p + 1 < pages)
                QVERIFY(page.rowCount > 10);
        }
        QCOMPARE(next, 71);
        // Moving through the window.
        QCOMPARE(w->currentPage(), 1);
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
        box->setValue(2);
        QCOMPARE(w->currentPage(), 2);
        const QImage fitWidth = w->pageImage();
        w->setZoom(PreviewWindow::Zoom::Percent, 200);
        QVERIFY(w->pageImage().width() > fitWidth.width() / 2);
        QCOMPARE(w->pageImage().width() * 1, qCeil(doc.pageSize().width() * w->logicalDpiX() / 72.0 * 2 * w->devicePixelRatioF()));
        w->setZoom(PreviewWindow::Zoom::FitPage);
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
        QTRY_VERIFY(w->isPaginated());
        QCOMPARE(label->text(), QStringLiteral("of %1").arg(w->document().knownPageCount()));
    }

    void eachShowingReadsTheRowsAsTheyAreThen()
    {
        db().addConsumer(1, QStringLiteral("First"));
        TestApp app;
        PreviewWindow *first = show(app, ReportId::Conreport);
        QVERIFY(first);
        db().addConsumer(2, QStringLiteral("Second"));
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"fname\" = ? WHERE \"con_no\" = 1"), {QStringLiteral("Changed")});
        // The open window keeps the rows it was shown with; a new showing has them all.
        QCOMPARE(first->document().layoutPage(0).texts(QStringLiteral("txtcon_no")), QStringList{"1"});
        PreviewWindow *second = show(app, ReportId::Conreport);
        QVERIFY(second && second != first);
        QCOMPARE(second->document().layoutPage(0).texts(QStringLiteral("txtfname")), (QStringList{"Changed", "Second"}));
    }

    void pdfExportHoldsTheRows()
    {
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
        const QString page1 = run(QStringLiteral("pdftotext"), {QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(page1.contains(QStringLiteral("Consumer Report")));
        QVERIFY(page1.contains(QRegularExpression(QStringLiteral("Con No:\\s+Name\\s+Address\\s+Pin Code:\\s+Phone:\\s+Date\\s+Last Book\\s+Type"))));
        QVERIFY(page1.contains(QRegularExpression(QStringLiteral("\\b1\\s+Name1\\s+Verma\\s+12 Gandhi Nagar\\s+244901\\s+9412345678"))));
        QVERIFY(page1.contains(QStringLiteral("Near Post Office")));
        const QString all = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(all.contains(QString::fromUtf8("Śrīdevī")));
        QVERIFY(all.contains(QRegularExpression(QStringLiteral("\\b60\\s+Name60\\b"))));
        QCOMPARE(all.count(QStringLiteral("Pin Code:")), pages);
        QCOMPARE(all.count(QStringLiteral("Consumer Report")), 1);

        PreviewWindow *d = show(app, ReportId::Delreport);
        QVERIFY(d);
        const QString dpath = dir.filePath(QStringLiteral("deliveries.pdf"));
        QVERIFY(d->exportPdf(dpath));
        QVERIFY(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dpath, QStringLiteral("-")})
                    .contains(QRegularExpression(QStringLiteral("\\b1\\s+1\\s+.+?\\s+1\\s+2\\s+728\\b"))));

        // A file that cannot be written: a box says so and nothing is left.
        const QString bad = dir.filePath(QStringLiteral("no/such/folder.pdf"));
        QVERIFY(!w->exportPdf(bad));
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Export"));
        QVERIFY(app.ui.lastText().contains(QStringLiteral("folder.pdf")));
        QVERIFY(!QFile::exists(bad));
        QVERIFY(!app.exitStatus);
    }

    void csvExportOfTheRows()
    {
        const QString name = QString::fromUtf8("Rāj \"Bhai\", Jr.");
        const QString street = QStringLiteral("Flat 2,\nBlock \"C\"");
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
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected =
            QString::fromUtf8("con_no,fname,lname,aline1,aline2,pin,phone,doc,lastbook,ctype\r\n"
                              "9,\"Rāj \"\"Bhai\"\", Jr.\",Müller-Łukasz,\"Flat 2,\nBlock \"\"C\"\"\",,244901,0595 2350,2024-02-29,No,Domestic\r\n"
                              "10,Asha,Verma,12 Gandhi Nagar,Near Post Office,244901,9412345678,2020-01-15,No,Domestic\r\n")
                .toUtf8();
        QCOMPARE(f.readAll(), expected);
        // The printed page keeps the row on its line.
        const PageLayout page = w->document().layoutPage(0);
        QCOMPARE(page.texts(QStringLiteral("txtaline1")).first(), QStringLiteral("Flat 2, Block \"C\""));
        QCOMPARE(page.texts(QStringLiteral("txtaline2")).first(), QString());
    }

    void dataEnvironment_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("dataSource");
        QTest::newRow("standard") << "Provider=MSDASQL.1;Persist Security Info=False;Data Source=gas;" << "gas";
        QTest::newRow("any case, blanks") << "provider=MSDASQL.1; data source = gas2 ;" << "gas2";
        QTest::newRow("quoted") << "Data Source=\"my gas\"" << "my gas";
        QTest::newRow("none") << "Provider=MSDASQL.1;Persist Security Info=False;" << "";
    }
    void dataEnvironment()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, dataSource);
        QCOMPARE(DataEnvironment::dataSourceOf(connectionString), dataSource);
    }

    void commandsResolveThroughDbo()
    {
        for (int i = 1; i <= 5; ++i)
            db().addBooking(i, i, QDate(2026, 1, i));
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
            QCOMPARE(cmd->tableObject(), QLatin1String(c.object));
            cmd->snapshot();
        }
        QVERIFY(!env.command(QStringLiteral("Stock")));
        auto booking = env.command(QStringLiteral("Booking"));
        QCOMPARE(booking->columns(), (QStringList{"book_id", "con_no", "dob", "noc", "stat"}));
        // Keys and rows in natural order, by key ranges, with every column.
        const QVector<qint64> keys = booking->keys(RowSource::beforeFirst, 10);
        QCOMPARE(keys.size(), 4);
        QCOMPARE(booking->keys(keys[1], 10), (QVector<qint64>{keys[2], keys[3]}));
        const QVector<ReportRow> rows = booking->rows(keys[1], keys[3], 10);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].values, (QVector<QVariant>{qlonglong(3), qlonglong(3), QDate(2026, 1, 3), qlonglong(1), QStringLiteral("Not delivered")}));
        QCOMPARE(rows[1].values.at(0), QVariant(qlonglong(4)));
        QCOMPARE(booking->rows(RowSource::beforeFirst, RowSource::afterLast, 1).size(), 1);
        QVERIFY(env.command(QStringLiteral("Delivery"))->keys(RowSource::beforeFirst, 10).isEmpty());
    }

    void dataSourceFailureEndsTheProgram()
    {
        db().addConsumer(1);
        {
            // Failing while the report is filled: no window, the text shown, the program ended.
            TestApp app;
            faultinjection::failStatement(1);
            app.main().showReport(ReportId::Conreport);
            QVERIFY(app.main().reportWindows().isEmpty());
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
                db().writeOdbcIni(QStringLiteral("[gas]\nDriver=SQLite3\nDatabase=/nonexistent/folder/x.db\n"));
            }
            app.main().showReport(ReportId::Bookreport);
            QVERIFY(app.main().reportWindows().isEmpty());
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QCOMPARE(app.ui.boxes.size(), 1);
            if (db().isPostgres())
                db().exec(QStringLiteral("ALTER TABLE \"dbo\".\"booking_away\" RENAME TO \"booking\""));
            else
                db().restoreOdbcIni();
        }
        for (int i = 2; i <= 80; ++i)
            db().addConsumer(i);
        {
            // Failing later, on a page turn: the window stops, the program ends.
            TestApp app;
            PreviewWindow *w = show(app, ReportId::Conreport);
            QVERIFY(w);
            QTRY_VERIFY(w->isPaginated());
            faultinjection::failStatement(1);
            w->lastPage();
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QVERIFY(w->hasFailed());
            QCOMPARE(app.ui.boxes.size(), 1);
            faultinjection::failStatement(0);
            w->nextPage(); // nothing more happens
            QCOMPARE(app.ui.boxes.size(), 1);
        }
    }
};

QTEST_MAIN(TestListReports)
#include "tst_listreports.moc"
