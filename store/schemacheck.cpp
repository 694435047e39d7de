#include "store/schemacheck.h"

#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/storeerror.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <map>

namespace cylidex {

namespace {

bool sameName(const QString &a, const char *b, Backend backend)
{
    // SQLite resolves column names without regard to case; PostgreSQL takes a
    // quoted name exactly.
    return a.compare(QLatin1String(b), backend == Backend::SQLite ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

qsizetype indexOf(const QStringList &stored, const char *name, Backend backend)
{
    for (qsizetype i = 0; i < stored.size(); ++i)
        if (sameName(stored[i], name, backend))
            return i;
    return -1;
}

// Tables found fit on a PostgreSQL data source, for the whole process: the
// connections to a server are kept and handed from one form to the next, so
// that a check kept on each of them would run at unforeseeable moments.
std::map<QString, QSet<QString>> &checkedOnServer()
{
    // The outer key is the data source name; each set holds strings made by keyOf().
    static std::map<QString, QSet<QString>> checked;
    return checked;
}

// The owner is part of the key because booking and dbo.booking may resolve to different tables, so
// a pass for one says nothing about the other.
QString keyOf(const TableDef &table, bool withOwner)
{
    return (withOwner ? QStringLiteral("dbo.") : QString()) + QLatin1String(table.name);
}

// The stored columns of all six tables and the two of the ledger in one
// statement (PostgreSQL).
QHash<QString, QStringList> allStoredColumnsOnServer(Connection &connection, bool withOwner)
{
    QStringList marks;
    for (size_t i = 0; i < copiedTables().size(); ++i)
        marks << QStringLiteral("to_regclass(CAST(? AS text))");
    QSqlQuery &q = connection.prepared(
        QStringLiteral("SELECT c.relname, a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                       "WHERE a.attrelid IN (%1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, a.attnum")
            .arg(marks.join(QStringLiteral(", "))));
    int i = 0;
    for (const TableDef *t : copiedTables())
        q.bindValue(i++, (withOwner ? QStringLiteral("\"dbo\".") : QString()) + Connection::quoted(t->name));
    connection.exec(q);
    QHash<QString, QStringList> columns;
    while (q.next())
        columns[q.value(0).toString()] << q.value(1).toString();
    connection.finish(q);
    return columns;
}

const QString setupHint = QStringLiteral("Run the set-up tool (cylidex-setup) on the data source to create or adopt the tables.");

// Whether the ledger was found whole on a PostgreSQL data source, for the
// whole process (as the tables found fit).
QSet<QString> &ledgerOnServer()
{
    static QSet<QString> found;
    return found;
}

// What keeps the program from writing the ledger, given the stored columns
// of its two tables; empty when it is whole.
QString ledgerProblem(Connection &connection, const QHash<QString, QStringList> &stored)
{
    for (const TableDef *t : ledgerTables()) {
        const QStringList columns = stored.value(QString::fromLatin1(t->name));
        const QString problem = columns.isEmpty() ? QStringLiteral("The table %1 is missing from the data source \"%2\".")
                                                        .arg(QLatin1String(t->name), connection.dataSource())
                                                  : columnProblem(*t, columns, connection.backend());
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// Checks once per connection (on PostgreSQL once per process, with the
// columns the one statement read) that the stock register and the edit log
// are there to be written.
void requireLedger(Connection &connection, const QHash<QString, QStringList> *onServer)
{
    QString problem;
    if (connection.backend() == Backend::PostgreSQL) {
        if (ledgerOnServer().contains(connection.dataSource()))
            return;
        const QHash<QString, QStringList> all = onServer ? *onServer : allStoredColumnsOnServer(connection, false);
        problem = ledgerProblem(connection, all);
        if (problem.isEmpty()) {
            ledgerOnServer().insert(connection.dataSource());
            return;
        }
    } else {
        if (connection.schemaChecked(QStringLiteral(" ledger")))
            return;
        // The two tables' columns, in one statement.
        QSqlQuery &q = connection.prepared(
            QStringLiteral("SELECT m.\"name\", p.\"name\" FROM sqlite_master m, pragma_table_info(m.\"name\") p "
                           "WHERE m.\"type\" = 'table' AND m.\"name\" IN ('stock_register', 'edit_log') ORDER BY m.\"name\", p.\"cid\""));
        connection.exec(q);
        QHash<QString, QStringList> stored;
        while (q.next())
            stored[q.value(0).toString()] << q.value(1).toString();
        connection.finish(q);
        problem = ledgerProblem(connection, stored);
        if (problem.isEmpty()) {
            connection.setSchemaChecked(QStringLiteral(" ledger"));
            return;
        }
    }
    throw StoreError(QStringLiteral("%1 %2").arg(problem, setupHint));
}

} // namespace

QStringList storedColumns(Connection &connection, const TableDef &table, bool withOwner)
{
    QString sql;
    QString bound;
    if (connection.backend() == Backend::PostgreSQL) {
        // The table as the statements' own name resolves it (search path or owner).
        sql = QStringLiteral("SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = to_regclass(CAST(? AS text)) "
                             "AND attnum > 0 AND NOT attisdropped ORDER BY attnum");
        bound = (withOwner ? QStringLiteral("\"dbo\".") : QString()) + Connection::quoted(table.name);
    } else {
        sql = withOwner ? QStringLiteral("SELECT name FROM pragma_table_info(?, 'dbo') ORDER BY cid")
                        : QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid");
        bound = QString::fromLatin1(table.name);
    }
    QSqlQuery &q = connection.prepared(sql);
    q.bindValue(0, bound);
    connection.exec(q);
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    connection.finish(q);
    return names;
}

QString columnProblem(const TableDef &table, const QStringList &stored, Backend backend)
{
    const QString name = QString::fromLatin1(table.name);
    for (int i = 0; i < table.columnCount(); ++i) {
        const char *column = table.columns[i].name;
        if (i < stored.size() && sameName(stored[i], column, backend))
            continue;
        // Searching the whole list tells a displaced column from a missing one. If booking is
        // stored as con_no, book_id and so on, book_id is found at index 1 and reported as column
        // 2, expected as column 1.
        const qsizetype at = indexOf(stored, column, backend);
        if (at < 0)
            return QStringLiteral("The table %1 has no column %2.").arg(name, QLatin1String(column));
        return QStringLiteral("The column %2 of the table %1 is column %3, where the program expects it as column %4.")
            .arg(name, QLatin1String(column)).arg(at + 1).arg(i + 1);
    }
    // Only the presence of the hidden columns counts; their place is not compared.
    for (const char *hidden : {rowIdColumn, rowVersionColumn})
        if (indexOf(stored, hidden, backend) < 0)
            return QStringLiteral("The table %1 has no column %2.").arg(name, QLatin1String(hidden));
    return QString();
}

void forgetCheckedTables()
{
    checkedOnServer().clear();
    ledgerOnServer().clear();
    Connection::forgetCatalogue();
}

void requireColumns(Connection &connection, const TableDef &table, bool withOwner)
{
    const QString key = keyOf(table, withOwner);
    QStringList stored;
    if (connection.backend() == Backend::PostgreSQL) {
        QSet<QString> &checked = checkedOnServer()[connection.dataSource()];
        if (checked.contains(key))
            return;
        // One statement for the six tables and the ledger; those found fit
        // are not read again.
        const QHash<QString, QStringList> all = allStoredColumnsOnServer(connection, withOwner);
        // The program writes the ledger with every change: a database
        // without it is refused before anything is written.
        if (!withOwner)
            requireLedger(connection, &all);
        for (const TableDef *t : allTables())
            if (columnProblem(*t, all.value(QString::fromLatin1(t->name)), Backend::PostgreSQL).isEmpty())
                checked.insert(keyOf(*t, withOwner));
        if (checked.contains(key))
            return;
        stored = all.value(QString::fromLatin1(table.name));
    } else {
        if (connection.schemaChecked(key))
            return;
        if (!withOwner)
            requireLedger(connection, nullptr);
        stored = storedColumns(connection, table, withOwner);
    }
    if (stored.isEmpty())
        throw StoreError(QStringLiteral("The table %1 is missing from the data source \"%2\". %3")
                             .arg(QLatin1String(table.name), connection.dataSource(), setupHint));
    const QString problem = columnProblem(table, stored, connection.backend());
    if (!problem.isEmpty())
        throw StoreError(QStringLiteral("%1 %2").arg(problem, setupHint));
    connection.setSchemaChecked(key);
}

bool indexExists(Connection &connection, const QString &name)
{
    return connection.hasIndex(name);
}

} // namespace cylidex
