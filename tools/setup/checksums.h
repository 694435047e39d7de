#pragma once

#include "tools/setup/copydialect.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace cylidex {

// A column of one of the six tables that the program does not use (kept
// when a hand-made table was taken over).
struct ExtraColumn
{
    QString name, type;
};
QList<ExtraColumn> extraColumns(Connection &connection, const TableDef &table);

// The columns a copy or checksum moves of a table: the program's, then the
// extra ones it holds.
CopyTable copyTableOf(Connection &connection, const TableDef &table);

// The values of the rows of a checksum text, each as its text.
QList<QStringList> checksumRows(const QByteArray &text);
// A value of a checksum text as a reader would write it.
QString shownValue(const QString &value);
// Where the target's checksum text of a block first differs from the
// source's: "row N (in natural order), column C: ...".
QString firstDifference(const CopyTable &t, qlonglong rowsBefore, const QByteArray &source, const QByteArray &target);

// The SHA-256 (hex) of the checksum text of every row of a table, extra
// columns included, as the copy computes it; `rows` gets the row count.
QByteArray tableChecksum(Connection &connection, const TableDef &table, qlonglong &rows);

} // namespace cylidex
