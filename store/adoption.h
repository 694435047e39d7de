#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QStringList>

namespace cylidex {

// Adopts tables made by hand or by older software, which hold the documented
// columns but not the hidden row identity and row version: each is upgraded
// in place, keeping every row, every value exactly and the natural order.
//   SQLite: natural order is rowid order. The tables are rebuilt in one
//   transaction, with their own declared column types (so every value stays
//   as stored) and the rowid as row identity, after a copy of the database
//   file (and its write-ahead log) is written beside it.
//   PostgreSQL: a row identity numbered in the table's current physical order
//   (ctid order) and a row version are added, in one transaction.
// Rows that break the value rules (a text in a number column, an unreadable
// date, a duplicate number, no number in the last row) are reported with
// their position in natural order, and left as they are. Returns the report,
// one line each; a second run finds nothing to do and changes nothing.
QStringList adoptHandMadeTables(Connection &connection);

// Adds a unique index on the record number of consumer, booking and delivery
// where the rows hold no number twice; where they do, reports the numbers and
// adds none. The program does not rely on these indexes.
QStringList addUniqueNumberIndexes(Connection &connection);

// The name of a table's unique number index.
QString uniqueIndexName(const TableDef &table);

} // namespace cylidex
