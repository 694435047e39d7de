#include "reports/engine/reportcommand.h"

#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/tablereads.h"
#include "store/textread.h"
#include "store/values.h"

#include <QSqlQuery>

namespace cylidex {

ReportCommand::ReportCommand(QString name, QString recordset, const TableDef &table, std::shared_ptr<Connection> connection)
    : m_name(std::move(name)), m_recordset(std::move(recordset)), m_table(table), m_connection(std::move(connection))
{
}

QString ReportCommand::tableObject() const
{
    return QStringLiteral("\"dbo\".") + Connection::quoted(m_table.name);
}

QStringList ReportCommand::columns() const
{
    QStringList names;
    for (const ColumnDef &c : m_table.columns)
        names << QString::fromLatin1(c.name);
    return names;
}

void ReportCommand::snapshot()
{
    // The columns the report reads are checked once per connection.
    requireColumns(*m_connection, m_table, true);
    QSqlQuery &q = m_connection->prepared(QStringLiteral("SELECT MAX(\"row_id\") FROM %1").arg(tableObject()));
    m_connection->exec(q);
    m_lastKey = beforeFirst;
    if (q.next() && !q.value(0).isNull())
        m_lastKey = q.value(0).toLongLong();
    m_connection->finish(q);
    m_snapshot = true;
}

QVector<qint64> ReportCommand::keys(qint64 afterKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<qint64> out;
    if (afterKey >= m_lastKey || limit <= 0)
        return out;
    // Only a lower bound in the statement: with an upper bound too, PostgreSQL
    // may plan a scan of the whole range before the limit (measured at 100,000
    // rows on fresh statistics); the snapshot's bound is applied here instead.
    QSqlQuery &q = m_connection->prepared(
        QStringLiteral("SELECT \"row_id\" FROM %1 WHERE \"row_id\" > ? ORDER BY \"row_id\" LIMIT ?").arg(tableObject()));
    q.bindValue(0, qlonglong(afterKey));
    q.bindValue(1, qlonglong(limit));
    return keysUpTo(*m_connection, q, m_lastKey, limit);
}

QVector<ReportRow> ReportCommand::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<ReportRow> out;
    const qint64 last = std::min(m_lastKey, beforeKey == afterLast ? afterLast : beforeKey - 1);
    if (fromKey > last || limit <= 0)
        return out;
    QStringList select;
    QStringList texts;
    const bool sqlite = m_connection->backend() == Backend::SQLite;
    for (const ColumnDef &c : m_table.columns) {
        // Named with the table, so that SQLite cannot read a missing column as
        // a text literal; SQLite text is read by its head, and a longer text
        // whole afterwards (see textread.h).
        const QString column = tableObject() + QLatin1Char('.') + Connection::quoted(c.name);
        const bool text = sqlite && (c.kind == ColumnKind::Text || c.kind == ColumnKind::Date);
        select << (text ? sqliteTextHead(column) : column);
        texts << (text ? column : QString());
    }
    select << Connection::quoted(rowIdColumn);
    QSqlQuery &q = m_connection->prepared(QStringLiteral("SELECT %1 FROM %2 WHERE \"row_id\" >= ? ORDER BY \"row_id\" LIMIT ?")
                                              .arg(select.join(QStringLiteral(", ")), tableObject()));
    q.bindValue(0, qlonglong(fromKey));
    q.bindValue(1, qlonglong(limit));
    m_connection->exec(q);
    const int n = m_table.columnCount();
    std::vector<std::pair<qsizetype, int>> longTexts; // (row, ordinal) read by their heads only
    while (q.next()) {
        if (q.value(n).toLongLong() > last)
            break;
        ReportRow row;
        row.values.reserve(n);
        for (int i = 0; i < n; ++i) {
            if (texts[i].isEmpty()) {
                row.values << fromDatabase(i, q.value(i));
                continue;
            }
            bool whole = false;
            row.values << fromDatabase(i, textOfHead(q.value(i), &whole));
            if (whole)
                longTexts.emplace_back(out.size(), i);
        }
        row.key = q.value(n).toLongLong();
        out.push_back(std::move(row));
    }
    m_connection->finish(q);
    for (const auto &[r, i] : longTexts)
        out[r].values[i] = fromDatabase(i, sqliteWholeText(*m_connection, tableObject(), texts[i],
                                                           tableObject() + QStringLiteral(".\"row_id\""), out[r].key));
    return out;
}

QVariant ReportCommand::fromDatabase(int ordinal, const QVariant &raw) const
{
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    switch (m_table.columns[ordinal].kind) {
    case ColumnKind::Text:
        return raw.toString();
    case ColumnKind::Integer:
        if (isNumberValue(raw))
            return QVariant(qlonglong(raw.toLongLong()));
        if (const auto v = parseNumber(raw.toString()))
            return QVariant(qlonglong(*v));
        return raw.toString();
    case ColumnKind::Real:
        if (isNumberValue(raw))
            return QVariant(raw.toDouble());
        if (const auto v = parseNumber(raw.toString()))
            return QVariant(*v);
        return raw.toString();
    case ColumnKind::Date: {
        if (raw.typeId() == QMetaType::QDate)
            return raw;
        if (raw.typeId() == QMetaType::QDateTime)
            return QVariant(raw.toDateTime().date());
        const QDate d = QDate::fromString(raw.toString().left(10), QStringLiteral("yyyy-MM-dd"));
        // A text the date column cannot read prints as it is stored.
        return d.isValid() ? QVariant(d) : QVariant(raw.toString());
    }
    }
    return raw;
}

} // namespace cylidex
