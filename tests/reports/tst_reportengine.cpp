// The report engine on rows held in memory: the page model (which rows on which
// page, which texts where), label captions set by code, rules and images,
// lazy reading, CSV and PDF output.

#include "reports/engine/csvwriter.h"
#include "reports/engine/memoryrowsource.h"
#include "reports/engine/printedvalue.h"
#include "reports/engine/reportdocument.h"
#include "reports/engine/textmeasure.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace cylidex;

namespace {

// In points, like every measure in the samples below. A page is content + 2 x margin = 444 points
// high, so its rows end at 72 + 300 = 372 from the top edge. The row counts expected in the tests
// follow from these two numbers and the band heights in sample().
constexpr qreal margin = 72;
constexpr qreal content = 300; // the page's height inside its margins

// A small report with round heights: report header 40, page header 20, detail
// 20 (page 1 holds 12 rows, later pages 14), and optional footers.
ReportDefinition sample(qreal pageFooter = 0, qreal reportFooter = 0)
{
    // Control positions are relative to their band and the left margin: a control at x 120 prints
    // at 72 + 120 = 192. The tests find the controls again by the names given here, and the text
    // boxes take the columns "value" and "other" of the row source.
    ReportDefinition d(QStringLiteral("Sample"), QStringLiteral("Sample Report"));
    // 400 points less the two margins leave 256 across, the width of the title and of the rules
    // that the tests add.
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
    // A footer of height 0 gets no label, so a test can tell from a missing "Foot" or "End" that
    // the band takes no part in the page.
    d.pageFooter().setHeight(pageFooter);
    if (pageFooter > 0)
        d.pageFooter().add(ReportControl::label(QStringLiteral("Foot"), QRectF(0, 0, 100, 12), QStringLiteral("foot"), f));
    d.reportFooter().setHeight(reportFooter);
    if (reportFooter > 0)
        d.reportFooter().add(ReportControl::label(QStringLiteral("End"), QRectF(0, 0, 100, 12), QStringLiteral("end"), f));
    return d;
}

// Rows number from 1 in their texts and from 0 in the page model: row 0 is "r1" with 10, row 12 is
// "r13" with 130. The shared pointer lets a test keep hold of the source after giving it to a
// document, to count its reads or append to it.
std::shared_ptr<MemoryRowSource> numbered(int n)
{
    auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
    for (int i = 1; i <= n; ++i)
        rows->append({QStringLiteral("r%1").arg(i), qlonglong(i * 10)});
    return rows;
}

// The document must have been filled. A row that runs over several pages is counted on each of
// them, so the sum can be more than the number of rows.
QList<int> rowsPerPage(ReportDocument &doc)
{
    QList<int> out;
    for (int i = 0; i < doc.pageCount(); ++i)
        out << doc.layoutPage(i).rowCount;
    return out;
}

// Runs a command-line tool and returns what it wrote to standard output, read as UTF-8. A tool
// that does not start, takes more than 60 seconds or exits with an error gives a text in angle
// brackets with its standard error instead, so a search for the expected rows in it fails.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    // The arguments go as a list, without a shell, so blanks in a temporary path need no quoting.
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test calls the private slots as tests, and a slot ending in _data first, to give the rows its
// test is run with. Each test builds its own definition, rows and document, so none depends on
// what another left behind.
class TestReportEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Page 1 has 300 - 40 - 20 = 240 points for rows of 20, later pages 300 - 20 = 280. So 59 rows
    // fall into 12, three times 14, and the 5 left over.
    void pageModel_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("perPage");
        // A report without rows still has one page, with its headers and no rows.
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
        // The number in the text of the next row expected. It runs on over the pages, so a row
        // lost, repeated or out of order at a page break shows up at once.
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
            // 72 + 40 = 112 on page 1, where the report header stands above, and 72 on the others.
            // The 2 added to the tops below is the offset of the controls inside their band.
            const qreal headerTop = margin + (p == 0 ? 40 : 0);
            const PlacedItem *caption = page.find(QStringLiteral("Caption"));
            QVERIFY(caption);
            QCOMPARE(caption->text, QStringLiteral("Value"));
            QCOMPARE(caption->rect.top(), headerTop + 2);
            QCOMPARE(page.texts(QStringLiteral("Other")), QStringList{QStringLiteral("Other")});
            // The rows in order, each its detail band's height below the last.
            const QStringList values = page.texts(QStringLiteral("txtvalue"));
            QCOMPARE(values.size(), perPage[p]);
            // firstRow counts from 0 over the whole report, not within the page: on page 2 it is
            // 12, the row that prints "r13".
            QCOMPARE(page.firstRow, qint64(next - 1));
            for (int k = 0; k < values.size(); ++k, ++next) {
                QCOMPARE(values[k], QStringLiteral("r%1").arg(next));
                const PlacedItem *v = page.find(QStringLiteral("txtvalue"), next - 1);
                const PlacedItem *o = page.find(QStringLiteral("txtother"), next - 1);
                QVERIFY(v && o);
                // The third row of page 1 (k = 2) has its text at 112 + 20 + 40 + 2 = 174. The
                // last one (k = 11) is at 354, and so is the last of a full later page (k = 13,
                // from 72), both above the foot at 372.
                QCOMPARE(v->rect.topLeft(), QPointF(margin, headerTop + 20 + 20 * k + 2));
                QCOMPARE(o->rect.topLeft(), QPointF(margin + 120, v->rect.top()));
                QCOMPARE(o->text, QString::number(next * 10));
                QVERIFY(v->rect.bottom() <= margin + content);
            }
        }
        QCOMPARE(next - 1, rows);
        // An index past the last page gives an invalid layout, not the last page again.
        QVERIFY(!doc.layoutPage(doc.pageCount()).isValid());
    }

    // A page footer takes its height from every page, a report footer only needs room once, after
    // the last row. Where it finds too little it goes to a page of its own, which counts no rows.
    void footers_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<qreal>("pageFooter");
        QTest::addColumn<qreal>("reportFooter");
        QTest::addColumn<QList<int>>("perPage");
        QTest::addColumn<int>("endPage"); // the page the report footer stands on
        // With 20 points gone, page 1 holds 220 / 20 = 11 rows and later pages 260 / 20 = 13,
        // which leaves 1 of the 25. The end page is not used here, as there is no report footer.
        QTest::newRow("page footer takes a row's room") << 25 << 20.0 << 0.0 << QList<int>{11, 13, 1} << 2;
        // Ten rows leave 240 - 200 = 40 points, enough for the 30 of the footer. Eleven leave 20
        // and twelve leave none, so in the next two cases the footer moves to page 2.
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
            // The page header is repeated even on a page that holds nothing but the report footer.
            QVERIFY(page.find(QStringLiteral("Caption")));
            QCOMPARE(bool(page.find(QStringLiteral("End"))), reportFooter > 0 && p == endPage);
            const PlacedItem *foot = page.find(QStringLiteral("Foot"));
            QCOMPARE(bool(foot), pageFooter > 0);
            if (foot) {
                // The page footer stands at the foot of the page, here at 72 + 300 - 20 = 352,
                // however few rows there are: the third page of the first case has one row and its
                // footer at the same height.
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
        // The designed caption is the control's own name, so "1042" on the page can only have come
        // from setLabelCaption.
        d.pageHeader().add(ReportControl::label(QStringLiteral("Label18"), QRectF(200, 2, 60, 12), QStringLiteral("Label18"),
                                                d.defaultFont()));
        d.pageHeader().add(ReportControl::line(QStringLiteral("Line1"), 0, 16, 256, 1));
        // A source without columns or rows is enough for a report that takes its texts from its
        // labels.
        ReportDocument doc(d, std::make_shared<MemoryRowSource>());
        // setLabelCaption finds a label by its band's name and its own, and returns whether it
        // found one. "Section2" is the page header here. The caption is set before fill().
        QVERIFY(doc.setLabelCaption(QStringLiteral("Section2"), QStringLiteral("Label18"), QStringLiteral("1042")));
        // Only a label of that name in that band.
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section4"), QStringLiteral("Label18"), QStringLiteral("x")));
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section2"), QStringLiteral("Label99"), QStringLiteral("x")));
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section9"), QStringLiteral("Label18"), QStringLiteral("x")));
        // Line1 does stand in that band, but a rule has no caption, so the name alone is not
        // enough.
        QVERIFY(!doc.setLabelCaption(QStringLiteral("Section2"), QStringLiteral("Line1"), QStringLiteral("x")));
        doc.fill();
        QCOMPARE(doc.pageCount(), 1);
        const PageLayout page = doc.layoutPage(0);
        QCOMPARE(page.texts(QStringLiteral("Label18")), QStringList{QStringLiteral("1042")});
        const PlacedItem *rule = page.find(QStringLiteral("Line1"));
        QVERIFY(rule);
        QCOMPARE(rule->kind, ReportControl::Kind::Line);
        // 72 for the margin, 40 for the report header and 16 inside the page header: 128.
        QCOMPARE(rule->rect.top(), margin + 40 + 16);
        QCOMPARE(rule->rect.width(), 256.0);
        // A detail band with no controls over many rows still makes one page.
        ReportDocument many(d, numbered(100));
        many.fill();
        QCOMPARE(many.pageCount(), 1);
    }

    // Draws page 1 into an image and looks at single pixels, since the page model says where
    // things are placed but not that they are painted there.
    void rulesImagesAndTextArePainted()
    {
        QTemporaryDir dir;
        const QString logo = dir.filePath(QStringLiteral("logo.png"));
        // 90 x 60 in a box of 30 x 30 must come out 30 x 20, so a picture stretched to fill its
        // box would be red where the check below wants white.
        QImage red(90, 60, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(logo));
        ReportDefinition d = sample();
        d.reportHeader().control(QStringLiteral("Title"))->font = reportFont(QStringLiteral("Arial"), 14.25, true, true);
        // Moved off the margin so that an underline drawn from the margin or the page's edge, and
        // not from the text, is seen to the left of the title.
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
            // The block ends the painter before the pixels of its image are read.
            QPainter painter(&out);
            doc.paintPage(painter, 0, scale);
        }
        // Takes a place in points from the page's corner and gives the colour of its pixel.
        const auto at = [&](qreal x, qreal y) { return out.pixelColor(int(x * scale), int(y * scale)); };
        QCOMPARE(at(margin + 315, margin + 10), QColor(Qt::red));  // inside 30 x 20
        QCOMPARE(at(margin + 315, margin + 25), QColor(Qt::white)); // below the scaled logo
        // The rule starts 18 points down the page header and is 2 thick, so 19 lies on it. It is
        // 256 long: x 100 is on it and x 260 just past its end.
        QVERIFY(at(margin + 100, margin + 40 + 19).lightness() < 60);
        QVERIFY(at(margin + 260, margin + 40 + 19).lightness() > 200); // past its end
        // Counts the dark pixels in the first 60 x 10 points of the title, 120 x 20 pixels. The
        // letters fill only part of that, so the check asks for more than 50 and not for an exact
        // shape, which depends on the fonts installed.
        int dark = 0;
        const PlacedItem *title = page.find(QStringLiteral("Title"));
        for (int x = int(title->rect.left() * scale); x < int((title->rect.left() + 60) * scale); ++x)
            for (int y = int(title->rect.top() * scale); y < int((title->rect.top() + 10) * scale); ++y)
                dark += out.pixelColor(x, y).lightness() < 128;
        QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
        // Every seventh pixel of the top margin. The right margin is left out because the logo's
        // box, at x 300 in a width of 256, stands in it.
        for (int x = 0; x < out.width(); x += 7)
            for (int y = 0; y < int(margin * scale) - 1; y += 7)
                QCOMPARE(out.pixelColor(x, y), QColor(Qt::white));
        // The title's underline runs under its text, from where the text starts.
        TextMeasure m;
        const qreal textWidth = m.width(title->font, title->text);
        // Looks for the underline in the 4 points below the text's origin: the first pixel row
        // that is dark over more than 95 percent of the text's width. Letters reaching down there
        // leave gaps, so they do not pass for it. It stays -1 when there is no such row.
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
        // The same pixel row must be white again 3 points past the end of the text, as it is up to
        // 1 point before its start. The distance leaves room for rounding and soft edges.
        QCOMPARE(out.pixelColor(int((title->origin.x() + textWidth + 3) * scale), underlineRow), QColor(Qt::white));
    }

    void valuesWrapInsideTheirBox_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("minLines"); // 1: exactly one line
        QTest::newRow("short") << "Asha" << "Asha" << 1;
        // A line break in a value prints as a blank and does not start a new line. A tab gives one
        // blank, and CR LF in the next case gives two, one for each character.
        QTest::newRow("line break") << "12 Gandhi\nNagar" << "12 Gandhi Nagar" << 1;
        QTest::newRow("tab and CR LF") << "a\tb\r\nc" << "a b  c" << 1;
        // An empty value still has one placed line, which the checks on the first line rely on.
        QTest::newRow("empty") << "" << "" << 1;
        QTest::newRow("words") << "Flat 12, Sri Venkateswara Residency, Anna Nagar West"
                               << "Flat 12, Sri Venkateswara Residency, Anna Nagar West" << 2;
        QTest::newRow("blanks between words") << "Flat 12,    Sri Venkateswara    Residency"
                                              << "Flat 12,    Sri Venkateswara    Residency" << 2;
        // With no blank to break at, the word is broken inside, and its letters are all kept.
        QTest::newRow("one word wider than the box") << QString(60, QLatin1Char('W')) << QString(60, QLatin1Char('W')) << 5;
        const QString hindi = QString::fromUtf8("गैस एजेंसी ").repeated(8);
        QTest::newRow("shaped script") << hindi << hindi << 2;
    }
    // The first row holds the value under test and a null, the second shows where the next band
    // starts. The box is 100 x 12 points in a band of 20.
    void valuesWrapInsideTheirBox()
    {
        QFETCH(QString, value);
        QFETCH(QString, printed);
        QFETCH(int, minLines);
        auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
        rows->append({value, QVariant()});
        rows->append({QStringLiteral("next"), qlonglong(2)});
        ReportDocument doc(sample(), rows);
        doc.fill();
        const PageLayout page = doc.layoutPage(0);
        // The whole value, line after line, each inside the box's width.
        QCOMPARE(page.text(QStringLiteral("txtvalue"), 0), printed);
        const QVector<const PlacedItem *> lines = page.lines(QStringLiteral("txtvalue"), 0);
        if (minLines == 1)
            QCOMPARE(lines.size(), 1);
        else
            QVERIFY2(lines.size() >= minLines, qPrintable(QString::number(lines.size())));
        TextMeasure m;
        const qreal lineHeight = m.lineHeight(lines.first()->font);
        for (int k = 0; k < lines.size(); ++k) {
            const PlacedItem *l = lines[k];
            QCOMPARE(l->line, k);
            QVERIFY2(m.lineWidth(l->font, l->text) <= 100 + 0.01, qPrintable(l->text));
            // No line may be cut short with an ellipsis.
            QVERIFY(!l->text.contains(QChar(0x2026)));
            QCOMPARE(l->origin.x(), margin);
            QVERIFY(qAbs(l->origin.y() - (lines.first()->origin.y() + k * lineHeight)) < 1e-6);
            // Broken after blanks where there are any, and no line starts with one.
            if (k + 1 < lines.size() && printed.contains(QLatin1Char(' ')))
                QVERIFY2(l->text.endsWith(QLatin1Char(' ')), qPrintable(l->text));
            if (k > 0)
                QVERIFY(!l->text.startsWith(QLatin1Char(' ')));
        }
        // The row's other box keeps the row's top; null prints as nothing.
        const PlacedItem *other = page.find(QStringLiteral("txtother"), 0);
        QCOMPARE(other->text, QString());
        QCOMPARE(other->rect.top(), lines.first()->rect.top());
        // The band grew by the lines past the box's height, and the next row follows it.
        const qreal growth = std::max<qreal>(0, lines.size() * lineHeight - 12);
        QVERIFY(qAbs(page.find(QStringLiteral("txtvalue"), 1)->rect.top() - (lines.first()->rect.top() + 20 + growth)) < 1e-6);
        QCOMPARE(page.text(QStringLiteral("txtvalue"), 1), QStringLiteral("next"));
    }

    // A band that no longer fits what is left of a page starts the next page
    // whole; one that fits to the foot stays.
    void bandThatDoesNotFitMovesWhole_data()
    {
        // Counted from 0, so 11 is the twelfth row, the last that fits page 1 when none is tall.
        QTest::addColumn<int>("tallRow"); // -1: none
        QTest::addColumn<QList<int>>("perPage");
        QTest::newRow("no tall row") << -1 << QList<int>{12, 14, 4};
        // These counts hold while the tall row's growth is above 0 and at most 20 points. Ten rows
        // and the tall one then take 220 points and the growth, which fits into 240.
        QTest::newRow("tall row fits at the foot") << 10 << QList<int>{11, 14, 5};
        // Eleven rows leave just 20 points, too few for a grown band. It opens page 2, where it
        // and twelve plain rows take 260 points and the growth out of 280.
        QTest::newRow("tall row moves whole") << 11 << QList<int>{11, 13, 6};
        QTest::newRow("tall first row") << 0 << QList<int>{11, 14, 5};
    }
    void bandThatDoesNotFitMovesWhole()
    {
        QFETCH(int, tallRow);
        QFETCH(QList<int>, perPage);
        // Five words of ten digits: two to a line in 100 points, so three
        // lines, and the band is 3 x line height - 12 points taller.
        const QString tall = QStringLiteral("1111111111 2222222222 3333333333 4444444444 5555555555");
        auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
        for (int i = 0; i < 30; ++i)
            rows->append({i == tallRow ? tall : QStringLiteral("r%1").arg(i + 1), qlonglong(i)});
        ReportDocument doc(sample(), rows);
        doc.fill();
        QCOMPARE(rowsPerPage(doc), perPage);
        // The page where the tall row was found, -1 until then. Meeting the row again on another
        // page fails, as the band would have been split.
        int tallPage = -1;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const PageLayout page = doc.layoutPage(p);
            for (const PlacedItem &i : page.items) {
                // The small tolerance is for the rounding in sums of line heights that are not
                // whole numbers.
                QVERIFY(i.rect.bottom() <= margin + content + 1e-6);
                if (tallRow >= 0 && i.row == tallRow) {
                    QVERIFY(tallPage == -1 || tallPage == p);
                    tallPage = p;
                }
            }
            if (tallRow >= 0 && tallPage == p) {
                QCOMPARE(page.lines(QStringLiteral("txtvalue"), tallRow).size(), 3);
                QCOMPARE(page.text(QStringLiteral("txtvalue"), tallRow), tall);
            }
        }
        QCOMPARE(tallPage >= 0, tallRow >= 0);
    }

    // Below a grown text, controls that it overlaps across move down by its
    // growth; a row of controls moves together; the band grows.
    void controlsBelowMoveDown()
    {
        ReportDefinition d = sample();
        const QFont f = d.defaultFont();
        ReportBand &band = d.detail();
        // band is a reference, so this replaces the detail band of d itself, and the controls
        // added next go into the definition that the document is given.
        band = ReportBand(ReportBand::Kind::Detail, QStringLiteral("Section1"));
        band.setHeight(40);
        // A is the only control that grows. B lies under it, D under C but level with B, E beside
        // A at the top, and the rule F runs below them all.
        band.add(ReportControl::textBox(QStringLiteral("A"), QRectF(0, 0, 100, 12), QStringLiteral("value"), f));
        band.add(ReportControl::label(QStringLiteral("B"), QRectF(0, 14, 100, 12), QStringLiteral("below A"), f));
        band.add(ReportControl::textBox(QStringLiteral("C"), QRectF(120, 0, 100, 12), QStringLiteral("other"), f));
        band.add(ReportControl::label(QStringLiteral("D"), QRectF(120, 14, 60, 12), QStringLiteral("beside B"), f));
        band.add(ReportControl::label(QStringLiteral("E"), QRectF(230, 0, 20, 12), QStringLiteral("x"), f));
        band.add(ReportControl::line(QStringLiteral("F"), 0, 30, 256));
        auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
        rows->append({QStringLiteral("1111111111 2222222222 3333333333 4444444444 5555555555"), QStringLiteral("c")});
        rows->append({QStringLiteral("short"), QStringLiteral("c")});
        ReportDocument doc(d, rows);
        doc.fill();
        const PageLayout page = doc.layoutPage(0);
        TextMeasure m;
        // The text breaks into three lines, as two of its ten-digit words fit across 100 points,
        // and the box was designed 12 high.
        const qreal growth = 3 * m.lineHeight(f) - 12;
        const qreal top = margin + 40 + 20; // below the report and page headers
        const auto topOf = [&](const char *name, qint64 row) { return page.find(QString::fromLatin1(name), row)->rect.top(); };
        // What starts level with the grown text keeps its place: A itself, C and E.
        QCOMPARE(topOf("A", 0), top);
        QCOMPARE(topOf("C", 0), top);
        QCOMPARE(topOf("E", 0), top);
        QVERIFY(qAbs(topOf("B", 0) - (top + 14 + growth)) < 1e-6);
        QVERIFY(qAbs(topOf("D", 0) - (top + 14 + growth)) < 1e-6); // beside B, not under A: with its row
        QVERIFY(qAbs(topOf("F", 0) - (top + 30 + growth)) < 1e-6);
        // The box reported for A covers its three lines, not the designed height.
        QVERIFY(qAbs(page.find(QStringLiteral("A"), 0)->rect.height() - 3 * m.lineHeight(f)) < 1e-6);
        // The band: 40 as designed, plus how far its lowest control went down.
        QVERIFY(qAbs(topOf("A", 1) - (top + 40 + growth)) < 1e-6);
        // A row that fits is as designed.
        QVERIFY(qAbs(topOf("B", 1) - (topOf("A", 1) + 14)) < 1e-6);
    }

    // A caption that wraps makes its band taller for every page.
    void captionsWrapAndTheirBandGrows()
    {
        ReportDocument doc(sample(), numbered(30));
        // Two of the words fit a line of 100 points, so the third makes a second line. The caption
        // must be in place before the pages are counted, as it changes the room for rows on each
        // of them.
        QVERIFY(doc.setLabelCaption(QStringLiteral("Section2"), QStringLiteral("Caption"),
                                    QStringLiteral("1111111111 2222222222 3333333333")));
        doc.fill();
        // Two lines: the page header is 20 + 2 x line height - 12 points tall.
        QCOMPARE(rowsPerPage(doc), (QList<int>{11, 13, 6}));
        const PageLayout page = doc.layoutPage(1);
        QCOMPARE(page.lines(QStringLiteral("Caption")).size(), 2);
        QCOMPARE(page.text(QStringLiteral("Caption")), QStringLiteral("1111111111 2222222222 3333333333"));
    }

    // A band taller than a whole page starts a page and goes on over the
    // next ones, each taking the lines that fit under its page header; the
    // two columns of the band each print every line once, in order, and the
    // next row follows on the band's last page.
    void bandTallerThanAPage()
    {
        // The columns differ in length, 600 words against 250, so the shorter one ends pages
        // before the longer, and each has to be continued from its own line. The short rows before
        // and after show where the tall band starts and ends.
        auto rows = std::make_shared<MemoryRowSource>(QStringList{QStringLiteral("value"), QStringLiteral("other")});
        QStringList words, others;
        for (int i = 1; i <= 600; ++i)
            words << QStringLiteral("w%1").arg(i);
        for (int i = 1; i <= 250; ++i)
            others << QStringLiteral("x%1").arg(i);
        const QString value = words.join(QLatin1Char(' ')), other = others.join(QLatin1Char(' '));
        rows->append({QStringLiteral("first"), 1});
        rows->append({value, other});
        rows->append({QStringLiteral("last"), 3});
        ReportDocument doc(sample(), rows);
        doc.fill();
        const int pages = doc.pageCount();
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        QString printedValue, printedOther;
        for (int p = 0; p < pages; ++p) {
            const PageLayout page = doc.layoutPage(p);
            QCOMPARE(page.text(QStringLiteral("Caption")), QStringLiteral("Value")); // the page header, on every page
            // Nothing may stand above the top margin or run past the foot, whichever piece of the
            // band the page holds.
            for (const PlacedItem &i : page.items)
                QVERIFY2(i.rect.top() + 1e-6 >= margin && i.origin.y() < margin + content && i.rect.bottom() <= margin + content + 1e-6,
                         qPrintable(QStringLiteral("page %1: %2 at %3").arg(p + 1).arg(i.text).arg(i.rect.top())));
            // Between the first and the last page the tall row is alone, and it is counted as a
            // row on each page it runs over. The first and last pages are left out because the
            // short rows may stand on them.
            if (p > 0 && p < pages - 1) {
                QCOMPARE(page.rowCount, 1);
                QVERIFY(!page.lines(QStringLiteral("txtvalue"), 1).isEmpty());
            }
            // The pieces are put together in page order. A page where the shorter column has
            // already ended adds nothing to it.
            printedValue += page.text(QStringLiteral("txtvalue"), 1);
            printedOther += page.text(QStringLiteral("txtother"), 1);
        }
        // simplified() takes away the blanks kept at line ends. A line printed twice, left out or
        // out of order would still make the texts differ.
        QCOMPARE(printedValue.simplified(), value);
        QCOMPARE(printedOther.simplified(), other);
        QCOMPARE(doc.layoutPage(0).text(QStringLiteral("txtvalue"), 0), QStringLiteral("first"));
        const PageLayout lastPage = doc.layoutPage(pages - 1);
        QCOMPARE(lastPage.text(QStringLiteral("txtvalue"), 2), QStringLiteral("last"));
        // The last row stands under the band's last line, not over it.
        QVERIFY(lastPage.find(QStringLiteral("txtvalue"), 2)->rect.top()
                > lastPage.lines(QStringLiteral("txtvalue"), 1).last()->origin.y());
        // Read back whole from its PDF.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tall.pdf"));
        QString error;
        QVERIFY2(doc.exportPdf(path, &error), qPrintable(error));
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QStringList found;
        // Keeps the words made of "w" and a digit, so captions, the other column's "x" words and
        // the short rows drop out and the first column is left in order.
        for (const QString &w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (w.startsWith(QLatin1Char('w')) && w.size() > 1 && w[1].isDigit())
                found << w;
        QCOMPARE(found, words);
    }

    // The source counts the rows it hands out, which shows when the document reads and how much.
    void readsOnlyWhatItShows()
    {
        auto rows = numbered(10000);
        ReportDocument doc(sample(), rows);
        doc.fill();
        QVERIFY(doc.ensurePage(0));
        QVERIFY(!doc.isPaginated()); // page 1 is known before the count
        QVERIFY2(rows->rowsRead() < 100, qPrintable(QString::number(rows->rowsRead()))); // about page 1's own rows
        // Goes on from what page 1 has already read: the total below is exactly 10000, so no row
        // is fetched twice for the count.
        doc.paginateAll();
        // The division is rounded up by adding 13: 9988 rows after page 1 give (9988 + 13) / 14 =
        // 714 pages in whole numbers, 715 with the first.
        QCOMPARE(doc.pageCount(), 1 + (10000 - 12 + 13) / 14);
        QCOMPARE(rows->rowsRead(), 10000); // each row weighed once
        // A page from the start is read again, just its own rows; the last
        // pages are laid out from the rows the count has just read.
        const PageLayout page = doc.layoutPage(3);
        // Index 3 is page 4. Before it stand 12 + 14 + 14 = 40 rows, so it starts with "r41" and
        // reads 14 again.
        QCOMPARE(rows->rowsRead(), 10000 + 14);
        QCOMPARE(page.texts(QStringLiteral("txtvalue")).first(), QStringLiteral("r41"));
        const PageLayout last = doc.layoutPage(doc.pageCount() - 1);
        // Unchanged: the last page came from rows still held.
        QCOMPARE(rows->rowsRead(), 10000 + 14);
        QCOMPARE(last.texts(QStringLiteral("txtvalue")).last(), QStringLiteral("r10000"));
    }

    void printedDatesByLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");     // 1999-12-31
        QTest::addColumn<QString>("lastbook"); // "2026-02-01"
        QTest::addColumn<QString>("cancel");   // "11/11/2005"
        // The cases differ in the order of day and month, in the separator and in leading zeros: 1
        // February 2026 is 01/02/2026 for en_IN but 2/1/2026 for en_US. The year has four digits
        // in each.
        QTest::newRow("en_IN") << "en_IN" << "31/12/1999" << "01/02/2026" << "11/11/2005";
        QTest::newRow("en_US") << "en_US" << "12/31/1999" << "2/1/2026" << "11/11/2005";
        QTest::newRow("de_DE") << "de_DE" << "31.12.1999" << "01.02.2026" << "11.11.2005";
    }
    void printedDatesByLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, lastbook);
        QFETCH(QString, cancel);
        const QLocale l(locale);
        // The format is worked out once from the locale and handed to each call. A real date goes
        // through printedText, while a date stored as text goes through printedDateOrText, which
        // has to recognise it first.
        const QString format = printedDateFormat(l);
        QCOMPARE(printedText(QDate(1999, 12, 31), format, l), date);
        QCOMPARE(printedDateOrText(QStringLiteral("2026-02-01"), format, l), lastbook);
        QCOMPARE(printedDateOrText(QStringLiteral("11/11/2005"), format, l), cancel);
        // Texts that do not read as a date print as stored; other values as usual.
        for (const char *text : {"No", "2026-02-30", "someday", "", " 2026-02-01"})
            QCOMPARE(printedDateOrText(QString::fromLatin1(text), format, l), QString::fromLatin1(text));
        QCOMPARE(printedDateOrText(QVariant(), format, l), QString());
        // Numbers keep the decimal point in every locale tried, de_DE too, where a comma would be
        // usual.
        QCOMPARE(printedText(1076.4, format, l), QStringLiteral("1076.4"));
    }

    // fill() fixes how many rows the report has. A row appended to the source afterwards is not
    // shown, though the source is shared, until fill() is called again.
    void rowsAsTheyAreWhenFilled()
    {
        // Twelve rows fill page 1 exactly, so the thirteenth makes a second page as soon as it
        // counts.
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
        // The height inside the margins doubles to 600. Page 1 then holds (600 - 60) / 20 = 27
        // rows and later pages (600 - 20) / 20 = 29, which leaves 3 of the 59.
        l.setPageSize(QPageSize(QSizeF(400, 2 * content + 2 * margin), QPageSize::Point));
        // The pages are counted anew for the new layout without another fill().
        doc.setPageLayout(l);
        QCOMPARE(rowsPerPage(doc), (QList<int>{27, 29, 3}));
    }

    // A field is quoted only when it holds a comma, a quote, a line feed or a carriage return, and
    // quotes inside are doubled. Blanks at the ends and empty values need no quotes.
    void csvField_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Asha" << "Asha";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks kept") << " a b " << " a b ";
        QTest::newRow("comma") << "Verma, R." << "\"Verma, R.\"";
        QTest::newRow("quote") << "6\" pipe" << "\"6\"\" pipe\"";
        // Two quotes become four, and the pair around the field makes six.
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
        // A null gives an empty field, and a date is written as year-month-day, not in the printed
        // format of a locale.
        rows->append({QVariant(), QDate(2026, 3, 1)});
        for (int i = 0; i < 5000; ++i) // past one block of reading
            rows->append({QStringLiteral("x"), qlonglong(i)});
        ReportDocument doc(sample(), rows);
        doc.fill();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(doc.writeCsv(out));
        const QByteArray bytes = out.data();
        // The first line has the column names of the source, not the captions of the page header,
        // which would be "Value" and "Other". Rows end in CR LF, while the line feed inside a
        // quoted value stays as it is.
        const QByteArray expected = QByteArray("value,other\r\n")
                                    + QString::fromUtf8("\"Rāmū \"\"Bhai\"\", Jr.\nFlat 2\",1076.4\r\n").toUtf8()
                                    + ",2026-03-01\r\nx,0\r\nx,1\r\n";
        QCOMPARE(bytes.left(expected.size()), expected);
        QVERIFY(bytes.endsWith("x,4999\r\n"));
        // One line of names, the two special rows and the 5000 plain ones. The bare line feed in
        // the first value is not counted.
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
        // 59 rows need 5 pages, as in the page model: the PDF is paged as the preview is.
        QVERIFY(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression(QStringLiteral("Pages:\\s+5\\n"))));
        // pdftotext counts pages from 1 and is given one page at a time, to show that the page
        // header is on each and the report header on the first alone.
        for (int page = 1; page <= 5; ++page) {
            const QString text = run(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                                      QStringLiteral("-layout"), path, QStringLiteral("-")});
            QVERIFY(text.contains(QStringLiteral("Value")));
            QCOMPARE(text.contains(QStringLiteral("Sample Report")), page == 1);
        }
        const QString all = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // The rows on both sides of the first page break (12 and 13), the last of page 3 (40), and
        // the first and last of all. Each must have its own number beside it, as in "r12 120".
        for (int i : {1, 12, 13, 40, 59})
            QVERIFY2(all.contains(QRegularExpression(QStringLiteral("\\br%1\\s+%2\\b").arg(i).arg(i * 10))), qPrintable(all));
        // An export that cannot be written leaves nothing and says why.
        const QString bad = dir.filePath(QStringLiteral("missing/folder/x.pdf"));
        // The folder does not exist. exportPdf reports that by its result and the error text.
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
        // Output to PDF lets the printing path run without a real printer, and the result can be
        // read back.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPrintRange(QPrinter::PageRange);
        // The range counts pages from 1 and includes both ends. Pages 2 and 3 hold rows 13 to 26
        // and 27 to 40.
        printer.setFromTo(2, 3);
        QVERIFY(doc.print(printer));
        QVERIFY(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\br13\\b"))));  // first row of page 2
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\br40\\b"))));  // last row of page 3
        // The rows just outside the range, 12 at the end of page 1 and 41 at the start of page 4,
        // must be missing, and so must the report header, which belongs to page 1.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("\\br12\\b"))));
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("\\br41\\b"))));
        QVERIFY(!text.contains(QStringLiteral("Sample Report")));
    }
};

// Supplies main() with the application object that fonts and QPrinter need. The moc output is
// included after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
