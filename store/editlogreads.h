#pragma once

#include "store/connection.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace cylidex {

// Where an edit log line stands in the list: newest first, by time, then by
// the order of writing.
struct EditLogKey
{
    QString at; // UTC text
    qint64 rowId = 0;
};

// One line of the edit log as written.
struct EditLogLine
{
    EditLogKey key;
    QString host, login, action, changes;
    QVariant conNo, bookId, delId;
};

// What the Edit Log lists: the lines of a range of days (from the start of
// From to the start of the day after To), of one number or of any.
struct EditLogFilter
{
    QDate from, to;
    // A consumer, booking or delivery number: the lines that carry it as any
    // of the three (a consumer's own, its bookings' and deliveries'); none
    // for every line.
    std::optional<qint64> number;
};

// Reads the edit log in ranges, newest first: a range is one bound statement
// that starts after a line's key, read through the log's time index (or its
// number indexes), so that the first range costs the same however long the
// log is. It only reads. Failures throw StoreError.
class EditLogReads
{
public:
    explicit EditLogReads(Connection &connection);

    // Up to `limit` lines after `after` (from the newest when empty). With
    // `lastRowId`, lines written after a snapshot are left out.
    QList<EditLogLine> range(const EditLogFilter &filter, const std::optional<EditLogKey> &after, int limit,
                             std::optional<qint64> lastRowId = std::nullopt);

    // The largest row identity of the log now (0 for none).
    qint64 lastRow();

private:
    Connection &m_connection;
};

} // namespace cylidex
