#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QStringList>

namespace cylidex {

struct SetupResult
{
    QStringList created; // tables and indexes made by this run
    QStringList present; // tables that were there already
    QStringList report;  // tables adopted, rows reported, unique indexes added or not
};

// Creates whichever of the six tables and their indexes are missing, all in
// one transaction; it never drops or rewrites a row, so it is safe to run
// again. Tables made by hand with the documented columns only are adopted
// first, and unique number indexes added last (see adoption.h). After it
// made or adopted anything it gathers the statistics (gatherStatistics),
// and so it does on SQLite where a table that holds rows has none. On
// PostgreSQL, tables of the documented names in another schema the data
// source reaches stop it before it writes anything. Throws StoreError with
// the driver's text on failure, having changed nothing. Without
// `adoptHandMade` the tables that are there are taken as they are (a backup
// or a restore makes its tables like those of its source, types included).
SetupResult createMissingTables(Connection &connection, bool adoptHandMade = true);

// Gathers the planner's statistics of the six tables and their indexes
// (ANALYZE), after many rows were written or indexes made.
void gatherStatistics(Connection &connection);

// Switches the SQLite file of a data source to write-ahead logging, which the
// file keeps: every connection then uses it whatever its data source entry
// says, and a reader (a backup) never holds a counter's write back. Nothing
// on PostgreSQL. Throws StoreError when the file keeps another journal mode
// (another connection holds it).
void useWriteAheadLog(Connection &connection);

bool tableExists(Connection &connection, const TableDef &table);

// The CREATE TABLE statement of a table for a backend.
QString createTableSql(Backend backend, const TableDef &table);
// A column as createTableSql defines it ("doc" TEXT CHECK (...)).
QString columnDefinition(Backend backend, const ColumnDef &column);

// Removes every row of the six tables and restarts their row identities
// (used by the tests to give each case a fresh database).
void emptyAllTables(Connection &connection);

} // namespace cylidex
