// The report engine on rows held in memory: the page model (which rows on which
// page, which texts where), label captions set by code, rules and images,
// lazy reading, CSV and PDF output.

#include "reports/csvwriter.h"
#include "reports/memoryrowsource.h"
#include "reports/reportdocument.h"
#include "reports/textmeasure.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace cylidex;

namespace {

constexpr qreal margin = 72;
constexpr qreal content = 300; // the page's height inside its margins

// A small report with round heights: report header 40, page header 20, detail
// 20 (page 1 holds 12 rows, later pages 14), and optional footers.
ReportDefinition sample(qreal pageFooter = 0, qreal reportFooter = 0)
{
    ReportDefinition d(QStringLiteral("Sample"), QStringLiteral("Sample Report"));
    d.setPageLayout(QPageLayout(QPageSize(QSizeF(400, content + 2 * margin), QPageSize::Point), QPageLayout::Portrait,
                                QMarginsF(margin, margin, margin, margin), QPageLayout::Point));
    const QFont f = d.defaultFont();
    d.reportHeader().setHeight(40);
    d.reportHeader().add(ReportControl::label(QStringLiteral("Title"), QRectF(0, 0, 256, 12), QStringLiteral("Sample Report"), f));
    d.pageHeader().setHeight(20);
    d.pageHeader().add(ReportControl::label(QStringLiteral("Caption"), QRectF(0, 2, 100, 12), QStringLiteral("Value"), f));
    d.pageHeader().add(ReportControl::label(QStringLiteral("Other"), QRectF(120, 2, 100, 12), QStringLiteral("Other"), f));
    d.detail().setHeight(20);
    d.detail().add(ReportControl::textBox(QStringLiteral("txtvalue"), QRectF(0, 2, 100, 12), QStringLiteral("value"), f));
    d.detail().add(ReportControl::textBox(QStringLiteral("txtother"), QRectF(120, 2, 100, 12), QStringLiteral("other"), f));
    d.pageFooter().setHeight(pageFooter);
    if (pageFooter > 0)
        d.pageFooter().add(ReportControl::label(QStringLiteral("Foot"), QRectF(0, 0, 100, 12), QStringLiteral("foot"), f));
    d.reportFooter().setHeight(reportFooter);
    if (reportFooter > 0)
        d.reportFooter().add(ReportControl::label(QStringLiteral("End"), QRectF(0, 0, 100, 12), QStringLiteral("end"), f));
    return d;
}

std::shared_ptr<MemoryRowSource> numbered(int n)
{
    auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
    for (int i = 1; i <= n; ++i)
        rows->append({QStringLiteral("r%1").arg(i), qlonglong(i * 10)});
    return rows;
}

QList<int> rowsPerPage(ReportDocument &doc)
{
    QList<int> out;
    for (int i = 0; i < doc.pageCount(); ++i)
        out << doc.layoutPage(i).rowCount;
    return out;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestReportEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageModel_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("perPage");
        QTest::newRow("empty") << 0 << QList<int>{0};
        QTest::newRow("one row") << 1 << QList<int>{1};
        QTest::newRow("exactly one page") << 12 << QList<int>{12};
        QTest::newRow("one row over") << 13 << QList<int>{12, 1};
        QTest::newRow("exactly two pages") << 26 << QList<int>{12, 14};
        QTest::newRow("many pages") << 59 << QList<int>{12, 14, 14, 14, 5};
    }
    void pageModel()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, perPage);
        ReportDocument doc(sample(), numbered(rows));
        doc.fill();
        QCOMPARE(rowsPerPage(doc), perPage);
        int next = 1;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const PageLayout page = doc.layoutPage(p);
            // The report header once, on page 1, at the top margin; the page
            // header on every page, below it.
            const PlacedItem *title = page.find(QStringLiteral("Title"));
            QCOMPARE(bool(title), p == 0);
            if (title) {
                QCOMPARE(title->rect.topLeft(), QPointF(margin, margin));
                QCOMPARE(title->text, QStringLiteral("Sample Report"));
            }
            const qreal headerTop = margin + (p == 0 ? 40 : 0);
            const PlacedItem *caption = page.find(QStringLiteral("Caption"));
            QVERIFY(caption);
            QCOMPARE(caption->text, QStringLiteral("Value"));
            QCOMPARE(caption->rect.top(), headerTop + 2);
            QCOMPARE(page.texts(QStringLiteral("Other")), QStringList{QStringLiteral("Other")});
            // The rows in order, each its detail band's height below the last.
            const QStringList values = page.texts(QStringLiteral("txtvalue"));
            QCOMPARE(values.size(), perPage[p]);
            QCOMPARE(page.firstRow, qint64(next - 1));
            for (int k = 0; k < values.size(); ++k, ++next) {
                QCOMPARE(values[k], QStringLiteral("r%1").arg(next));
                const PlacedItem *v = page.find(QStringLiteral("txtvalue"), next - 1);
                const PlacedItem *o = page.find(QStringLiteral("txtother"), next - 1);
                QVERIFY(v && o);
                QCOMPARE(v->rect.topLeft(), QPointF(margin, headerTop + 20 + 20 * k + 2));
                QCOMPARE(o->rect.topLeft(), QPointF(margin + 120, v->rect.top()));
                QCOMPARE(o->text, QString::number(next * 10));
                QVERIFY(v->rect.bottom() <= margin + content);
            }
        }
        QCOMPARE(next - 1, rows);
        QVERIFY(!doc.layoutPage(doc.pageCount()).isValid());
    }

    void footers_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<qreal>("pageFooter");
        QTest::addColumn<qreal>("reportFooter");
        QTest::addColumn<QList<int>>("perPage");
        QTest::addColumn<int>("endPage"); // the page the report footer stands on
        QTest::newRow("page footer takes a row's room") << 25 << 20.0 << 0.0 << QList<int>{11, 13, 1} << 2;
        QTest::newRow("report footer fits after the rows") << 10 << 0.0 << 30.0 << QList<int>{10} << 0;
        QTest::newRow("report footer one row short of room") << 11 << 0.0 << 30.0 << QList<int>{11, 0} << 1;
        QTest::newRow("report footer after a full page") << 12 << 0.0 << 30.0 << QList<int>{12, 0} << 1;
        QTest::newRow("report footer on an empty report") << 0 << 0.0 << 30.0 << QList<int>{0} << 0;
    }
    void footers()
    {
        QFETCH(int, rows);
        QFETCH(qreal, pageFooter);
        QFETCH(qreal, reportFooter);
        QFETCH(QList<int>, perPage);
        QFETCH(int, endPage);
        ReportDocument doc(sample(pageFooter, reportFooter), numbered(rows));
        doc.fill();
        QCOMPARE(rowsPerPage(doc), perPage);
        for (int p = 0; p < doc.pageCount(); ++p) {
            const PageLayout page = doc.layoutPage(p);
            QVERIFY(page.find(QStringLiteral("Caption")));
            QCOMPARE(bool(page.find(QStringLiteral("End"))), reportFooter > 0 && p == endPage);
            const PlacedItem *foot = page.find(QStringLiteral("Foot"));
            QCOMPARE(bool(foot), pageFooter > 0);
            if (foot) {
                QCOMPARE(foot->rect.top(), margin + content - pageFooter);
                // No row runs into the page footer.
                for (const PlacedItem &i : page.items)
                    if (i.row >= 0)
                        QVERIFY(i.rect.top() < foot->rect.top());
            }
        }
    }

    void labelCaptionSetByCode()
    {
        ReportDefinition d = sample();
        // The invoice's way: a report without rows whose page header labels are filled by code.
        d.detail() = ReportBand(ReportBand::Kind::Detail, QStringLiteral("Section1"));
        d.pageHeader().add(ReportControl::label(QStringLiteral("Label18"), QRectF(200, 2, 60, 12), QStringLiteral("Label18"),
                                                d.defaultFont()));
        d.pageHeader().add(ReportControl::line(QStringLiteral("Line1"), 0, 16, 256, 1));
        ReportDocument doc(d, std::make_shared<MemoryRowSource>());
        QVERIFY(doc.setLabelCaption(QStringLiteral("Section2"), QStringLiteral("Label18"), QStringLiteral("1042")));
        // Only a label of that name in that band.
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section4"), QStringLiteral("Label18"), QStringLiteral("x")));
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section2"), QStringLiteral("Label99"), QStringLiteral("x")));
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section9"), QStringLiteral("Label18"), QStringLiteral("x")));
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section2"), QStringLiteral("Line1"), QStringLiteral("x")));
        doc.fill();
        QCOMPARE(doc.pageCount(), 1);
        const PageLayout page = doc.layoutPage(0);
        QCOMPARE(page.texts(QStringLiteral("Label18")), QStringList{QStringLiteral("1042")});
        const PlacedItem *rule = page.find(QStringLiteral("Line1"));
        QVERIFY(rule);
        QCOMPARE(rule->kind, ReportControl::Kind::Line);
        QCOMPARE(rule->rect.top(), margin + 40 + 16);
        QCOMPARE(rule->rect.width(), 256.0);
        // A detail band with no controls over many rows still makes one page.
        ReportDocument many(d, numbered(100));
        many.fill();
        QCOMPARE(many.pageCount(), 1);
    }

    void rulesImagesAndTextArePainted()
    {
        QTemporaryDir dir;
        const QString logo = dir.filePath(QStringLiteral("logo.png"));
        QImage red(90, 60, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(logo));
        ReportDefinition d = sample();
        d.reportHeader().control(QStringLiteral("Title"))->font = reportFont(QStringLiteral("Arial"), 14.25, true, true);
        d.reportHeader().control(QStringLiteral("Title"))->rect.translate(40, 0);
        d.reportHeader().add(ReportControl::image(QStringLiteral("Image1"), QRectF(300, 0, 30, 30), logo));
        d.pageHeader().add(ReportControl::line(QStringLiteral("Line1"), 0, 18, 256, 2));
        ReportDocument doc(d, numbered(1));
        doc.fill();
        const PageLayout page = doc.layoutPage(0);
        const PlacedItem *image = page.find(QStringLiteral("Image1"));
        QVERIFY(image);
        QCOMPARE(image->imageSource, logo);

        // At 2 pixels a point: the logo keeps its proportions in its box, the
        // rule runs across, text is dark inside its box, the margins stay white.
        constexpr qreal scale = 2;
        QImage out(qCeil(400 * scale), qCeil((content + 2 * margin) * scale), QImage::Format_RGB32);
        out.fill(Qt::white);
        {
            QPainter painter(&out);
            doc.paintPage(painter, 0, scale);
        }
        const auto at = [&](qreal x, qreal y) { return out.pixelColor(int(x * scale), int(y * scale)); };
        QCOMPARE(at(margin + 315, margin + 10), QColor(Qt::red));  // inside 30 x 20
        QCOMPARE(at(margin + 315, margin + 25), QColor(Qt::white)); // below the scaled logo
        QVERIFY(at(margin + 100, margin + 40 + 19).lightness() < 60);
        QVERIFY(at(margin + 260, margin + 40 + 19).lightness() > 200); // past its end
        int dark = 0;
        const PlacedItem *title = page.find(QStringLiteral("Title"));
        for (int x = int(title->rect.left() * scale); x < int((title->rect.left() + 60) * scale); ++x)
            for (int y = int(title->rect.top() * scale); y < int((title->rect.top() + 10) * scale); ++y)
                dark += out.pixelColor(x, y).lightness() < 128;
        QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
        for (int x = 0; x < out.width(); x += 7)
            for (int y = 0; y < int(margin * scale) - 1; y += 7)
                QCOMPARE(out.pixelColor(x, y), QColor(Qt::white));
        // The title's underline runs under its text, from where the text starts.
        TextMeasure m;
        const qreal textWidth = m.width(title->font, title->text);
        int underlineRow = -1;
        for (int y = int(title->origin.y() * scale); y < int((title->origin.y() + 4) * scale) && underlineRow < 0; ++y) {
            int run = 0;
            for (int x = int(title->origin.x() * scale); x < int((title->origin.x() + textWidth) * scale); ++x)
                run += out.pixelColor(x, y).lightness() < 128;
            if (run > 0.95 * textWidth * scale)
                underlineRow = y;
        }
        QVERIFY(underlineRow > 0);
        for (int x = 0; x < int((title->origin.x() - 1) * scale); ++x)
            QCOMPARE(out.pixelColor(x, underlineRow), QColor(Qt::white));
        QCOMPARE(out.pixelColor(int((title->origin.x() + textWidth + 3) * scale), underlineRow), QColor(Qt::white));
    }

    void valuesPrintOnOneLineWithinTheirBox_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("printed"); // "…" at the end: cut to fit
        QTest::newRow("short") << "Asha" << "Asha";
        QTest::newRow("line break") << "12 Gandhi\nNagar" << "12 Gandhi Nagar";
        QTest::newRow("tab and CR LF") << "a\tb\r\nc" << "a b  c";
        QTest::newRow("too wide") << QString(60, QLatin1Char('W')) << "…";
        QTest::newRow("empty") << "" << "";
    }
    void valuesPrintOnOneLineWithinTheirBox()
    {
        QFETCH(QString, value);
        QFETCH(QString, printed);
        auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
        rows->append({value, QVariant()});
        ReportDocument doc(sample(), rows);
        doc.fill();
        const PageLayout page = doc.layoutPage(0);
        const PlacedItem *v = page.find(QStringLiteral("txtvalue"), 0);
        QVERIFY(v);
        TextMeasure m;
        QVERIFY(m.width(v->font, v->text) <= v->rect.width() + 0.01);
        if (printed == QStringLiteral("…")) {
            QVERIFY(v->text.endsWith(QChar(0x2026)));
            QVERIFY(v->text.size() > 5);
        } else {
            QCOMPARE(v->text, printed);
        }
        QCOMPARE(page.find(QStringLiteral("txtother"), 0)->text, QString()); // null prints as nothing
    }

    void readsOnlyWhatItShows()
    {
        auto rows = numbered(10000);
        ReportDocument doc(sample(), rows);
        doc.fill();
        QVERIFY(doc.ensurePage(0));
        QVERIFY(!doc.isPaginated()); // page 1 is known before the count
        doc.paginateAll();
        QCOMPARE(doc.pageCount(), 1 + (10000 - 12 + 13) / 14);
        QCOMPARE(rows->rowsRead(), 0); // pagination reads keys only
        const PageLayout page = doc.layoutPage(3);
        QCOMPARE(rows->rowsRead(), 14);
        QCOMPARE(page.texts(QStringLiteral("txtvalue")).first(), QStringLiteral("r41"));
    }

    void rowsAsTheyAreWhenFilled()
    {
        auto rows = numbered(12);
        ReportDocument doc(sample(), rows);
        doc.fill();
        rows->append({QStringLiteral("late"), 0});
        QCOMPARE(doc.pageCount(), 1);
        QVERIFY(!doc.layoutPage(0).texts(QStringLiteral("txtvalue")).contains(QStringLiteral("late")));
        doc.fill();
        QCOMPARE(doc.pageCount(), 2);
        QCOMPARE(doc.layoutPage(1).texts(QStringLiteral("txtvalue")), QStringList{QStringLiteral("late")});
    }

    void pageLayoutChangeRepaginates()
    {
        ReportDocument doc(sample(), numbered(59));
        doc.fill();
        QCOMPARE(doc.pageCount(), 5);
        QPageLayout l = doc.pageLayout();
        l.setPageSize(QPageSize(QSizeF(400, 2 * content + 2 * margin), QPageSize::Point));
        doc.setPageLayout(l);
        QCOMPARE(rowsPerPage(doc), (QList<int>{27, 29, 3}));
    }

    void csvField_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Asha" << "Asha";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks kept") << " a b " << " a b ";
        QTest::newRow("comma") << "Verma, R." << "\"Verma, R.\"";
        QTest::newRow("quote") << "6\" pipe" << "\"6\"\" pipe\"";
        QTest::newRow("only quotes") << "\"\"" << "\"\"\"\"\"\"";
        QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
        QTest::newRow("non-ASCII") << QString::fromUtf8("गैस एजेंसी") << QString::fromUtf8("गैस एजेंसी");
    }
    void csvField()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(CsvWriter::field(value), field);
    }

    void csvOfTheRows()
    {
        auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
        rows->append({QString::fromUtf8("Rāmū \"Bhai\", Jr.\nFlat 2"), 1076.4});
        rows->append({QVariant(), QDate(2026, 3, 1)});
        for (int i = 0; i < 5000; ++i) // past one block of reading
            rows->append({QStringLiteral("x"), qlonglong(i)});
        ReportDocument doc(sample(), rows);
        doc.fill();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(doc.writeCsv(out));
        const QByteArray bytes = out.data();
        const QByteArray expected = QByteArray("value,other\r\n")
                                    + QString::fromUtf8("\"Rāmū \"\"Bhai\"\", Jr.\nFlat 2\",1076.4\r\n").toUtf8()
                                    + ",2026-03-01\r\nx,0\r\nx,1\r\n";
        QCOMPARE(bytes.left(expected.size()), expected);
        QVERIFY(bytes.endsWith("x,4999\r\n"));
        QCOMPARE(bytes.count("\r\n"), 1 + 2 + 5000);
    }

    void pdfHoldsTheRows()
    {
        ReportDocument doc(sample(), numbered(59));
        doc.fill();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sample.pdf"));
        QString error;
        QVERIFY2(doc.exportPdf(path, &error), qPrintable(error));
        QVERIFY(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression(QStringLiteral("Pages:\\s+5\\n"))));
        for (int page = 1; page <= 5; ++page) {
            const QString text = run(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                                      QStringLiteral("-layout"), path, QStringLiteral("-")});
            QVERIFY(text.contains(QStringLiteral("Value")));
            QCOMPARE(text.contains(QStringLiteral("Sample Report")), page == 1);
        }
        const QString all = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        for (int i : {1, 12, 13, 40, 59})
            QVERIFY2(all.contains(QRegularExpression(QStringLiteral("\\br%1\\s+%2\\b").arg(i).arg(i * 10))), qPrintable(all));
        // An export that cannot be written leaves nothing and says why.
        const QString bad = dir.filePath(QStringLiteral("missing/folder/x.pdf"));
        QVERIFY(!doc.exportPdf(bad, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(bad));
    }

    void printsThePageRange()
    {
        ReportDocument doc(sample(), numbered(59));
        doc.fill();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 3);
        QVERIFY(doc.print(printer));
        QVERIFY(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\br13\\b"))));  // first row of page 2
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\br40\\b"))));  // last row of page 3
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("\\br12\\b"))));
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("\\br41\\b"))));
        QVERIFY(!text.contains(QStringLiteral("Sample Report")));
    }
};

QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
