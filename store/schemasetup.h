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

// Creates whichever of the six tables and their indexes are missing, each step
// in its own transaction; it never drops or rewrites a row, so it is safe to run
// again. Tables made by hand with the documented columns only are adopted
// first, and unique number indexes added last (see adoption.h). Throws
// StoreError with the driver's text on failure.
SetupResult createMissingTables(Connection &connection);

bool tableExists(Connection &connection, const TableDef &table);

// The CREATE TABLE statement of a table for a backend.
QString createTableSql(Backend backend, const TableDef &table);

// Removes every row of the six tables and restarts their row identities
// (used by the tests to give each case a fresh database).
void emptyAllTables(Connection &connection);

} // namespace cylidex
