#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace cylidex {

// A block of rows leaves the source as one JSON array of row arrays (each
// column, then row_id and row_version) and enters the target from it in one
// statement. Read as text, the SQLite driver converts a long value again for
// every piece QODBC asks for (a block of 1,000 rows read 13 times slower than
// one of 50); read as bytes it comes in one piece, so both databases hand
// their text over as UTF-8 bytes.
//
// Values keep their exact form:
// - texts are JSON strings, escaped by the database and unescaped by the other;
// - dates are yyyy-MM-dd strings on both sides;
// - a double (SQLite's REAL, PostgreSQL's numeric as the double the program
//   reads from it) goes over as three whole numbers [j, a, f] with
//   x = (a + f / 2^52) * 2^(50 j): each database splits and joins them in its
//   own IEEE arithmetic, where scaling by a power of two and taking whole and
//   fractional parts are exact, so no decimal conversion (SQLite's are not
//   always correctly rounded) stands between the two sides. PostgreSQL
//   stores the joined double as its shortest exact text.
//
// The checksum text of a row is made by each database in the same form, so
// that the two sides can be compared without trusting the copy: every value
// as `N` (null), an integer in decimal, `T<length>:<text>`, a date as
// yyyy-MM-dd, or a double as `R<j>,<a>,<f>` (zero `R0,0,0`), which is
// exact for every finite double; `|` after each value but the last, `;`
// after each row.

// 2^50 and 2^52, written as integers so that both databases read them exactly.
constexpr const char *twoTo50 = "1125899906842624";
constexpr const char *twoTo52 = "4503599627370496";
// Bands of 2^50 cover every finite double: j from -22 (subnormals) to 20.
constexpr int lowestBand = -22, highestBand = 20;

// A column as the copy moves it.
struct CopyColumn
{
    QByteArray name;
    ColumnKind kind;
};

// A table as the copy moves it: its columns (the program's, then any others
// the table holds), then row_id and row_version.
struct CopyTable
{
    const TableDef *def = nullptr;
    QList<CopyColumn> columns;
    const char *name() const { return def->name; }
};

// The statements of one backend that move blocks of rows and make their
// checksum text.
class CopyDialect
{
public:
    explicit CopyDialect(Backend backend) : m_pg(backend == Backend::PostgreSQL) {}

    QString table(const TableDef &t) const;
    QString table(const CopyTable &t) const { return table(*t.def); }

    static QString quoted(const QByteArray &name);

    QString real(const char *integer) const;

    // x times 2^(50 n), one factor at a time from x, so that no factor and no
    // step leaves the range of doubles (each step is exact).
    QString scaled(const QString &x, int n) const;

    QString whole(const QString &x) const;

    // The bands in the order they are tried, the usual magnitudes first.
    static QList<int> bands();

    // CASE x: for zero and each band, `parts(j, a, f)` with the three whole
    // numbers as SQL; `otherwise` for infinities and NaN.
    QString splitDouble(const QString &x, const std::function<QString(int, const QString &, const QString &)> &parts,
                        const QString &zero, const QString &otherwise) const;

    // A column's value as a double (PostgreSQL keeps the program's doubles as numeric).
    QString asDouble(const CopyColumn &c) const;

    // The checksum text of one value.
    QString checksumValue(const CopyColumn &c) const;

    QString checksumRow(const CopyTable &t) const;

    // The value of a column as it goes into the block.
    QString exportValue(const CopyColumn &c) const;

    // One block after a row identity (?) of at most n rows (?): the block,
    // its checksum text, its row count and its last row identity. With
    // `withRows` false the block is left out (the target's check).
    QString exportBlock(const CopyTable &t, bool withRows) const;

    // The double joined again from the parts [j, a, f] in the JSON value e.
    QString joinDouble(const QString &e) const;

    // Writes one block (a bound UTF-8 byte array) into the table.
    QString importBlock(const CopyTable &t) const;

    // The highest row identity the table has handed out (rows deleted at the
    // end included), so that the copy never hands one out again.
    QString highWater(const TableDef &t) const;

    QString sequence(const TableDef &t) const;

    bool pg() const { return m_pg; }

private:
    bool m_pg;
};

// The kind of value an extra column (one of a hand-made table's, beyond the
// program's) travels as, from its declared type.
ColumnKind kindOfDeclaredType(QString type);

// A block of rows as the export statement gives it: the rows, their checksum
// text, their count and the last row identity.
struct Block
{
    QByteArray rows, checksum;
    qlonglong count = 0, last = 0;
};


// Reads one block after the row identity `after` of at most `limit` rows.
Block readBlock(Connection &c, const QString &sql, qlonglong after, int limit);

} // namespace cylidex
