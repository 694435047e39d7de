#pragma once

#include "reports/engine/bandflow.h"
#include "reports/engine/pagelayout.h"
#include "reports/engine/reportdefinition.h"
#include "reports/engine/reportpaginator.h"
#include "reports/engine/reportpainter.h"
#include "reports/engine/rowsource.h"
#include "reports/engine/textmeasure.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QPageRanges>
#include <functional>
#include <memory>

class QIODevice;
class QPrinter;

namespace cylidex {

// A report filled from its rows: the definition, the row source and the
// pagination over them. Pages are laid out one at a time, reading only their
// own rows, so memory stays the same however many pages the report has.
// Failures of the data source throw StoreError.
class ReportDocument
{
public:
    ReportDocument(ReportDefinition definition, std::shared_ptr<RowSource> rows);
    ReportDocument(const ReportDocument &) = delete;
    ReportDocument &operator=(const ReportDocument &) = delete;

    const ReportDefinition &definition() const { return m_definition; }
    // Sets a label's caption by band and control name (see ReportDefinition);
    // the report is paginated afresh.
    bool setLabelCaption(const QString &band, const QString &control, const QString &caption);

    // Takes the rows as they are now, and the system's date format, and starts
    // paginating afresh.
    void fill();
    // Reads one more block of the pagination; true once the page count is known.
    bool paginateStep();
    void paginateAll();
    bool isPaginated() const { return m_paginator.isComplete(); }
    // Pages known so far (all of them once paginated).
    int knownPageCount() const { return m_paginator.pageCount(); }
    int pageCount();
    // Paginates as far as needed to know page `index` whole; false if there is no such page.
    bool ensurePage(int index);

    // Paper, orientation and margins; changing them paginates afresh over the same rows.
    QPageLayout pageLayout() const { return m_definition.pageLayout(); }
    void setPageLayout(const QPageLayout &layout);
    QSizeF pageSize() const { return m_definition.pageSize(); }

    // Page `index` (from 0) as printed; an invalid layout when there is no such page.
    PageLayout layoutPage(int index);
    // Paints page `index` with its top-left corner at the painter's origin.
    void paintPage(QPainter &painter, int index, qreal unitsPerPoint);

    // Told after each page written or printed: how many are done, of how many.
    using Progress = std::function<void(int done, int total)>;

    // Writes the pages (all, or those in `ranges`, numbered from 1) as PDF to
    // `device`. False with `error` set when the device cannot take it.
    // `pages` gets how many were written.
    bool writePdf(QIODevice &device, const QPageRanges &ranges = {}, QString *error = nullptr, const Progress &progress = {},
                  int *pages = nullptr);
    // Prints the pages the printer's page ranges name (all when none).
    bool print(QPrinter &printer, QString *error = nullptr, const Progress &progress = {}, int *pages = nullptr);
    // Writes the rows, not the pages, as CSV: a header of the bound column
    // names, then one record per row in natural order. `rows` gets how many.
    bool writeCsv(QIODevice &device, QString *error = nullptr, qint64 *rows = nullptr);

    // Writes to a file only when the whole export succeeded: the file is made
    // under a temporary name in its folder and takes its name when whole, so
    // that a failure (a full disk) leaves no partial file and no earlier file
    // of that name is lost.
    bool exportPdf(const QString &path, QString *error = nullptr, const Progress &progress = {}, int *pages = nullptr);
    bool exportCsv(const QString &path, QString *error = nullptr, qint64 *rows = nullptr);

    // Whether the report has columns to export as CSV (the invoice has none).
    bool hasBoundFields() const { return !m_definition.boundFields().isEmpty(); }
    // Whether a page prints the report's page count, which is known only once
    // every page is: PDF and paper are then paginated whole first, and the
    // preview paints its page again when the count is in.
    bool printsPageCount() const;
    // When the report counts as printed ({printed}): when it was filled, and
    // again as a PDF or paper copy of it starts.
    QDateTime printedAt() const { return m_printedAt; }

private:
    // What a band printed on a page may take from that page.
    struct PageFacts
    {
        int index = 0;
        const ReportRow *firstRow = nullptr; // the page's first row, if it has rows
    };
    QString withPageFacts(const QString &caption) const;
    void measureBands();
    void restartPagination();
    bool stepPagination(int block);
    QVector<QString> textsOf(ReportBand::Kind kind, const ReportRow *row) const;
    qreal detailHeight(const ReportRow &row);
    // The band's printed pieces, each placed as if the band's top stood at 0,
    // with the top and foot of each (a line of text, a rule, an image).
    struct BandItem
    {
        PlacedItem item;
        ReportPaginator::Piece piece;
    };
    QVector<BandItem> bandItems(ReportBand::Kind kind, const ReportRow *row, qint64 rowIndex, qreal *height);
    QVector<ReportPaginator::Piece> detailPieces(const ReportRow &row);
    // Places the band's controls with their top at `top`: of a band that runs
    // over several pages, the part `slice` names. A line of text that would
    // still reach below `limit` (a heading band taller than a page) is left
    // off. Returns the height the band takes on this page.
    qreal placeBand(PageLayout &page, ReportBand::Kind kind, qreal top, const ReportRow *row, qint64 rowIndex, qreal limit,
                    const ReportPaginator::Slice &slice = {});
    QString fieldText(const ReportRow &row, const ReportControl &control, int column) const;
    QVector<ReportRow> rowsOfPage(int index);

    ReportDefinition m_definition;
    std::shared_ptr<RowSource> m_rows;
    ReportPaginator m_paginator;
    ReportPainter m_painter;
    TextMeasure m_measure;
    QHash<QString, int> m_fieldIndex;
    QVector<int> m_detailColumns; // per detail control: its column, or -1
    BandFlow m_flows[5];
    qreal m_heights[5] = {};
    QLocale m_locale = QLocale::system();
    QDateTime m_printedAt = QDateTime::currentDateTime();
    const PageFacts *m_facts = nullptr; // while a page is laid out
    bool m_leadHeader = false;          // the page header prints once, over pages (see measureBands)
    QString m_dateFormat;
    // The last two blocks of rows the pagination read, from the report's row
    // m_blockFirst on: pages just counted are laid out from them.
    QVector<ReportRow> m_blocks[2];
    int m_nearBlock = 64; // rows ensurePage reads next
    qint64 m_blockFirst[2] = {};
};

} // namespace cylidex
