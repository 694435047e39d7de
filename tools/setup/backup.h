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
// six tables as the program makes them, so it can be opened as "gas". On a
// failure the partly written file is removed.
void backupDatabase(const QString &source, const QString &file, QTextStream &log, QTextStream &progress, bool progressIsTerminal);

// Copies the backup `file` into the empty data source `target`, whose
// tables must already exist.
void restoreDatabase(const QString &file, const QString &target, QTextStream &log, QTextStream &progress, bool progressIsTerminal);

} // namespace cylidex
