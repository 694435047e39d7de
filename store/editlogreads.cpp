#include "store/editlogreads.h"

#include "store/daybookreads.h"

#include <QSqlQuery>
#include <QStringList>
#include <limits>

namespace cylidex {

namespace {

const QString lineColumns = QStringLiteral(
    "l.\"at\", l.\"row_id\", l.\"host\", l.\"login\", l.\"action\", l.\"con_no\", l.\"book_id\", l.\"del_id\", l.\"changes\"");

// One index's part of a range: the lines of the range after the key,
// newest first, that `test` picks.
QString part(const QString &test)
{
    return QStringLiteral("SELECT %1 FROM \"edit_log\" l WHERE %2\"l\".\"at\" >= ? AND (l.\"at\", l.\"row_id\") < (?, ?) "
                          "AND l.\"row_id\" <= ? ORDER BY l.\"at\" DESC, l.\"row_id\" DESC LIMIT ?")
        .arg(lineColumns, test.isEmpty() ? QString() : test + QStringLiteral(" AND "));
}

} // namespace

EditLogReads::EditLogReads(Connection &connection)
    : m_connection(connection)
{
}

qint64 EditLogReads::lastRow()
{
    const QVariant v = m_connection.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"edit_log\""));
    return v.isNull() ? 0 : v.toLongLong();
}

QList<EditLogLine> EditLogReads::range(const EditLogFilter &filter, const std::optional<EditLogKey> &after, int limit,
                                       std::optional<qint64> lastRowId)
{
    QList<EditLogLine> out;
    if (limit <= 0 || !filter.from.isValid() || !filter.to.isValid())
        return out;
    const QString start = dayStartText(filter.from);
    // The first range starts after every line of the last day: a key at the
    // start of the next day, before any line written at that instant.
    const EditLogKey key = after ? *after : EditLogKey{dayStartText(filter.to.addDays(1)), std::numeric_limits<qint64>::min()};
    const qlonglong last = lastRowId.value_or(std::numeric_limits<qint64>::max());
    QString sql;
    QVariantList values;
    const auto bindRange = [&] { values << start << key.at << qlonglong(key.rowId) << last << qlonglong(limit); };
    if (!filter.number) {
        sql = part(QString());
        bindRange();
    } else {
        // A number as a consumer's, a booking's or a delivery's: each from
        // its own index, a line that holds it twice taken once.
        const qlonglong n = *filter.number;
        const QStringList parts{part(QStringLiteral("l.\"con_no\" = ?")),
                                part(QStringLiteral("l.\"book_id\" = ? AND (l.\"con_no\" IS NULL OR l.\"con_no\" <> ?)")),
                                part(QStringLiteral("l.\"del_id\" = ? AND (l.\"con_no\" IS NULL OR l.\"con_no\" <> ?) "
                                                    "AND (l.\"book_id\" IS NULL OR l.\"book_id\" <> ?)"))};
        sql = QStringLiteral("SELECT * FROM (SELECT * FROM (%1) a UNION ALL SELECT * FROM (%2) b UNION ALL SELECT * FROM (%3) c) u "
                             "ORDER BY u.\"at\" DESC, u.\"row_id\" DESC LIMIT ?")
                  .arg(parts[0], parts[1], parts[2]);
        values << n;
        bindRange();
        values << n << n;
        bindRange();
        values << n << n << n;
        bindRange();
        values << qlonglong(limit);
    }
    QSqlQuery &q = m_connection.prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    m_connection.exec(q);
    while (q.next()) {
        EditLogLine l;
        l.key = {q.value(0).toString(), q.value(1).toLongLong()};
        l.host = q.value(2).toString();
        l.login = q.value(3).toString();
        l.action = q.value(4).toString();
        l.conNo = q.value(5);
        l.bookId = q.value(6);
        l.delId = q.value(7);
        l.changes = q.value(8).toString();
        out << l;
    }
    m_connection.finish(q);
    return out;
}

} // namespace cylidex
