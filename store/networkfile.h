#pragma once

#include "store/connection.h"

#include <QString>

namespace cylidex {

// The kind of network file system a file system type number of statfs()
// names ("NFS", "SMB/CIFS"), or empty for any other.
QString networkFileSystemName(qint64 type);

// The kind of network file system a path (or, for a file not made yet, its
// folder) lies on, or empty for a local one or one that cannot be told.
QString networkFileSystemOf(const QString &path);

// For a SQLite data source whose file lies on a network file system, the
// warning to show once at start; empty otherwise. SQLite's WAL needs shared
// memory on one host and its locks are not safe over NFS or SMB, so several
// counters on a network must share the PostgreSQL server instead.
QString networkFileWarning(Connection &connection);

} // namespace cylidex
