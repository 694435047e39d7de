#pragma once

#include "reports/engine/rowsource.h"

#include <QVector>
#include <functional>
#include <limits>
#include <vector>

namespace cylidex {

class ReportDefinition;

// Splits a report into pages without keeping its rows: it reads the rows
// block by block, weighs each one's detail band, and keeps for each page only
// the key and place of its first row. A band that does not fit in what is left
// of a page starts the next page whole, and so does a row that asks for a
// page of its own (ReportRow::newPage); a band taller than a whole page goes
// on over as many pages as it needs, each taking the lines that fit on it, and
// the rows after it follow on its last page. Page 1 holds the report header,
// every page the page header and the page footer at its foot, and the report
// footer follows the last row (on a page of its own when it does not fit). A
// page header too tall to repeat is a lead band instead: printed once, after
// the report header, over as many pages as it needs.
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
        // A band printed once, after the report header and before the rows,
        // over as many pages as it needs (a page header too tall to repeat on
        // every page); 0 for none.
        qreal lead = 0;
    };
    // What a page prints of a band that runs over several pages, in the
    // band's own points from its top: the pieces (lines of text, rules,
    // images) whose foot lies after `after` and at most at `until`, moved up
    // by `from` (the top of the first of them).
    struct Slice
    {
        qreal from = 0;
        qreal after = -std::numeric_limits<qreal>::infinity();
        qreal until = std::numeric_limits<qreal>::infinity();
        bool continued() const { return after > -std::numeric_limits<qreal>::infinity(); }
        bool goesOn() const { return until < std::numeric_limits<qreal>::infinity(); }
    };
    struct Page
    {
        qint64 firstKey = RowSource::beforeFirst; // rows of the page have keys >= this
        qint64 firstRow = 0;                      // the first row's place in the report
        int rows = 0;
        bool reportFooter = false;
        Slice first; // of the first row, when it began on an earlier page
        Slice last;  // of the last row, when it goes on to the next page
        bool hasLead = false; // the page prints a part of the lead band
        Slice lead;           // that part
    };
    // The top and foot of one printed piece of a band, in points from its top.
    struct Piece
    {
        qreal top = 0;
        qreal bottom = 0;
    };
    // The height of one row's detail band. Without it every band has the
    // designed height and only the rows' keys are read.
    using RowHeight = std::function<qreal(const ReportRow &)>;
    // The pieces of one row's detail band, asked for only when the band is
    // taller than a page.
    using RowPieces = std::function<QVector<Piece>(const ReportRow &)>;

    explicit ReportPaginator(const Geometry &geometry, RowHeight rowHeight = {}, RowPieces rowPieces = {},
                             QVector<Piece> leadPieces = {});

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
    void place(const ReportRow *row, qint64 key, qreal height, bool newPage = false);
    void spread(const ReportRow &row, qint64 key, qreal height);
    // The parts a band of these pieces takes over pages: the first with
    // `room` left on the page it starts on, each later one a whole page's.
    QVector<Slice> slices(const QVector<Piece> &pieces, qreal room, qreal pageRoom) const;
    void finish();
    qreal available(int pageIndex) const;

    Geometry m_geometry;
    RowHeight m_rowHeight;
    RowPieces m_rowPieces;
    QVector<Piece> m_leadPieces;
    std::vector<Page> m_pages;
    QVector<ReportRow> m_block;
    qreal m_used = 0; // detail height on the last page so far
    qint64 m_rows = 0;
    qint64 m_lastKey = RowSource::beforeFirst;
    bool m_complete = false;
};

} // namespace cylidex
