#pragma once

#include "store/connection.h"

#include <QString>
#include <QTextStream>

namespace cylidex {

// The ODBC connection string of a SQLite file opened directly through the
// SQLite3 driver, for a backup file that is no data source of its own.
QString sqliteFileConnection(const QString &file);

// Writes a consistent snapshot of the data source `source` (SQLite or
// PostgreSQL, counters may be working) into the new SQLite file `file`, which
// must not exist; the file is made readable by its owner only. It holds the
// six tables as the program makes them (with any other columns they hold
// in the source), so it can be opened as "gas", and a completion mark. It is
// written under a temporary name beside `file` and renamed only when it is
// complete, checked and on the disk; on a failure or an interruption the
// temporary file is removed.
void backupDatabase(const QString &source, const QString &file, QTextStream &log, QTextStream &progress, bool progressIsTerminal);

// Checks the backup `file` as a restore does before it writes a row (every
// page, then each table's row count and checksum against its completion
// mark) and says so on `log`; a file without the mark fails. Writes nothing.
void verifyBackup(const QString &file, QTextStream &log);

// Copies the backup `file` into the empty data source `target`, whose
// tables must already exist. Before a row is written the whole file is
// checked (every page, then each table's row count and checksum against its
// completion mark); a file without the mark is refused unless `unverified`
// (a file made by hand), which checks what can be checked and says so.
void restoreDatabase(const QString &file, const QString &target, bool unverified, QTextStream &log, QTextStream &progress,
                     bool progressIsTerminal);

} // namespace cylidex
