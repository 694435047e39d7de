#pragma once

#include "reports/rowsource.h"

#include <vector>

namespace cylidex {

class ReportDefinition;

// Splits a report into pages without keeping its rows: it reads only the rows'
// keys, block by block, and keeps for each page the key and place of its first
// row. Page 1 holds the report header, every page the page header and the page
// footer at its foot, and the report footer follows the last row (on a page of
// its own when it does not fit).
class ReportPaginator
{
public:
    // Heights in points.
    struct Geometry
    {
        qreal content = 0; // the page inside its margins
        qreal reportHeader = 0;
        qreal pageHeader = 0;
        qreal detail = 0;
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

    explicit ReportPaginator(const Geometry &geometry);
    static Geometry geometryOf(const ReportDefinition &definition);

    void restart();
    // Reads one block of keys; true once every page is known.
    bool step(RowSource &source, int block = 4096);
    bool isComplete() const { return m_complete; }

    // Pages known so far; the last of them may still be growing until complete.
    int pageCount() const { return int(m_pages.size()); }
    const Page &page(int index) const { return m_pages[std::size_t(index)]; }
    // Whether page `index` is known with all its rows.
    bool isSettled(int index) const { return index < pageCount() - 1 || (m_complete && index < pageCount()); }
    qint64 rowCount() const { return m_rows; }
    // How many detail rows fit on that page.
    qint64 capacity(int pageIndex) const;

private:
    void finish();
    qreal available(int pageIndex) const;

    Geometry m_geometry;
    std::vector<Page> m_pages;
    qint64 m_rows = 0;
    qint64 m_lastKey = RowSource::beforeFirst;
    bool m_complete = false;
};

} // namespace cylidex
