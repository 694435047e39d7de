#pragma once

#include "tools/setup/copydialect.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace cylidex {

// The columns a copy or checksum moves of a table as this connection holds
// it, on the source's side: the program's, then the extra ones it holds.
// Throws StoreError naming an extra column whose type cannot be carried exactly.
CopyTable copyTableOf(Connection &connection, const TableDef &table);
CopyTable copyTableOf(Backend backend, const TableDef &table, const StoredTable &stored);

// The values of the rows of a checksum text, each as its text.
QList<QStringList> checksumRows(const QByteArray &text);
// A value of a checksum text as a reader would write it.
QString shownValue(const QString &value);
// Where the target's checksum text of a block first differs from the
// source's: "row N (in natural order), column C: ...".
QString firstDifference(const CopyTable &t, qlonglong rowsBefore, const QByteArray &source, const QByteArray &target);

// The SHA-256 (hex) of the checksum text of every row of a table, extra
// columns included, as the copy computes it; `rows` gets the row count.
// `progress`, when given, hears of each block of rows read.
QByteArray tableChecksum(Connection &connection, const TableDef &table, qlonglong &rows,
                         const std::function<void(qlonglong rows)> &progress = {});

} // namespace cylidex
