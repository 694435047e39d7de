/*
 * Serves rows from a vector through the row source interface, showing only those present at
 * construction or at the last snapshot().
 */
#include "reports/engine/memoryrowsource.h"

#include <algorithm>

namespace cylidex {

MemoryRowSource::MemoryRowSource(QStringList columns, QVector<QVector<QVariant>> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows)), m_visible(m_rows.size())
{
}

QVector<qint64> MemoryRowSource::keys(qint64 afterKey, int limit)
{
    QVector<qint64> out;
    // Row i has key i + 1.
    qint64 first = afterKey < 0 ? 0 : afterKey;
    // With five rows, afterKey 2 and limit 2, this gives keys 3 and 4.
    for (qint64 i = first; i < qint64(m_visible) && out.size() < limit; ++i)
        out << i + 1;
    return out;
}

QVector<ReportRow> MemoryRowSource::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    QVector<ReportRow> out;
    const qint64 first = std::max<qint64>(fromKey, 1) - 1;
    // beforeKey is exclusive: fromKey 2 and beforeKey 5 give rows 2, 3 and 4.
    for (qint64 i = first; i < qint64(m_visible) && i + 1 < beforeKey && out.size() < limit; ++i) {
        out.push_back(ReportRow{i + 1, m_rows[qsizetype(i)]});
        ++m_rowsRead;
    }
    return out;
}

} // namespace cylidex
