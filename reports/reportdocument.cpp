/*
 * Turns a report definition and its rows into pages and exports. The paginator records where each
 * page starts as row keys; layoutPage reads the rows of one page by those keys and places the
 * bands as positioned items, which the painter then draws for PDF and printer alike. CSV export
 * bypasses the pages and reads the rows in blocks. New rows or a new page layout invalidate the
 * recorded pages, so both restart the pagination.
 */
#include "reports/reportdocument.h"

#include "reports/csvwriter.h"
#include "store/values.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace cylidex {

namespace {

using K = ReportBand::Kind;

// Values print on one line: line breaks and tabs inside a value become blanks.
QString oneLine(QString text)
{
    // Replaced one for one, so a CR LF pair becomes two blanks.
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

// The paginator's geometry is read from the member, since the parameter has been moved from by
// then; m_definition must therefore stay declared before m_paginator.
ReportDocument::ReportDocument(ReportDefinition definition, std::shared_ptr<RowSource> rows)
    : m_definition(std::move(definition)),
      m_rows(std::move(rows)),
      m_paginator(ReportPaginator::geometryOf(m_definition))
{
    const QStringList columns = m_rows->columns();
    for (int i = 0; i < columns.size(); ++i)
        m_fieldIndex.insert(columns[i], i);
    // A bound field without a column is only warned about; it prints as blank text and gives an
    // empty CSV value.
    for (const QString &field : m_definition.boundFields())
        if (!m_fieldIndex.contains(field))
            qWarning("report %s: no column %s to bind", qPrintable(m_definition.name()), qPrintable(field));
    measureBands();
}

// Caches the band heights, indexed by band kind, from the same geometry the paginator gets. If the
// two differed, the rows counted for a page would not match the space they are placed in, so this
// must run again after each layout change.
void ReportDocument::measureBands()
{
    const ReportPaginator::Geometry g = ReportPaginator::geometryOf(m_definition);
    m_heights[int(K::ReportHeader)] = g.reportHeader;
    m_heights[int(K::PageHeader)] = g.pageHeader;
    m_heights[int(K::Detail)] = g.detail;
    m_heights[int(K::PageFooter)] = g.pageFooter;
    m_heights[int(K::ReportFooter)] = g.reportFooter;
}

bool ReportDocument::setLabelCaption(const QString &band, const QString &control, const QString &caption)
{
    return m_definition.setLabelCaption(band, control, caption);
}

void ReportDocument::fill()
{
    // Recorded pages hold keys of the earlier rows, so a new snapshot has to be followed by a
    // restart.
    m_rows->snapshot();
    m_paginator.restart();
}

bool ReportDocument::paginateStep()
{
    return m_paginator.step(*m_rows);
}

void ReportDocument::paginateAll()
{
    while (!m_paginator.step(*m_rows)) {
    }
}

// Reads through all remaining rows before answering, unlike knownPageCount, which reports what has
// been found so far.
int ReportDocument::pageCount()
{
    paginateAll();
    return m_paginator.pageCount();
}

bool ReportDocument::ensurePage(int index)
{
    if (index < 0)
        return false;
    // Small blocks: the page asked for is usually near, and page 1 must not
    // wait for thousands of keys.
    constexpr int nearBlock = 512;
    // Stops when the page is settled or the rows are used up. An index past the last page ends in
    // the second way and yields false, which is what ends the page loops in writePdf and print.
    while (!m_paginator.isSettled(index) && !m_paginator.isComplete())
        m_paginator.step(*m_rows, nearBlock);
    return m_paginator.isSettled(index);
}

void ReportDocument::setPageLayout(const QPageLayout &layout)
{
    m_definition.setPageLayout(layout);
    // The paginator is replaced because its geometry is fixed at construction. The definition must
    // already hold the new layout here, and the rows are not snapshotted again.
    m_paginator = ReportPaginator(ReportPaginator::geometryOf(m_definition));
    measureBands();
}

QString ReportDocument::fieldText(const ReportRow &row, const QString &field) const
{
    const auto it = m_fieldIndex.constFind(field);
    // Covers both a field with no column and a row that carries fewer values than there are
    // columns.
    if (it == m_fieldIndex.constEnd() || it.value() >= row.values.size())
        return QString();
    return displayText(row.values[it.value()]);
}

// Control positions are relative to their band; this shifts them to page coordinates. A null row
// means a band outside the detail: its text boxes come out empty and its items get row -1.
void ReportDocument::placeBand(PageLayout &page, const ReportBand &band, qreal top, const ReportRow *row, qint64 rowIndex)
{
    const qreal left = m_definition.contentRect().left();
    for (const ReportControl &c : band.controls()) {
        PlacedItem item;
        item.kind = c.kind;
        item.band = band.name();
        item.control = c.name;
        item.rect = c.rect.translated(left, top);
        item.row = row ? rowIndex : -1;
        switch (c.kind) {
        case ReportControl::Kind::Label:
        case ReportControl::Kind::TextBox: {
            const QString full = oneLine(c.kind == ReportControl::Kind::Label ? c.caption
                                         : row                               ? fieldText(*row, c.dataField)
                                                                             : QString());
            item.font = c.font;
            item.text = m_measure.fitted(c.font, full, c.rect.width());
            qreal x = item.rect.left();
            // The spare width is measured on the text after fitting, so a shortened text is
            // aligned as printed. In a 100 point box, a 60 point text starts 40 points in when
            // right-aligned and 20 when centred.
            if (c.alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
                const qreal spare = c.rect.width() - m_measure.width(c.font, item.text);
                x += (c.alignment & Qt::AlignRight) ? spare : spare / 2;
            }
            // Text is drawn from its baseline, so the font's ascent is added to the top of the
            // box.
            item.origin = QPointF(x, item.rect.top() + m_measure.ascent(c.font));
            break;
        }
        case ReportControl::Kind::Line:
            item.lineWidth = c.lineWidth;
            break;
        case ReportControl::Kind::Image:
            item.imageSource = c.imageSource;
            break;
        }
        page.items.push_back(std::move(item));
    }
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
    qreal y = content.top();
    if (index == 0) {
        placeBand(page, m_definition.band(K::ReportHeader), y, nullptr, -1);
        y += m_heights[int(K::ReportHeader)];
    }
    placeBand(page, m_definition.band(K::PageHeader), y, nullptr, -1);
    y += m_heights[int(K::PageHeader)];
    if (p.rows > 0 && m_heights[int(K::Detail)] > 0) {
        // The next page's first key bounds the read when that page is already known; otherwise the
        // read is open-ended and p.rows alone limits it.
        const qint64 before = index + 1 < m_paginator.pageCount() ? m_paginator.page(index + 1).firstKey : RowSource::afterLast;
        const QVector<ReportRow> rows = m_rows->rows(p.firstKey, before, p.rows);
        qint64 r = p.firstRow;
        for (const ReportRow &row : rows) {
            placeBand(page, m_definition.band(K::Detail), y, &row, r++);
            y += m_heights[int(K::Detail)];
        }
        // Counts the rows actually read, which can be fewer than the paginator planned.
        page.rowCount = int(rows.size());
    }
    if (p.reportFooter)
        placeBand(page, m_definition.band(K::ReportFooter), y, nullptr, -1);
    // The page footer is pinned to the bottom of the content area, whereas the report footer
    // follows straight after the last row.
    placeBand(page, m_definition.band(K::PageFooter), content.bottom() - m_heights[int(K::PageFooter)], nullptr, -1);
    return page;
}

void ReportDocument::paintPage(QPainter &painter, int index, qreal unitsPerPoint)
{
    const PageLayout page = layoutPage(index);
    if (page.isValid())
        m_painter.paint(painter, page, unitsPerPoint);
}

bool ReportDocument::writePdf(QIODevice &device, const QPageRanges &ranges, QString *error)
{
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
    bool first = true;
    // ensurePage paginates just ahead of the output and ends the loop. Ranges count from 1, so
    // index 2 is looked up as page 3.
    for (int i = 0; ensurePage(i); ++i) {
        if (!ranges.isEmpty() && !ranges.contains(i + 1))
            continue;
        // The first page is open as soon as the painter begins; calling newPage before it would
        // put out a blank sheet.
        if (!first)
            writer.newPage();
        first = false;
        paintPage(painter, i, resolution / 72.0);
    }
    // Ending the painter finishes the document on the device, so it must happen before exportPdf
    // commits the file.
    painter.end();
    return true;
}

bool ReportDocument::print(QPrinter &printer, QString *error)
{
    // Coordinates then start at the paper's edge, as the definition's margins are already part of
    // each item's position.
    printer.setFullPage(true);
    printer.setPageLayout(paperOnly(m_definition.pageLayout()));
    printer.setDocName(m_definition.caption());
    // Page ranges count only in the printer's page range mode; in other modes every page is
    // printed.
    const bool someRanges = printer.printRange() == QPrinter::PageRange && !printer.pageRanges().isEmpty();
    const QPageRanges ranges = printer.pageRanges();
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("The printer could not be started.");
        return false;
    }
    // Layouts are in points, 72 to the inch: at 600 dots per inch one point is about 8.33 device
    // units.
    const qreal unitsPerPoint = printer.resolution() / 72.0;
    bool first = true;
    for (int i = 0; ensurePage(i); ++i) {
        if (someRanges && !ranges.contains(i + 1))
            continue;
        if (!first && !printer.newPage()) {
            if (error)
                *error = QStringLiteral("The printer did not take the next page.");
            return false;
        }
        first = false;
        paintPage(painter, i, unitsPerPoint);
    }
    painter.end();
    return true;
}

bool ReportDocument::writeCsv(QIODevice &device, QString *error)
{
    CsvWriter csv(device);
    const QStringList fields = m_definition.boundFields();
    // Written before any row is read, so a report without rows still yields its header.
    csv.writeRecord(fields);
    constexpr int block = 2048;
    qint64 from = RowSource::beforeFirst;
    for (;;) {
        const QVector<ReportRow> rows = m_rows->rows(from, RowSource::afterLast, block);
        for (const ReportRow &row : rows) {
            QStringList record;
            for (const QString &f : fields) {
                const auto it = m_fieldIndex.constFind(f);
                const QVariant v = it == m_fieldIndex.constEnd() ? QVariant() : row.values.value(it.value());
                // Dates as yyyy-MM-dd, which every spreadsheet reads the same way.
                record << (v.typeId() == QMetaType::QDate ? dateText(v.toDate()) : displayText(v));
            }
            csv.writeRecord(record);
        }
        if (!csv.ok())
            break;
        // A short block means the rows are used up. Exactly 4096 rows take three reads, the last
        // one empty, and this check keeps back() from being called on it.
        if (rows.size() < block)
            break;
        // The lower bound is inclusive, so one is added to avoid writing the last row twice.
        from = rows.back().key + 1;
    }
    if (!csv.ok() && error)
        *error = device.errorString();
    return csv.ok();
}

bool ReportDocument::exportPdf(const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // QSaveFile writes to a temporary file until commit, so returning early discards it and leaves
    // an existing file at the path untouched.
    if (!writePdf(file, {}, error))
        return false;
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool ReportDocument::exportCsv(const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // As in exportPdf, returning before commit drops what was written so far.
    if (!writeCsv(file, error))
        return false;
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace cylidex
