#include "store/schemacheck.h"

#include "store/storeerror.h"

#include <QSqlQuery>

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

const QString setupHint = QStringLiteral("Run the set-up tool (cylidex-setup) on the data source to create or adopt the tables.");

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
        const qsizetype at = indexOf(stored, column, backend);
        if (at < 0)
            return QStringLiteral("The table %1 has no column %2.").arg(name, QLatin1String(column));
        return QStringLiteral("The column %2 of the table %1 is column %3, where the program expects it as column %4.")
            .arg(name, QLatin1String(column)).arg(at + 1).arg(i + 1);
    }
    for (const char *hidden : {rowIdColumn, rowVersionColumn})
        if (indexOf(stored, hidden, backend) < 0)
            return QStringLiteral("The table %1 has no column %2.").arg(name, QLatin1String(hidden));
    return QString();
}

void requireColumns(Connection &connection, const TableDef &table, bool withOwner)
{
    const QString key = (withOwner ? QStringLiteral("dbo.") : QString()) + QLatin1String(table.name);
    if (connection.schemaChecked(key))
        return;
    const QStringList stored = storedColumns(connection, table, withOwner);
    if (stored.isEmpty())
        throw StoreError(QStringLiteral("The table %1 is missing from the data source \"%2\". %3")
                             .arg(QLatin1String(table.name), connection.dataSource(), setupHint));
    const QString problem = columnProblem(table, stored, connection.backend());
    if (!problem.isEmpty())
        throw StoreError(QStringLiteral("%1 %2").arg(problem, setupHint));
    connection.setSchemaChecked(key);
}

} // namespace cylidex
