#pragma once

#include <QString>
#include <QVariant>

namespace cylidex {

// How a text or date column is read on SQLite, and how the value read turns
// back into text.
//
// The SQLite driver describes a TEXT column as 65,536 characters wide, and
// QODBC then sets up a buffer of that size for every value it reads. A text
// expression is described as 255 wide instead, but QODBC then reads a long
// value in pieces of 256 characters and the driver converts the whole value
// again for every piece: a 1,000,000-character value took about 20 s. The
// value's bytes come in pieces that grow to 64 KB and are copied, not
// converted: time linear in the length, short values as fast as through the
// text expression. NULL reads as a byte 0xFF of its own, which no UTF-8 text
// holds: the driver fixes a column's type from the first value it sees, and a
// NULL there would make it give the bytes as hexadecimal text ever after.
QString sqliteTextRead(const QString &column);

// The text of a value read through sqliteTextRead (null for NULL); any other
// value is returned as it is.
QVariant textFromRead(const QVariant &raw);

} // namespace cylidex
