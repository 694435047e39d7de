#pragma once

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <limits>

namespace cylidex {

// One row of a report's data: its key in natural order and its column values.
struct ReportRow
{
    qint64 key = 0;
    QVector<QVariant> values;
    // The row starts a new page (a section of its own), unless it is the
    // first of its page already.
    bool newPage = false;
};

// Where a report's rows come from. Rows are read in key order, in blocks, so
// that no one ever holds the whole table; a report keeps only where each page
// starts. Failures of a data source throw StoreError.
class RowSource
{
public:
    static constexpr qint64 beforeFirst = std::numeric_limits<qint64>::min();
    static constexpr qint64 afterLast = std::numeric_limits<qint64>::max();

    virtual ~RowSource() = default;

    // Column names, in the order of ReportRow::values.
    virtual QStringList columns() const = 0;
    // Fixes the rows the report shows as those present now: rows added later
    // are not read. Called whenever a report is filled.
    virtual void snapshot() = 0;
    // The keys of up to `limit` rows after `afterKey`, in natural order.
    virtual QVector<qint64> keys(qint64 afterKey, int limit) = 0;
    // Up to `limit` rows with fromKey <= key < beforeKey, in natural order.
    virtual QVector<ReportRow> rows(qint64 fromKey, qint64 beforeKey, int limit) = 0;

protected:
    // keys() for a source that makes its rows as it reads them (a row's key
    // is its place): the keys of the rows after `afterKey`.
    QVector<qint64> keysOfRows(qint64 afterKey, int limit)
    {
        QVector<qint64> out;
        if (afterKey == afterLast)
            return out;
        for (const ReportRow &r : rows(afterKey == beforeFirst ? beforeFirst : afterKey + 1, afterLast, limit))
            out << r.key;
        return out;
    }
};

} // namespace cylidex
