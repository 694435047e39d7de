#include "reports/engine/reportpaginator.h"

#include <algorithm>

namespace cylidex {

namespace {
// Heights are sums of font metrics; a row that fits to within this fits.
constexpr qreal slack = 1e-6;

ReportPaginator::Page pageFrom(qint64 key, qint64 row, int rows)
{
    ReportPaginator::Page p;
    p.firstKey = key;
    p.firstRow = row;
    p.rows = rows;
    return p;
}
} // namespace

ReportPaginator::ReportPaginator(const Geometry &geometry, RowHeight rowHeight, RowPieces rowPieces, QVector<Piece> leadPieces)
    : m_geometry(geometry), m_rowHeight(std::move(rowHeight)), m_rowPieces(std::move(rowPieces)), m_leadPieces(std::move(leadPieces))
{
    restart();
}

void ReportPaginator::restart()
{
    m_pages.clear();
    m_pages.push_back(Page{});
    m_block.clear();
    m_used = 0;
    m_rows = 0;
    m_lastKey = RowSource::beforeFirst;
    m_complete = false;
    if (m_geometry.lead > 0) {
        // The band printed once before the rows, over as many pages as it needs.
        const QVector<Slice> parts = slices(m_leadPieces, available(0), available(1));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                m_pages.push_back(Page{});
            m_pages.back().hasLead = true;
            m_pages.back().lead = parts[i];
        }
        m_used = m_geometry.lead - parts.last().from;
    }
}

qreal ReportPaginator::available(int pageIndex) const
{
    qreal a = m_geometry.content - m_geometry.pageFooter - m_geometry.pageHeader;
    if (pageIndex == 0)
        a -= m_geometry.reportHeader;
    return a;
}

void ReportPaginator::place(const ReportRow *row, qint64 key, qreal height, bool newPage)
{
    const qint64 r = m_rows++;
    // A band that does not fit in what is left, or a row that starts a
    // section, goes whole to a new page.
    const bool started = m_pages.back().rows > 0 || m_pages.back().hasLead;
    if (started && (newPage || m_used + height > available(pageCount() - 1) + slack)) {
        m_pages.push_back(pageFrom(key, r, 0));
        m_used = 0;
    }
    m_lastKey = key;
    if (row && m_rowPieces && m_used + height > available(pageCount() - 1) + slack) {
        spread(*row, key, height);
        return;
    }
    // Without its pieces a band taller than a page stands alone on its page.
    ++m_pages.back().rows;
    m_used += height;
}

QVector<ReportPaginator::Slice> ReportPaginator::slices(const QVector<Piece> &pieces, qreal room, qreal pageRoom) const
{
    QVector<Slice> out;
    Slice slice;
    for (;;) {
        slice.until = slice.from + room;
        // Whether a piece is left for a later page, and whether one fits here.
        bool left = false, fits = false;
        qreal lowest = std::numeric_limits<qreal>::infinity();
        for (const Piece &p : pieces) {
            if (p.bottom <= slice.after + slack)
                continue;
            if (p.bottom <= slice.until + slack)
                fits = true;
            else
                left = true;
            lowest = std::min(lowest, p.bottom);
        }
        if (!left) {
            slice.until = std::numeric_limits<qreal>::infinity();
            out << slice;
            return out;
        }
        // A piece taller than a page has a page of its own: the report ends.
        if (!fits)
            slice.until = lowest;
        out << slice;
        qreal next = std::numeric_limits<qreal>::infinity();
        for (const Piece &p : pieces)
            if (p.bottom > slice.until + slack)
                next = std::min(next, p.top);
        slice = Slice{next, slice.until, std::numeric_limits<qreal>::infinity()};
        room = pageRoom;
    }
}

void ReportPaginator::spread(const ReportRow &row, qint64 key, qreal height)
{
    const qint64 r = m_rows - 1;
    const QVector<Slice> parts = slices(m_rowPieces(row), available(pageCount() - 1) - m_used, available(pageCount()));
    ++m_pages.back().rows;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            Page page = pageFrom(key, r, 1);
            page.first = parts[i];
            m_pages.push_back(page);
            m_used = 0;
        }
        if (i + 1 < parts.size())
            m_pages.back().last = parts[i];
    }
    m_used += height - parts.last().from;
}

bool ReportPaginator::step(RowSource &source, int block)
{
    if (m_complete)
        return true;
    qsizetype read = 0;
    if (m_rowHeight && m_geometry.detail > 0) {
        // Keys are whole numbers in natural order: the next row's key is at least one more.
        const qint64 from = m_lastKey == RowSource::beforeFirst ? RowSource::beforeFirst : m_lastKey + 1;
        m_block = source.rows(from, RowSource::afterLast, block);
        for (const ReportRow &row : std::as_const(m_block))
            place(&row, row.key, m_rowHeight(row), row.newPage);
        read = m_block.size();
    } else {
        const QVector<qint64> keys = source.keys(m_lastKey, block);
        for (qint64 key : keys)
            place(nullptr, key, m_geometry.detail);
        read = keys.size();
    }
    if (read < block)
        finish();
    return m_complete;
}

void ReportPaginator::finish()
{
    const int last = pageCount() - 1;
    const Page &p = m_pages.back();
    const qreal used = m_geometry.pageHeader + (last == 0 ? m_geometry.reportHeader : 0) + m_used;
    // A report footer that does not fit after the last row has a page of its own.
    if (m_geometry.reportFooter > 0 && used + m_geometry.reportFooter > m_geometry.content - m_geometry.pageFooter + slack
        && (p.rows > 0 || p.hasLead))
        m_pages.push_back(pageFrom(RowSource::afterLast, m_rows, 0));
    m_pages.back().reportFooter = true;
    m_complete = true;
}

} // namespace cylidex
