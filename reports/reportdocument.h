#pragma once

#include "reports/pagelayout.h"
#include "reports/reportdefinition.h"
#include "reports/reportpaginator.h"
#include "reports/reportpainter.h"
#include "reports/rowsource.h"
#include "reports/textmeasure.h"

#include <QHash>
#include <QPageRanges>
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

    const ReportDefinition &definition() const { return m_definition; }
    // Sets a label's caption by band and control name (see ReportDefinition).
    bool setLabelCaption(const QString &band, const QString &control, const QString &caption);

    // Takes the rows as they are now and starts paginating afresh.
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

    // Writes the pages (all, or those in `ranges`, numbered from 1) as PDF to
    // `device`. False with `error` set when the device cannot take it.
    bool writePdf(QIODevice &device, const QPageRanges &ranges = {}, QString *error = nullptr);
    // Prints the pages the printer's page ranges name (all when none).
    bool print(QPrinter &printer, QString *error = nullptr);
    // Writes the rows, not the pages, as CSV: a header of the bound column
    // names, then one record per row in natural order.
    bool writeCsv(QIODevice &device, QString *error = nullptr);

    // Writes to a file only when the whole export succeeded (no partial file).
    bool exportPdf(const QString &path, QString *error = nullptr);
    bool exportCsv(const QString &path, QString *error = nullptr);

private:
    void measureBands();
    void placeBand(PageLayout &page, const ReportBand &band, qreal top, const ReportRow *row, qint64 rowIndex);
    QString fieldText(const ReportRow &row, const QString &field) const;

    ReportDefinition m_definition;
    std::shared_ptr<RowSource> m_rows;
    ReportPaginator m_paginator;
    ReportPainter m_painter;
    TextMeasure m_measure;
    QHash<QString, int> m_fieldIndex;
    qreal m_heights[5] = {};
};

} // namespace cylidex
