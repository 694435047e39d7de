#pragma once

#include "store/connection.h"

#include <QString>
#include <QVariant>

namespace cylidex {

// How text and date columns are read on SQLite.
//
// The SQLite driver describes a TEXT column as 65,536 characters wide, and
// QODBC then sets up a buffer of that size for every value it reads; a text
// expression is described as 255 wide, but QODBC then reads a longer value in
// pieces of 256 characters, and the driver converts the whole value again
// for every piece (a 1,000,000-character value took about 20 s). So a
// statement reads the first 255 characters of each text, as an expression; a
// head that long may have more behind it, and that value is then read whole
// as its bytes, which come in pieces that grow to 64 KB and are copied, not
// converted. Short and long values both cost time linear in their length.
inline constexpr int textHeadLength = 255;

// The expression that reads the head of a text column ("t"."c").
QString sqliteTextHead(const QString &column);

// The text of a head as read; `whole` is set when the value may be longer
// than its head and must be read whole.
QVariant textOfHead(const QVariant &raw, bool *whole);

// Reads one column of one row whole (the row named by its row identity),
// as text: one statement. `table` and `column` are the qualified names the
// statement uses; `rowIdColumn` the qualified row identity.
QVariant sqliteWholeText(Connection &connection, const QString &table, const QString &column, const QString &rowIdColumn,
                         qint64 rowId);

} // namespace cylidex
