#include "tools/setup/copy.h"

#include "store/schema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <cstdio>
#include <unistd.h>

namespace cylidex {

bool standardErrorIsTerminal()
{
    return isatty(fileno(stderr)) == 1;
}

namespace {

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

class Dialect
{
public:
    explicit Dialect(Backend backend) : m_pg(backend == Backend::PostgreSQL) {}

    QString table(const TableDef &t) const
    {
        return m_pg ? QStringLiteral("\"dbo\".") + Connection::quoted(t.name) : Connection::quoted(t.name);
    }
    QString table(const CopyTable &t) const { return table(*t.def); }

    static QString quoted(const QByteArray &name)
    {
        QString n = QString::fromUtf8(name);
        return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    }

    QString real(const char *integer) const
    {
        return QStringLiteral("CAST(%1 AS %2)").arg(QLatin1String(integer), m_pg ? QStringLiteral("double precision") : QStringLiteral("REAL"));
    }

    // x times 2^(50 n), one factor at a time from x, so that no factor and no
    // step leaves the range of doubles (each step is exact).
    QString scaled(const QString &x, int n) const
    {
        QString e = x;
        const QString factor = n > 0 ? real(twoTo50) : QStringLiteral("(%1 / %2)").arg(real("1"), real(twoTo50));
        for (int i = 0; i < std::abs(n); ++i)
            e = QStringLiteral("(%1 * %2)").arg(e, factor);
        return e;
    }

    QString whole(const QString &x) const
    {
        return m_pg ? QStringLiteral("CAST(trunc(%1) AS bigint)").arg(x) : QStringLiteral("CAST(%1 AS INTEGER)").arg(x);
    }

    // The bands in the order they are tried, the usual magnitudes first.
    static QList<int> bands()
    {
        QList<int> order{0, -1};
        for (int j = 1; j <= highestBand; ++j)
            order << j;
        for (int j = -2; j >= lowestBand; --j)
            order << j;
        return order;
    }

    // CASE x: for zero and each band, `parts(j, a, f)` with the three whole
    // numbers as SQL; `otherwise` for infinities and NaN.
    QString splitDouble(const QString &x, const std::function<QString(int, const QString &, const QString &)> &parts,
                        const QString &zero, const QString &otherwise) const
    {
        QString sql = QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN %1 = 0 THEN %2 ").arg(x, zero);
        const QString ax = QStringLiteral("abs(%1)").arg(x);
        for (int j : bands()) {
            QStringList conditions;
            if (j > lowestBand)
                conditions << QStringLiteral("%1 >= %2").arg(ax, scaled(real("1"), j));
            if (j < highestBand)
                conditions << QStringLiteral("%1 < %2").arg(ax, scaled(real("1"), j + 1));
            else
                conditions << QStringLiteral("%1 * 0 = 0").arg(x); // finite
            const QString s = scaled(x, -j);
            const QString a = whole(s);
            const QString f = whole(QStringLiteral("((%1 - %2) * %3)").arg(s, m_pg ? QStringLiteral("trunc(%1)").arg(s) : a, real(twoTo52)));
            sql += QStringLiteral("WHEN %1 THEN %2 ").arg(conditions.join(QStringLiteral(" AND ")), parts(j, a, f));
        }
        return sql + QStringLiteral("ELSE %1 END").arg(otherwise);
    }

    // A column's value as a double (PostgreSQL keeps the program's doubles as numeric).
    QString asDouble(const CopyColumn &c) const
    {
        return m_pg ? QStringLiteral("CAST(%1 AS double precision)").arg(quoted(c.name)) : quoted(c.name);
    }

    // The checksum text of one value.
    QString checksumValue(const CopyColumn &c) const
    {
        const QString x = quoted(c.name);
        switch (c.kind) {
        case ColumnKind::Integer:
            return QStringLiteral("COALESCE(CAST(%1 AS TEXT), 'N')").arg(x);
        case ColumnKind::Text: {
            // Other columns a table holds travel as their text.
            const QString t = m_pg ? QStringLiteral("CAST(%1 AS text)").arg(x) : x;
            return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE 'T' || CAST(length(%1) AS TEXT) || ':' || %1 END").arg(t);
        }
        case ColumnKind::Date:
            return m_pg ? QStringLiteral("COALESCE(to_char(%1, 'YYYY-MM-DD'), 'N')").arg(x) : QStringLiteral("COALESCE(%1, 'N')").arg(x);
        case ColumnKind::Real: {
            const QString d = asDouble(c);
            return QStringLiteral("COALESCE(%1, 'N')")
                .arg(splitDouble(
                    d,
                    [](int j, const QString &a, const QString &f) {
                        return QStringLiteral("'R%1,' || CAST(%2 AS TEXT) || ',' || CAST(%3 AS TEXT)").arg(j).arg(a, f);
                    },
                    QStringLiteral("'R0,0,0'"), QStringLiteral("'X' || CAST(%1 AS TEXT)").arg(d)));
        }
        }
        return QString();
    }

    QString checksumRow(const CopyTable &t) const
    {
        QStringList parts;
        for (const CopyColumn &c : t.columns)
            parts << checksumValue(c) << QStringLiteral("'|'");
        parts << QStringLiteral("CAST(\"row_id\" AS TEXT)") << QStringLiteral("'|'") << QStringLiteral("CAST(\"row_version\" AS TEXT)")
              << QStringLiteral("';'");
        return parts.join(QStringLiteral(" || "));
    }

    // The value of a column as it goes into the block.
    QString exportValue(const CopyColumn &c) const
    {
        const QString x = quoted(c.name);
        if (c.kind == ColumnKind::Text && m_pg)
            return QStringLiteral("CAST(%1 AS text)").arg(x);
        if (c.kind != ColumnKind::Real)
            return x;
        const QString array = m_pg ? QStringLiteral("json_build_array") : QStringLiteral("json_array");
        // Infinities and NaN have no parts; they go over as null, and the
        // checksum tells.
        return splitDouble(
            asDouble(c), [&](int j, const QString &a, const QString &f) { return QStringLiteral("%1(%2, %3, %4)").arg(array).arg(j).arg(a, f); },
            QStringLiteral("%1(0, 0, 0)").arg(array), QStringLiteral("NULL"));
    }

    // One block after a row identity (?) of at most n rows (?): the block,
    // its checksum text, its row count and its last row identity. With
    // `withRows` false the block is left out (the target's check).
    QString exportBlock(const CopyTable &t, bool withRows) const
    {
        QStringList values;
        for (const CopyColumn &c : t.columns)
            values << exportValue(c);
        values << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
        const QString rows = QStringLiteral("(SELECT * FROM %1 WHERE \"row_id\" > ? ORDER BY \"row_id\" LIMIT ?) AS b").arg(table(t));
        if (m_pg) {
            const QString block = withRows ? QStringLiteral("convert_to(COALESCE(CAST(json_agg(json_build_array(%1) ORDER BY \"row_id\") AS text), '[]'), 'UTF8')")
                                                 .arg(values.join(QStringLiteral(", ")))
                                           : QStringLiteral("NULL");
            return QStringLiteral("SELECT %1, convert_to(COALESCE(string_agg(%2, '' ORDER BY \"row_id\"), ''), 'UTF8'), count(*), max(\"row_id\") FROM %3")
                .arg(block, checksumRow(t), rows);
        }
        // SQLite aggregates the rows of an ordered subquery in its order.
        const QString block = withRows ? QStringLiteral("CAST(json_group_array(json_array(%1)) AS BLOB)").arg(values.join(QStringLiteral(", ")))
                                       : QStringLiteral("NULL");
        return QStringLiteral("SELECT %1, CAST(COALESCE(group_concat(%2, ''), '') AS BLOB), count(*), max(\"row_id\") FROM %3")
            .arg(block, checksumRow(t), rows);
    }

    // The double joined again from the parts [j, a, f] in the JSON value e.
    QString joinDouble(const QString &e) const
    {
        auto part = [&](int i) { return QStringLiteral("CAST((%1 ->> %2) AS %3)").arg(e).arg(i).arg(m_pg ? QStringLiteral("double precision") : QStringLiteral("REAL")); };
        const QString y = QStringLiteral("(%1 + %2 * (%3 / %4))").arg(part(1), part(2), real("1"), real(twoTo52));
        QString sql = QStringLiteral("CASE CAST((%1 ->> 0) AS %2) ").arg(e, m_pg ? QStringLiteral("integer") : QStringLiteral("INTEGER"));
        for (int j : bands())
            sql += QStringLiteral("WHEN %1 THEN %2 ").arg(j).arg(scaled(y, j));
        return sql + QStringLiteral("END");
    }

    // Writes one block (a bound UTF-8 byte array) into the table.
    QString importBlock(const CopyTable &t) const
    {
        QStringList names, values;
        int i = 0;
        auto element = [&](ColumnKind kind) {
            const QString row = m_pg ? QStringLiteral("e") : QStringLiteral("value");
            const QString e = QStringLiteral("(%1 ->> %2)").arg(row).arg(i);
            const QString json = QStringLiteral("(%1 -> %2)").arg(row).arg(i);
            ++i;
            if (kind == ColumnKind::Real) {
                // PostgreSQL keeps the double's shortest exact text.
                return m_pg ? QStringLiteral("CAST(CAST(%1 AS text) AS numeric)").arg(joinDouble(json)) : joinDouble(json);
            }
            if (m_pg) {
                switch (kind) {
                case ColumnKind::Integer: return QStringLiteral("CAST(%1 AS bigint)").arg(e);
                case ColumnKind::Date: return QStringLiteral("CAST(%1 AS date)").arg(e);
                case ColumnKind::Text:
                case ColumnKind::Real: return e;
                }
            }
            return e;
        };
        for (const CopyColumn &c : t.columns) {
            names << quoted(c.name);
            values << element(c.kind);
        }
        names << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
        values << (m_pg ? QStringLiteral("CAST(%1 AS bigint)") : QStringLiteral("%1")).arg(element(ColumnKind::Text));
        values << (m_pg ? QStringLiteral("CAST(%1 AS integer)") : QStringLiteral("%1")).arg(element(ColumnKind::Text));
        // PostgreSQL answers with the checksum text of the rows as it stored
        // them, saving a second pass over the table.
        if (m_pg)
            return QStringLiteral("WITH ins AS (INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %3 "
                                  "FROM jsonb_array_elements(CAST(? AS jsonb)) AS e RETURNING *) "
                                  "SELECT convert_to(COALESCE(string_agg(%4, '' ORDER BY \"row_id\"), ''), 'UTF8'), count(*) FROM ins")
                .arg(table(t), names.join(QLatin1Char(',')), values.join(QStringLiteral(", ")), checksumRow(t));
        return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM json_each(CAST(? AS TEXT))")
            .arg(table(t), names.join(QLatin1Char(',')), values.join(QStringLiteral(", ")));
    }

    // The highest row identity the table has handed out (rows deleted at the
    // end included), so that the copy never hands one out again.
    QString highWater(const TableDef &t) const
    {
        if (m_pg)
            return QStringLiteral("SELECT GREATEST((SELECT max(\"row_id\") FROM %1), "
                                  "(SELECT CASE WHEN is_called THEN last_value END FROM %2))")
                .arg(table(t), sequence(t));
        return QStringLiteral("SELECT max(COALESCE((SELECT max(\"row_id\") FROM %1), 0), "
                              "COALESCE((SELECT seq FROM sqlite_sequence WHERE name = '%2'), 0))")
            .arg(table(t), QLatin1String(t.name));
    }

    QString sequence(const TableDef &t) const
    {
        return QStringLiteral("\"dbo\".\"%1_row_id_seq\"").arg(QLatin1String(t.name));
    }

    bool pg() const { return m_pg; }

private:
    bool m_pg;
};

QString thousands(qlonglong n)
{
    QString s = QString::number(n);
    for (int i = s.size() - 3; i > (n < 0 ? 1 : 0); i -= 3)
        s.insert(i, QLatin1Char(','));
    return s;
}

QString duration(double seconds)
{
    const qlonglong s = qlonglong(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::atomic<bool> g_progressLineOpen{false}, g_progressLineShown{false};

// How long a row of a table takes to copy, relative to a booking's, and its
// share of the reading indexes built again at the end (measured on the
// generated million consumers, SQLite to PostgreSQL: 14, 9.1 and 17 µs a
// consumer, booking and delivery row; the indexes 14.5 µs a consumer, about
// 2 a booking and 1.3 a delivery), so that the time left is right from the
// first tables on.
ProgressLine::Part copyPart(const TableDef &t, qlonglong rows)
{
    const QLatin1String name(t.name);
    if (name == QLatin1String("consumer"))
        return {t.name, rows, 1.55, 1.6};
    if (name == QLatin1String("delivery"))
        return {t.name, rows, 1.9, 0.15};
    if (name == QLatin1String("booking"))
        return {t.name, rows, 1.0, 0.22};
    return {t.name, rows, 1.0, 0};
}

} // namespace

ProgressLine::ProgressLine(QTextStream &out, bool terminal, const QList<Part> &parts, const QString &verb, const QString &unit)
    : m_out(out), m_terminal(terminal), m_parts(parts), m_verb(verb), m_unit(unit)
{
    for (const Part &p : parts) {
        m_total += p.rows;
        m_totalWork += p.rows * (p.weight + p.after);
    }
    m_timer.start();
}

void ProgressLine::afterDone(qsizetype index, const QString &what)
{
    if (index < 0 || index >= m_parts.size())
        return;
    m_doneWork += m_parts[index].rows * m_parts[index].after;
    show(what, false);
}

void ProgressLine::update(qsizetype index, qlonglong rows, bool force)
{
    if (index < 0 || index >= m_parts.size())
        return;
    m_done += rows;
    m_doneWork += rows * m_parts[index].weight;
    show(QStringLiteral("%1 %2").arg(m_verb, QLatin1String(m_parts[index].name)), force);
}

void ProgressLine::show(const QString &what, bool force)
{
    const qint64 now = m_timer.elapsed();
    if (!force && now - m_last < (m_terminal ? 200 : 10000))
        return;
    m_last = now;
    const double seconds = now / 1000.0;
    const double rate = seconds > 0 ? m_done / seconds : 0;
    const double workRate = seconds > 0 ? m_doneWork / seconds : 0;
    QString line = QStringLiteral("%1: %2 of %3 %4 (%5 %), %6 %4/s")
                       .arg(what, thousands(m_done), thousands(m_total), m_unit)
                       .arg(m_total > 0 ? 100 * m_done / m_total : 100)
                       .arg(thousands(qlonglong(rate)));
    // The first seconds' rate is mostly the start (connections, the first
    // statements made): no estimate from it.
    if (workRate > 0 && seconds >= 3 && m_doneWork < m_totalWork * 0.999)
        line += QStringLiteral(", %1 left").arg(duration((m_totalWork - m_doneWork) / workRate));
    if (m_terminal) {
        const int width = std::max<int>(m_width, line.size());
        m_width = line.size();
        m_out << '\r' << line.leftJustified(width);
        g_progressLineOpen = true;
        g_progressLineShown = true;
    } else {
        m_out << line << '\n';
    }
    m_out.flush();
    m_shown = true;
}

void ProgressLine::finish()
{
    if (m_terminal && m_shown && g_progressLineOpen) {
        m_out << '\n';
        m_out.flush();
        g_progressLineOpen = false;
    }
}

double ProgressLine::seconds() const
{
    return m_timer.elapsed() / 1000.0;
}

namespace {

using Progress = ProgressLine;

struct Block
{
    QByteArray rows, checksum;
    qlonglong count = 0, last = 0;
};

Block readBlock(Connection &c, const QString &sql, qlonglong after, int limit)
{
    QSqlQuery &q = c.prepared(sql);
    q.bindValue(0, after);
    q.bindValue(1, limit);
    c.exec(q);
    Block b;
    if (q.next()) {
        b.rows = q.value(0).toByteArray();
        b.checksum = q.value(1).toByteArray();
        b.count = q.value(2).toLongLong();
        b.last = q.value(3).toLongLong();
    }
    c.finish(q);
    return b;
}

// The values of the rows of a checksum text, each as its text.
QList<QStringList> checksumRows(const QByteArray &text)
{
    const QList<uint> s = QString::fromUtf8(text).toUcs4();
    QList<QStringList> rows;
    QStringList row;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype start = i;
        if (s[i] == 'T') {
            // T<length>:<text>, the length in characters.
            qsizetype colon = i + 1;
            qlonglong length = 0;
            while (colon < s.size() && s[colon] >= '0' && s[colon] <= '9')
                length = length * 10 + (s[colon++] - '0');
            i = std::min<qsizetype>(s.size(), colon + 1 + length);
        }
        while (i < s.size() && s[i] != '|' && s[i] != ';')
            ++i;
        row << QString::fromUcs4(reinterpret_cast<const char32_t *>(s.constData() + start), i - start);
        if (i < s.size() && s[i] == ';') {
            rows << row;
            row.clear();
        }
        ++i;
    }
    if (!row.isEmpty())
        rows << row;
    return rows;
}

// A value of a checksum text as a reader would write it.
QString shownValue(const QString &value)
{
    if (value == QLatin1String("N"))
        return QStringLiteral("nothing (null)");
    if (value.startsWith(QLatin1Char('R'))) {
        const QStringList p = value.mid(1).split(QLatin1Char(','));
        if (p.size() == 3) {
            const double y = double(p[1].toLongLong()) + std::ldexp(double(p[2].toLongLong()), -52);
            return QString::number(std::ldexp(y, 50 * p[0].toInt()), 'g', 17);
        }
    }
    if (value.startsWith(QLatin1Char('T'))) {
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        return QLatin1Char('"') + value.mid(colon + 1) + QLatin1Char('"');
    }
    return value;
}

// Where the target's checksum text of a block first differs from the
// source's: "row N (in natural order), column C: ...".
QString firstDifference(const CopyTable &t, qlonglong rowsBefore, const QByteArray &source, const QByteArray &target)
{
    const QList<QStringList> a = checksumRows(source), b = checksumRows(target);
    for (qsizetype r = 0; r < std::max(a.size(), b.size()); ++r) {
        if (r >= a.size() || r >= b.size())
            return QStringLiteral("row %1 (in natural order) is missing on the %2").arg(rowsBefore + r + 1).arg(r >= b.size() ? QStringLiteral("target") : QStringLiteral("source"));
        for (qsizetype v = 0; v < std::max(a[r].size(), b[r].size()); ++v) {
            const QString x = v < a[r].size() ? a[r][v] : QString(), y = v < b[r].size() ? b[r][v] : QString();
            if (x == y)
                continue;
            const QString column = v < t.columns.size() ? QString::fromUtf8(t.columns[v].name)
                                   : v == t.columns.size() ? QStringLiteral("row_id")
                                                           : QStringLiteral("row_version");
            return QStringLiteral("row %1 (in natural order), column %2: the source holds %3, the target %4")
                .arg(rowsBefore + r + 1)
                .arg(column, shownValue(x), shownValue(y));
        }
    }
    return QStringLiteral("the checksums differ");
}

void raiseHighWater(Connection &target, const Dialect &d, const TableDef &t, qlonglong highWater)
{
    if (highWater < 1)
        return;
    if (d.pg()) {
        QSqlQuery &q = target.prepared(QStringLiteral("SELECT setval('%1', ?)").arg(d.sequence(t)));
        q.bindValue(0, highWater);
        target.exec(q);
        target.finish(q);
        return;
    }
    // Inserting rows with their identities already set the sequence to the
    // highest of them; a table whose last rows were deleted needs more.
    QSqlQuery &update = target.prepared(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"));
    update.bindValue(0, highWater);
    update.bindValue(1, QString::fromLatin1(t.name));
    update.bindValue(2, highWater);
    target.exec(update);
    target.finish(update);
    QSqlQuery &insert = target.prepared(
        QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?)"));
    insert.bindValue(0, QString::fromLatin1(t.name));
    insert.bindValue(1, highWater);
    insert.bindValue(2, QString::fromLatin1(t.name));
    target.exec(insert);
    target.finish(insert);
}

// What passes from the side that reads the source to the side that writes
// the target.
struct Item
{
    enum Kind { Totals, Rows, TableEnd, Finished } kind = Rows;
    int table = 0;
    Block block;
    qlonglong expected = 0, highWater = 0;
    QList<qlonglong> totals;
};

// A bounded queue of blocks between the two sides when they run in two
// threads, so that the source packs the next blocks while the target stores
// one; a few blocks wait at most, so memory stays flat. A failure on either
// side stops both.
class Channel
{
public:
    explicit Channel(size_t capacity) : m_capacity(capacity) {}

    bool push(Item &&item)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || m_items.size() < m_capacity; });
        if (m_failed)
            return false;
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }

    std::optional<Item> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || !m_items.empty(); });
        if (m_failed)
            return std::nullopt;
        Item item = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return item;
    }

    void fail(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        if (!m_failed) {
            m_failed = true;
            m_error = text;
        }
        m_items.clear();
        m_changed.notify_all();
    }

    bool failed()
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

    QString error()
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    size_t m_capacity;
    bool m_failed = false;
    QString m_error;
};

using Sink = std::function<bool(Item &&)>;

// Reads the whole source in one read snapshot (on PostgreSQL a repeatable-read
// transaction, on SQLite one read transaction over its WAL), so that a copy
// taken while counters work is consistent across the tables.
void readSource(Connection &source, const QList<CopyTable> &tables, int rowsPerBlock, const Sink &sink)
{
    const Dialect from(source.backend());
    source.beginSnapshot();
    Item totals;
    totals.kind = Item::Totals;
    for (const CopyTable &t : tables)
        totals.totals << source.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(from.table(t))).toLongLong();
    if (!sink(std::move(totals)))
        return;
    int index = 0;
    for (const CopyTable &t : tables) {
        const QString exportSql = from.exportBlock(t, true);
        for (qlonglong last = 0;;) {
            throwIfInterrupted();
            Item item;
            item.table = index;
            item.block = readBlock(source, exportSql, last, rowsPerBlock);
            if (item.block.count == 0)
                break;
            last = item.block.last;
            if (!sink(std::move(item)))
                return;
        }
        Item end;
        end.kind = Item::TableEnd;
        end.table = index;
        end.highWater = source.scalar(from.highWater(*t.def)).toLongLong();
        if (!sink(std::move(end)))
            return;
        ++index;
    }
    source.rollback();
    Item finished;
    finished.kind = Item::Finished;
    sink(std::move(finished));
}

// An index of the target that only speeds up reading: neither unique nor
// primary nor held by a constraint.
struct SecondaryIndex
{
    int table; // its place in the copied tables
    QString name;
    QString definition; // the statement that makes it, as the database keeps it
};

// The copied tables' secondary indexes in the target, dropped inside the
// copy's transaction: building an index once over a filled table is several
// times quicker than keeping it up to date row by row (at a million consumers
// the program's eleven such indexes more than doubled a copy's time). The
// unique indexes stay, so that they check the rows as they arrive. Made again
// from their own definitions before the commit (makeIndexesAgain), so that
// the target ends with exactly the indexes it had; a failure or an
// interruption rolls the drops back with the rows.
QList<SecondaryIndex> dropSecondaryIndexes(Connection &target, const Dialect &d, const QList<CopyTable> &tables)
{
    QList<SecondaryIndex> found;
    for (int i = 0; i < tables.size(); ++i) {
        const CopyTable &t = tables[i];
        const QString sql =
            d.pg() ? QStringLiteral("SELECT c.relname, pg_get_indexdef(x.indexrelid) FROM pg_index x "
                                    "JOIN pg_class c ON c.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid "
                                    "JOIN pg_namespace n ON n.oid = t.relnamespace "
                                    "WHERE n.nspname = 'dbo' AND t.relname = ? AND NOT x.indisunique AND NOT x.indisprimary "
                                    "AND NOT x.indisexclusion AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = x.indexrelid) "
                                    "ORDER BY c.relname")
                   : QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL "
                                    "AND upper(substr(ltrim(sql), 1, 13)) <> 'CREATE UNIQUE' ORDER BY name");
        QSqlQuery &q = target.prepared(sql);
        q.bindValue(0, QString::fromLatin1(t.name()));
        target.exec(q);
        while (q.next())
            found.append({i, q.value(0).toString(), q.value(1).toString()});
        target.finish(q);
    }
    for (const SecondaryIndex &index : found)
        target.execDirect(QStringLiteral("DROP INDEX %1%2")
                              .arg(d.pg() ? QStringLiteral("\"dbo\".") : QString(), Dialect::quoted(index.name.toUtf8())));
    return found;
}

void makeIndexesAgain(Connection &target, const QList<CopyTable> &tables, const QList<SecondaryIndex> &indexes, ProgressLine *progress)
{
    for (int i = 0; i < tables.size(); ++i) {
        for (const SecondaryIndex &index : indexes) {
            if (index.table != i)
                continue;
            throwIfInterrupted();
            target.execDirect(index.definition);
        }
        if (progress)
            progress->afterDone(i, QStringLiteral("indexes of %1 made again").arg(QLatin1String(tables[i].name())));
    }
}

// Writes the blocks into the target, all of them in one transaction that is
// committed only when every table has been checked: a copy that fails, is
// interrupted or is killed leaves nothing in the target. Each block is
// checked as it is stored, against the source's checksum text of the same
// rows, so that a mismatch names its row and column.
class Writer
{
public:
    Writer(Connection &target, const QList<CopyTable> &tables, QTextStream &progress, bool terminal, const BeforeCommit &beforeCommit)
        : m_target(target), m_tables(tables), m_to(target.backend()), m_progressOut(progress), m_terminal(terminal), m_beforeCommit(beforeCommit)
    {
    }

    bool finished() const { return m_finished; }
    CopyResult result() const { return m_result; }

    void handle(Item &&item)
    {
        throwIfInterrupted();
        switch (item.kind) {
        case Item::Totals: {
            m_totals = item.totals;
            QList<Progress::Part> parts;
            for (qsizetype i = 0; i < m_totals.size(); ++i)
                parts.append(copyPart(*m_tables[i].def, m_totals[i]));
            m_progress.emplace(m_progressOut, m_terminal, parts);
            m_target.begin();
            m_indexes = dropSecondaryIndexes(m_target, m_to, m_tables);
            return;
        }
        case Item::Rows:
            writeBlock(item.table, item.block);
            return;
        case Item::TableEnd:
            endTable(item.table, item.highWater);
            return;
        case Item::Finished:
            makeIndexesAgain(m_target, m_tables, m_indexes, m_progress ? &*m_progress : nullptr);
            if (m_beforeCommit)
                m_beforeCommit(m_target, m_result);
            throwIfInterrupted();
            m_target.commit();
            m_finished = true;
            if (m_progress) {
                m_progress->finish();
                m_result.seconds = m_progress->seconds();
            }
            // Fresh statistics for the planner, as after the generator; the
            // copy stands without them.
            if (m_to.pg()) {
                try {
                    for (const CopyTable &t : m_tables)
                        m_target.execDirect(QStringLiteral("ANALYZE %1").arg(m_to.table(t)));
                } catch (const StoreError &) {
                }
            }
            return;
        }
    }

    // After a failure or an interruption: the one transaction rolls back, so
    // the target is as it was and the copy can run again.
    void abandon()
    {
        if (m_progress)
            m_progress->finish();
        m_target.rollback();
    }

private:
    void startTable()
    {
        if (m_tableStarted)
            return;
        m_tableStarted = true;
        m_sourceHash.reset();
        m_rows = m_last = 0;
    }

    void writeBlock(int index, const Block &b)
    {
        const CopyTable &t = m_tables[index];
        startTable();
        m_sourceHash.addData(b.checksum);
        QSqlQuery &insert = m_target.prepared(m_to.importBlock(t));
        // psqlODBC sends bytes as hex text, and text as it is.
        if (m_to.pg())
            insert.bindValue(0, QString::fromUtf8(b.rows));
        else
            insert.bindValue(0, b.rows);
        m_target.exec(insert);
        QByteArray stored;
        qlonglong storedRows = 0;
        if (m_to.pg()) {
            if (!insert.next())
                throw StoreError(QStringLiteral("The target gave no answer for a block of table %1").arg(QLatin1String(t.name())));
            stored = insert.value(0).toByteArray();
            storedRows = insert.value(1).toLongLong();
            m_target.finish(insert);
        } else {
            // SQLite reads the rows it just stored back in its own form.
            m_target.finish(insert);
            const Block back = readBlock(m_target, m_to.exportBlock(t, false), m_last, int(b.count));
            stored = back.checksum;
            storedRows = back.count;
        }
        if (storedRows != b.count || stored != b.checksum)
            throw StoreError(QStringLiteral("The copy of table %1 does not match its source at %2; nothing was written")
                                 .arg(QLatin1String(t.name()), firstDifference(t, m_rows, b.checksum, stored)));
        m_rows += b.count;
        m_last = b.last;
        m_done += b.count;
        if (m_progress)
            m_progress->update(index, b.count);
    }

    void endTable(int index, qlonglong highWater)
    {
        const CopyTable &t = m_tables[index];
        startTable();
        m_tableStarted = false;
        raiseHighWater(m_target, m_to, *t.def, highWater);
        // Every block was compared as it was stored; the counts close the check.
        const QByteArray sourceSum = m_sourceHash.result().toHex();
        const qlonglong expected = index < m_totals.size() ? m_totals[index] : -1;
        const qlonglong targetCount = m_target.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(m_to.table(t))).toLongLong();
        if (m_rows != expected || targetCount != m_rows)
            throw StoreError(QStringLiteral("The copy of table %1 does not match its source: the source counted %2 rows and gave %3, "
                                            "the target holds %4; nothing was written")
                                 .arg(QLatin1String(t.name()))
                                 .arg(expected)
                                 .arg(m_rows)
                                 .arg(targetCount));
        if (m_progress)
            m_progress->update(index, 0, true);
        m_result.tables.append({QString::fromLatin1(t.name()), m_rows, sourceSum});
        m_result.rows += m_rows;
    }

    Connection &m_target;
    const QList<CopyTable> &m_tables;
    Dialect m_to;
    QTextStream &m_progressOut;
    bool m_terminal;
    const BeforeCommit &m_beforeCommit;
    std::optional<Progress> m_progress;
    QList<qlonglong> m_totals;
    QCryptographicHash m_sourceHash{QCryptographicHash::Sha256};
    qlonglong m_rows = 0, m_last = 0, m_done = 0;
    bool m_tableStarted = false;
    QList<SecondaryIndex> m_indexes;
    CopyResult m_result;
    bool m_finished = false;
};

ColumnKind kindOfDeclaredType(QString type)
{
    type = type.toUpper();
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB")) ||
        type.contains(QLatin1String("NUMERIC")) || type.contains(QLatin1String("DECIMAL")))
        return ColumnKind::Real;
    if (type == QLatin1String("DATE"))
        return ColumnKind::Date;
    return ColumnKind::Text;
}

} // namespace

QList<ExtraColumn> extraColumns(Connection &c, const TableDef &t)
{
    QSet<QString> known{QStringLiteral("row_id"), QStringLiteral("row_version")};
    for (const ColumnDef &d : t.columns)
        known.insert(QString::fromLatin1(d.name).toLower());
    QList<ExtraColumn> extras;
    QSqlQuery &q = c.prepared(c.backend() == Backend::PostgreSQL
                                  ? QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                                                   "WHERE table_schema = 'dbo' AND table_name = ? ORDER BY ordinal_position")
                                  : QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"));
    q.bindValue(0, QString::fromLatin1(t.name));
    c.exec(q);
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (!known.contains(name.toLower()))
            extras.append({name, q.value(1).toString()});
    }
    c.finish(q);
    return extras;
}

CopyResult copyDatabase(const QString &sourceName, const QString &targetName, QTextStream &log, QTextStream &progressOut,
                        bool progressIsTerminal, const CopyOptions &options)
{
    const int rowsPerBlock = std::max(1, options.rowsPerBlock);
    const QString sourceLabel = options.sourceLabel.isEmpty() ? QStringLiteral("The data source \"%1\" (source)").arg(sourceName) : options.sourceLabel;
    const QString targetLabel = options.targetLabel.isEmpty() ? QStringLiteral("The data source \"%1\" (target)").arg(targetName) : options.targetLabel;
    Backend sourceBackend = Backend::Other, targetBackend = Backend::Other;
    QList<CopyTable> tables;
    {
        // The checks before anything is written.
        Connection source(sourceName), target(targetName);
        try {
            source.open();
        } catch (const StoreError &e) {
            throw StoreError(openFailure(sourceLabel, sourceName, e.text()));
        }
        try {
            target.open();
        } catch (const StoreError &e) {
            throw StoreError(openFailure(targetLabel, targetName, e.text()));
        }
        sourceBackend = source.backend();
        targetBackend = target.backend();
        if (sourceBackend == Backend::Other || targetBackend == Backend::Other)
            throw StoreError(QStringLiteral("Only SQLite and PostgreSQL data sources can be copied"));
        for (const TableDef *t : allTables())
            if (!tableExists(source, *t))
                throw StoreError(QStringLiteral("%1 has no table %2: it is not a Cylidex database").arg(sourceLabel, QLatin1String(t->name)));
        const Dialect to(targetBackend);
        QStringList filled;
        for (const TableDef *t : allTables()) {
            if (!tableExists(target, *t))
                throw StoreError(QStringLiteral("%1 has no table %2").arg(targetLabel, QLatin1String(t->name)));
            if (target.scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT 1) AS x").arg(to.table(*t))).toLongLong() > 0)
                filled << QString::fromLatin1(t->name);
        }
        if (!filled.isEmpty())
            throw StoreError(QStringLiteral("%1 already holds rows (in %2); nothing was written. "
                                            "Copy only into an empty database.")
                                 .arg(targetLabel, filled.join(QStringLiteral(", "))));
        // Every column travels: the program's, and any other a table holds
        // (kept when a hand-made table was taken over); the target must
        // have them all.
        QStringList missing;
        for (const TableDef *t : allTables()) {
            CopyTable table;
            table.def = t;
            for (const ColumnDef &c : t->columns)
                table.columns.append({QByteArray(c.name), c.kind});
            QSet<QString> targetExtras;
            for (const ExtraColumn &x : extraColumns(target, *t))
                targetExtras.insert(x.name.toLower());
            for (const ExtraColumn &x : extraColumns(source, *t)) {
                if (!targetExtras.contains(x.name.toLower()))
                    missing << QStringLiteral("%1.%2").arg(QLatin1String(t->name), x.name);
                table.columns.append({x.name.toUtf8(), kindOfDeclaredType(x.type)});
            }
            tables.append(table);
        }
        if (!missing.isEmpty())
            throw StoreError(QStringLiteral("%1 lacks the column%2 %3 that the source holds; nothing was written. "
                                            "Add %4 to the target first.")
                                 .arg(targetLabel, missing.size() > 1 ? QStringLiteral("s") : QString(), missing.join(QStringLiteral(", ")),
                                      missing.size() > 1 ? QStringLiteral("them") : QStringLiteral("it")));
    }

    // The source side and the target side work at the same time, one of them
    // in a thread of its own with a connection of its own. That is the SQLite
    // side: a connection to a PostgreSQL server is kept open for reuse by the
    // thread that made it, and must not outlive its thread. Between two
    // servers both sides take turns in this thread.
    Channel channel(4);
    CopyResult result;
    bool committed = false;
    auto fail = [&](const QString &text) { channel.fail(text); };
    auto runWriter = [&](Connection &target) {
        Writer writer(target, tables, progressOut, progressIsTerminal, options.beforeCommit);
        try {
            while (!writer.finished()) {
                std::optional<Item> item = channel.pop();
                if (!item)
                    break;
                writer.handle(std::move(*item));
            }
        } catch (const StoreError &e) {
            fail(e.text());
        }
        if (writer.finished()) {
            result = writer.result();
            committed = true;
        } else {
            writer.abandon();
        }
    };
    auto runReader = [&](Connection &source) {
        try {
            readSource(source, tables, rowsPerBlock, [&](Item &&item) { return channel.push(std::move(item)); });
        } catch (const StoreError &e) {
            fail(e.text());
        }
    };
    auto inThread = [&](const QString &name, auto run) {
        return std::thread([&, name, run] {
            try {
                Connection c(name);
                c.open();
                run(c);
            } catch (const StoreError &e) {
                fail(e.text());
            }
        });
    };
    if (sourceBackend == Backend::SQLite) {
        std::thread reader = inThread(sourceName, runReader);
        try {
            Connection target(targetName);
            target.open();
            runWriter(target);
        } catch (const StoreError &e) {
            fail(e.text());
        }
        reader.join();
    } else if (targetBackend == Backend::SQLite) {
        std::thread writer = inThread(targetName, runWriter);
        try {
            Connection source(sourceName);
            source.open();
            runReader(source);
        } catch (const StoreError &e) {
            fail(e.text());
        }
        writer.join();
    } else {
        Connection source(sourceName), target(targetName);
        source.open();
        target.open();
        Writer writer(target, tables, progressOut, progressIsTerminal, options.beforeCommit);
        try {
            readSource(source, tables, rowsPerBlock, [&](Item &&item) {
                writer.handle(std::move(item));
                return true;
            });
            result = writer.result();
            committed = writer.finished();
        } catch (const StoreError &e) {
            fail(e.text());
            if (writer.finished())
                committed = true;
            else
                writer.abandon();
        }
    }
    if (!committed) {
        throwIfInterrupted();
        if (!channel.failed())
            channel.fail(QStringLiteral("The copy ended before it was complete; nothing was written"));
    }
    if (!committed && channel.failed())
        throw StoreError(channel.error());
    for (const CopiedTable &t : std::as_const(result.tables))
        log << "checked " << t.name << ": " << t.rows << " rows on both sides, every value compared exactly, SHA-256 in natural order "
            << t.checksum << " on both sides\n";
    log << "copied " << result.rows << " rows in " << QString::number(result.seconds, 'f', 1) << " s\n";
    log.flush();
    return result;
}

QByteArray tableChecksum(Connection &c, const TableDef &t, qlonglong &rows)
{
    const Dialect d(c.backend());
    CopyTable table;
    table.def = &t;
    for (const ColumnDef &col : t.columns)
        table.columns.append({QByteArray(col.name), col.kind});
    for (const ExtraColumn &x : extraColumns(c, t))
        table.columns.append({x.name.toUtf8(), kindOfDeclaredType(x.type)});
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString sql = d.exportBlock(table, false);
    rows = 0;
    for (qlonglong after = 0;;) {
        throwIfInterrupted();
        const Block b = readBlock(c, sql, after, 20000);
        if (b.count == 0)
            break;
        hash.addData(b.checksum);
        rows += b.count;
        after = b.last;
    }
    return hash.result().toHex();
}

namespace {
std::atomic<int> g_interrupt{0};

extern "C" void onInterrupt(int signal)
{
    g_interrupt.store(signal);
}
} // namespace

void installInterruptHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal()
{
    return g_interrupt.load();
}

void throwIfInterrupted()
{
    if (const int signal = g_interrupt.load())
        throw Interrupted(signal);
}

QString driverReason(const QString &text)
{
    QString t = text;
    // The driver manager's and the driver's names in brackets, and the
    // line QODBC adds about its own call.
    static const QRegularExpression noise(QStringLiteral("\\[[^\\]]*\\]|\\s*QODBC[^:]*:.*$"));
    t.remove(noise);
    return t.simplified();
}

QString openFailure(const QString &label, const QString &name, const QString &text)
{
    // The driver manager says this both for a name with no entry and for an
    // entry whose driver is not installed; the set-up tool tells the first
    // apart before it connects.
    if (text.contains(QLatin1String("Data source name not found")) && !name.contains(QLatin1Char('=')))
        return QStringLiteral("There is no data source named \"%1\", or its driver is not installed (the entries are in "
                              "~/.odbc.ini and /etc/odbc.ini, the drivers in /etc/odbcinst.ini)")
            .arg(name);
    return QStringLiteral("%1 cannot be opened: %2").arg(label, driverReason(text));
}

bool progressLineOpen()
{
    return g_progressLineOpen.load();
}

bool progressLineShown()
{
    return g_progressLineShown.load();
}

} // namespace cylidex
