/*
 * Builds the two ledger tables for PostgreSQL or SQLite from the column arrays below, along with
 * their indexes and, on SQLite, the triggers that refuse changes. Creation goes through tables,
 * indexes and triggers in that order, skips by name whatever exists, and seeds a register it has
 * just made from the stock row. Emptying walks the same trigger list, so a guard added there is
 * dropped and remade as well. Tables are told apart by the address of their definition, so callers
 * must pass the shared constants, not copies.
 */
#include "store/ledgerschema.h"

#include "store/ledger.h"
#include "store/schemacheck.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/transaction.h"
#include "store/values.h"

#include <QSqlQuery>
#include <array>
#include <limits>

namespace cylidex {

namespace {
using K = ColumnKind;

constexpr std::array<ColumnDef, 10> registerColumns{{{"at", K::Text}, {"host", K::Text}, {"login", K::Text}, {"ctype", K::Text},
                                                      {"change", K::Integer}, {"count_after", K::Integer}, {"why", K::Text},
                                                      {"del_id", K::Integer}, {"reference", K::Text}, {"dated", K::Text}}};
constexpr std::array<ColumnDef, 8> logColumns{{{"at", K::Text}, {"host", K::Text}, {"login", K::Text}, {"action", K::Text},
                                                {"con_no", K::Integer}, {"book_id", K::Integer}, {"del_id", K::Integer},
                                                {"changes", K::Text}}};
// The enums in the header number the positions in these arrays, and required() relies on that. A
// name added to or dropped from an enum moves its last ordinal and stops the build; a swap of two
// middle names does not, so keep both orders alike by hand.
static_assert(col::stock_register::dated == 9 && col::edit_log::changes == 7);
static_assert(col::stock_register::at == 0 && col::edit_log::at == 0);
} // namespace

namespace tables {
const TableDef stockRegister{"stock_register", registerColumns, false};
const TableDef editLog{"edit_log", logColumns, false};
} // namespace tables

namespace {

const std::array<const TableDef *, 2> ledger{&tables::stockRegister, &tables::editLog};
const std::array<const TableDef *, 8> copied{&tables::consumer, &tables::booking, &tables::delivery, &tables::stock,
                                             &tables::rate,     &tables::password, &tables::stockRegister, &tables::editLog};

// The columns whose value a line must have.
bool required(const TableDef &t, int ordinal)
{
    // Compares addresses, not names: a copy of the register's definition would fall through to the
    // log's rule below, where the same ordinals mean other columns.
    if (&t == &tables::stockRegister)
        return ordinal == col::stock_register::at || ordinal == col::stock_register::ctype || ordinal == col::stock_register::change
               || ordinal == col::stock_register::count_after || ordinal == col::stock_register::why;
    return ordinal == col::edit_log::at || ordinal == col::edit_log::action || ordinal == col::edit_log::changes;
}

QString qualifiedTable(Backend backend, const TableDef &table)
{
    const QString name = Connection::quoted(table.name);
    // Naming the schema keeps PostgreSQL statements independent of the session's search path.
    // SQLite gets the bare quoted name.
    return backend == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") + name : name;
}

// The reading indexes: the register by type in time order (what the day book
// sums, from the index alone) and by type in the order of writing (the last
// count a new line follows); the log by time, by each of its numbers (only
// the lines that have one) and by the actions the day book counts.
struct Index
{
    const char *name;
    const TableDef &table;
    // Already quoted SQL, placed in the statement as it stands, so nothing here may come from
    // input.
    const char *columns;
    // Null makes an index over every line; otherwise the condition of a partial index.
    const char *where;
};
const Index indexes[] = {
    {"stock_register_at", tables::stockRegister, "\"ctype\", \"at\", \"row_id\", \"why\", \"change\", \"count_after\"", nullptr},
    {"stock_register_last", tables::stockRegister, "\"ctype\", \"row_id\"", nullptr},
    {"edit_log_at", tables::editLog, "\"at\", \"row_id\"", nullptr},
    {"edit_log_con_no", tables::editLog, "\"con_no\", \"at\", \"row_id\"", "\"con_no\" IS NOT NULL"},
    {"edit_log_book_id", tables::editLog, "\"book_id\", \"at\", \"row_id\"", "\"book_id\" IS NOT NULL"},
    {"edit_log_del_id", tables::editLog, "\"del_id\", \"at\", \"row_id\"", "\"del_id\" IS NOT NULL"},
    // Only the actions the day book counts (its statements repeat the
    // condition): every other line leaves the index as it is.
    {"edit_log_action", tables::editLog, "\"action\", \"at\"", "\"action\" IN ('Add consumer', 'Cancel', 'Rate Update')"},
};

// SQLite: the guards that keep every line as it was written.
struct Guard
{
    const char *name;
    const TableDef &table;
    const char *event;
};
const Guard guards[] = {
    {"stock_register_no_update", tables::stockRegister, "UPDATE"},
    {"stock_register_no_delete", tables::stockRegister, "DELETE"},
    {"edit_log_no_update", tables::editLog, "UPDATE"},
    {"edit_log_no_delete", tables::editLog, "DELETE"},
};

QString guardSql(const Guard &g)
{
    // RAISE(ABORT) in a BEFORE trigger fails the statement before the line is touched and undoes
    // what that statement had done, while earlier work of the transaction stays. Inserts fire none
    // of these triggers.
    return QStringLiteral("CREATE TRIGGER \"%1\" BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, 'The lines of %4 are never changed or deleted'); END")
        .arg(QLatin1String(g.name), QLatin1String(g.event), Connection::quoted(g.table.name), QLatin1String(g.table.name));
}

bool sqliteHas(Connection &c, const char *type, const char *name)
{
    // A found name yields 1; no row is read as an invalid value, hence the isValid() test.
    return c.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"),
                    {QString::fromLatin1(type), QString::fromLatin1(name)})
        .isValid();
}

// The first lines of a register made over a stock row: its counts.
void writeStartLines(Connection &c)
{
    const QString stock = qualifiedTable(c.backend(), tables::stock);
    // Without a stock table, or with one whose columns don't match the definition, no lines are
    // written and no error is raised. The existence test comes first so that columns are read only
    // from a table that is there.
    if (!tableExists(c, tables::stock)
        || !columnProblem(tables::stock, storedColumns(c, tables::stock), c.backend()).isEmpty())
        return;
    QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM %1 ORDER BY \"row_id\" LIMIT 1").arg(stock));
    c.exec(q);
    if (!q.next()) {
        c.finish(q);
        return;
    }
    // Both values are taken out before the query is finished, since they can't be read from it
    // afterwards.
    const QVariant counts[] = {q.value(0), q.value(1)};
    c.finish(q);
    QList<StockLine> lines;
    for (int i = 0; i < 2; ++i) {
        const QString type = i == 0 ? QStringLiteral("Domestic") : QStringLiteral("Commercial");
        const qint64 count = stockCount(counts[i]);
        // The count serves as both the change and the count after it, as if the register had grown
        // from zero: a stock row of 120 and 45 gives a Domestic line of 120 and 120 and a
        // Commercial line of 45 and 45. The changes of a type therefore add up to its count from
        // the first line on.
        lines << StockLine{type, count, count, why::started, {}, {}, {}, false};
    }
    writeRegisterLines(c, lines);
}

} // namespace

std::span<const TableDef *const> ledgerTables()
{
    return ledger;
}

std::span<const TableDef *const> copiedTables()
{
    return copied;
}

// Turns each column definition into a quoted name, a type and, where required() says so, NOT NULL;
// then adds the row identity and row version, which the arrays don't list. For SQLite, "change"
// becomes "change" INTEGER NOT NULL, while "del_id" stays nullable.
QString createLedgerTableSql(Backend backend, const TableDef &table)
{
    const bool pg = backend == Backend::PostgreSQL;
    QStringList cols;
    for (int i = 0; i < table.columnCount(); ++i) {
        const ColumnDef &c = table.columns[i];
        QString type;
        switch (c.kind) {
        case ColumnKind::Integer:
            type = pg ? QStringLiteral("bigint") : QStringLiteral("INTEGER");
            break;
        default:
            type = pg ? QStringLiteral("text") : QStringLiteral("TEXT");
            break;
        }
        // The times are compared as texts: on PostgreSQL by their bytes, as
        // on SQLite, whatever the database's collation.
        if (pg && i == 0)
            type += QStringLiteral(" COLLATE \"C\"");
        cols << Connection::quoted(c.name) + QLatin1Char(' ') + type + (required(table, i) ? QStringLiteral(" NOT NULL") : QString());
    }
    if (pg) {
        // GENERATED ALWAYS makes PostgreSQL refuse an explicit row_id unless the insert says
        // OVERRIDING SYSTEM VALUE.
        cols << QStringLiteral("\"row_id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        cols << QStringLiteral("\"row_version\" integer NOT NULL DEFAULT 0");
        return QStringLiteral("CREATE TABLE %1 (%2)").arg(qualifiedTable(backend, table), cols.join(QStringLiteral(", ")));
    }
    // AUTOINCREMENT keeps SQLite from giving a deleted line's number out again, so row_id keeps
    // the order of writing.
    cols << QStringLiteral("\"row_id\" INTEGER PRIMARY KEY AUTOINCREMENT");
    cols << QStringLiteral("\"row_version\" INTEGER NOT NULL DEFAULT 0");
    // STRICT makes SQLite reject a value that can't be stored as its column's type, as PostgreSQL
    // does.
    return QStringLiteral("CREATE TABLE %1 (%2) STRICT").arg(qualifiedTable(backend, table), cols.join(QStringLiteral(", ")));
}

QStringList createMissingLedger(Connection &c)
{
    const Backend backend = c.backend();
    QStringList made;
    Transaction tx(c);
    bool newRegister = false;
    for (const TableDef *t : ledger) {
        if (tableExists(c, *t))
            continue;
        c.execDirect(createLedgerTableSql(backend, *t));
        made << QString::fromLatin1(t->name);
        // Only a register made in this call is seeded; making just the log leaves the flag unset.
        newRegister = newRegister || t == &tables::stockRegister;
    }
    for (const Index &index : indexes) {
        // Only the name is looked up: an existing index keeps its old definition even when the
        // list above has changed.
        if (indexExists(c, QString::fromLatin1(index.name)))
            continue;
        c.execDirect(QStringLiteral("CREATE INDEX %1 ON %2 (%3)%4")
                         .arg(Connection::quoted(index.name), qualifiedTable(backend, index.table), QLatin1String(index.columns),
                              index.where ? QStringLiteral(" WHERE ") + QLatin1String(index.where) : QString()));
        made << QString::fromLatin1(index.name);
    }
    if (backend == Backend::SQLite) {
        for (const Guard &g : guards) {
            if (sqliteHas(c, "trigger", g.name))
                continue;
            c.execDirect(guardSql(g));
            made << QString::fromLatin1(g.name);
        }
    }
    // Comes last, when the register has its indexes and guards; the lines are inserts, which the
    // guards let through.
    if (newRegister)
        writeStartLines(c);
    tx.commit();
    return made;
}

bool startRegisterIfEmpty(Connection &c)
{
    if (!tableExists(c, tables::stockRegister))
        return false;
    // The inner LIMIT 1 caps the count at 0 or 1, so a long register isn't counted in full.
    // PostgreSQL versions before 16 demand the alias x.
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 LIMIT 1) AS x").arg(qualifiedTable(c.backend(), tables::stockRegister)))
            .toLongLong()
        > 0)
        return false;
    writeStartLines(c);
    return true;
}

void emptyLedger(Connection &c)
{
    Transaction tx(c);
    if (c.backend() == Backend::PostgreSQL) {
        // One TRUNCATE empties both tables and sets their identities back, so the next row_id is 1
        // again.
        c.execDirect(QStringLiteral("TRUNCATE \"dbo\".\"stock_register\", \"dbo\".\"edit_log\" RESTART IDENTITY"));
    } else {
        // The guards would abort the DELETE below, so they go first. Dropping and remaking them
        // inside the same transaction means a rollback brings back both the lines and the guards.
        for (const Guard &g : guards)
            c.execDirect(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(QLatin1String(g.name)));
        for (const TableDef *t : ledger)
            c.execDirect(QStringLiteral("DELETE FROM %1").arg(Connection::quoted(t->name)));
        for (const Guard &g : guards)
            c.execDirect(guardSql(g));
    }
    tx.commit();
}

} // namespace cylidex
