#include "store/searchindex.h"

#include "store/storeerror.h"
#include "store/transaction.h"

#include <QSqlQuery>

namespace cylidex::searchindex {

namespace {

// The searched columns, in the order they are joined.
const char *const searchedColumns[] = {"fname", "lname", "aline1", "aline2", "phone"};
// The columns whose change changes a row's index entry.
const char *const indexedColumns[] = {"fname", "lname", "aline1", "aline2", "phone", "pin", "con_no"};

QString column(const QString &prefix, const char *name)
{
    return prefix + Connection::quoted(name);
}

bool exists(Connection &c, const QString &sql, const QString &name)
{
    return c.scalar(sql, {name}).isValid();
}

bool sqliteHas(Connection &c, const char *type, const char *name)
{
    return c.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"),
                    {QString::fromLatin1(type), QString::fromLatin1(name)})
        .isValid();
}

void step(Connection &c, const QStringList &statements)
{
    Transaction tx(c);
    for (const QString &sql : statements)
        c.execDirect(sql);
    tx.commit();
}

QStringList createSqlite(Connection &c)
{
    QStringList made;
    const QString insertRow = QStringLiteral("INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") VALUES (%1, %2, %3)");
    const QString deleteRow = QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\", rowid, \"body\", \"keyset\") "
                                             "VALUES ('delete', %1, %2, %3)");
    const QString newEntry = insertRow.arg(QStringLiteral("new.\"row_id\""), bodyExpression(Backend::SQLite, QStringLiteral("new.")),
                                           keysetExpression(QStringLiteral("new.")));
    const QString oldEntry = deleteRow.arg(QStringLiteral("old.\"row_id\""), bodyExpression(Backend::SQLite, QStringLiteral("old.")),
                                           keysetExpression(QStringLiteral("old.")));
    const bool keptByTriggers = sqliteHas(c, "trigger", "consumer_search_insert") && sqliteHas(c, "trigger", "consumer_search_delete")
                                && sqliteHas(c, "trigger", "consumer_search_update");
    if (sqliteHas(c, "table", "consumer_search") && !keptByTriggers) {
        // Rows written while a trigger was missing (a consumer table rebuilt or
        // made anew) are not in the index, and a later delete of such a row
        // would find the index corrupt: it is made again from the rows.
        step(c, {QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\") VALUES ('delete-all')"),
                 QStringLiteral("INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") SELECT \"row_id\", %1, %2 "
                                "FROM \"consumer\"")
                     .arg(bodyExpression(Backend::SQLite), keysetExpression())});
        made << QStringLiteral("consumer_search (filled again)");
    }
    if (!sqliteHas(c, "table", "consumer_search")) {
        // Contentless: the table keeps only the index; the rows stay in consumer.
        // A new table is filled from the rows already there in the same step.
        step(c, {QStringLiteral("CREATE VIRTUAL TABLE \"consumer_search\" USING fts5(\"body\", \"keyset\", content='', "
                                "tokenize='trigram')"),
                 QStringLiteral("INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") SELECT \"row_id\", %1, %2 "
                                "FROM \"consumer\"")
                     .arg(bodyExpression(Backend::SQLite), keysetExpression())});
        optimize(c);
        made << QStringLiteral("consumer_search");
    }
    if (!sqliteHas(c, "trigger", "consumer_search_insert")) {
        step(c, {QStringLiteral("CREATE TRIGGER \"consumer_search_insert\" AFTER INSERT ON \"consumer\" BEGIN %1; END").arg(newEntry)});
        made << QStringLiteral("consumer_search_insert");
    }
    if (!sqliteHas(c, "trigger", "consumer_search_delete")) {
        step(c, {QStringLiteral("CREATE TRIGGER \"consumer_search_delete\" AFTER DELETE ON \"consumer\" BEGIN %1; END").arg(oldEntry)});
        made << QStringLiteral("consumer_search_delete");
    }
    if (!sqliteHas(c, "trigger", "consumer_search_update")) {
        // Only a change of a searched value touches the index: a booking's
        // lastbook or a deletion's cstat leaves it alone.
        QStringList cols, changed;
        for (const char *name : indexedColumns) {
            cols << Connection::quoted(name);
            changed << QStringLiteral("%1 IS NOT %2").arg(column(QStringLiteral("old."), name), column(QStringLiteral("new."), name));
        }
        changed << QStringLiteral("old.\"row_id\" IS NOT new.\"row_id\"");
        step(c, {QStringLiteral("CREATE TRIGGER \"consumer_search_update\" AFTER UPDATE OF %1, \"row_id\" ON \"consumer\" WHEN %2 "
                                "BEGIN %3; %4; END")
                     .arg(cols.join(QStringLiteral(", ")), changed.join(QStringLiteral(" OR ")), oldEntry, newEntry)});
        made << QStringLiteral("consumer_search_update");
    }
    if (!sqliteHas(c, "index", "consumer_pin")) {
        step(c, {QStringLiteral("CREATE INDEX \"consumer_pin\" ON \"consumer\" (\"pin\", \"row_id\")")});
        made << QStringLiteral("consumer_pin");
    }
    return made;
}

QStringList createPostgres(Connection &c)
{
    QStringList made;
    const QString indexSql = QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?");
    // The extensions' functions go to the public schema, which the forms'
    // search path (dbo) does not hide from the operator class lookup.
    for (const char *extension : {"pg_trgm", "btree_gin"}) {
        const QString name = QString::fromLatin1(extension);
        if (!exists(c, QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = ?"), name)) {
            step(c, {QStringLiteral("CREATE EXTENSION IF NOT EXISTS %1 SCHEMA public").arg(name)});
            made << name;
        }
    }
    // An index made before it held the row blocks serves the trigrams only:
    // it is made again in the form the search asks for.
    const QString definition = c.scalar(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?"),
                                        {QStringLiteral("consumer_search")})
                                   .toString();
    const bool present = !definition.isEmpty();
    const bool current = definition.contains(QStringLiteral("(row_id / %1)").arg(bucketRows));
    if (!current) {
        QStringList statements;
        if (present)
            statements << QStringLiteral("DROP INDEX \"dbo\".\"consumer_search\"");
        statements << QStringLiteral("CREATE INDEX \"consumer_search\" ON \"dbo\".\"consumer\" USING gin ((%1), (%2) public.gin_trgm_ops)")
                          .arg(bucketExpression(), bodyExpression(Backend::PostgreSQL));
        step(c, statements);
        made << (present ? QStringLiteral("consumer_search (made again with row blocks)") : QStringLiteral("consumer_search"));
    }
    if (!exists(c, indexSql, QStringLiteral("consumer_pin"))) {
        step(c, {QStringLiteral("CREATE INDEX \"consumer_pin\" ON \"dbo\".\"consumer\" (\"pin\", \"row_id\")")});
        made << QStringLiteral("consumer_pin");
    }
    // A whole pin code with a name: the pin code's entry and the name's
    // trigrams in one index, so that the search reads only the rows that
    // have both, not every consumer of the pin code.
    if (!exists(c, indexSql, QStringLiteral("consumer_pin_search"))) {
        step(c, {QStringLiteral("CREATE INDEX \"consumer_pin_search\" ON \"dbo\".\"consumer\" USING gin (\"pin\", (%1) public.gin_trgm_ops)")
                     .arg(bodyExpression(Backend::PostgreSQL))});
        made << QStringLiteral("consumer_pin_search");
    }
    return made;
}

} // namespace

QString bodyExpression(Backend backend, const QString &prefix)
{
    QStringList parts;
    for (const char *name : searchedColumns) {
        const QString col = column(prefix, name);
        // PostgreSQL: the columns are text already, and the expression must be
        // the indexed one character for character.
        parts << (backend == Backend::PostgreSQL ? QStringLiteral("coalesce(%1, '')").arg(col)
                                                 : QStringLiteral("coalesce(CAST(%1 AS TEXT), '')").arg(col));
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(" || ' ' || ")) + QLatin1Char(')');
}

QString bucketExpression(const QString &prefix)
{
    return QStringLiteral("(%1 / %2)").arg(column(prefix, "row_id")).arg(bucketRows);
}

QString keysetExpression(const QString &prefix)
{
    return QStringLiteral("(char(1) || coalesce(CAST(%1 AS TEXT), '') || char(2) || char(3) || coalesce(CAST(%2 AS TEXT), '') "
                          "|| char(4))")
        .arg(column(prefix, "pin"), column(prefix, "con_no"));
}

QStringList createMissing(Connection &connection)
{
    switch (connection.backend()) {
    case Backend::SQLite: return createSqlite(connection);
    case Backend::PostgreSQL: return createPostgres(connection);
    case Backend::Other: break;
    }
    return {};
}

void optimize(Connection &connection)
{
    if (connection.backend() == Backend::SQLite && sqliteHas(connection, "table", "consumer_search"))
        step(connection, {QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\") VALUES ('optimize')")});
    // PostgreSQL: rows written since the last vacuum wait in the GIN index's
    // pending list, which every search reads whole.
    if (connection.backend() == Backend::PostgreSQL
        && exists(connection, QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?"),
                  QStringLiteral("consumer_search")))
        connection.execDirect(QStringLiteral("SELECT gin_clean_pending_list(CAST('\"dbo\".\"consumer_search\"' AS regclass))"));
}

void emptyWithConsumers(Connection &connection)
{
    // The delete trigger has taken every entry out already; this also clears an
    // index that was filled while the triggers were missing.
    if (connection.backend() == Backend::SQLite && sqliteHas(connection, "table", "consumer_search"))
        connection.execDirect(QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\") VALUES ('delete-all')"));
}

} // namespace cylidex::searchindex
