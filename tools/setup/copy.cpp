#include "tools/setup/copy.h"

#include "store/schema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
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
// - SQLite's REAL goes over as the shortest of 15, 16 or 17 significant digits
//   that reads back as the same double (SQLite's own JSON numbers have 15
//   digits, too few for some doubles); PostgreSQL's numeric goes over as the
//   double the program reads from it, in PostgreSQL's shortest exact form.
//
// The checksum text of a row is made by each database in the same form, so
// that the two sides can be compared without trusting the copy: every value
// as `N` (null), an integer in decimal, `T<length>:<text>`, a date as
// yyyy-MM-dd, or a double split into whole numbers that both databases
// compute exactly in IEEE arithmetic (x * 2^30 truncated, then the rest times
// 2^53; coarser for huge magnitudes); `|` after each value and `;` after each
// row.

constexpr const char *twoTo30 = "1073741824.0";
constexpr const char *twoTo53 = "9007199254740992.0";

class Dialect
{
public:
    explicit Dialect(Backend backend) : m_pg(backend == Backend::PostgreSQL) {}

    QString table(const TableDef &t) const
    {
        return m_pg ? QStringLiteral("\"dbo\".") + Connection::quoted(t.name) : Connection::quoted(t.name);
    }

    // The checksum text of one value.
    QString checksumValue(const ColumnDef &c) const
    {
        const QString x = Connection::quoted(c.name);
        switch (c.kind) {
        case ColumnKind::Integer:
            return QStringLiteral("COALESCE(CAST(%1 AS TEXT), 'N')").arg(x);
        case ColumnKind::Text:
            return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE 'T' || CAST(length(%1) AS TEXT) || ':' || %1 END").arg(x);
        case ColumnKind::Date:
            return m_pg ? QStringLiteral("COALESCE(to_char(%1, 'YYYY-MM-DD'), 'N')").arg(x) : QStringLiteral("COALESCE(%1, 'N')").arg(x);
        case ColumnKind::Real: {
            const QString d = m_pg ? QStringLiteral("CAST(%1 AS double precision)").arg(x) : x;
            auto whole = [this](const QString &e) {
                return m_pg ? QStringLiteral("CAST(CAST(trunc(%1) AS bigint) AS TEXT)").arg(e)
                            : QStringLiteral("CAST(CAST(%1 AS INTEGER) AS TEXT)").arg(e);
            };
            auto num = [this](const char *literal) {
                return m_pg ? QStringLiteral("CAST(%1 AS double precision)").arg(QLatin1String(literal)) : QString::fromLatin1(literal);
            };
            const QString scaled = QStringLiteral("(%1 * %2)").arg(d, num(twoTo30));
            const QString truncated = m_pg ? QStringLiteral("trunc%1").arg(scaled) : QStringLiteral("CAST(%1 AS INTEGER)").arg(scaled);
            return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' "
                                  "WHEN abs(%1) < 8589934592.0 THEN 'R' || %2 || ',' || %3 "
                                  "WHEN abs(%1) < 9.6e24 THEN 'L' || %4 ELSE 'H' END")
                .arg(d, whole(scaled), whole(QStringLiteral("((%1 - %2) * %3)").arg(scaled, truncated, num(twoTo53))),
                     whole(QStringLiteral("(%1 / %2)").arg(d, num("1048576.0"))));
        }
        }
        return QString();
    }

    QString checksumRow(const TableDef &t) const
    {
        QStringList parts;
        for (const ColumnDef &c : t.columns)
            parts << checksumValue(c) << QStringLiteral("'|'");
        parts << QStringLiteral("CAST(\"row_id\" AS TEXT)") << QStringLiteral("'|'") << QStringLiteral("CAST(\"row_version\" AS TEXT)")
              << QStringLiteral("';'");
        return parts.join(QStringLiteral(" || "));
    }

    // The value of a column as it goes into the block.
    QString exportValue(const ColumnDef &c) const
    {
        const QString x = Connection::quoted(c.name);
        if (c.kind != ColumnKind::Real)
            return x;
        if (m_pg)
            return QStringLiteral("CAST(%1 AS double precision)").arg(x);
        return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL "
                              "WHEN CAST(printf('%.15g', %1) AS REAL) = %1 THEN printf('%.15g', %1) "
                              "WHEN CAST(printf('%.16g', %1) AS REAL) = %1 THEN printf('%.16g', %1) "
                              "ELSE printf('%!.17g', %1) END")
            .arg(x);
    }

    // One block after a row identity (?) of at most n rows (?): the block,
    // its checksum text, its row count and its last row identity. With
    // `withRows` false the block is left out (the target's check).
    QString exportBlock(const TableDef &t, bool withRows) const
    {
        QStringList values;
        for (const ColumnDef &c : t.columns)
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

    // Writes one block (a bound UTF-8 byte array) into the table.
    QString importBlock(const TableDef &t) const
    {
        QStringList names, values;
        int i = 0;
        auto element = [&](ColumnKind kind) {
            const QString e = m_pg ? QStringLiteral("(e ->> %1)").arg(i) : QStringLiteral("(value ->> %1)").arg(i);
            ++i;
            if (m_pg) {
                switch (kind) {
                case ColumnKind::Integer: return QStringLiteral("CAST(%1 AS integer)").arg(e);
                case ColumnKind::Real: return QStringLiteral("CAST(%1 AS numeric)").arg(e);
                case ColumnKind::Date: return QStringLiteral("CAST(%1 AS date)").arg(e);
                case ColumnKind::Text: return e;
                }
            }
            // A real that came over as digits is read as the same double.
            return kind == ColumnKind::Real ? QStringLiteral("CAST(%1 AS REAL)").arg(e) : e;
        };
        for (const ColumnDef &c : t.columns) {
            names << Connection::quoted(c.name);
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

// Rows copied, rows per second and time left: one line rewritten in place on
// a terminal, a plain line every few seconds otherwise.
class Progress
{
public:
    Progress(QTextStream &out, bool terminal, qlonglong total) : m_out(out), m_terminal(terminal), m_total(total) { m_timer.start(); }

    void update(const char *table, qlonglong done, bool force = false)
    {
        const qint64 now = m_timer.elapsed();
        if (!force && now - m_last < (m_terminal ? 200 : 10000))
            return;
        m_last = now;
        const double seconds = now / 1000.0;
        const double rate = seconds > 0 ? done / seconds : 0;
        QString line = QStringLiteral("copying %1: %2 of %3 rows (%4 %), %5 rows/s")
                           .arg(QLatin1String(table), thousands(done), thousands(m_total))
                           .arg(m_total > 0 ? 100 * done / m_total : 100)
                           .arg(thousands(qlonglong(rate)));
        if (rate > 0 && done < m_total)
            line += QStringLiteral(", %1 left").arg(duration((m_total - done) / rate));
        if (m_terminal) {
            const int width = std::max<int>(m_width, line.size());
            m_width = line.size();
            m_out << '\r' << line.leftJustified(width);
        } else {
            m_out << line << '\n';
        }
        m_out.flush();
        m_shown = true;
    }

    void finish()
    {
        if (m_terminal && m_shown) {
            m_out << '\n';
            m_out.flush();
        }
    }

    double seconds() const { return m_timer.elapsed() / 1000.0; }

private:
    QTextStream &m_out;
    bool m_terminal;
    qlonglong m_total;
    QElapsedTimer m_timer;
    qint64 m_last = -1000000;
    int m_width = 0;
    bool m_shown = false;
};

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

// The checksum of a whole table, read block by block.
QByteArray tableChecksum(Connection &c, const Dialect &d, const TableDef &t, int limit, qlonglong &rows)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString sql = d.exportBlock(t, false);
    rows = 0;
    for (qlonglong after = 0;;) {
        const Block b = readBlock(c, sql, after, limit);
        if (b.count == 0)
            break;
        hash.addData(b.checksum);
        rows += b.count;
        after = b.last;
    }
    return hash.result().toHex();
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
void readSource(Connection &source, int rowsPerBlock, const Sink &sink)
{
    const Dialect from(source.backend());
    source.beginSnapshot();
    Item totals;
    totals.kind = Item::Totals;
    for (const TableDef *t : allTables())
        totals.totals << source.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(from.table(*t))).toLongLong();
    if (!sink(std::move(totals)))
        return;
    int index = 0;
    for (const TableDef *t : allTables()) {
        const QString exportSql = from.exportBlock(*t, true);
        for (qlonglong last = 0;;) {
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
        end.highWater = source.scalar(from.highWater(*t)).toLongLong();
        if (!sink(std::move(end)))
            return;
        ++index;
    }
    source.rollback();
    Item finished;
    finished.kind = Item::Finished;
    sink(std::move(finished));
}

// Writes the blocks into the target, one transaction per table, each table
// checked before its commit.
class Writer
{
public:
    Writer(Connection &target, QTextStream &progress, bool terminal, int rowsPerBlock)
        : m_target(target), m_to(target.backend()), m_progressOut(progress), m_terminal(terminal), m_rowsPerBlock(rowsPerBlock)
    {
    }

    bool finished() const { return m_finished; }
    CopyResult result() const { return m_result; }

    void handle(Item &&item)
    {
        switch (item.kind) {
        case Item::Totals: {
            m_totals = item.totals;
            qlonglong total = 0;
            for (qlonglong n : std::as_const(m_totals))
                total += n;
            m_progress.emplace(m_progressOut, m_terminal, total);
            return;
        }
        case Item::Rows:
            writeBlock(*allTables()[item.table], item.block);
            return;
        case Item::TableEnd:
            endTable(item.table, item.highWater);
            return;
        case Item::Finished:
            if (m_progress) {
                m_progress->finish();
                m_result.seconds = m_progress->seconds();
            }
            m_finished = true;
            return;
        }
    }

    // After a failure: the open table rolls back, and the tables this copy
    // committed are emptied again, so that the target is as it was and the
    // copy can run again. Returns the tables that could not be emptied.
    QStringList abandon()
    {
        if (m_progress)
            m_progress->finish();
        m_target.rollback();
        QStringList left;
        for (const auto &[table, last] : std::as_const(m_committed)) {
            try {
                m_target.begin();
                QSqlQuery &q = m_target.prepared(QStringLiteral("DELETE FROM %1 WHERE \"row_id\" <= ?").arg(m_to.table(*table)));
                q.bindValue(0, last);
                m_target.exec(q);
                m_target.finish(q);
                m_target.commit();
            } catch (const StoreError &) {
                m_target.rollback();
                left << QString::fromLatin1(table->name);
            }
        }
        return left;
    }

private:
    void writeBlock(const TableDef &t, const Block &b)
    {
        if (!m_target.inTransaction()) {
            m_target.begin();
            m_sourceHash.reset();
            m_targetHash.reset();
            m_rows = m_targetRows = m_last = 0;
        }
        m_sourceHash.addData(b.checksum);
        QSqlQuery &insert = m_target.prepared(m_to.importBlock(t));
        // psqlODBC sends bytes as hex text, and text as it is.
        if (m_to.pg())
            insert.bindValue(0, QString::fromUtf8(b.rows));
        else
            insert.bindValue(0, b.rows);
        m_target.exec(insert);
        if (m_to.pg()) {
            if (!insert.next())
                throw StoreError(QStringLiteral("The target gave no answer for a block of table %1").arg(QLatin1String(t.name)));
            m_targetHash.addData(insert.value(0).toByteArray());
            m_targetRows += insert.value(1).toLongLong();
        }
        m_target.finish(insert);
        m_rows += b.count;
        m_last = b.last;
        m_done += b.count;
        if (m_progress)
            m_progress->update(t.name, m_done);
    }

    void endTable(int index, qlonglong highWater)
    {
        const TableDef &t = *allTables()[index];
        if (!m_target.inTransaction()) {
            // A table without rows.
            m_target.begin();
            m_sourceHash.reset();
            m_targetHash.reset();
            m_rows = m_targetRows = m_last = 0;
        }
        raiseHighWater(m_target, m_to, t, highWater);
        // The check, before the commit: the target's rows in its own form
        // (SQLite's read back, PostgreSQL's as each insert stored them),
        // against what the source gave.
        const QByteArray targetSum =
            m_to.pg() ? m_targetHash.result().toHex() : tableChecksum(m_target, m_to, t, m_rowsPerBlock * 4, m_targetRows);
        const QByteArray sourceSum = m_sourceHash.result().toHex();
        const qlonglong expected = index < m_totals.size() ? m_totals[index] : -1;
        const qlonglong targetCount = m_target.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(m_to.table(t))).toLongLong();
        if (m_rows != expected || m_targetRows != m_rows || targetCount != m_rows || targetSum != sourceSum)
            throw StoreError(QStringLiteral("The copy of table %1 does not match its source: source %2 rows (counted %3), "
                                            "target %4 rows (read %5), checksums %6 and %7; the table was not written")
                                 .arg(QLatin1String(t.name))
                                 .arg(m_rows)
                                 .arg(expected)
                                 .arg(targetCount)
                                 .arg(m_targetRows)
                                 .arg(QString::fromLatin1(sourceSum), QString::fromLatin1(targetSum)));
        m_target.commit();
        m_committed.append({&t, m_last});
        // Fresh statistics for the planner, as after the generator.
        if (m_to.pg())
            m_target.execDirect(QStringLiteral("ANALYZE %1").arg(m_to.table(t)));
        if (m_progress)
            m_progress->update(t.name, m_done, true);
        m_result.tables.append({QString::fromLatin1(t.name), m_rows, sourceSum});
        m_result.rows += m_rows;
    }

    Connection &m_target;
    Dialect m_to;
    QTextStream &m_progressOut;
    bool m_terminal;
    int m_rowsPerBlock;
    std::optional<Progress> m_progress;
    QList<qlonglong> m_totals;
    QCryptographicHash m_sourceHash{QCryptographicHash::Sha256}, m_targetHash{QCryptographicHash::Sha256};
    qlonglong m_rows = 0, m_targetRows = 0, m_last = 0, m_done = 0;
    QList<std::pair<const TableDef *, qlonglong>> m_committed;
    CopyResult m_result;
    bool m_finished = false;
};

} // namespace

CopyResult copyDatabase(const QString &sourceName, const QString &targetName, QTextStream &log, QTextStream &progressOut,
                        bool progressIsTerminal, int rowsPerBlock)
{
    rowsPerBlock = std::max(1, rowsPerBlock);
    Backend sourceBackend = Backend::Other, targetBackend = Backend::Other;
    {
        // The checks before anything is written.
        Connection source(sourceName), target(targetName);
        source.open();
        target.open();
        sourceBackend = source.backend();
        targetBackend = target.backend();
        if (sourceBackend == Backend::Other || targetBackend == Backend::Other)
            throw StoreError(QStringLiteral("Only SQLite and PostgreSQL data sources can be copied"));
        for (const TableDef *t : allTables())
            if (!tableExists(source, *t))
                throw StoreError(QStringLiteral("The source \"%1\" has no table %2: it is not a Cylidex database")
                                     .arg(sourceName, QLatin1String(t->name)));
        const Dialect to(targetBackend);
        QStringList filled;
        for (const TableDef *t : allTables()) {
            if (!tableExists(target, *t))
                throw StoreError(QStringLiteral("The target \"%1\" has no table %2").arg(targetName, QLatin1String(t->name)));
            if (target.scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT 1) AS x").arg(to.table(*t))).toLongLong() > 0)
                filled << QString::fromLatin1(t->name);
        }
        if (!filled.isEmpty())
            throw StoreError(QStringLiteral("The target \"%1\" already holds rows (in %2); nothing was written. "
                                            "Copy only into an empty database.")
                                 .arg(targetName, filled.join(QStringLiteral(", "))));
    }

    // The source side and the target side work at the same time, one of them
    // in a thread of its own with a connection of its own. That is the SQLite
    // side: a connection to a PostgreSQL server is kept open for reuse by the
    // thread that made it, and must not outlive its thread. Between two
    // servers both sides take turns in this thread.
    Channel channel(4);
    CopyResult result;
    QString error;
    QStringList left;
    auto fail = [&](const QString &text) { channel.fail(text); };
    auto runWriter = [&](Connection &target) {
        Writer writer(target, progressOut, progressIsTerminal, rowsPerBlock);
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
        if (writer.finished())
            result = writer.result();
        else
            left = writer.abandon();
    };
    auto runReader = [&](Connection &source) {
        try {
            readSource(source, rowsPerBlock, [&](Item &&item) { return channel.push(std::move(item)); });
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
        Writer writer(target, progressOut, progressIsTerminal, rowsPerBlock);
        try {
            readSource(source, rowsPerBlock, [&](Item &&item) {
                writer.handle(std::move(item));
                return true;
            });
            result = writer.result();
        } catch (const StoreError &e) {
            fail(e.text());
            left = writer.abandon();
        }
    }
    if (channel.failed()) {
        QString text = channel.error();
        if (!left.isEmpty())
            text += QStringLiteral(" (the copied rows of %1 could not be removed again from the target; empty those tables before copying again)")
                        .arg(left.join(QStringLiteral(", ")));
        throw StoreError(text);
    }
    for (const CopiedTable &t : std::as_const(result.tables))
        log << "checked " << t.name << ": " << t.rows << " rows on both sides, SHA-256 of every value in natural order "
            << t.checksum << " on both sides\n";
    log << "copied " << result.rows << " rows in " << QString::number(result.seconds, 'f', 1) << " s\n";
    log.flush();
    return result;
}

} // namespace cylidex
