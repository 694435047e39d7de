/*
 * Fills a banded report from its rows, lays out its pages and sends them to a painter, a PDF, a
 * printer or, as bare rows, to CSV. measureBands weighs the bands and gives their heights to the
 * paginator, which decides what rows stand on which page; layoutPage then turns one such page into
 * placed items for the painter. Measuring and placing both go through textsOf and m_flows, so a
 * row takes the height it was counted with. A change to the definition has to be followed by
 * measureBands, which also starts the pagination over. While a page is laid out, m_facts lends its
 * number and first row to the texts.
 */
#include "reports/engine/reportdocument.h"

#include "reports/engine/csvwriter.h"
#include "reports/engine/printedvalue.h"
#include "store/values.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QScopeGuard>

namespace cylidex {

namespace {

using K = ReportBand::Kind;
// Heights are sums of font metrics; a line that ends this close to the foot fits.
constexpr qreal slack = 1e-6;
// Rows read for page 1: more than a page of one-line rows holds.
constexpr int firstNearBlock = 64;

// Line breaks and tabs inside a value print as blanks (where the value may wrap).
QString oneLine(QString text)
{
    // One blank for each character, so the length stays the same: a carriage return with a line
    // feed becomes two blanks.
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return text;
}

QPageLayout paperOnly(const QPageLayout &layout)
{
    // The report draws its own margins; the device's page starts at the paper's edge.
    return QPageLayout(layout.pageSize(), layout.orientation(), QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

} // namespace

// The paginator starts with an empty geometry, because the real one needs band heights;
// measureBands replaces it at the end. The date format is set before that call, since a {printed}
// label is measured with the date in it.
ReportDocument::ReportDocument(ReportDefinition definition, std::shared_ptr<RowSource> rows)
    : m_definition(std::move(definition)),
      m_rows(std::move(rows)),
      m_paginator(ReportPaginator::Geometry{})
{
    const QStringList columns = m_rows->columns();
    for (int i = 0; i < columns.size(); ++i)
        m_fieldIndex.insert(columns[i], i);
    // A missing column is only reported. Its text boxes look up column -1, for which fieldText
    // returns an empty string, so the report still prints.
    for (const QString &field : m_definition.boundFields())
        if (!m_fieldIndex.contains(field))
            qWarning("report %s: no column %s to bind", qPrintable(m_definition.name()), qPrintable(field));
    // Runs parallel to the detail band's controls, with -1 for labels, rules and images, so that
    // textsOf finds a column by the control's position without a hash lookup for each row.
    for (const ReportControl &c : m_definition.detail().controls())
        m_detailColumns << (c.kind == ReportControl::Kind::TextBox ? m_fieldIndex.value(c.dataField, -1) : -1);
    m_dateFormat = printedDateFormat(m_locale);
    measureBands();
}

// Works in a fixed order: the flows and heights of the five bands, then the geometry made of them,
// then a new paginator. The arrays are indexed by the band kind's integer value. It ends by
// restarting the pagination, so pages counted before the call are gone.
void ReportDocument::measureBands()
{
    for (K kind : {K::ReportHeader, K::PageHeader, K::Detail, K::PageFooter, K::ReportFooter}) {
        const ReportBand &band = m_definition.band(kind);
        m_flows[int(kind)] = BandFlow(band);
        // Bands without rows print the same on every page: weighed once.
        m_heights[int(kind)] = kind == K::Detail ? (band.controls().isEmpty() ? 0 : m_flows[int(kind)].baseHeight())
                                                 : m_flows[int(kind)].layOut(textsOf(kind, nullptr), m_measure);
    }
    ReportPaginator::Geometry g;
    g.content = m_definition.contentRect().height();
    g.reportHeader = m_heights[int(K::ReportHeader)];
    g.pageHeader = m_heights[int(K::PageHeader)];
    g.detail = m_heights[int(K::Detail)];
    g.pageFooter = m_heights[int(K::PageFooter)];
    g.reportFooter = m_heights[int(K::ReportFooter)];
    // Only text boxes change from row to row; a detail band without them has
    // its designed height, and pagination reads keys alone.
    bool boxes = false;
    for (const ReportControl &c : m_definition.detail().controls())
        boxes = boxes || c.kind == ReportControl::Kind::TextBox;
    ReportPaginator::RowHeight height;
    ReportPaginator::RowPieces pieces;
    if (boxes) {
        // The paginator calls these back while it steps, so they hold `this`; the document cannot
        // be copied, which keeps that pointer good for as long as the paginator lives.
        height = [this](const ReportRow &row) { return detailHeight(row); };
        pieces = [this](const ReportRow &row) { return detailPieces(row); };
    }
    // A page header that leaves no room on its page (a value of any length in
    // it, as the invoice's address may be) cannot repeat on every page: it is
    // printed once, over as many pages as it needs, and the rows follow it.
    m_leadHeader = g.reportHeader + g.pageHeader + g.pageFooter > g.content + slack;
    QVector<ReportPaginator::Piece> lead;
    if (m_leadHeader) {
        // The height moves from the page header to the lead, so that it is not taken off every
        // page as well. The lead's pieces tell the paginator where the header may be cut.
        g.lead = g.pageHeader;
        g.pageHeader = 0;
        for (const BandItem &b : bandItems(K::PageHeader, nullptr, -1, nullptr))
            lead << b.piece;
    }
    m_paginator = ReportPaginator(g, std::move(height), std::move(pieces), std::move(lead));
    restartPagination();
}

// The kept rows go with the old pagination, as they may predate a new snapshot. m_blockFirst can
// keep its old numbers, because rowsOfPage uses the blocks only once m_blocks[1] has rows again.
void ReportDocument::restartPagination()
{
    m_paginator.restart();
    m_nearBlock = firstNearBlock;
    for (QVector<ReportRow> &b : m_blocks)
        b.clear();
}

bool ReportDocument::stepPagination(int block)
{
    if (m_paginator.isComplete())
        return true;
    // Taken before the step, which moves the count on: it is the report's row number of the
    // block's first row.
    const qint64 first = m_paginator.rowCount();
    const bool done = m_paginator.step(*m_rows, block);
    // A step that read no rows leaves the two kept blocks as they are, so the last pages can still
    // be laid out from them.
    if (!m_paginator.lastBlock().isEmpty()) {
        m_blocks[0] = std::move(m_blocks[1]);
        m_blockFirst[0] = m_blockFirst[1];
        m_blocks[1] = m_paginator.lastBlock();
        m_blockFirst[1] = first;
    }
    return done;
}

bool ReportDocument::setLabelCaption(const QString &band, const QString &control, const QString &caption)
{
    if (!m_definition.setLabelCaption(band, control, caption))
        return false;
    // A caption that wraps makes its band taller: every page may move.
    measureBands();
    return true;
}

void ReportDocument::fill()
{
    m_rows->snapshot();
    m_printedAt = QDateTime::currentDateTime();
    // The locale comes first, because the date format is derived from it.
    m_locale = QLocale::system();
    m_dateFormat = printedDateFormat(m_locale);
    restartPagination();
}

bool ReportDocument::paginateStep()
{
    // A block the preview reads between events: well within its slice.
    return stepPagination(256);
}

void ReportDocument::paginateAll()
{
    while (!stepPagination(1024)) {
    }
}

// Reads every row not yet paginated before it answers; knownPageCount gives the count so far
// without reading.
int ReportDocument::pageCount()
{
    paginateAll();
    return m_paginator.pageCount();
}

bool ReportDocument::ensurePage(int index)
{
    if (index < 0)
        return false;
    // Small blocks at first, so that page 1 waits only for about its own rows,
    // then larger ones, as the pages asked for next (an export) follow on.
    constexpr int largestNearBlock = 512;
    // The blocks grow 64, 128, 256, 512 and then stay at 512. m_nearBlock keeps its size between
    // calls, until the pagination restarts.
    while (!m_paginator.isSettled(index) && !m_paginator.isComplete()) {
        stepPagination(m_nearBlock);
        m_nearBlock = std::min(2 * m_nearBlock, largestNearBlock);
    }
    // Still false here means the rows ran out before page `index`. Loops over the pages end on
    // this, and asking for a page past the end therefore paginates the whole report.
    return m_paginator.isSettled(index);
}

void ReportDocument::setPageLayout(const QPageLayout &layout)
{
    // The layout is set first, as measureBands takes the content height from it.
    m_definition.setPageLayout(layout);
    measureBands();
}

// Gives an empty string for a column that is unknown (-1) or beyond the values the row carries.
QString ReportDocument::fieldText(const ReportRow &row, const ReportControl &control, int column) const
{
    if (column < 0 || column >= row.values.size())
        return QString();
    const QVariant &v = row.values[column];
    return oneLine(control.textAsDate ? printedDateOrText(v, m_dateFormat, m_locale) : printedText(v, m_dateFormat, m_locale));
}

bool ReportDocument::printsPageCount() const
{
    for (K kind : {K::ReportHeader, K::PageHeader, K::Detail, K::PageFooter, K::ReportFooter})
        for (const ReportControl &c : m_definition.band(kind).controls())
            if (c.pageFacts && c.caption.contains(QLatin1String("{pages}")))
                return true;
    return false;
}

// On the third page of twelve, "Page {page} of {pages}" becomes "Page 3 of 12", or "Page 3 of ..."
// while the pagination is still running. Outside layoutPage, as when bands are measured, the page
// number is taken as 1.
QString ReportDocument::withPageFacts(const QString &caption) const
{
    QString text = caption;
    const int page = m_facts ? m_facts->index + 1 : 1;
    const QString pages = m_paginator.isComplete() ? QString::number(m_paginator.pageCount()) : QStringLiteral("...");
    text.replace(QLatin1String("{page}"), QString::number(page));
    text.replace(QLatin1String("{pages}"), pages);
    text.replace(QLatin1String("{printed}"), printedDate(m_printedAt.date(), m_dateFormat, m_locale) + QLatin1Char(' ')
                                                 + m_locale.toString(m_printedAt.time(), QStringLiteral("HH:mm")));
    return text;
}

// Returns one text per control, in the controls' order, which BandFlow's results follow too.
// Rules, images and text boxes with no row to show keep an empty text, so the positions never
// shift.
QVector<QString> ReportDocument::textsOf(ReportBand::Kind kind, const ReportRow *row) const
{
    const QVector<ReportControl> &controls = m_definition.band(kind).controls();
    QVector<QString> texts(controls.size());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const ReportControl &c = controls[i];
        if (c.kind == ReportControl::Kind::Label) {
            texts[i] = oneLine(c.pageFacts ? withPageFacts(c.caption) : c.caption);
        } else if (c.kind == ReportControl::Kind::TextBox && row && kind == K::Detail) {
            texts[i] = fieldText(*row, c, m_detailColumns.value(i, -1));
        } else if (c.kind == ReportControl::Kind::TextBox && (kind == K::PageHeader || kind == K::PageFooter) && m_facts
                   && m_facts->firstRow) {
            // A page's heading shows that column of the page's first row, on
            // the one line its band was measured with.
            const QString text = fieldText(*m_facts->firstRow, c, m_fieldIndex.value(c.dataField, -1));
            TextMeasure measure;
            // Only the first wrapped line is kept: a longer value would make the heading taller
            // than the height the pagination reckoned with.
            texts[i] = measure.wrapped(c.font, text, c.rect.width()).value(0);
        }
    }
    return texts;
}

// The paginator's measure of a row. It has to lay out the same texts through the same flow as
// bandItems, or rows would print taller or shorter than the space counted for them.
qreal ReportDocument::detailHeight(const ReportRow &row)
{
    return m_flows[int(K::Detail)].layOut(textsOf(K::Detail, &row), m_measure);
}

// Splits a band into the smallest parts a page break may part: each line of a text is an item of
// its own, a rule or an image is one item. Vertical positions count from the band's top, while
// horizontal ones already include the page's left margin. `height`, if given, receives the height
// of the whole band.
QVector<ReportDocument::BandItem> ReportDocument::bandItems(ReportBand::Kind kind, const ReportRow *row, qint64 rowIndex,
                                                            qreal *height)
{
    const ReportBand &band = m_definition.band(kind);
    BandFlow::Result flow;
    m_flows[int(kind)].layOut(textsOf(kind, row), m_measure, &flow);
    if (height)
        *height = flow.height;
    const qreal left = m_definition.contentRect().left();
    const QVector<ReportControl> &controls = band.controls();
    QVector<BandItem> out;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const ReportControl &c = controls[i];
        PlacedItem item;
        item.kind = c.kind;
        item.band = band.name();
        item.control = c.name;
        item.rect = c.rect.translated(left, flow.shift[i]);
        item.row = row ? rowIndex : -1;
        switch (c.kind) {
        case ReportControl::Kind::Label:
        case ReportControl::Kind::TextBox: {
            const QStringList &lines = flow.lines[i];
            const qreal lineHeight = flow.lineHeight[i];
            item.font = c.font;
            // The box grows with its text but never shrinks below its design: three lines of 10
            // points make a box designed 12 high 30 high.
            item.rect.setHeight(std::max(item.rect.height(), lines.size() * lineHeight));
            const qreal ascent = m_measure.ascent(c.font);
            for (int k = 0; k < lines.size(); ++k) {
                const qreal lineTop = item.rect.top() + k * lineHeight;
                PlacedItem line = item;
                line.line = k;
                line.text = lines[k];
                qreal x = item.rect.left();
                if (c.alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
                    // In a box 100 wide, a line of 40 leaves 60 spare: right-aligned it starts 60
                    // in, centred 30 in.
                    const qreal spare = c.rect.width() - m_measure.lineWidth(c.font, line.text);
                    x += (c.alignment & Qt::AlignRight) ? spare : spare / 2;
                }
                // The origin is the start of the baseline, not the top of the line, hence the
                // ascent.
                line.origin = QPointF(x, lineTop + ascent);
                out.push_back(BandItem{std::move(line), {lineTop, lineTop + lineHeight}});
            }
            // Goes on to the next control, past the code below that adds a rule or an image as a
            // single item.
            continue;
        }
        case ReportControl::Kind::Line:
            item.lineWidth = c.lineWidth;
            break;
        case ReportControl::Kind::Image:
            item.imageSource = c.imageSource;
            break;
        }
        const ReportPaginator::Piece piece{item.rect.top(), item.rect.bottom()};
        out.push_back(BandItem{std::move(item), piece});
    }
    return out;
}

// The row number 0 is a mere filler, since only the pieces are used. They come from bandItems, so
// the paginator cuts a row at the same edges that placeBand later compares with.
QVector<ReportPaginator::Piece> ReportDocument::detailPieces(const ReportRow &row)
{
    QVector<ReportPaginator::Piece> out;
    for (const BandItem &b : bandItems(K::Detail, &row, 0, nullptr))
        out << b.piece;
    return out;
}

qreal ReportDocument::placeBand(PageLayout &page, ReportBand::Kind kind, qreal top, const ReportRow *row, qint64 rowIndex,
                                qreal limit, const ReportPaginator::Slice &slice)
{
    qreal height = 0;
    // Moves the slice's start to `top`: with a slice from 300 placed at 72, everything shifts up
    // by 228 and the line at 300 prints at 72.
    const qreal shift = top - slice.from;
    // Marks where this band's items begin, because the boxes are found by control name and earlier
    // rows on the page have controls of the same names.
    const qsizetype first = page.items.size();
    // Of a text printed in part, the box of the lines printed here.
    QHash<QString, std::pair<qreal, qreal>> boxes;
    const bool part = slice.continued() || slice.goesOn();
    for (BandItem &b : bandItems(kind, row, rowIndex, &height)) {
        // The part of a band that runs over several pages printed here.
        if (b.piece.bottom <= slice.after + slack || b.piece.bottom > slice.until + slack)
            continue;
        // A line of a heading band taller than a whole page that still
        // reaches past its foot cannot be printed.
        const bool text = b.item.kind == ReportControl::Kind::Label || b.item.kind == ReportControl::Kind::TextBox;
        // A text line must end above the limit; a rule or an image need only start above it.
        if (text ? b.piece.bottom + shift > limit + slack : b.piece.top + shift > limit + slack)
            continue;
        PlacedItem &item = b.item;
        item.rect.translate(0, shift);
        item.origin += QPointF(0, shift);
        if (part && text) {
            auto it = boxes.find(item.control);
            if (it == boxes.end())
                boxes.insert(item.control, {b.piece.top + shift, b.piece.bottom + shift});
            else
                it->second = b.piece.bottom + shift;
        }
        page.items.push_back(std::move(item));
    }
    // A second pass, because the full extent of a text is known only after its last line is
    // placed. Each of its lines then carries the same box.
    if (part)
        for (qsizetype i = first; i < page.items.size(); ++i)
            if (const auto it = boxes.constFind(page.items[i].control); it != boxes.constEnd()) {
                page.items[i].rect.setTop(it->first);
                page.items[i].rect.setBottom(it->second);
            }
    // Measured to the band's foot: of a band 700 high, a slice from 300 returns 400. For a slice
    // that goes on this counts more than was printed, but layoutPage gives such a slice only to
    // the page's last row.
    return height - slice.from;
}

QVector<ReportRow> ReportDocument::rowsOfPage(int index)
{
    const ReportPaginator::Page &p = m_paginator.page(index);
    // Rows the pagination has just read are taken from its blocks.
    const qint64 from = p.firstRow, to = p.firstRow + p.rows;
    const qint64 start = m_blocks[0].isEmpty() ? m_blockFirst[1] : m_blockFirst[0];
    // The two blocks serve as one run only if the second starts where the first ends. With rows 64
    // to 191 and 192 to 447 kept, a page of rows 180 to 219 takes 12 from the first and 28 from
    // the second.
    const bool contiguous = m_blocks[0].isEmpty() || m_blockFirst[0] + m_blocks[0].size() == m_blockFirst[1];
    if (contiguous && !m_blocks[1].isEmpty() && from >= start && to <= m_blockFirst[1] + m_blocks[1].size()) {
        QVector<ReportRow> rows;
        rows.reserve(p.rows);
        for (qint64 r = from; r < to; ++r)
            rows << (r < m_blockFirst[1] ? m_blocks[0][r - m_blockFirst[0]] : m_blocks[1][r - m_blockFirst[1]]);
        return rows;
    }
    // The upper key is exclusive. If the next page starts with key 57, reading stops before 57, or
    // before 58 when row 57 began on this page. While no next page is known, the row count alone
    // ends the read.
    qint64 before = RowSource::afterLast;
    if (index + 1 < m_paginator.pageCount()) {
        // A row that goes on to the next page is that page's first row too.
        const ReportPaginator::Page &next = m_paginator.page(index + 1);
        before = next.first.continued() ? next.firstKey + 1 : next.firstKey;
    }
    return m_rows->rows(p.firstKey, before, p.rows);
}

PageLayout ReportDocument::layoutPage(int index)
{
    PageLayout page;
    if (!ensurePage(index))
        return page;
    const ReportPaginator::Page &p = m_paginator.page(index);
    page.index = index;
    page.pageSize = m_definition.pageSize();
    page.firstRow = p.firstRow;
    const QRectF content = m_definition.contentRect();
    const qreal foot = content.bottom() - m_heights[int(K::PageFooter)];
    // A detail band of no height prints nothing, so its rows are not read at all.
    const QVector<ReportRow> rows = p.rows > 0 && m_heights[int(K::Detail)] > 0 ? rowsOfPage(index) : QVector<ReportRow>();
    const PageFacts facts{index, rows.isEmpty() ? nullptr : &rows.first()};
    m_facts = &facts;
    // m_facts points at locals of this call, so it is cleared on every way out, an exception
    // included. It is set before the first band is placed, because page headings show the first
    // row's values.
    const auto forget = qScopeGuard([this] { m_facts = nullptr; });
    qreal y = content.top();
    if (index == 0) {
        placeBand(page, K::ReportHeader, y, nullptr, -1, content.bottom());
        y += m_heights[int(K::ReportHeader)];
    }
    if (!m_leadHeader) {
        placeBand(page, K::PageHeader, y, nullptr, -1, content.bottom());
        y += m_heights[int(K::PageHeader)];
    } else if (p.hasLead) {
        y += placeBand(page, K::PageHeader, y, nullptr, -1, foot, p.lead);
    }
    if (!rows.isEmpty()) {
        qint64 r = p.firstRow;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Of a band that runs over pages, the part this page prints.
            ReportPaginator::Slice slice;
            // The slice that goes on is tested first: when a single row fills the page, having
            // begun earlier and ending later, p.last applies to it rather than p.first.
            if (i == rows.size() - 1 && p.last.goesOn())
                slice = p.last;
            else if (i == 0 && p.first.continued())
                slice = p.first;
            y += placeBand(page, K::Detail, y, &rows[i], r++, foot, slice);
        }
        page.rowCount = int(rows.size());
    }
    if (p.reportFooter)
        placeBand(page, K::ReportFooter, y, nullptr, -1, foot);
    // Stands at a fixed place at the foot of the content, however far the rows reach.
    placeBand(page, K::PageFooter, foot, nullptr, -1, content.bottom());
    return page;
}

void ReportDocument::paintPage(QPainter &painter, int index, qreal unitsPerPoint)
{
    const PageLayout page = layoutPage(index);
    if (page.isValid())
        m_painter.paint(painter, page, unitsPerPoint);
}

bool ReportDocument::writePdf(QIODevice &device, const QPageRanges &ranges, QString *error, const Progress &progress, int *pages)
{
    // Set once, so that all pages of this copy carry the same time.
    m_printedAt = QDateTime::currentDateTime();
    // With the count known the progress can say "of how many".
    if (printsPageCount() || progress)
        paginateAll();
    // Without progress this may be only the pages known so far; the total goes nowhere but to the
    // progress callback. For ranges it counts the pages that exist: 9-12 of a ten-page report
    // gives 2.
    int total = m_paginator.pageCount();
    if (!ranges.isEmpty()) {
        total = 0;
        for (int i = 1; i <= m_paginator.pageCount(); ++i)
            total += ranges.contains(i) ? 1 : 0;
    }
    QPdfWriter writer(&device);
    constexpr int resolution = 1200;
    writer.setResolution(resolution);
    writer.setPageLayout(paperOnly(m_definition.pageLayout()));
    writer.setTitle(m_definition.caption());
    writer.setCreator(m_definition.name());
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = device.errorString();
        return false;
    }
    int written = 0;
    for (int i = 0; ensurePage(i); ++i) {
        if (!ranges.isEmpty() && !ranges.contains(i + 1))
            continue;
        // The writer opens with its first page, so a new one is started only before the second
        // page written, not before the second page of the report.
        if (written > 0)
            writer.newPage();
        // Layouts are in points, 72 to the inch: at 1200 dots per inch a point is about 16.7
        // device units.
        paintPage(painter, i, resolution / 72.0);
        ++written;
        if (progress)
            progress(written, total);
    }
    // Ends the PDF while the device is still open; exportPdf commits its file only after this
    // method returns.
    painter.end();
    if (pages)
        *pages = written;
    return true;
}

bool ReportDocument::print(QPrinter &printer, QString *error, const Progress &progress, int *pages)
{
    m_printedAt = QDateTime::currentDateTime();
    if (printsPageCount() || progress)
        paginateAll();
    // Puts the painter's origin at the paper's corner, as the positions from layoutPage already
    // include the margins.
    printer.setFullPage(true);
    printer.setPageLayout(paperOnly(m_definition.pageLayout()));
    printer.setDocName(m_definition.caption());
    // Ranges count only when the printer is set to print a page range and names at least one;
    // otherwise all pages print.
    const bool someRanges = printer.printRange() == QPrinter::PageRange && !printer.pageRanges().isEmpty();
    const QPageRanges ranges = printer.pageRanges();
    int total = m_paginator.pageCount();
    if (someRanges) {
        total = 0;
        for (int i = 1; i <= m_paginator.pageCount(); ++i)
            total += ranges.contains(i) ? 1 : 0;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("The printer could not be started.");
        return false;
    }
    // Taken from the printer, unlike the PDF's fixed resolution: at 600 dots per inch a point is
    // about 8.3 units.
    const qreal unitsPerPoint = printer.resolution() / 72.0;
    int printed = 0;
    for (int i = 0; ensurePage(i); ++i) {
        if (someRanges && !ranges.contains(i + 1))
            continue;
        if (printed > 0 && !printer.newPage()) {
            if (error)
                *error = QStringLiteral("The printer did not take the next page.");
            return false;
        }
        paintPage(painter, i, unitsPerPoint);
        ++printed;
        if (progress)
            progress(printed, total);
    }
    painter.end();
    if (pages)
        *pages = printed;
    return true;
}

// Reads the rows by key in blocks, apart from the pagination, so no page needs to be known and
// only one block is held at a time. `written` is set on failure too, with the records handed to
// the writer by then.
bool ReportDocument::writeCsv(QIODevice &device, QString *error, qint64 *written)
{
    qint64 records = 0;
    CsvWriter csv(device);
    const QStringList fields = m_definition.boundFields();
    csv.writeRecord(fields);
    constexpr int block = 2048;
    qint64 from = RowSource::beforeFirst;
    for (;;) {
        const QVector<ReportRow> rows = m_rows->rows(from, RowSource::afterLast, block);
        for (const ReportRow &row : rows) {
            QStringList record;
            for (const QString &f : fields) {
                const auto it = m_fieldIndex.constFind(f);
                // An unknown column gives an empty value instead of being skipped, which keeps the
                // later values under their headings.
                const QVariant v = it == m_fieldIndex.constEnd() ? QVariant() : row.values.value(it.value());
                // Dates as yyyy-MM-dd, which every spreadsheet reads the same way.
                record << (v.typeId() == QMetaType::QDate ? dateText(v.toDate()) : displayText(v));
            }
            csv.writeRecord(record);
            ++records;
        }
        if (!csv.ok())
            break;
        // A short block is the last: 5000 rows come as 2048, 2048 and 904. With exactly 4096, a
        // third read returns nothing and ends the loop. Past this test the block is full, so
        // back() has a row.
        if (rows.size() < block)
            break;
        from = rows.back().key + 1;
    }
    if (!csv.ok() && error)
        *error = device.errorString();
    if (written)
        *written = records;
    return csv.ok();
}

bool ReportDocument::exportPdf(const QString &path, QString *error, const Progress &progress, int *pages)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Returning without commit() drops the temporary file and leaves an earlier file at `path` as
    // it was. Writes that failed on the way make commit() itself fail.
    if (!writePdf(file, {}, error, progress, pages))
        return false;
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool ReportDocument::exportCsv(const QString &path, QString *error, qint64 *rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!writeCsv(file, error, rows))
        return false;
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace cylidex
