#pragma once

#include <QDateTime>
#include <QString>
#include <QTextStream>

namespace cylidex {

// A folder of dated backups, as a nightly timer fills it: one file
// cylidex-YYYY-MM-DD.db a day (a second one the same day is
// cylidex-YYYY-MM-DD-2.db), and the file cylidex-backup.status that says
// how the last run went and which backup it verified.
namespace backupfolder {

// The status file's name inside the folder.
QString statusFileName();

// Writes a backup of `dataSource` into `folder` (made, for its owner only,
// when missing) under today's name, verifies it as a restore would, and only
// then removes the oldest backups of the folder beyond the newest `keep`;
// records the run in the status file either way. A backup that fails, or
// fails its verification, leaves no file of its own and removes nothing.
// Throws StoreError (or Interrupted) after recording the failure.
void backupInto(const QString &dataSource, const QString &folder, int keep, QTextStream &log, QTextStream &progress,
                bool progressIsTerminal);

// Prints the newest verified backup of `folder` (its age and size) and how
// the last run went. Returns 0 when the last run succeeded and its backup is
// there and at most two days old, 1 otherwise (for a monitor to watch).
int printStatus(const QString &folder, QTextStream &out, const QDateTime &now = QDateTime::currentDateTime());

} // namespace backupfolder

} // namespace cylidex
