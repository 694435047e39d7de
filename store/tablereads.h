#pragma once

#include "store/connection.h"

#include <QSqlQuery>
#include <QVector>

namespace cylidex {

// Runs a prepared statement whose first column is the row identity, in
// ascending order, and returns the identities up to `lastKey` (a snapshot's
// last row: rows added since are not read).
QVector<qint64> keysUpTo(Connection &connection, QSqlQuery &query, qint64 lastKey, int limit);

} // namespace cylidex
