#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QString>
#include <QStringList>

namespace cylidex {

// The names of a table's columns in their stored order, the table named as
// the program's statements name it: bare, or with the owner prefix "dbo" as
// the reports name it. Empty when there is no such table. One statement.
QStringList storedColumns(Connection &connection, const TableDef &table, bool withOwner = false);

// Whether the database holds an index of this name (on PostgreSQL in the
// schema "dbo"): what the connection read of the catalogue (see
// Connection::hasIndex), one statement the first time it is asked.
bool indexExists(Connection &connection, const QString &name);

// What keeps the program from using a table with these stored columns: a
// documented column missing or out of its place, or a hidden column missing.
// Empty when the table is fit. Extra columns after the documented ones are
// allowed; the program never reads them.
QString columnProblem(const TableDef &table, const QStringList &stored, Backend backend);

// Checks, once per connection, that the table has every column the program
// reads and writes in the documented order, plus row_id and row_version.
// Throws StoreError naming the table and the column, and pointing to the
// set-up tool, when it has not. On SQLite one statement per table and
// connection; on PostgreSQL, whose connections are kept and reused, one
// statement covers the six tables, and tables found fit are not read again
// in this process. The first check on a connection (on PostgreSQL in the
// process) also finds the stock register and the edit log whole, which every
// write records into: their absence throws StoreError naming the table.
void requireColumns(Connection &connection, const TableDef &table, bool withOwner = false);

// Forgets the tables found fit on PostgreSQL and the index names every
// connection read (for tests that change a table or an index).
void forgetCheckedTables();

} // namespace cylidex
