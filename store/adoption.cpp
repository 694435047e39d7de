#include "store/adoption.h"

#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/transaction.h"
#include "store/values.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <optional>

namespace cylidex {

namespace {

constexpr int maxReportedRows = 20;

QString tableSql(Backend backend, const TableDef &t)
{
    return (backend == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") : QString()) + Connection::quoted(t.name);
}

QString columnSql(Backend backend, const TableDef &t, const QString &column)
{
    return tableSql(backend, t) + QLatin1Char('.') + QLatin1Char('"') + column + QLatin1Char('"');
}

bool isIdentifier(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

qlonglong count(Connection &c, const QString &table)
{
    const QVariant n = c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    return n.isValid() ? n.toLongLong() : -1;
}

// The rows of a table that break the value rules, by position in natural order.
QStringList valueProblems(Connection &c, const TableDef &t, const QStringList &stored)
{
    const Backend backend = c.backend();
    QStringList cols;
    QList<int> ordinals;
    for (int i = 0; i < t.columnCount(); ++i) {
        if (t.columns[i].kind == ColumnKind::Text)
            continue;
        const QString col = columnSql(backend, t, stored[i]);
        cols << (backend == Backend::PostgreSQL ? QStringLiteral("CAST(%1 AS text)").arg(col) : QStringLiteral("CAST(%1 AS TEXT)").arg(col));
        ordinals << i;
    }
    QStringList out;
    if (cols.isEmpty())
        return out;
    const QString order = backend == Backend::PostgreSQL ? QStringLiteral("ctid") : QStringLiteral("rowid");
    QSqlQuery &q = c.prepared(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(cols.join(QLatin1Char(',')), tableSql(backend, t), order));
    c.exec(q);
    qlonglong position = 0;
    int reported = 0;
    qlonglong more = 0;
    bool lastNumberNull = false;
    QHash<qlonglong, qlonglong> firstSeen;
    auto report = [&](const QString &line) {
        if (reported < maxReportedRows) {
            out << line;
            ++reported;
        } else {
            ++more;
        }
    };
    while (q.next()) {
        ++position;
        for (int k = 0; k < ordinals.size(); ++k) {
            const int i = ordinals[k];
            const QVariant v = q.value(k);
            const QString column = t.qualifiedColumn(i);
            if (i == 0 && t.indexedNumber)
                lastNumberNull = v.isNull();
            if (v.isNull())
                continue;
            const QString text = v.toString();
            const QString shown = text.left(40);
            if (t.columns[i].kind == ColumnKind::Date) {
                const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
                if (text.size() != 10 || !d.isValid())
                    report(QStringLiteral("  row %1: %2 holds '%3', which is not a date (yyyy-MM-dd)").arg(position).arg(column, shown));
                continue;
            }
            const std::optional<double> n = parseNumber(text);
            if (!n || !std::isfinite(*n)) {
                report(QStringLiteral("  row %1: %2 holds the text '%3', not a number").arg(position).arg(column, shown));
                continue;
            }
            if (t.columns[i].kind == ColumnKind::Integer
                && (*n != std::floor(*n) || *n < -2147483648.0 || *n > 2147483647.0)) {
                report(QStringLiteral("  row %1: %2 holds %3, not a whole number of the column's range").arg(position).arg(column, shown));
                continue;
            }
            if (i == 0 && t.indexedNumber) {
                const qlonglong number = qlonglong(*n);
                const auto seen = firstSeen.constFind(number);
                if (seen != firstSeen.constEnd())
                    report(QStringLiteral("  row %1: %2 holds %3 again (first in row %4)").arg(position).arg(column).arg(number).arg(*seen));
                else
                    firstSeen.insert(number, position);
            }
        }
    }
    c.finish(q);
    if (lastNumberNull)
        report(QStringLiteral("  row %1 (the last): %2 holds no number, so the next number cannot follow it")
                   .arg(position).arg(t.qualifiedColumn(0)));
    if (more > 0)
        out << QStringLiteral("  and %1 more").arg(more);
    return out;
}

struct Plan
{
    const TableDef *table;
    QStringList stored;
};

// A copy of the SQLite database file (and its write-ahead log), taken while
// this connection holds the write lock.
QString backUpSqliteFile(Connection &c)
{
    QString file;
    {
        QSqlQuery list(c.database());
        list.setForwardOnly(true);
        if (!list.exec(QStringLiteral("PRAGMA database_list")))
            throw StoreError(QStringLiteral("Cannot find the database file to back it up"));
        while (list.next())
            if (list.value(1).toString() == QLatin1String("main"))
                file = list.value(2).toString();
    }
    if (file.isEmpty())
        throw StoreError(QStringLiteral("The database has no file to back up"));
    const QString backup = file + QStringLiteral(".before-adoption-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        const QString from = file + suffix;
        if (!QFile::exists(from) || (!suffix.isEmpty() && QFileInfo(from).size() == 0))
            continue;
        QFile::remove(backup + suffix);
        if (!QFile::copy(from, backup + suffix))
            throw StoreError(QStringLiteral("Cannot write the backup copy %1").arg(backup + suffix));
        QFile::setPermissions(backup + suffix, QFile::ReadOwner | QFile::WriteOwner);
    }
    return backup;
}

void rebuildSqliteTable(Connection &c, const Plan &p, QStringList &out)
{
    const TableDef &t = *p.table;
    // Declared types as stored, so that every value keeps its form.
    QStringList names, defs;
    {
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"));
        q.bindValue(0, QString::fromLatin1(t.name));
        c.exec(q);
        QHash<QString, QString> types;
        while (q.next())
            types.insert(q.value(0).toString().toLower(), q.value(1).toString());
        c.finish(q);
        // Documented columns first, in their order; then any others the table holds.
        QStringList ordered;
        for (const ColumnDef &col : t.columns)
            for (const QString &s : p.stored)
                if (s.compare(QLatin1String(col.name), Qt::CaseInsensitive) == 0)
                    ordered << s;
        for (const QString &s : p.stored)
            if (!ordered.contains(s))
                ordered << s;
        static const QRegularExpression typeRe(QStringLiteral("^[A-Za-z0-9_ (),]*$"));
        for (const QString &s : ordered) {
            const QString type = types.value(s.toLower());
            if (!isIdentifier(s) || !typeRe.match(type).hasMatch())
                throw StoreError(QStringLiteral("The table %1 has a column the set-up tool cannot copy: %2 %3")
                                     .arg(QLatin1String(t.name), s, type));
            names << QLatin1Char('"') + s + QLatin1Char('"');
            defs << QLatin1Char('"') + s + QLatin1Char('"') + (type.isEmpty() ? QString() : QLatin1Char(' ') + type);
        }
    }
    const QString name = Connection::quoted(t.name);
    const QString fresh = Connection::quoted((QString::fromLatin1(t.name) + QStringLiteral("_adopted")).toLatin1().constData());
    const qlonglong before = count(c, name);
    // The table's own indexes and triggers go with it; they are made again
    // from their stored text once the new table has its name.
    QStringList own;
    {
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger') "
                                                 "AND sql IS NOT NULL ORDER BY type, name"));
        q.bindValue(0, QString::fromLatin1(t.name));
        c.exec(q);
        while (q.next())
            own << q.value(0).toString();
        c.finish(q);
    }
    c.execDirect(QStringLiteral("CREATE TABLE %1 (%2, \"row_id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"row_version\" INTEGER NOT NULL DEFAULT 0)")
                     .arg(fresh, defs.join(QStringLiteral(", "))));
    c.execDirect(QStringLiteral("INSERT INTO %1 (%2, \"row_id\") SELECT %2, rowid FROM %3 ORDER BY rowid")
                     .arg(fresh, names.join(QLatin1Char(',')), name));
    const qlonglong after = count(c, fresh);
    if (after != before)
        throw StoreError(QStringLiteral("Adopting the table %1 copied %2 of its %3 rows; nothing was changed").arg(QLatin1String(t.name)).arg(after).arg(before));
    c.execDirect(QStringLiteral("DROP TABLE %1").arg(name));
    c.execDirect(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(fresh, name));
    for (const QString &sql : own)
        c.execDirect(sql);
    out << QStringLiteral("adopted %1: rebuilt with row_id (its rowid order) and row_version%2; rows before %3, after %4")
               .arg(QLatin1String(t.name), own.isEmpty() ? QString() : QStringLiteral(", its %1 indexes and triggers made again").arg(own.size()))
               .arg(before).arg(after);
}

void extendPostgresTable(Connection &c, const Plan &p, QStringList &out)
{
    const TableDef &t = *p.table;
    const QString name = tableSql(Backend::PostgreSQL, t);
    const bool hasId = p.stored.contains(QLatin1String(rowIdColumn));
    const bool hasVersion = p.stored.contains(QLatin1String(rowVersionColumn));
    const qlonglong before = count(c, name);
    if (!hasId) {
        c.execDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN \"row_id\" bigint").arg(name));
        // Numbered in the table's current physical order.
        c.execDirect(QStringLiteral("UPDATE %1 SET \"row_id\" = o.n FROM (SELECT ctid AS c, row_number() OVER (ORDER BY ctid) AS n FROM %1) o "
                                    "WHERE %1.ctid = o.c").arg(name));
        c.execDirect(QStringLiteral("ALTER TABLE %1 ALTER COLUMN \"row_id\" SET NOT NULL").arg(name));
        c.execDirect(QStringLiteral("ALTER TABLE %1 ALTER COLUMN \"row_id\" ADD GENERATED ALWAYS AS IDENTITY").arg(name));
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'row_id'), GREATEST(COALESCE(MAX(\"row_id\"), 0), 1), "
                                                 "COALESCE(MAX(\"row_id\"), 0) > 0) FROM %1").arg(name));
        q.bindValue(0, name);
        c.exec(q);
        c.finish(q);
        c.execDirect(QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (\"row_id\")").arg(name));
    }
    if (!hasVersion)
        c.execDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN \"row_version\" integer NOT NULL DEFAULT 0").arg(name));
    const qlonglong after = count(c, name);
    out << QStringLiteral("adopted %1: added %2; rows before %3, after %4")
               .arg(QLatin1String(t.name),
                    !hasId && !hasVersion ? QStringLiteral("row_id (in physical order) and row_version")
                    : !hasId              ? QStringLiteral("row_id (in physical order)")
                                          : QStringLiteral("row_version"))
               .arg(before).arg(after);
}

bool indexExists(Connection &c, const QString &index)
{
    QSqlQuery &q = c.prepared(c.backend() == Backend::PostgreSQL
                                  ? QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?")
                                  : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"));
    q.bindValue(0, index);
    c.exec(q);
    const bool found = q.next();
    c.finish(q);
    return found;
}

} // namespace

QString uniqueIndexName(const TableDef &table)
{
    return QString::fromLatin1(table.name) + QStringLiteral("_number_unique");
}

QStringList adoptHandMadeTables(Connection &c)
{
    const Backend backend = c.backend();
    QStringList out;
    std::vector<Plan> plans;
    for (const TableDef *t : allTables()) {
        const QStringList stored = storedColumns(c, *t, backend == Backend::PostgreSQL);
        if (stored.isEmpty())
            continue; // missing: created afterwards
        if (columnProblem(*t, stored, backend).isEmpty())
            continue; // ours already
        QStringList missing;
        for (const ColumnDef &col : t->columns) {
            bool found = false;
            for (const QString &s : stored)
                found = found || (backend == Backend::SQLite ? s.compare(QLatin1String(col.name), Qt::CaseInsensitive) == 0
                                                             : s == QLatin1String(col.name));
            if (!found)
                missing << QString::fromLatin1(col.name);
        }
        if (!missing.isEmpty()) {
            out << QStringLiteral("cannot adopt %1: it has no column %2; add it by hand, then run the set-up tool again")
                       .arg(QLatin1String(t->name), missing.join(QStringLiteral(", ")));
            continue;
        }
        const bool hidden = stored.contains(QLatin1String(rowIdColumn), Qt::CaseInsensitive)
                            && stored.contains(QLatin1String(rowVersionColumn), Qt::CaseInsensitive);
        if (hidden || (backend == Backend::PostgreSQL && !columnProblem(*t, stored + QStringList{QString::fromLatin1(rowIdColumn), QString::fromLatin1(rowVersionColumn)}, backend).isEmpty())) {
            // The documented columns are out of order, which only a rebuild by hand can change here.
            out << QStringLiteral("cannot adopt %1: %2").arg(QLatin1String(t->name), columnProblem(*t, stored, backend));
            continue;
        }
        // Its values, reported before anything changes (and never changed).
        QStringList documented;
        for (const ColumnDef &col : t->columns)
            for (const QString &s : stored)
                if (s.compare(QLatin1String(col.name), backend == Backend::SQLite ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
                    documented << s;
        const QStringList problems = valueProblems(c, *t, documented);
        if (!problems.isEmpty()) {
            out << QStringLiteral("%1: rows that break the value rules (left as they are; the program may refuse or misread them):")
                       .arg(QLatin1String(t->name));
            out << problems;
        }
        plans.push_back({t, stored});
    }
    if (plans.empty())
        return out;
    if (backend == Backend::SQLite) {
        // One transaction under the write lock: the copy is taken inside it,
        // so no other writer comes between the copy and the rebuild.
        c.execDirect(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            const QString backup = backUpSqliteFile(c);
            out << QStringLiteral("backup copy of the database written to %1").arg(backup);
            for (const Plan &p : plans)
                rebuildSqliteTable(c, p, out);
            c.execDirect(QStringLiteral("COMMIT"));
        } catch (...) {
            try {
                c.execDirect(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
            throw;
        }
    } else {
        Transaction tx(c);
        for (const Plan &p : plans)
            extendPostgresTable(c, p, out);
        tx.commit();
    }
    return out;
}

QStringList addUniqueNumberIndexes(Connection &c)
{
    const Backend backend = c.backend();
    QStringList out;
    for (const TableDef *t : allTables()) {
        if (!t->indexedNumber)
            continue;
        const QString index = uniqueIndexName(*t);
        if (indexExists(c, index))
            continue;
        const QString table = tableSql(backend, *t);
        const QString number = Connection::quoted(t->columns[0].name);
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT %1, COUNT(*) FROM %2 WHERE %1 IS NOT NULL GROUP BY %1 HAVING COUNT(*) > 1 ORDER BY %1 LIMIT %3")
                                      .arg(number, table).arg(maxReportedRows + 1));
        c.exec(q);
        QStringList duplicates;
        while (q.next())
            duplicates << QStringLiteral("%1 (%2 rows)").arg(q.value(0).toString(), q.value(1).toString());
        c.finish(q);
        if (!duplicates.isEmpty()) {
            if (duplicates.size() > maxReportedRows) {
                duplicates.removeLast();
                duplicates << QStringLiteral("and more");
            }
            out << QStringLiteral("%1: numbers held by more than one row: %2; no unique index added")
                       .arg(t->qualifiedColumn(0), duplicates.join(QStringLiteral(", ")));
            continue;
        }
        Transaction tx(c);
        c.execDirect(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                         .arg(Connection::quoted(index.toLatin1().constData()), table, number));
        tx.commit();
        out << QStringLiteral("added unique index %1 on %2").arg(index, t->qualifiedColumn(0));
    }
    return out;
}

} // namespace cylidex
