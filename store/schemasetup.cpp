#include "store/schemasetup.h"

#include "store/adoption.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/schemacheck.h"
#include "store/searchindex.h"
#include "store/storeerror.h"
#include "store/transaction.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace cylidex {

namespace {

QString qualifiedTable(Backend backend, const TableDef &table)
{
    // Only PostgreSQL gets the owner prefix; on SQLite the tables are created under their bare
    // names.
    const QString name = Connection::quoted(table.name);
    return backend == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") + name : name;
}

} // namespace

QString columnDefinition(Backend backend, const ColumnDef &c)
{
    const QString name = Connection::quoted(c.name);
    if (backend == Backend::PostgreSQL) {
        switch (c.kind) {
        case ColumnKind::Integer: return name + QStringLiteral(" integer");
        case ColumnKind::Real: return name + QStringLiteral(" numeric");
        case ColumnKind::Text: return name + QStringLiteral(" text");
        case ColumnKind::Date: return name + QStringLiteral(" date");
        }
    }
    switch (c.kind) {
    case ColumnKind::Integer:
        return name + QStringLiteral(" INTEGER CHECK (%1 BETWEEN -2147483648 AND 2147483647)").arg(name);
    case ColumnKind::Real: return name + QStringLiteral(" REAL");
    case ColumnKind::Text: return name + QStringLiteral(" TEXT");
    case ColumnKind::Date:
        // SQLite has no date type: dates are yyyy-MM-dd text, and the shape is checked here too.
        return name + QStringLiteral(" TEXT CHECK (%1 IS NULL OR (length(%1) = 10 AND %1 GLOB "
                                     "'[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]'))").arg(name);
    }
    return name;
}

namespace {

QString indexName(const TableDef &table)
{
    // CREATE INDEX IF NOT EXISTS goes by this name, so another suffix would add a second index to
    // databases that already have consumer_number.
    return QString::fromLatin1(table.name) + QStringLiteral("_number");
}


// The indexes the day book reads its figures and its lines through: the
// deliveries of a range of days with what is summed of them (the row identity
// last, for the lines in natural order), the bookings of a range of days, the
// bookings by status (the open ones are the ranges around "Canceled" and
// "Delivered"), the consumers by type and the invoice numbers by day.
QStringList createDayBookIndexes(Connection &connection)
{
    struct Index
    {
        const char *name;
        const TableDef &table;
        const char *columns;
    };
    const Index indexes[] = {
        {"delivery_dod", tables::delivery, "\"dod\", \"con_no\", \"noc\", \"price\", \"row_id\""},
        {"booking_dob", tables::booking, "\"dob\", \"noc\""},
        {"booking_stat_daybook", tables::booking, "\"stat\", \"noc\""},
        {"consumer_ctype_daybook", tables::consumer, "\"ctype\", \"con_no\""},
        // The first and last invoice of a range of days, from the index alone.
        {"delivery_dod_invoice", tables::delivery, "\"dod\", \"del_id\""},
    };
    const Backend backend = connection.backend();
    QStringList made;
    for (const Index &index : indexes) {
        const QString name = QString::fromLatin1(index.name);
        if (indexExists(connection, name))
            continue;
        // A hand-made table that misses a column is named by the adoption and
        // left alone; its index waits until the table is fit.
        if (!columnProblem(index.table, storedColumns(connection, index.table), backend).isEmpty())
            continue;
        Transaction tx(connection);
        connection.execDirect(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                                  .arg(Connection::quoted(index.name), qualifiedTable(backend, index.table),
                                       QString::fromLatin1(index.columns)));
        tx.commit();
        made << name;
    }
    return made;
}

// The indexes of the run sheet of open bookings (Bookings > Pending
// Deliveries): a partial index of the bookings neither delivered nor
// cancelled, by consumer number, whose WHERE is the very text the run
// sheet's statements test, so that both databases take it; with
// consumer_pin (made with the search index) a range of the run sheet walks
// the consumers in pin order and finds each one's open bookings at once,
// and the count of every open booking reads this index alone.
QStringList createPendingIndexes(Connection &connection)
{
    QStringList made;
    // A hand-made table that misses a column is named by the adoption and left
    // alone; its index waits until the table is fit.
    if (!columnProblem(tables::booking, storedColumns(connection, tables::booking), connection.backend()).isEmpty())
        return made;
    if (!indexExists(connection, QStringLiteral("booking_open"))) {
        Transaction tx(connection);
        connection.execDirect(QStringLiteral("CREATE INDEX \"booking_open\" ON %1 (\"con_no\", \"dob\", \"book_id\", \"row_id\", \"noc\") "
                                             "WHERE (\"stat\" IS NULL OR \"stat\" NOT IN ('Delivered', 'Canceled'))")
                                  .arg(qualifiedTable(connection.backend(), tables::booking)));
        tx.commit();
        made << QStringLiteral("booking_open");
    }
    return made;
}

// SQLite: whether a table of ours that holds rows has no statistics (a
// database made before the set-up tool gathered them, or a table rebuilt).
bool statisticsMissing(Connection &connection)
{
    if (!connection.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'")).isValid())
        return true;
    for (const TableDef *t : allTables()) {
        if (!t->indexedNumber)
            continue; // the tables of one row have no index to choose
        const QString name = Connection::quoted(t->name);
        if (connection.scalar(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(name)).isValid()
            && !connection.scalar(QStringLiteral("SELECT 1 FROM sqlite_stat1 WHERE tbl = ?"), {QString::fromLatin1(t->name)}).isValid())
            return true;
    }
    return false;
}

} // namespace

void gatherStatistics(Connection &connection)
{
    if (connection.backend() == Backend::PostgreSQL) {
        QStringList names;
        for (const TableDef *t : allTables())
            names << qualifiedTable(Backend::PostgreSQL, *t);
        connection.execDirect(QStringLiteral("ANALYZE %1").arg(names.join(QStringLiteral(", "))));
        return;
    }
    // The six tables only, never the search index's own tables: statistics
    // of those (taken when the index was small) make the full-text index's
    // own statements slower at every consumer written (measured: 300,000
    // consumers written in 6.6 s instead of 3.8 s, more as it grows).
    for (const TableDef *t : allTables())
        connection.execDirect(QStringLiteral("ANALYZE %1").arg(Connection::quoted(t->name)));
}

void useWriteAheadLog(Connection &connection)
{
    if (connection.backend() != Backend::SQLite)
        return;
    const QString mode = connection.scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw StoreError(QStringLiteral("The database of the data source \"%1\" could not be switched to write-ahead logging "
                                        "(its journal mode stays %2): close Cylidex at every counter, then run the set-up tool again.")
                             .arg(connection.dataSource(), mode.isEmpty() ? QStringLiteral("unknown") : mode));
}

namespace {

// An identifier as a statement for the user to run would write it.
QString sqlName(const QString &name)
{
    // PostgreSQL folds unquoted names to lower case, so only plain lower-case names may stand
    // bare. Old Data becomes "Old Data", and a quote within a name is doubled.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (plain.match(name).hasMatch())
        return name;
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Tables with the documented names in another schema that the data source
// reaches (public, or any schema on its search path), where dbo has none of
// that name: the program would never see them, and the set-up tool would
// make empty tables beside them. It stops instead, naming them with the
// statements that move them, before it writes anything.
void refuseTablesElsewhere(Connection &connection)
{
    QStringList marks;
    QVariantList names;
    for (const TableDef *t : allTables()) {
        marks << QStringLiteral("?");
        names << QString::fromLatin1(t->name);
    }
    // The kinds cover ordinary and partitioned tables, views, materialized views and foreign
    // tables. NOT EXISTS drops names that dbo already holds. The rows come in search path order;
    // public, when it is not on the path, has a NULL position and sorts last, which the choice of
    // the table to move relies on.
    QSqlQuery &q = connection.prepared(
        QStringLiteral("SELECT n.nspname, c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND c.relname IN (%1) AND n.nspname <> 'dbo' "
                       "AND (n.nspname = 'public' OR n.nspname = ANY (current_schemas(false))) "
                       "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_class d JOIN pg_catalog.pg_namespace m ON m.oid = d.relnamespace "
                       "WHERE m.nspname = 'dbo' AND d.relname = c.relname) "
                       "ORDER BY array_position(current_schemas(false), n.nspname), n.nspname, c.relname")
            .arg(marks.join(QStringLiteral(", "))));
    for (int i = 0; i < names.size(); ++i)
        q.bindValue(i, names[i]);
    connection.exec(q);
    QStringList found, moves;
    QSet<QString> moved;
    while (q.next()) {
        const QString schema = q.value(0).toString();
        const QString table = q.value(1).toString();
        found << schema + QLatin1Char('.') + table;
        // A name found in two schemas is moved from the first the search path reaches.
        if (moved.contains(table))
            continue;
        // A second ALTER TABLE for the same name would fail, since dbo can hold only one table of
        // that name.
        moved.insert(table);
        moves << QStringLiteral("ALTER TABLE %1.%2 SET SCHEMA dbo;").arg(sqlName(schema), sqlName(table));
    }
    connection.finish(q);
    if (found.isEmpty())
        return;
    const bool hasDbo = connection.scalar(QStringLiteral("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = 'dbo'")).isValid();
    // Put in front because the moves need their target schema to exist.
    if (!hasDbo)
        moves.prepend(QStringLiteral("CREATE SCHEMA dbo;"));
    throw StoreError(QStringLiteral("The data source \"%1\" holds the tables %2 outside the schema dbo, where Cylidex looks for its "
                                    "tables; nothing was changed. To use them, move them into dbo (as their owner, with Cylidex closed), "
                                    "then run the set-up tool again:\n  %3")
                         .arg(connection.dataSource(), found.join(QStringLiteral(", ")), moves.join(QStringLiteral("\n  "))));
}

} // namespace

QString createTableSql(Backend backend, const TableDef &table)
{
    QStringList cols;
    for (const ColumnDef &c : table.columns)
        cols << columnDefinition(backend, c);
    if (backend == Backend::PostgreSQL) {
        cols << QStringLiteral("\"row_id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        cols << QStringLiteral("\"row_version\" integer NOT NULL DEFAULT 0");
        return QStringLiteral("CREATE TABLE %1 (%2)").arg(qualifiedTable(backend, table), cols.join(QStringLiteral(", ")));
    }
    // AUTOINCREMENT: row identities are never reused, so natural order is insertion order.
    cols << QStringLiteral("\"row_id\" INTEGER PRIMARY KEY AUTOINCREMENT");
    cols << QStringLiteral("\"row_version\" INTEGER NOT NULL DEFAULT 0");
    return QStringLiteral("CREATE TABLE %1 (%2) STRICT").arg(qualifiedTable(backend, table), cols.join(QStringLiteral(", ")));
}

bool tableExists(Connection &connection, const TableDef &table)
{
    // The PostgreSQL query looks in dbo alone, the schema createTableSql() writes to, whatever the
    // search path says.
    QSqlQuery &q = connection.prepared(
        connection.backend() == Backend::PostgreSQL
            ? QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = 'dbo' AND table_name = ?")
            : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.bindValue(0, QString::fromLatin1(table.name));
    connection.exec(q);
    const bool found = q.next();
    connection.finish(q);
    return found;
}

SetupResult createMissingTables(Connection &connection, bool adoptHandMade)
{
    SetupResult result;
    const Backend backend = connection.backend();
    if (backend == Backend::Other)
        throw StoreError(QStringLiteral("The data source \"%1\" is neither SQLite nor PostgreSQL").arg(connection.dataSource()));
    if (backend == Backend::PostgreSQL)
        refuseTablesElsewhere(connection);
    // Every step in one transaction: a failure anywhere leaves the database
    // as it was.
    Transaction whole(connection);
    if (backend == Backend::PostgreSQL)
        connection.execDirect(QStringLiteral("CREATE SCHEMA IF NOT EXISTS \"dbo\""));
    // Tables made by hand or by older software, taken over below: the edit
    // log records their adoption with the rows each holds.
    QList<const TableDef *> handMade;
    for (const TableDef *t : allTables()) {
        const QStringList stored = storedColumns(connection, *t, backend == Backend::PostgreSQL);
        if (!stored.isEmpty() && !columnProblem(*t, stored, backend).isEmpty())
            handMade << t;
    }
    if (adoptHandMade)
        result.report << adoptHandMadeTables(connection);
    for (const TableDef *table : allTables()) {
        if (tableExists(connection, *table)) {
            result.present << QString::fromLatin1(table->name);
        } else {
            Transaction tx(connection);
            connection.execDirect(createTableSql(backend, *table));
            tx.commit();
            result.created << QString::fromLatin1(table->name);
        }
        if (table->indexedNumber) {
            // Column 0 with the row identity: a lookup by number and its first match
            // in natural order come from the index alone.
            Transaction tx(connection);
            connection.execDirect(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3, \"row_id\")")
                                      .arg(Connection::quoted(indexName(*table).toLatin1().constData()),
                                           qualifiedTable(backend, *table), Connection::quoted(table->columns[0].name)));
            tx.commit();
        }
    }
    result.report << addUniqueNumberIndexes(connection);
    result.created << searchindex::createMissing(connection);
    result.created << createDayBookIndexes(connection);
    result.created << createPendingIndexes(connection);
    result.created << createMissingLedger(connection);
    QList<std::pair<QString, qlonglong>> adopted;
    for (const TableDef *t : std::as_const(handMade))
        if (columnProblem(*t, storedColumns(connection, *t, backend == Backend::PostgreSQL), backend).isEmpty())
            adopted.append({QString::fromLatin1(t->name),
                            connection.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(qualifiedTable(backend, *t))).toLongLong()});
    // Tables taken over empty brought no rows: an empty database stays one
    // (a copy or restore may still go into it).
    if (std::any_of(adopted.begin(), adopted.end(), [](const auto &t) { return t.second > 0; }))
        writeToolLine(connection, QStringLiteral("Adoption"), adopted);
    // The planners choose between the indexes by the tables' statistics
    // (SQLite, without them, by rules of thumb that take the day book's
    // status index for the open bookings' count at a million consumers):
    // gathered after anything was made or adopted, and on SQLite where a
    // table of ours holds rows without them.
    if (!result.created.isEmpty() || !result.report.isEmpty()
        || (backend == Backend::SQLite && statisticsMissing(connection)))
        gatherStatistics(connection);
    whole.commit();
    return result;
}

void emptyAllTables(Connection &connection)
{
    Transaction tx(connection);
    if (connection.backend() == Backend::PostgreSQL) {
        QStringList names;
        for (const TableDef *t : allTables())
            names << qualifiedTable(Backend::PostgreSQL, *t);
        for (const TableDef *t : ledgerTables())
            if (tableExists(connection, *t))
                names << qualifiedTable(Backend::PostgreSQL, *t);
        connection.execDirect(QStringLiteral("TRUNCATE %1 RESTART IDENTITY").arg(names.join(QStringLiteral(", "))));
    } else {
        emptyLedger(connection);
        for (const TableDef *t : allTables())
            connection.execDirect(QStringLiteral("DELETE FROM %1").arg(Connection::quoted(t->name)));
        connection.execDirect(QStringLiteral("DELETE FROM sqlite_sequence"));
        searchindex::emptyWithConsumers(connection);
    }
    tx.commit();
}

} // namespace cylidex
