/*
 * Assigns rows to pages by arithmetic on fixed band heights, so only keys are read. The
 * constructor calls restart, then step is called repeatedly, each call resuming after the last key
 * read, until a short block leads to finish, which places the report footer and marks the report
 * complete.
 */
#include "reports/reportpaginator.h"

#include "reports/reportdefinition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cylidex {

namespace {
constexpr qint64 unbounded = std::numeric_limits<qint64>::max() / 4;
// Heights are sums of font metrics; a row that fits to within this fits.
constexpr qreal slack = 1e-6;
} // namespace

ReportPaginator::ReportPaginator(const Geometry &geometry)
    : m_geometry(geometry)
{
    restart();
}

ReportPaginator::Geometry ReportPaginator::geometryOf(const ReportDefinition &d)
{
    using K = ReportBand::Kind;
    Geometry g;
    g.content = d.contentRect().height();
    g.reportHeader = d.band(K::ReportHeader).measuredHeight();
    g.pageHeader = d.band(K::PageHeader).measuredHeight();
    // An empty detail band counts as zero height, which makes capacity unbounded and keeps all
    // rows on the first page.
    g.detail = d.band(K::Detail).controls().isEmpty() ? 0 : d.band(K::Detail).measuredHeight();
    g.pageFooter = d.band(K::PageFooter).measuredHeight();
    g.reportFooter = d.band(K::ReportFooter).measuredHeight();
    return g;
}

void ReportPaginator::restart()
{
    m_pages.clear();
    // The first page exists before any row is read, so a report without rows still has one page
    // and finish can rely on back().
    m_pages.push_back(Page{});
    m_rows = 0;
    m_lastKey = RowSource::beforeFirst;
    m_complete = false;
}

qreal ReportPaginator::available(int pageIndex) const
{
    qreal a = m_geometry.content - m_geometry.pageFooter - m_geometry.pageHeader;
    if (pageIndex == 0)
        a -= m_geometry.reportHeader;
    return a;
}

qint64 ReportPaginator::capacity(int pageIndex) const
{
    if (m_geometry.detail <= 0)
        return unbounded;
    // At least one row a page, so that a band taller than the page still ends.
    return std::max<qint64>(1, qint64(std::floor(available(pageIndex) / m_geometry.detail + slack)));
}

bool ReportPaginator::step(RowSource &source, int block)
{
    if (m_complete)
        return true;
    const QVector<qint64> keys = source.keys(m_lastKey, block);
    const qint64 first = capacity(0);
    const qint64 others = capacity(1);
    for (qint64 key : keys) {
        const qint64 r = m_rows++;
        // With 10 rows on the first page and 12 on the others, row 9 goes to page 0, rows 10 to 21
        // to page 1 and row 22 to page 2.
        const std::size_t p = r < first ? 0 : std::size_t(1 + (r - first) / others);
        if (p == m_pages.size())
            m_pages.push_back(Page{key, r, 0, false});
        ++m_pages[p].rows;
        m_lastKey = key;
    }
    // A row count that is an exact multiple of the block needs one more call, which reads no keys
    // and finishes.
    if (keys.size() < block)
        finish();
    return m_complete;
}

void ReportPaginator::finish()
{
    const int last = pageCount() - 1;
    const Page &p = m_pages.back();
    qreal used = m_geometry.pageHeader + (last == 0 ? m_geometry.reportHeader : 0) + p.rows * m_geometry.detail;
    // A page without rows keeps the footer even if it is too tall, since a new page would offer
    // hardly more room.
    if (m_geometry.reportFooter > 0 && used + m_geometry.reportFooter > m_geometry.content - m_geometry.pageFooter + slack
        && p.rows > 0)
        m_pages.push_back(Page{RowSource::afterLast, m_rows, 0, true});
    else
        m_pages.back().reportFooter = true;
    m_complete = true;
}

} // namespace cylidex
