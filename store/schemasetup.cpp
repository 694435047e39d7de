#include "store/schemasetup.h"

#include "store/adoption.h"
#include "store/searchindex.h"
#include "store/storeerror.h"
#include "store/transaction.h"

#include <QSqlQuery>

namespace cylidex {

namespace {

QString qualifiedTable(Backend backend, const TableDef &table)
{
    const QString name = Connection::quoted(table.name);
    return backend == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") + name : name;
}

QString columnSql(Backend backend, const ColumnDef &c)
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

QString indexName(const TableDef &table)
{
    return QString::fromLatin1(table.name) + QStringLiteral("_number");
}

} // namespace

QString createTableSql(Backend backend, const TableDef &table)
{
    QStringList cols;
    for (const ColumnDef &c : table.columns)
        cols << columnSql(backend, c);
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

SetupResult createMissingTables(Connection &connection)
{
    SetupResult result;
    const Backend backend = connection.backend();
    if (backend == Backend::Other)
        throw StoreError(QStringLiteral("The data source \"%1\" is neither SQLite nor PostgreSQL").arg(connection.dataSource()));
    if (backend == Backend::PostgreSQL)
        connection.execDirect(QStringLiteral("CREATE SCHEMA IF NOT EXISTS \"dbo\""));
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
    return result;
}

void emptyAllTables(Connection &connection)
{
    Transaction tx(connection);
    if (connection.backend() == Backend::PostgreSQL) {
        QStringList names;
        for (const TableDef *t : allTables())
            names << qualifiedTable(Backend::PostgreSQL, *t);
        connection.execDirect(QStringLiteral("TRUNCATE %1 RESTART IDENTITY").arg(names.join(QStringLiteral(", "))));
    } else {
        for (const TableDef *t : allTables())
            connection.execDirect(QStringLiteral("DELETE FROM %1").arg(Connection::quoted(t->name)));
        connection.execDirect(QStringLiteral("DELETE FROM sqlite_sequence"));
        searchindex::emptyWithConsumers(connection);
    }
    tx.commit();
}

} // namespace cylidex
