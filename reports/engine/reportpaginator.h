#pragma once

#include "reports/engine/rowsource.h"

#include <functional>
#include <vector>

namespace cylidex {

class ReportDefinition;

// Splits a report into pages without keeping its rows: it reads the rows
// block by block, weighs each one's detail band, and keeps for each page only
// the key and place of its first row. A band that does not fit in what is left
// of a page starts the next page whole, and so does a row that asks for a
// page of its own (ReportRow::newPage). Page 1 holds the report header, every
// page the page header and the page footer at its foot, and the report footer
// follows the last row (on a page of its own when it does not fit).
class ReportPaginator
{
public:
    // Heights in points.
    struct Geometry
    {
        qreal content = 0; // the page inside its margins
        qreal reportHeader = 0;
        qreal pageHeader = 0;
        qreal detail = 0; // as designed; 0 for a detail band without controls
        qreal pageFooter = 0;
        qreal reportFooter = 0;
    };
    struct Page
    {
        qint64 firstKey = RowSource::beforeFirst; // rows of the page have keys >= this
        qint64 firstRow = 0;                      // the first row's place in the report
        int rows = 0;
        bool reportFooter = false;
    };
    // The height of one row's detail band. Without it every band has the
    // designed height and only the rows' keys are read.
    using RowHeight = std::function<qreal(const ReportRow &)>;

    explicit ReportPaginator(const Geometry &geometry, RowHeight rowHeight = {});

    void restart();
    // Reads one block of rows (or keys); true once every page is known.
    bool step(RowSource &source, int block = 1024);
    bool isComplete() const { return m_complete; }
    // The rows the last step read (empty when it read keys only); the
    // document lays pages out from them without reading them again.
    const QVector<ReportRow> &lastBlock() const { return m_block; }

    // Pages known so far; the last of them may still be growing until complete.
    int pageCount() const { return int(m_pages.size()); }
    const Page &page(int index) const { return m_pages[std::size_t(index)]; }
    // Whether page `index` is known with all its rows.
    bool isSettled(int index) const { return index < pageCount() - 1 || (m_complete && index < pageCount()); }
    qint64 rowCount() const { return m_rows; }

private:
    void place(qint64 key, qreal height, bool newPage = false);
    void finish();
    qreal available(int pageIndex) const;

    Geometry m_geometry;
    RowHeight m_rowHeight;
    std::vector<Page> m_pages;
    QVector<ReportRow> m_block;
    qreal m_used = 0; // detail height on the last page so far
    qint64 m_rows = 0;
    qint64 m_lastKey = RowSource::beforeFirst;
    bool m_complete = false;
};

} // namespace cylidex
