/*
 * Walks a whole table in row_id order through short bounded statements. A caller takes lastKey()
 * first, which also checks the columns, and hands that bound to keys() and rows(), so that rows
 * appended later stay out of the walk. Both fetch by a lower key and a LIMIT and stop at the bound
 * while reading. Values pass through fromDatabase(), which keeps a text it cannot convert.
 * Statements name the table with its owner dbo, so on SQLite attachOwnFileAsDbo() has to run on
 * the connection beforehand.
 */
#include "store/tablereads.h"

#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/textread.h"
#include "store/values.h"

#include <QSqlError>

namespace cylidex {

// Stopping at the first key above `lastKey` is right because the keys ascend: 3, 5, 9 with a bound
// of 6 gives 3 and 5. `limit` sizes the list here; the statement's own LIMIT caps the rows.
QVector<qint64> keysUpTo(Connection &connection, QSqlQuery &query, qint64 lastKey, int limit)
{
    QVector<qint64> out;
    out.reserve(limit);
    connection.exec(query);
    while (query.next()) {
        const qint64 key = query.value(0).toLongLong();
        if (key > lastKey)
            break;
        out << key;
    }
    connection.finish(query);
    return out;
}

TableReads::TableReads(Connection &connection, const TableDef &table) : m_connection(connection), m_table(table)
{
}

QString TableReads::tableObject() const
{
    return QStringLiteral("\"dbo\".") + Connection::quoted(m_table.name);
}

qint64 TableReads::lastKey()
{
    // The columns the report reads are checked once per connection.
    requireColumns(m_connection, m_table, true);
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT MAX(\"row_id\") FROM %1").arg(tableObject()));
    m_connection.exec(q);
    // MAX over an empty table still gives one row, holding null, so the null test is what leaves
    // `noRows` in place.
    qint64 last = noRows;
    if (q.next() && !q.value(0).isNull())
        last = q.value(0).toLongLong();
    m_connection.finish(q);
    return last;
}

QVector<qint64> TableReads::keys(qint64 afterKey, qint64 lastKey, int limit)
{
    // With `noRows` as the bound, as for an empty table, this returns before a statement is sent,
    // since no key is below it.
    if (afterKey >= lastKey || limit <= 0)
        return {};
    // Only a lower bound in the statement: with an upper bound too, PostgreSQL
    // may plan a scan of the whole range before the limit (measured at 100,000
    // rows on fresh statistics); the snapshot's bound is applied here instead.
    QSqlQuery &q = m_connection.prepared(
        QStringLiteral("SELECT \"row_id\" FROM %1 WHERE \"row_id\" > ? ORDER BY \"row_id\" LIMIT ?").arg(tableObject()));
    q.bindValue(0, qlonglong(afterKey));
    q.bindValue(1, qlonglong(limit));
    return keysUpTo(m_connection, q, lastKey, limit);
}

QVector<TableRow> TableReads::rows(qint64 fromKey, qint64 last, int limit)
{
    QVector<TableRow> out;
    if (fromKey > last || limit <= 0)
        return out;
    QStringList select;
    // For a column read by its head, the column's full name; empty for the others, which the row
    // loop takes as the sign to convert the value directly.
    QStringList texts;
    const bool sqlite = m_connection.backend() == Backend::SQLite;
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
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT %1 FROM %2 WHERE \"row_id\" >= ? ORDER BY \"row_id\" LIMIT ?")
                                             .arg(select.join(QStringLiteral(", ")), tableObject()));
    q.bindValue(0, qlonglong(fromKey));
    q.bindValue(1, qlonglong(limit));
    m_connection.exec(q);
    const int n = m_table.columnCount();
    std::vector<std::pair<qsizetype, int>> longTexts; // (row, ordinal) read by their heads only
    while (q.next()) {
        if (q.value(n).toLongLong() > last)
            break;
        TableRow row;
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
    // Finished first; then one further statement runs for each text whose head was not enough,
    // found again by the row's key.
    m_connection.finish(q);
    for (const auto &[r, i] : longTexts)
        out[r].values[i] = fromDatabase(i, sqliteWholeText(m_connection, tableObject(), texts[i],
                                                           tableObject() + QStringLiteral(".\"row_id\""), out[r].key));
    return out;
}

// Unlike the cursor in TableSession, a text that is no number stays a text: 'abc' in an Integer
// column is returned as 'abc', not as 0.
QVariant TableReads::fromDatabase(int ordinal, const QVariant &raw) const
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
        // The first ten characters suffice, so '2024-03-05 00:00:00' gives 5 March 2024.
        const QDate d = QDate::fromString(raw.toString().left(10), QStringLiteral("yyyy-MM-dd"));
        // A text the date column cannot read prints as it is stored.
        return d.isValid() ? QVariant(d) : QVariant(raw.toString());
    }
    }
    return raw;
}

void attachOwnFileAsDbo(Connection &connection)
{
    QString file;
    bool attached = false;
    {
        QSqlQuery list(connection.database());
        list.setForwardOnly(true);
        if (!list.exec(QStringLiteral("PRAGMA database_list")))
            throw StoreError(list.lastError().text());
        // Each row gives a schema's name in column 1 and its file in column 2; the file of `main`
        // is the one to attach.
        while (list.next()) {
            const QString schema = list.value(1).toString();
            if (schema == QLatin1String("main"))
                file = list.value(2).toString();
            else if (schema == QLatin1String("dbo"))
                attached = true;
        }
    }
    if (attached)
        return;
    // SQLite gives an in-memory database no file name, and attaching an empty name would open a
    // new temporary database instead.
    if (file.isEmpty())
        throw StoreError(QStringLiteral("The database of the data source \"%1\" has no file to attach as dbo")
                             .arg(connection.dataSource()));
    QSqlQuery &attach = connection.prepared(QStringLiteral("ATTACH DATABASE ? AS \"dbo\""));
    attach.bindValue(0, file);
    connection.exec(attach);
    connection.finish(attach);
}

} // namespace cylidex
