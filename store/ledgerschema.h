#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QStringList>
#include <span>

namespace cylidex {

// Two tables of the program's own beside the six, which keep their columns
// and their meaning: the stock register (one line per change of the stock
// row's counts) and the edit log (one line per writing action: who changed
// what). Both are written only by inserting; the program never changes or
// deletes a line. Like the six they carry a row identity (their order of
// writing) and a row version (always 0), so that the copy, backup and
// restore move them the same way.
namespace tables {
extern const TableDef stockRegister;
extern const TableDef editLog;
} // namespace tables

namespace col {
namespace stock_register {
// at: when, as UTC text yyyy-MM-ddTHH:mm:ss.zzzZ (the server's clock on
// PostgreSQL, the PC's on SQLite); host and login: the counter (the PC's host
// name, and on PostgreSQL the login role); ctype: "Domestic" or
// "Commercial"; change: the cylinders added (+) or taken (-); count_after: the
// count after it; why: one of the register's reasons below; del_id: the
// delivery delivered or deleted; reference and dated: the plant's delivery
// note and the day the clerk gave for a receipt (yyyy-MM-dd).
enum : int { at, host, login, ctype, change, count_after, why, del_id, reference, dated };
} // namespace stock_register
namespace edit_log {
// at, host, login as in the register; action: what the clerk did ("Deliver");
// con_no, book_id, del_id: the consumer, booking and delivery the action
// touched, where it has them; changes: every row it wrote with the value
// before and after of each column it changed (see ledger.h).
enum : int { at, host, login, action, con_no, book_id, del_id, changes };
} // namespace edit_log
} // namespace col

// The reasons a register line gives for its change.
namespace why {
inline const QString received = QStringLiteral("received");
inline const QString delivered = QStringLiteral("delivered");
inline const QString returned = QStringLiteral("returned");
inline const QString set = QStringLiteral("set at the Stock form");
inline const QString foundChanged = QStringLiteral("found changed outside Cylidex");
inline const QString started = QStringLiteral("register started");
} // namespace why

// The register and the log, in the order the tools move them.
std::span<const TableDef *const> ledgerTables();

// The six tables and the two of the ledger: what a copy, backup and restore carry.
std::span<const TableDef *const> copiedTables();

// Creates whichever of the two tables, their indexes and (SQLite) the
// guards that refuse a change or a deletion of a line are missing. A register made here starts with the counts the stock row holds
// (none over an empty stock table). Joins the caller's transaction. Returns
// what it made.
QStringList createMissingLedger(Connection &connection);

// A register that holds no line yet starts with the counts the stock row
// holds now (nothing over an empty stock table): for data that came from
// before the register (a copy or restore of an older database, the demo
// agency). Joins the caller's transaction; true when it wrote lines.
bool startRegisterIfEmpty(Connection &connection);

// Empties both tables (SQLite: with the guards lifted for the while), for the
// tests' fresh databases.
void emptyLedger(Connection &connection);

// The CREATE TABLE statement of a ledger table for a backend.
QString createLedgerTableSql(Backend backend, const TableDef &table);

} // namespace cylidex
