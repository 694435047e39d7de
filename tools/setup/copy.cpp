#include "tools/setup/copy.h"

#include "store/ledger.h"
#include "store/ledgerschema.h"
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
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace cylidex {

namespace {

// How long a row of a table takes to copy, relative to a booking's, and its
// share of the reading indexes built again at the end, so that the time left
// is right from the first tables on. Measured on the generated million
// consumers:
// - into PostgreSQL (from SQLite): 14, 9.1 and 17 µs a consumer, booking and
//   delivery row; the indexes 14.5 µs a consumer, about 2 a booking and 1.3
//   a delivery;
// - into a SQLite file (a backup, or a restore or copy onto one PC), where
//   the search index's triggers store each consumer's trigrams as it
//   arrives: from PostgreSQL 24.5, 4.0 and 9.9 µs, from SQLite 38.7, 5.4 and
//   8.9 µs; the indexes about 1.3 µs a consumer, 1.4 a booking and 1.05 a
//   delivery.
ProgressLine::Part copyPart(const TableDef &t, qlonglong rows, Backend from, Backend to)
{
    const QLatin1String name(t.name);
    if (to == Backend::SQLite) {
        const bool fromSqlite = from == Backend::SQLite;
        if (name == QLatin1String("consumer"))
            return {t.name, rows, fromSqlite ? 7.2 : 6.1, 0.3};
        if (name == QLatin1String("delivery"))
            return {t.name, rows, fromSqlite ? 1.65 : 2.5, 0.2};
        if (name == QLatin1String("booking"))
            return {t.name, rows, 1.0, 0.3};
        return {t.name, rows, 1.0, 0};
    }
    if (name == QLatin1String("consumer"))
        return {t.name, rows, 1.55, 1.6};
    if (name == QLatin1String("delivery"))
        return {t.name, rows, 1.9, 0.15};
    if (name == QLatin1String("booking"))
        return {t.name, rows, 1.0, 0.22};
    return {t.name, rows, 1.0, 0};
}

using Progress = ProgressLine;

void raiseHighWater(Connection &target, const CopyDialect &d, const TableDef &t, qlonglong highWater)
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
    const CopyDialect from(source.backend());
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
QList<SecondaryIndex> dropSecondaryIndexes(Connection &target, const CopyDialect &d, const QList<CopyTable> &tables)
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
                              .arg(d.pg() ? QStringLiteral("\"dbo\".") : QString(), CopyDialect::quoted(index.name.toUtf8())));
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
    Writer(Connection &target, const QList<CopyTable> &tables, QTextStream &progress, bool terminal, const CopyOptions &options,
           const QString &targetLabel, Backend from)
        : m_target(target), m_tables(tables), m_to(target.backend()), m_from(from), m_progressOut(progress), m_terminal(terminal),
          m_options(options), m_targetLabel(targetLabel), m_closingWork(options.closingWorkPerRow)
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
            qlonglong rows = 0;
            for (qsizetype i = 0; i < m_totals.size(); ++i) {
                parts.append(copyPart(*m_tables[i].def, m_totals[i], m_from, m_target.backend()));
                rows += m_totals[i];
            }
            m_progress.emplace(m_progressOut, m_terminal, parts);
            m_progress->addClosingWork(m_closingWork * double(rows));
            m_target.begin();
            // Empty when it was looked at, and still empty now that the copy
            // holds the write lock: a counter that wrote in between is not
            // mixed with the copy's rows.
            requireEmptyTarget(m_target, m_targetLabel);
            if (m_options.createTables)
                m_options.createTables(m_target);
            readTargetColumns();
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
            if (m_options.startRegister
                && std::none_of(m_tables.begin(), m_tables.end(), [](const CopyTable &t) { return t.def == &tables::stockRegister; }))
                startRegisterIfEmpty(m_target);
            // The copy is one line of the target's edit log, after the lines it carried.
            if (!m_options.logAction.isEmpty()) {
                QList<std::pair<QString, qlonglong>> rows;
                for (const CopiedTable &t : std::as_const(m_result.tables))
                    rows.append({t.name, t.rows});
                writeToolLine(m_target, m_options.logAction, rows);
            }
            // The copy stands with the planner's statistics of its rows,
            // committed with them.
            throwIfInterrupted();
            gatherStatistics(m_target);
            if (m_options.beforeCommit)
                m_options.beforeCommit(m_target, m_result);
            throwIfInterrupted();
            m_target.commit();
            m_finished = true;
            if (m_progress) {
                m_progress->finish();
                m_result.seconds = m_progress->seconds();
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

    // How the target holds each column, read inside the copy's transaction
    // (after the tables it lacked were made), with what it cannot hold exactly
    // refused before the first row.
    void readTargetColumns()
    {
        for (CopyTable &t : m_tables) {
            const StoredTable stored = storedTable(m_target, *t.def);
            if (!stored.exists)
                throw StoreError(QStringLiteral("The target has no table %1; nothing was written").arg(QLatin1String(t.name())));
            for (int i = 0; i < t.columns.size(); ++i) {
                CopyColumn &c = t.columns[i];
                const StoredColumn *held = stored.column(QString::fromUtf8(c.name));
                if (!held)
                    throw StoreError(QStringLiteral("The target lacks the column %1.%2 that the source holds; nothing was written")
                                         .arg(QLatin1String(t.name()), QString::fromUtf8(c.name)));
                c.target = held->side;
            }
        }
    }

    // The block bound as each database takes it: psqlODBC sends bytes as
    // hex text, and text as it is.
    void bindBlock(QSqlQuery &q, const QByteArray &rows, int position = 0) const
    {
        if (m_to.pg())
            q.bindValue(position, QString::fromUtf8(rows));
        else
            q.bindValue(position, rows);
    }

    // SQLite makes no bytes from their hex text: the block stored them as
    // null, and they are stored here, bound, row by row.
    void storeBytes(int index, const Block &b)
    {
        const CopyTable &t = m_tables[index];
        // Inside a JSON string a quote is escaped: the text below is only ever an object of bytes.
        if (m_to.pg() || !b.rows.contains("{\"x\""))
            return;
        for (int i = 0; i < t.columns.size(); ++i) {
            if (!CopyDialect::mayCarryBytes(t.columns[i]))
                continue;
            QList<std::pair<qlonglong, QByteArray>> bytes;
            QSqlQuery &q = m_target.prepared(m_to.bytesOfBlock(t, i));
            q.bindValue(0, b.rows);
            m_target.exec(q);
            while (q.next())
                bytes.append({q.value(0).toLongLong(), QByteArray::fromHex(q.value(1).toByteArray())});
            m_target.finish(q);
            QSqlQuery &update = m_target.prepared(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"row_id\" = ?")
                                                      .arg(m_to.table(t), CopyDialect::quoted(t.columns[i].name)));
            for (const auto &[rowId, value] : std::as_const(bytes)) {
                update.bindValue(0, value);
                update.bindValue(1, rowId);
                try {
                    m_target.exec(update);
                } catch (const StoreError &e) {
                    throw StoreError(QStringLiteral("The target cannot store column %1 of the row with row_id %2 of table %3 (bytes): %4; "
                                                    "nothing was written")
                                         .arg(QString::fromUtf8(t.columns[i].name)).arg(rowId).arg(QLatin1String(t.name()), driverReason(e.text())));
                }
                m_target.finish(update);
            }
        }
    }

    // After a block the target refused: the copy's transaction ends, and
    // the rows of the block are tried again alone, each try in a
    // transaction of its own that is rolled back, to find the first row the
    // target cannot store and the column that stops it.
    QString locateRefusal(int index, const Block &b, const QString &reason)
    {
        const CopyTable &t = m_tables[index];
        const QString plain = QStringLiteral("The target refused rows %1 to %2 (in natural order) of table %3: %4; nothing was written")
                                  .arg(m_rows + 1).arg(m_rows + b.count).arg(QLatin1String(t.name()), driverReason(reason));
        m_target.rollback();
        const QString probeSql =
            m_to.pg() ? QStringLiteral("SELECT CAST(COALESCE(jsonb_agg(CASE WHEN r.k - 1 = ? AND ? >= 0 THEN jsonb_set(r.e, ARRAY[CAST(? AS text)], "
                                       "'null'::jsonb) ELSE r.e END ORDER BY r.k), '[]'::jsonb) AS text) "
                                       "FROM jsonb_array_elements(CAST(? AS jsonb)) WITH ORDINALITY AS r(e, k) WHERE r.k - 1 <= ?")
                      : QStringLiteral("SELECT json_group_array(json(CASE WHEN key = ? AND ? >= 0 THEN json_set(value, '$[' || ? || ']', NULL) "
                                       "ELSE value END)) FROM json_each(CAST(? AS TEXT)) WHERE key <= ?");
        // The rows up to `last` of the block, with column `nulled` of the last one emptied (none when -1).
        const auto tryRows = [&](qlonglong last, int nulled) -> std::optional<QString> {
            QSqlQuery &make = m_target.prepared(probeSql);
            make.bindValue(0, last);
            make.bindValue(1, nulled);
            make.bindValue(2, nulled);
            bindBlock(make, b.rows, 3);
            make.bindValue(4, last);
            m_target.exec(make);
            const QByteArray rows = make.next() ? make.value(0).toByteArray() : QByteArray("[]");
            m_target.finish(make);
            try {
                m_target.begin();
                if (m_options.createTables)
                    m_options.createTables(m_target);
                QSqlQuery &insert = m_target.prepared(m_to.importBlock(t));
                bindBlock(insert, rows);
                m_target.exec(insert);
                m_target.finish(insert);
                m_target.rollback();
                return std::nullopt;
            } catch (const StoreError &e) {
                m_target.rollback();
                return e.text();
            }
        };
        try {
            // A target that refuses even no rows is failing itself (a server
            // that went away): its own words, and the state the caller says.
            if (tryRows(-1, -1))
                return QStringLiteral("The target failed while table %1 was copied: %2").arg(QLatin1String(t.name()), driverReason(reason));
            // The fewest first rows of the block that the target refuses.
            qlonglong low = 0, high = b.count - 1;
            if (!tryRows(high, -1))
                return plain; // each row goes in; the block meets rows of earlier blocks
            while (low < high) {
                const qlonglong mid = (low + high) / 2;
                if (tryRows(mid, -1))
                    high = mid;
                else
                    low = mid + 1;
            }
            const std::optional<QString> refusal = tryRows(low, -1);
            QString column;
            for (int i = 0; i < t.columns.size() && column.isEmpty(); ++i)
                if (!tryRows(low, i))
                    column = QString::fromUtf8(t.columns[i].name);
            return QStringLiteral("The target cannot store row %1 (in natural order) of table %2%3: %4; nothing was written")
                .arg(m_rows + low + 1)
                .arg(QLatin1String(t.name()), column.isEmpty() ? QString() : QStringLiteral(", column %1").arg(column),
                     driverReason(refusal.value_or(reason)));
        } catch (const StoreError &e) {
            return QStringLiteral("The target failed while table %1 was copied: %2").arg(QLatin1String(t.name()), driverReason(e.text()));
        }
    }

    void writeBlock(int index, const Block &b)
    {
        const CopyTable &t = m_tables[index];
        startTable();
        m_sourceHash.addData(b.checksum);
        QSqlQuery &insert = m_target.prepared(m_to.importBlock(t));
        bindBlock(insert, b.rows);
        try {
            m_target.exec(insert);
        } catch (const Interrupted &) {
            throw;
        } catch (const StoreError &e) {
            throw StoreError(locateRefusal(index, b, e.text()));
        }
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
            storeBytes(index, b);
            const Block back = readBlock(m_target, m_to.exportBlock(t, false, Side::Target), m_last, int(b.count));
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
            throw StoreError(QStringLiteral("The copy of table %1 does not match its source: the source counted %2 and gave %3, "
                                            "the target holds %4; nothing was written")
                                 .arg(QLatin1String(t.name()), rowsText(expected), rowsText(m_rows), rowsText(targetCount)));
        if (m_progress)
            m_progress->update(index, 0, true);
        m_result.tables.append({QString::fromLatin1(t.name()), m_rows, sourceSum});
        m_result.rows += m_rows;
    }

    Connection &m_target;
    QList<CopyTable> m_tables; // its own: the target's side of each column is filled in here
    CopyDialect m_to;
    Backend m_from;
    QTextStream &m_progressOut;
    bool m_terminal;
    const CopyOptions &m_options;
    QString m_targetLabel;
    double m_closingWork;
    std::optional<Progress> m_progress;
    QList<qlonglong> m_totals;
    QCryptographicHash m_sourceHash{QCryptographicHash::Sha256};
    qlonglong m_rows = 0, m_last = 0, m_done = 0;
    bool m_tableStarted = false;
    QList<SecondaryIndex> m_indexes;
    CopyResult m_result;
    bool m_finished = false;
};

} // namespace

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
        // The stock register and the edit log travel where the source has them.
        QList<const TableDef *> copied;
        for (const TableDef *t : copiedTables()) {
            if (tableExists(source, *t))
                copied << t;
            else
                log << sourceLabel << " has no table " << t->name << " (made before it): the target's stays as it is\n";
        }
        for (const TableDef *t : copiedTables())
            if (!options.createTables && !tableExists(target, *t))
                throw StoreError(QStringLiteral("%1 has no table %2").arg(targetLabel, QLatin1String(t->name)));
        requireEmptyTarget(target, targetLabel);
        // Every column travels: the program's, and any other a table holds
        // (kept when a hand-made table was taken over); the target must
        // have them all, of types that hold their values exactly. A table
        // the copy makes itself (createTables) gets them.
        QStringList missing, problems;
        for (const TableDef *t : std::as_const(copied)) {
            const StoredTable from = storedTable(source, *t);
            CopyTable table = copyTableOf(sourceBackend, *t, from);
            const StoredTable to = storedTable(target, *t);
            if (to.exists) {
                for (CopyColumn &c : table.columns) {
                    const StoredColumn *held = to.column(QString::fromUtf8(c.name));
                    if (!held) {
                        missing << QStringLiteral("%1.%2").arg(QLatin1String(t->name), QString::fromUtf8(c.name));
                        continue;
                    }
                    c.target = held->side;
                }
                for (const StoredColumn &x : from.extras(*t))
                    if (const StoredColumn *held = to.column(x.name)) {
                        const QString problem = carryProblem(*t, x.name, *formOfExtra(sourceBackend, x.side), sourceBackend, x.side,
                                                             targetBackend, held->side);
                        if (!problem.isEmpty())
                            problems << problem;
                    }
            }
            tables.append(table);
        }
        if (!missing.isEmpty())
            throw StoreError(QStringLiteral("%1 lacks the column%2 %3 that the source holds; nothing was written. "
                                            "Add %4 to the target first.")
                                 .arg(targetLabel, missing.size() > 1 ? QStringLiteral("s") : QString(), missing.join(QStringLiteral(", ")),
                                      missing.size() > 1 ? QStringLiteral("them") : QStringLiteral("it")));
        if (!problems.isEmpty())
            throw StoreError(problems.join(QLatin1Char('\n')));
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
        Writer writer(target, tables, progressOut, progressIsTerminal, options, targetLabel, sourceBackend);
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
        Writer writer(target, tables, progressOut, progressIsTerminal, options, targetLabel, sourceBackend);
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
        log << "checked " << t.name << ": " << rowsText(t.rows) << " on both sides, every value compared exactly, SHA-256 in natural order "
            << t.checksum << " on both sides\n";
    log << "copied " << rowsText(result.rows) << " in " << QString::number(result.seconds, 'f', 1) << " s\n";
    log.flush();
    return result;
}

QString rowsText(qlonglong n)
{
    return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n);
}

void requireEmptyTarget(Connection &target, const QString &targetLabel)
{
    const CopyDialect to(target.backend());
    QStringList filled;
    for (const TableDef *t : copiedTables())
        if (tableExists(target, *t)
            && target.scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT 1) AS x").arg(to.table(*t))).toLongLong() > 0)
            filled << QString::fromLatin1(t->name);
    if (!filled.isEmpty())
        throw StoreError(QStringLiteral("%1 already holds rows (in %2); nothing was written. Copy only into an empty database.")
                             .arg(targetLabel, filled.join(QStringLiteral(", "))));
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

} // namespace cylidex
