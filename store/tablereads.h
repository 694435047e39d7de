#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QSqlQuery>
#include <QVariant>
#include <QVector>
#include <limits>

namespace cylidex {

// Runs a prepared statement whose first column is the row identity, in
// ascending order, and returns the identities up to `lastKey` (a snapshot's
// last row: rows added since are not read).
QVector<qint64> keysUpTo(Connection &connection, QSqlQuery &query, qint64 lastKey, int limit);

// One row of a whole table: its row identity and every documented column's
// value, converted by the column's kind.
struct TableRow
{
    qint64 key = 0;
    QVector<QVariant> values;
};

// Reads every row and every column of one of the six tables, named with its
// owner ("dbo"."consumer"), in natural order, by key ranges on the row
// identity: each read is one bound statement, so that a page costs the same
// however long the table is.
class TableReads
{
public:
    static constexpr qint64 noRows = std::numeric_limits<qint64>::min();

    TableReads(Connection &connection, const TableDef &table);

    // The table as it is named ("dbo"."consumer").
    QString tableObject() const;
    // Checks the columns read (once per connection) and returns the last row
    // identity now, or noRows for an empty table.
    qint64 lastKey();
    // The identities of up to `limit` rows after `afterKey`, up to `lastKey`.
    QVector<qint64> keys(qint64 afterKey, qint64 lastKey, int limit);
    // Up to `limit` rows from `fromKey` up to `lastKey` (both included).
    QVector<TableRow> rows(qint64 fromKey, qint64 lastKey, int limit);

private:
    QVariant fromDatabase(int ordinal, const QVariant &raw) const;

    Connection &m_connection;
    const TableDef &m_table;
};

// SQLite, whose tables have no owner: attaches the connection's own database
// file as "dbo" (once), so that names such as "dbo"."consumer" resolve.
void attachOwnFileAsDbo(Connection &connection);

} // namespace cylidex
