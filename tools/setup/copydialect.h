#pragma once

#include "store/connection.h"
#include "store/schema.h"
#include "tools/setup/copycolumns.h"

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
//   stores the joined double as its shortest exact text;
// - bytes go over as {"x": "<hex>"};
// - a column a taken-over table keeps beyond the program's travels in the
//   form of its declared type (see copycolumns.h): a numeric as its exact
//   decimal text, a timestamp in ISO form, a timestamp with time zone in UTC
//   with its offset, whatever the session's time zone and date style;
// - a SQLite column that may hold values of any storage class (a table that
//   is not STRICT, as a taken-over one) sends each value in the form of its
//   own storage class, so that a text in a number column or a number in a
//   text column arrives as what it is.
//
// The checksum text of a row is made by each database in the same form, so
// that the two sides can be compared without trusting the copy: every value
// as `N` (null), an integer in decimal, `T<length>:<text>`, a date as
// yyyy-MM-dd, a double as `R<j>,<a>,<f>` (zero `R0,0,0`), which is
// exact for every finite double, or bytes as `B<HEX>`; `|` after each value
// but the last, `;` after each row. A value of another storage class than
// its column's form (a text in a whole-number column) takes the form of
// what it is, and a text in a date column that is no yyyy-MM-dd is
// `T<length>:<text>`, so that two different values never read alike.

// 2^50 and 2^52, written as integers so that both databases read them exactly.
constexpr const char *twoTo50 = "1125899906842624";
constexpr const char *twoTo52 = "4503599627370496";
// Bands of 2^50 cover every finite double: j from -22 (subnormals) to 20.
constexpr int lowestBand = -22, highestBand = 20;

// What the values of a column are as they leave the source: of one kind
// (numbers and texts, doubles as arrays, bytes as objects) or of any.
enum class Carried { Scalar, Array, Object, Any };

// A column as the copy moves it: how its values travel, and how each side
// holds it (the target's side is known once its table exists).
struct CopyColumn
{
    QByteArray name;
    CarriedForm form;
    ColumnSide source, target;
    Carried carried = Carried::Scalar;
};

// A table as the copy moves it: its columns (the program's, then any others
// the table holds), then row_id and row_version.
struct CopyTable
{
    const TableDef *def = nullptr;
    QList<CopyColumn> columns;
    const char *name() const { return def->name; }
};

enum class Side { Source, Target };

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
    QString asDouble(const CopyColumn &c, Side side) const;

    // The checksum text of one value, as this side holds the column.
    QString checksumValue(const CopyColumn &c, Side side) const;

    QString checksumRow(const CopyTable &t, Side side) const;

    // The value of a column as it goes into the block (the source's side).
    QString exportValue(const CopyColumn &c) const;

    // One block after a row identity (?) of at most n rows (?): the block,
    // its checksum text, its row count and its last row identity. With
    // `withRows` false the block is left out (the target's check, or a
    // check of a table of its own, on `side`).
    QString exportBlock(const CopyTable &t, bool withRows, Side side = Side::Source) const;

    // The double joined again from the parts [j, a, f] in the JSON value e.
    QString joinDouble(const QString &e) const;

    // Writes one block (a bound UTF-8 byte array) into the table.
    QString importBlock(const CopyTable &t) const;

    // SQLite cannot make bytes from their hex text: the bytes of column
    // `column` that a block (bound) carries, as row identity and hex text,
    // for storing them bound after the block.
    QString bytesOfBlock(const CopyTable &t, int column) const;
    static bool mayCarryBytes(const CopyColumn &c) { return c.carried == Carried::Object || c.carried == Carried::Any; }

    // The highest row identity the table has handed out (rows deleted at the
    // end included), so that the copy never hands one out again.
    QString highWater(const TableDef &t) const;

    QString sequence(const TableDef &t) const;

    bool pg() const { return m_pg; }

private:
    bool m_pg;
};

// How a column's values leave a source that holds it so.
Carried carriedFrom(Backend sourceBackend, const ColumnSide &source, CarriedForm form);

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
