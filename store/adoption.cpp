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
#include <algorithm>
#include <cmath>
#include <optional>

namespace cylidex {

namespace {

// Keeps a report readable when a table holds thousands of bad values: 23 bad values give 20 lines
// and then "and 3 more".
constexpr int maxReportedRows = 20;

// PostgreSQL has the tables in the dbo schema, and naming it makes the SQL independent of the
// search path. SQLite takes the quoted name alone.
QString tableSql(Backend backend, const TableDef &t)
{
    return (backend == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") : QString()) + Connection::quoted(t.name);
}

// Callers pass the column as it is spelled in the database, because PostgreSQL compares quoted
// names with their case.
QString columnSql(Backend backend, const TableDef &t, const QString &column)
{
    return tableSql(backend, t) + QLatin1Char('.') + QLatin1Char('"') + column + QLatin1Char('"');
}

// Column names cannot be bound as parameters and end up in the SQL text, so the rebuild takes only
// plain ones: cust_no passes, "cust no" and "2nd" do not.
bool isIdentifier(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// Gives -1 when the query yields no value, which no real count can be. The table name goes into
// the SQL as given, so it must come already quoted.
qlonglong count(Connection &c, const QString &table)
{
    const QVariant n = c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    return n.isValid() ? n.toLongLong() : -1;
}

// The largest record number the program proposes and passes between its
// forms (they hold numbers in 32 bits).
constexpr qint64 largestNumber = 2147483647;

bool inInt32(qint64 n)
{
    return n >= -2147483648LL && n <= 2147483647LL;
}

// A stored text as a message shows it: characters a reader cannot see or
// tell from a blank (controls, spaces other than the plain one) as U+XXXX.
QString shownText(const QString &text)
{
    QString out;
    const QString cut = text.left(40);
    for (const char32_t u : cut.toUcs4()) {
        const QChar c = u < 0x10000 ? QChar(char16_t(u)) : QChar();
        const bool invisible = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)
                               || (u < 0x10000 && u != 0x20 && (c.isSpace() || c.category() == QChar::Other_Format));
        if (invisible)
            out += QStringLiteral("<U+%1>").arg(QString::number(qulonglong(u), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QString::fromUcs4(&u, 1);
    }
    return out;
}

// The number blanks as SQL: the characters the conversion trims, the same
// ones parseNumber skips.
QString numberBlanksSql(Backend backend)
{
    QStringList codes;
    for (const char *b = numberBlanks; *b; ++b)
        codes << QString::number(int(*b));
    if (backend == Backend::PostgreSQL)
        return QStringLiteral("chr(") + codes.join(QStringLiteral(") || chr(")) + QLatin1Char(')');
    return QStringLiteral("char(") + codes.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// A text without the number blanks around it, as SQL.
QString trimmedNumberSql(Backend backend, const QString &text)
{
    return backend == Backend::PostgreSQL ? QStringLiteral("btrim(%1, %2)").arg(text, numberBlanksSql(backend))
                                          : QStringLiteral("trim(%1, %2)").arg(text, numberBlanksSql(backend));
}

// Whether a column is one of the cylinder counts, which the forms take from 1 on.
bool isCount(const TableDef &t, int ordinal)
{
    return (&t == &tables::booking && ordinal == col::booking::noc) || (&t == &tables::delivery && ordinal == col::delivery::noc);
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
    bool lastNumberKnown = false;
    qint64 lastNumber = 0;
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
            if (i == 0 && t.indexedNumber) {
                lastNumberNull = v.isNull();
                lastNumberKnown = false;
            }
            if (v.isNull())
                continue;
            const QString text = v.toString();
            const QString shown = shownText(text);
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
            if (t.columns[i].kind != ColumnKind::Integer)
                continue;
            const std::optional<qint64> whole = parseWholeNumber(text);
            if (i == 0 && t.indexedNumber && whole && *whole > largestNumber) {
                report(QStringLiteral("  row %1: %2 holds %3, beyond the numbers the program can give (up to %4)")
                           .arg(position).arg(column, shown).arg(largestNumber));
                continue;
            }
            if (!whole || !inInt32(*whole)) {
                report(QStringLiteral("  row %1: %2 holds %3, not a whole number of the column's range").arg(position).arg(column, shown));
                continue;
            }
            if (isCount(t, i) && *whole < 1) {
                report(QStringLiteral("  row %1: %2 holds %3, a count below 1").arg(position).arg(column).arg(*whole));
                continue;
            }
            if (i == 0 && t.indexedNumber) {
                const qlonglong number = *whole;
                lastNumber = number;
                lastNumberKnown = true;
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
    else if (lastNumberKnown && lastNumber == largestNumber)
        report(QStringLiteral("  row %1 (the last): %2 holds %3, so the next number would pass the numbers the program can give")
                   .arg(position).arg(t.qualifiedColumn(0)).arg(lastNumber));
    if (more > 0)
        out << QStringLiteral("  and %1 more").arg(more);
    return out;
}

// A documented column whose declared type does not hold what the program
// keeps there: a number column of a text type (or, on SQLite, of no type), a
// whole-number column of a type that holds fractions (REAL, numeric), or a
// text column of a number type. Adoption gives it the right type.
struct TypeFix
{
    int ordinal;
    QString stored;   // the column's name as stored
    QString declared; // its declared type
    bool toText;      // a text column held as a number, else a number column held otherwise
    bool fromNumbers; // PostgreSQL: the column is of a number type (it converts without a text)
};

struct Plan
{
    const TableDef *table;
    QStringList stored;
    std::vector<TypeFix> fixes;
    bool hidden = false; // the table has its row_id and row_version already: only column types change
};

// What a declared type holds, as the program reads it.
enum class Holds { Numbers, Texts, Anything, Other };

struct Declared
{
    QString type;
    Holds holds = Holds::Other;
    bool whole = false; // holds whole numbers only (an integer type)
    bool castable = false; // PostgreSQL: a number type with a cast of its own to integer
};

// SQLite gives a declared type an affinity by the words in it.
Holds sqliteHolds(const QString &declared)
{
    // The order of the tests matters, as in SQLite's own rules, where INT wins over the words
    // after it. VARCHAR(50) holds texts and BIGINT numbers; DATETIME matches none of the words and
    // ends as numbers.
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return Holds::Numbers;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return Holds::Texts;
    if (t.isEmpty() || t.contains(QLatin1String("BLOB")))
        return Holds::Anything; // values stay as they were given
    return Holds::Numbers; // REAL, FLOAT, DOUBLE, NUMERIC, DECIMAL and the rest
}

// The declared type of every stored column and what it holds.
QHash<QString, Declared> declaredTypes(Connection &c, const TableDef &t)
{
    QHash<QString, Declared> types;
    const bool pg = c.backend() == Backend::PostgreSQL;
    QSqlQuery &q = c.prepared(pg ? QStringLiteral("SELECT a.attname, format_type(a.atttypid, a.atttypmod), CAST(y.typcategory AS text), "
                                                  "CAST(y.typname AS text) "
                                                  "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type y ON y.oid = a.atttypid "
                                                  "WHERE a.attrelid = to_regclass(CAST(? AS text)) AND a.attnum > 0 AND NOT a.attisdropped")
                                 : QStringLiteral("SELECT name, type, '', '' FROM pragma_table_info(?)"));
    q.bindValue(0, pg ? tableSql(Backend::PostgreSQL, t) : QString::fromLatin1(t.name));
    c.exec(q);
    while (q.next()) {
        Declared d;
        d.type = q.value(1).toString();
        if (!pg) {
            d.holds = sqliteHolds(d.type);
            d.whole = d.type.contains(QLatin1String("INT"), Qt::CaseInsensitive);
        } else {
            const QString name = q.value(3).toString();
            if (q.value(2).toString() == QLatin1String("N"))
                d.holds = Holds::Numbers;
            else if (q.value(2).toString() == QLatin1String("S"))
                d.holds = Holds::Texts;
            d.whole = name == QLatin1String("int2") || name == QLatin1String("int4") || name == QLatin1String("int8");
            // These convert to integer by a cast of their own; another number
            // type (money) goes through its text, as a text column does.
            d.castable = d.whole || name == QLatin1String("numeric") || name == QLatin1String("float4") || name == QLatin1String("float8");
        }
        types.insert(pg ? q.value(0).toString() : q.value(0).toString().toLower(), d);
    }
    c.finish(q);
    return types;
}

// The number of digits the forms take in a text column that holds digits only.
int digitsTyped(const TableDef &t, int ordinal)
{
    // Compared by address, so t has to be the shared definition itself and not a copy. A result of
    // 0 means that no length is known, and typeFixes then gives no warning about leading zeros.
    if (&t != &tables::consumer)
        return 0;
    return ordinal == col::consumer::pin ? 6 : ordinal == col::consumer::phone ? 11 : 0;
}

// Has to agree with the order used in valueProblems, so that row numbers in both reports mean the
// same rows.
QString naturalOrder(Backend backend)
{
    return backend == Backend::PostgreSQL ? QStringLiteral("ctid") : QStringLiteral("rowid");
}

// The SQLite expression a whole number written as text becomes: its integer
// part read exactly when it has no exponent (its fraction is zeros, checked
// before), else through a double (exact for the 32-bit range).
QString sqliteWholeFromText(const QString &text)
{
    return QStringLiteral("CASE WHEN instr(lower(%1), 'e') = 0 THEN CAST(%1 AS INTEGER) ELSE CAST(CAST(%1 AS REAL) AS INTEGER) END").arg(text);
}

// What a converted SQLite column's values become, as SQL on the old table's column.
QString convertedValue(const TableDef &t, const TypeFix &f, const QString &column)
{
    if (f.toText)
        // A whole number of a floating column is written as the program showed it (no ".0").
        return QStringLiteral("CASE WHEN typeof(%1) = 'real' AND %1 = CAST(%1 AS INTEGER) AND abs(%1) < 1e15 THEN CAST(CAST(%1 AS INTEGER) AS TEXT) "
                              "WHEN typeof(%1) IN ('integer', 'real') THEN CAST(%1 AS TEXT) ELSE %1 END").arg(column);
    const QString trimmed = trimmedNumberSql(Backend::SQLite, column);
    if (t.columns[f.ordinal].kind == ColumnKind::Integer)
        return QStringLiteral("CASE typeof(%1) WHEN 'text' THEN %2 WHEN 'real' THEN CAST(%1 AS INTEGER) ELSE %1 END")
            .arg(column, sqliteWholeFromText(trimmed));
    return QStringLiteral("CASE WHEN typeof(%1) = 'text' THEN CAST(%2 AS REAL) ELSE %1 END").arg(column, trimmed);
}

// The columns of a table whose declared type is to change, after checking
// that every value converts exactly: a value that cannot stops the adoption,
// naming the table, the column and the row, before anything is written.
// Warnings for the rows of a text column whose numbers kept no leading zeros
// go to out. With `onlyWhole`, only whole-number columns of another type are
// looked at (a table that was adopted before).
std::vector<TypeFix> typeFixes(Connection &c, const TableDef &t, const QStringList &documented, QStringList &out, bool onlyWhole = false)
{
    const Backend backend = c.backend();
    const bool pg = backend == Backend::PostgreSQL;
    const auto types = declaredTypes(c, t);
    std::vector<TypeFix> fixes;
    for (int i = 0; i < t.columnCount(); ++i) {
        const ColumnKind kind = t.columns[i].kind;
        if (kind == ColumnKind::Date)
            continue; // SQLite holds dates as text; the value rules report unreadable ones
        const Declared declared = types.value(pg ? documented[i] : documented[i].toLower());
        const bool number = kind == ColumnKind::Integer || kind == ColumnKind::Real;
        if (number && declared.holds == Holds::Other)
            throw StoreError(QStringLiteral("cannot adopt %1: the column %2 is of the type %3, which cannot hold its numbers; "
                                            "nothing was changed")
                                 .arg(QLatin1String(t.name), t.qualifiedColumn(i), declared.type));
        bool fix = false;
        if (kind == ColumnKind::Integer)
            // A REAL or numeric column holds 1.0 where the program counts 1:
            // whole numbers are judged by their values, not by the type.
            fix = !declared.whole;
        else if (!onlyWhole)
            // A text column of another type (a date, bytes) is left as it is:
            // a cast would rewrite what it holds.
            fix = number ? declared.holds != Holds::Numbers : declared.holds == Holds::Numbers;
        if (fix)
            fixes.push_back({i, documented[i], declared.type, !number, declared.castable});
    }
    for (const TypeFix &f : fixes) {
        const ColumnKind kind = t.columns[f.ordinal].kind;
        const QString column = columnSql(backend, t, f.stored);
        // What each value is judged by: its text, its storage type (SQLite)
        // and, for a floating value in a whole-number column, whether the
        // database finds it whole; on SQLite also what the conversion makes of it.
        QString typeOf = QStringLiteral("''"), wholeFloat = QStringLiteral("NULL"), converted = QStringLiteral("NULL");
        if (!pg) {
            typeOf = QStringLiteral("typeof(%1)").arg(column);
            wholeFloat = QStringLiteral("CASE WHEN typeof(%1) = 'real' THEN (%1 = CAST(%1 AS INTEGER) AND %1 BETWEEN -2147483648 AND 2147483647) END")
                             .arg(column);
            if (kind == ColumnKind::Integer)
                converted = convertedValue(t, f, column);
        } else if (f.fromNumbers && kind == ColumnKind::Integer) {
            wholeFloat = QStringLiteral("CASE WHEN pg_typeof(%1) IN ('real'::regtype, 'double precision'::regtype) "
                                        "THEN CAST(%1 = trunc(CAST(%1 AS double precision)) AND %1 BETWEEN -2147483648 AND 2147483647 AS integer) END")
                             .arg(column);
        }
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT CAST(%1 AS TEXT), %2, %3, %4 FROM %5 ORDER BY %6")
                                      .arg(column, typeOf, wholeFloat, converted, tableSql(backend, t), naturalOrder(backend)));
        c.exec(q);
        qlonglong position = 0;
        QStringList rows;
        qlonglong more = 0;
        const int width = f.toText ? digitsTyped(t, f.ordinal) : 0;
        while (q.next()) {
            ++position;
            if (q.value(0).isNull())
                continue;
            const QString text = q.value(0).toString();
            const QString type = q.value(1).toString();
            QString line;
            const QString held = QStringLiteral("  row %1: %2 holds '%3'").arg(position).arg(t.qualifiedColumn(f.ordinal), shownText(text));
            if (f.toText) {
                // A number kept no leading zero: one shorter than the digits
                // the form takes may have lost some when it was stored.
                QString digits = text;
                if (digits.endsWith(QLatin1String(".0")))
                    digits.chop(2);
                if (width > 0 && digits.size() < width && !digits.isEmpty()
                    && std::all_of(digits.begin(), digits.end(), [](QChar ch) { return ch.isDigit(); }))
                    line = QStringLiteral("  row %1: %2 holds %3").arg(position).arg(t.qualifiedColumn(f.ordinal), digits);
            } else if (kind == ColumnKind::Integer) {
                if (type == QLatin1String("blob")) {
                    line = held + QStringLiteral(" (bytes, not a number)");
                } else if (!q.value(2).isNull()) {
                    // A floating value, judged by the database in its own arithmetic.
                    if (q.value(2).toInt() != 1)
                        line = held + QStringLiteral(" (not a whole number of the 32-bit range)");
                } else if (type == QLatin1String("integer")) {
                    const std::optional<qint64> n = parseWholeNumber(text);
                    if (!n || !inInt32(*n))
                        line = held + QStringLiteral(" (beyond the 32-bit range)");
                } else {
                    const std::optional<qint64> n = parseWholeNumber(text);
                    if (!parseNumber(text))
                        line = held + QStringLiteral(" (not a number)");
                    else if (!n && std::abs(*parseNumber(text)) < 9.0e18)
                        line = held + QStringLiteral(" (not a whole number)");
                    else if (!n || !inInt32(*n))
                        line = held + QStringLiteral(" (beyond the 32-bit range)");
                    else if (!pg && q.value(3).toLongLong() != *n)
                        // Never seen: the database's conversion would store another number.
                        line = held + QStringLiteral(" (which the database would convert to %1)").arg(q.value(3).toString());
                }
            } else if (type != QLatin1String("integer") && type != QLatin1String("real")) {
                const std::optional<double> n = type == QLatin1String("blob") ? std::nullopt : parseNumber(text);
                if (!n || !std::isfinite(*n))
                    line = held + QStringLiteral(" (not a number)");
            }
            if (line.isEmpty())
                continue;
            if (rows.size() < maxReportedRows)
                rows << line;
            else
                ++more;
        }
        c.finish(q);
        if (more > 0)
            rows << QStringLiteral("  and %1 more").arg(more);
        if (rows.isEmpty())
            continue;
        if (!f.toText)
            throw StoreError(QStringLiteral("cannot adopt %1: its column %2 is declared %3 and is to hold %4, but these rows hold "
                                            "something else; correct them by hand and run the set-up tool again (nothing was changed):\n%5")
                                 .arg(QLatin1String(t.name), t.qualifiedColumn(f.ordinal), f.declared,
                                      kind == ColumnKind::Integer ? QStringLiteral("whole numbers") : QStringLiteral("numbers"),
                                      rows.join(QLatin1Char('\n'))));
        out << QStringLiteral("warning: %1 was declared %2, so a leading zero typed there was lost when it was stored; these rows hold "
                              "fewer than the %3 digits the form takes and may have lost one (check them by hand):")
                   .arg(t.qualifiedColumn(f.ordinal), f.declared)
                   .arg(width);
        out << rows;
    }
    return fixes;
}

// The result goes into the SQL and into the report. On PostgreSQL a real column becomes numeric,
// which keeps a decimal such as 333.33 exactly; SQLite stores fractions as floating point and gets
// REAL.
QString newType(Backend backend, const TableDef &t, const TypeFix &f)
{
    if (f.toText)
        return backend == Backend::PostgreSQL ? QStringLiteral("text") : QStringLiteral("TEXT");
    if (t.columns[f.ordinal].kind == ColumnKind::Integer)
        return backend == Backend::PostgreSQL ? QStringLiteral("integer") : QStringLiteral("INTEGER");
    return backend == Backend::PostgreSQL ? QStringLiteral("numeric") : QStringLiteral("REAL");
}

QString fixesDone(Backend backend, const Plan &p)
{
    QStringList done;
    for (const TypeFix &f : p.fixes)
        done << QStringLiteral("%1 %2 -> %3").arg(f.stored, f.declared.isEmpty() ? QStringLiteral("(no type)") : f.declared,
                                                   newType(backend, *p.table, f));
    return done.isEmpty() ? QString() : QStringLiteral("; column types changed: %1").arg(done.join(QStringLiteral(", ")));
}

// A copy of the SQLite database file (and its write-ahead log), taken while
// this connection holds the write lock.
QString backUpSqliteFile(Connection &c)
{
    // The inner block ends the query before the files are copied. The list names attached
    // databases too, so only the entry called main counts.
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
    // An in-memory or temporary database has an empty path; the adoption then stops instead of
    // going on without a backup.
    if (file.isEmpty())
        throw StoreError(QStringLiteral("The database has no file to back up"));
    const QString backup = file + QStringLiteral(".before-adoption-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Committed pages may still sit in the write-ahead log, and a copy of the main file alone
    // would miss them. The log's copy gets the same suffix, because SQLite looks for it under that
    // name beside the backup.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        const QString from = file + suffix;
        if (!QFile::exists(from) || (!suffix.isEmpty() && QFileInfo(from).size() == 0))
            continue;
        // QFile::copy does not overwrite. The time in the name goes down to seconds, so a second
        // run within the same second would meet its own earlier copy.
        QFile::remove(backup + suffix);
        if (!QFile::copy(from, backup + suffix))
            throw StoreError(QStringLiteral("Cannot write the backup copy %1").arg(backup + suffix));
        // The copy holds the same records as the database, so its permissions are set to the owner
        // alone.
        QFile::setPermissions(backup + suffix, QFile::ReadOwner | QFile::WriteOwner);
    }
    return backup;
}

void rebuildSqliteTable(Connection &c, const Plan &p, QStringList &out)
{
    const TableDef &t = *p.table;
    // Declared types as stored, so that every value keeps its form, but for
    // the columns whose type is fixed.
    QStringList names, values, defs;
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
            if (!ordered.contains(s) && (!p.hidden || (s.compare(QLatin1String(rowIdColumn), Qt::CaseInsensitive) != 0
                                                       && s.compare(QLatin1String(rowVersionColumn), Qt::CaseInsensitive) != 0)))
                ordered << s;
        static const QRegularExpression typeRe(QStringLiteral("^[A-Za-z0-9_ (),]*$"));
        for (const QString &s : ordered) {
            QString type = types.value(s.toLower());
            if (!isIdentifier(s) || !typeRe.match(type).hasMatch())
                throw StoreError(QStringLiteral("The table %1 has a column the set-up tool cannot copy: %2 %3")
                                     .arg(QLatin1String(t.name), s, type));
            const QString quotedName = QLatin1Char('"') + s + QLatin1Char('"');
            names << quotedName;
            QString value = quotedName;
            for (const TypeFix &f : p.fixes)
                if (f.stored == s) {
                    type = newType(Backend::SQLite, t, f);
                    value = convertedValue(t, f, quotedName);
                }
            values << value;
            defs << quotedName + (type.isEmpty() ? QString() : QLatin1Char(' ') + type);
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
    const bool strict = c.scalar(QStringLiteral("SELECT strict FROM pragma_table_list WHERE schema = 'main' AND name = ?"),
                                 {QString::fromLatin1(t.name)})
                            .toInt() == 1;
    c.execDirect(QStringLiteral("CREATE TABLE %1 (%2, \"row_id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"row_version\" INTEGER NOT NULL DEFAULT 0)%3")
                     .arg(fresh, defs.join(QStringLiteral(", ")), strict ? QStringLiteral(" STRICT") : QString()));
    if (p.hidden) {
        // A table of ours whose column types change keeps its row identities
        // and versions, and the highest identity it ever handed out.
        c.execDirect(QStringLiteral("INSERT INTO %1 (%2, \"row_id\", \"row_version\") SELECT %3, \"row_id\", \"row_version\" FROM %4 ORDER BY \"row_id\"")
                         .arg(fresh, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')), name));
        QSqlQuery &seq = c.prepared(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, COALESCE((SELECT seq FROM sqlite_sequence "
                                                   "WHERE name = ?), 0)) WHERE name = ?"));
        seq.bindValue(0, QString::fromLatin1(t.name));
        seq.bindValue(1, QString::fromLatin1(t.name) + QStringLiteral("_adopted"));
        c.exec(seq);
        c.finish(seq);
    } else {
        c.execDirect(QStringLiteral("INSERT INTO %1 (%2, \"row_id\") SELECT %3, rowid FROM %4 ORDER BY rowid")
                         .arg(fresh, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')), name));
    }
    const qlonglong after = count(c, fresh);
    if (after != before)
        throw StoreError(QStringLiteral("Adopting the table %1 copied %2 of its %3 rows; nothing was changed").arg(QLatin1String(t.name)).arg(after).arg(before));
    c.execDirect(QStringLiteral("DROP TABLE %1").arg(name));
    c.execDirect(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(fresh, name));
    for (const QString &sql : own)
        c.execDirect(sql);
    const QString remade = own.isEmpty() ? QString() : QStringLiteral(", its %1 indexes and triggers made again").arg(own.size());
    if (p.hidden)
        out << QStringLiteral("%1: rebuilt%2%3; rows before %4, after %5")
                   .arg(QLatin1String(t.name), remade, fixesDone(Backend::SQLite, p))
                   .arg(before).arg(after);
    else
        out << QStringLiteral("adopted %1: rebuilt with row_id (its rowid order) and row_version%2%3; rows before %4, after %5")
                   .arg(QLatin1String(t.name), remade, fixesDone(Backend::SQLite, p))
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
    // After the row identities are numbered: a change of type rewrites the table.
    for (const TypeFix &f : p.fixes) {
        const QString column = QLatin1Char('"') + f.stored + QLatin1Char('"');
        const QString type = newType(Backend::PostgreSQL, t, f);
        // Every value was checked to convert exactly, by the same blanks
        // rule; a number type converts by its own cast (1.0 to 1), a text
        // through numeric, which reads every number the check accepts.
        QString value;
        if (f.toText)
            value = QStringLiteral("CAST(%1 AS %2)").arg(column, type);
        else if (f.fromNumbers)
            value = QStringLiteral("CAST(%1 AS %2)").arg(column, type);
        else if (t.columns[f.ordinal].kind == ColumnKind::Integer)
            value = QStringLiteral("CAST(CAST(%1 AS numeric) AS integer)").arg(trimmedNumberSql(Backend::PostgreSQL, QStringLiteral("CAST(%1 AS text)").arg(column)));
        else
            value = QStringLiteral("CAST(%1 AS numeric)").arg(trimmedNumberSql(Backend::PostgreSQL, QStringLiteral("CAST(%1 AS text)").arg(column)));
        c.execDirect(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %4").arg(name, column, type, value));
    }
    const qlonglong after = count(c, name);
    if (p.hidden) {
        out << QStringLiteral("%1: %2; rows before %3, after %4").arg(QLatin1String(t.name), fixesDone(Backend::PostgreSQL, p).mid(2)).arg(before).arg(after);
        return;
    }
    out << QStringLiteral("adopted %1: added %2%3; rows before %4, after %5")
               .arg(QLatin1String(t.name),
                    !hasId && !hasVersion ? QStringLiteral("row_id (in physical order) and row_version")
                    : !hasId              ? QStringLiteral("row_id (in physical order)")
                                          : QStringLiteral("row_version"),
                    fixesDone(Backend::PostgreSQL, p))
               .arg(before).arg(after);
}


} // namespace

// The test for an existing index and its creation both use this name; with another pattern, tables
// already indexed would get a second index. A table named booking gives booking_number_unique.
QString uniqueIndexName(const TableDef &table)
{
    return QString::fromLatin1(table.name) + QStringLiteral("_number_unique");
}

QStringList adoptHandMadeTables(Connection &c)
{
    const Backend backend = c.backend();
    QStringList out;
    std::vector<Plan> plans;
    // One transaction under the write lock from the first look to the last
    // change: what is checked is what is changed, and a failure anywhere
    // (a value that does not convert) leaves every table as it was.
    Transaction tx(c);
    for (const TableDef *t : allTables()) {
        const QStringList stored = storedColumns(c, *t, backend == Backend::PostgreSQL);
        if (stored.isEmpty())
            continue; // missing: created afterwards
        if (columnProblem(*t, stored, backend).isEmpty()) {
            // Ours already; a whole-number column adopted before with a type
            // that holds fractions (REAL, numeric) still gets its integer type.
            QStringList documented;
            for (const ColumnDef &col : t->columns)
                documented << stored[&col - t->columns.data()];
            std::vector<TypeFix> fixes = typeFixes(c, *t, documented, out, true);
            if (!fixes.empty())
                plans.push_back({t, stored, std::move(fixes), true});
            continue;
        }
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
        std::vector<TypeFix> fixes = typeFixes(c, *t, documented, out);
        plans.push_back({t, stored, std::move(fixes), false});
    }
    if (plans.empty()) {
        tx.commit();
        return out;
    }
    if (backend == Backend::SQLite) {
        // The copy is taken under the write lock, so no other writer comes
        // between the copy and the rebuild.
        const QString backup = backUpSqliteFile(c);
        out << QStringLiteral("backup copy of the database written to %1").arg(backup);
        for (const Plan &p : plans)
            rebuildSqliteTable(c, p, out);
    } else {
        for (const Plan &p : plans)
            extendPostgresTable(c, p, out);
    }
    tx.commit();
    return out;
}

// Each table stands by itself: one with duplicates is reported and left without an index, and the
// rest go on. An index already there under its name is passed over, so the function can be run
// again.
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
        // Asks for one group more than is reported, 21 in all, so that the extra one shows there
        // are more without counting them. Nulls are left out because a unique index accepts any
        // number of them.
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
        // Opened only once the check has passed, and committed for each index, so one already made
        // stays if a later one fails.
        Transaction tx(c);
        c.execDirect(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                         .arg(Connection::quoted(index.toLatin1().constData()), table, number));
        tx.commit();
        out << QStringLiteral("added unique index %1 on %2").arg(index, t->qualifiedColumn(0));
    }
    return out;
}

} // namespace cylidex
