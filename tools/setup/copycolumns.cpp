/*
 * Works out how a table's columns are held in SQLite or PostgreSQL and how their values can move
 * between the two. storedTable reads the catalog into a StoredTable; formOfKind and formOfExtra
 * turn a column into the form its values travel in, and carryProblem holds that form against the
 * target's column. sqliteTableLike and pgTypeForExtra go the other way and give the column types
 * for a table still to be made. Decisions rest on declared types, not on stored values. A refusal
 * is a returned text, an empty result or a thrown StoreError, and column names are matched without
 * regard to case.
 */
#include "tools/setup/copycolumns.h"

#include "store/adoption.h"
#include "store/schemacheck.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>

namespace cylidex {

namespace {

// Keeps the row identity and row version out of extras(): sqliteTableLike adds both itself, and a
// second definition of the same column would make its statement invalid.
bool isHidden(const QString &name)
{
    return name.compare(QLatin1String(rowIdColumn), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String(rowVersionColumn), Qt::CaseInsensitive) == 0;
}

// SQLite's affinity of a declared type, by the words in it.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

// The order of the tests is SQLite's own and must stay: the first match wins. "FLOATING POINT"
// contains INT and so has integer affinity, although FLOA would match further down.
Affinity affinityOf(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return Affinity::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    // A column without a type shares the affinity of BLOB. Callers that must tell the two apart
    // test the declared text for being empty.
    if (t.isEmpty() || t.contains(QLatin1String("BLOB")))
        return Affinity::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    // Whatever matched no word ends here, numbers and others alike: DECIMAL(10,2), but also
    // DATETIME and BOOLEAN. declaresNumbers separates them.
    return Affinity::Numeric;
}

// Whether a SQLite type of NUMERIC affinity says it holds numbers.
bool declaresNumbers(const QString &declared)
{
    const QString t = declared.toUpper();
    return t.contains(QLatin1String("NUMERIC")) || t.contains(QLatin1String("DECIMAL"));
}

// The PostgreSQL types whose every value the tools carry exactly, by the
// form they travel in.
std::optional<CarriedForm> pgForm(const QString &type)
{
    // These are the short names of pg_type, not the words format_type gives: "int4", never
    // "integer". An array type has a name of its own there (_int4), matches nothing and ends as
    // nullopt.
    static const QSet<QString> texts{QStringLiteral("numeric"), QStringLiteral("text"),   QStringLiteral("varchar"), QStringLiteral("bpchar"),
                                     QStringLiteral("bool"),    QStringLiteral("uuid"),   QStringLiteral("json"),    QStringLiteral("jsonb"),
                                     QStringLiteral("date"),    QStringLiteral("time"),   QStringLiteral("timetz"),  QStringLiteral("timestamp"),
                                     QStringLiteral("timestamptz")};
    if (type == QLatin1String("int2") || type == QLatin1String("int4") || type == QLatin1String("int8"))
        return CarriedForm::Whole;
    if (type == QLatin1String("float4") || type == QLatin1String("float8"))
        return CarriedForm::Double;
    if (type == QLatin1String("bytea"))
        return CarriedForm::Bytes;
    if (texts.contains(type))
        return CarriedForm::Text;
    return std::nullopt;
}

// The types that may receive a double. Whole-number types are among them, because whether a given
// value has a fraction cannot be seen from the type.
bool pgNumberType(const QString &type)
{
    return type == QLatin1String("int2") || type == QLatin1String("int4") || type == QLatin1String("int8") || type == QLatin1String("float4")
           || type == QLatin1String("float8") || type == QLatin1String("numeric");
}

bool pgTextType(const QString &type)
{
    return type == QLatin1String("text") || type == QLatin1String("varchar") || type == QLatin1String("bpchar");
}

// For messages: SQLite allows a column declared without any type, which would otherwise leave a
// gap in the sentence.
QString shownType(const QString &declared)
{
    return declared.isEmpty() ? QStringLiteral("(no type)") : declared;
}

// A name as SQL text takes it: quoted, any quote doubled. Only printable
// ASCII: unixODBC narrows SQL text through the locale.
QString quotedName(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            throw StoreError(QStringLiteral("The column \"%1\" has a name the set-up tool cannot write (only ASCII letters, digits and "
                                            "punctuation); rename it, then run the tool again; nothing was written")
                                 .arg(name));
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// A declared type of a SQLite column, to be written again as it was.
QString sqliteDeclared(const TableDef &t, const StoredColumn &c)
{
    // The declared type goes into CREATE TABLE unquoted, so its characters are limited here.
    // VARCHAR(20) and the empty type pass; a type holding a quote or a semicolon is refused.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_ (),]*$"));
    if (!plain.match(c.side.declared).hasMatch())
        throw StoreError(QStringLiteral("The table %1 has a column the set-up tool cannot copy: %2 %3; nothing was written")
                             .arg(QLatin1String(t.name), c.name, c.side.declared));
    return c.side.declared;
}

// The SQLite column type that holds a form exactly, in a STRICT table.
QString strictType(CarriedForm form)
{
    // A STRICT table accepts just INT, INTEGER, REAL, TEXT, BLOB and ANY as type names, so a date
    // has to be declared TEXT.
    switch (form) {
    case CarriedForm::Whole: return QStringLiteral("INTEGER");
    case CarriedForm::Double: return QStringLiteral("REAL");
    case CarriedForm::Text:
    case CarriedForm::Date: return QStringLiteral("TEXT");
    case CarriedForm::Bytes: return QStringLiteral("BLOB");
    }
    return QStringLiteral("ANY");
}

// The program's own PostgreSQL type of a column kind.
QString programPgType(ColumnKind kind)
{
    // Spelled as pg_type names so that sqliteTableLike can compare them with ColumnSide::pgType.
    // An amount is numeric here although formOfKind lets it travel as a double.
    switch (kind) {
    case ColumnKind::Integer: return QStringLiteral("int4");
    case ColumnKind::Real: return QStringLiteral("numeric");
    case ColumnKind::Text: return QStringLiteral("text");
    case ColumnKind::Date: return QStringLiteral("date");
    }
    return QString();
}

} // namespace

// The pointer leads into `columns`, so it holds as long as that list is neither changed nor
// destroyed. It is null when the table has no such column.
const StoredColumn *StoredTable::column(const QString &name) const
{
    for (const StoredColumn &c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Keeps the stored order, which becomes the order of the extra columns in the statement
// sqliteTableLike makes.
QList<StoredColumn> StoredTable::extras(const TableDef &t) const
{
    QSet<QString> known;
    for (const ColumnDef &d : t.columns)
        known.insert(QString::fromLatin1(d.name).toLower());
    QList<StoredColumn> out;
    for (const StoredColumn &c : columns)
        if (!known.contains(c.name.toLower()) && !isHidden(c.name))
            out << c;
    return out;
}

StoredTable storedTable(Connection &c, const TableDef &t)
{
    StoredTable out;
    const bool pg = c.backend() == Backend::PostgreSQL;
    if (pg) {
        // to_regclass gives null for a table that is not there, so the query returns no rows
        // instead of failing. Dropped columns stay in pg_attribute and must be filtered out, as
        // must the system columns with numbers below 1. For a domain, the third value is the name
        // of its base type: a domain over numeric yields "numeric", while the declared type keeps
        // the domain's name.
        QSqlQuery &q = c.prepared(QStringLiteral(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), CAST(CASE WHEN y.typtype = 'd' THEN b.typname ELSE y.typname END AS text) "
            "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type y ON y.oid = a.atttypid "
            "LEFT JOIN pg_catalog.pg_type b ON b.oid = y.typbasetype "
            "WHERE a.attrelid = to_regclass(CAST(? AS text)) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
        q.bindValue(0, QStringLiteral("\"dbo\".") + Connection::quoted(t.name));
        c.exec(q);
        while (q.next())
            out.columns.append({q.value(0).toString(), {q.value(1).toString(), q.value(2).toString(), false, false}});
        c.finish(q);
    } else {
        out.strict = c.scalar(QStringLiteral("SELECT strict FROM pragma_table_list WHERE schema = 'main' AND name = ?"),
                              {QString::fromLatin1(t.name)})
                         .toInt()
                     == 1;
        out.sql = c.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {QString::fromLatin1(t.name)})
                      .toString();
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"));
        q.bindValue(0, QString::fromLatin1(t.name));
        c.exec(q);
        while (q.next()) {
            const QString type = q.value(1).toString();
            // Outside a STRICT table SQLite lets a value of any storage class into a column
            // whatever its type, so each column there counts as mixed; in a STRICT table just the
            // ANY columns do.
            out.columns.append({q.value(0).toString(),
                                {type, QString(), !out.strict || type.compare(QLatin1String("ANY"), Qt::CaseInsensitive) == 0, out.strict}});
        }
        c.finish(q);
        // Runs after the columns are read, since it marks them in place. A definition counts when
        // its exact text occurs in the stored CREATE TABLE of a STRICT table; one that differs by
        // a space does not.
        for (const ColumnDef &col : t.columns)
            for (StoredColumn &s : out.columns)
                if (s.name.compare(QLatin1String(col.name), Qt::CaseInsensitive) == 0)
                    s.side.programDefinition = out.strict && out.sql.contains(columnDefinition(Backend::SQLite, col));
    }
    // No column found means no table, on either database. The index is then not looked for.
    out.exists = !out.columns.isEmpty();
    if (out.exists && t.indexedNumber)
        out.uniqueNumber = indexExists(c, uniqueIndexName(t));
    return out;
}

// Amounts map to Double on both databases, even where PostgreSQL stores them as numeric; the exact
// decimal text is for extra columns.
CarriedForm formOfKind(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer: return CarriedForm::Whole;
    case ColumnKind::Real: return CarriedForm::Double;
    case ColumnKind::Text: return CarriedForm::Text;
    case ColumnKind::Date: return CarriedForm::Date;
    }
    return CarriedForm::Text;
}

std::optional<CarriedForm> formOfExtra(Backend backend, const ColumnSide &side)
{
    // Goes by the base type's name, so numeric(30,10) and a domain over numeric are both found as
    // "numeric".
    if (backend == Backend::PostgreSQL)
        return pgForm(side.pgType);
    // Must come before the affinity: DATE has numeric affinity and would otherwise come out as
    // Text.
    if (side.declared.compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0)
        return CarriedForm::Date;
    // A STRICT table's ANY column keeps every value as it was given.
    if (side.strictTable && side.declared.compare(QLatin1String("ANY"), Qt::CaseInsensitive) == 0)
        return CarriedForm::Text;
    switch (affinityOf(side.declared)) {
    case Affinity::Integer: return CarriedForm::Whole;
    case Affinity::Real: return CarriedForm::Double;
    case Affinity::Numeric:
        // NUMERIC and DECIMAL hold numbers; DATETIME, TIMESTAMP and the
        // like (the same affinity) hold texts.
        return declaresNumbers(side.declared) ? CarriedForm::Double : CarriedForm::Text;
    // A column without a type may hold anything and travels as text; a declared BLOB travels as
    // bytes.
    case Affinity::Blob: return side.declared.isEmpty() ? CarriedForm::Text : CarriedForm::Bytes;
    case Affinity::Text: return CarriedForm::Text;
    }
    return CarriedForm::Text;
}

QString carryProblem(const TableDef &t, const QString &column, CarriedForm form, Backend sourceBackend, const ColumnSide &source,
                     Backend targetBackend, const ColumnSide &target)
{
    const QString named = QStringLiteral("%1.%2 %3").arg(QLatin1String(t.name), column, shownType(source.declared));
    // True for an extra numeric column. A program's amount arrives with the form Double and so
    // follows the looser rule for doubles below.
    const bool exactDecimal = sourceBackend == Backend::PostgreSQL && source.pgType == QLatin1String("numeric") && form == CarriedForm::Text;
    if (targetBackend == Backend::SQLite) {
        // A STRICT column takes only its own type (ANY takes every value as
        // it is); elsewhere the declared type's affinity converts.
        const bool any = target.strictTable && target.declared.compare(QLatin1String("ANY"), Qt::CaseInsensitive) == 0;
        // Example: numeric(30,10) into a REAL column gives Affinity::Real, so it is refused and
        // the message proposes TEXT. A column without a type in an ordinary table passes, because
        // blob affinity leaves a text unconverted; a STRICT BLOB column would reject the text.
        // Bytes fit any column of an ordinary table, as SQLite does not convert blobs. Whole
        // numbers, dates and other texts are not refused by type here.
        const Affinity a = affinityOf(target.declared);
        bool fits = true;
        if (any)
            fits = true;
        else if (exactDecimal)
            // A number written as text goes into a number column as a double.
            fits = a == Affinity::Text || (!target.strictTable && a == Affinity::Blob);
        else if (form == CarriedForm::Double)
            fits = a != Affinity::Text; // a double written as text keeps 15 digits
        else if (form == CarriedForm::Bytes)
            fits = !target.strictTable || a == Affinity::Blob;
        if (!fits)
            return QStringLiteral("%1 cannot be carried to SQLite exactly (the target's column is declared %2; a %3 column holds it "
                                  "exactly); nothing was written")
                .arg(named, shownType(target.declared),
                     form == CarriedForm::Double ? QStringLiteral("REAL") : form == CarriedForm::Bytes ? QStringLiteral("BLOB") : QStringLiteral("TEXT"));
        return QString();
    }
    bool fits = true;
    // An exact decimal needs numeric or a text type: float8 would round it. Whole numbers, dates
    // and other texts pass at this stage whatever the target's type.
    if (form == CarriedForm::Bytes)
        fits = target.pgType == QLatin1String("bytea");
    else if (form == CarriedForm::Double)
        fits = pgNumberType(target.pgType);
    else if (exactDecimal)
        fits = target.pgType == QLatin1String("numeric") || pgTextType(target.pgType);
    if (!fits)
        return QStringLiteral("%1 cannot be carried exactly into the target's column of type %2; nothing was written").arg(named, target.declared);
    return QString();
}

// Defines the program's columns first, then the extras, then the two hidden columns. Throws
// StoreError for a type or name it cannot write, before any statement is returned.
QString sqliteTableLike(const TableDef &t, Backend fromBackend, const StoredTable &from)
{
    QStringList defs;
    for (const ColumnDef &col : t.columns) {
        const StoredColumn *c = from.column(QString::fromLatin1(col.name));
        const QString program = columnDefinition(Backend::SQLite, col);
        const QString name = Connection::quoted(col.name);
        // A program column that `from` lacks is still made, with the program's definition. For a
        // PostgreSQL source that definition is also used where the type is the program's own; an
        // Integer column held as int8 becomes a plain INTEGER instead.
        if (!c)
            defs << program;
        else if (fromBackend == Backend::PostgreSQL)
            defs << (c->side.pgType == programPgType(col.kind) ? program : name + QLatin1Char(' ') + strictType(formOfKind(col.kind)));
        else if (from.sql.contains(program))
            defs << program;
        else {
            // The source's definition differs from the program's, so its declared type is kept.
            // Without a type the column is written as its name alone.
            const QString declared = sqliteDeclared(t, *c);
            defs << name + (declared.isEmpty() ? QString() : QLatin1Char(' ') + declared);
        }
    }
    for (const StoredColumn &c : from.extras(t)) {
        if (fromBackend == Backend::PostgreSQL) {
            const std::optional<CarriedForm> form = formOfExtra(fromBackend, c.side);
            if (!form)
                throw StoreError(QStringLiteral("%1.%2 %3 cannot be carried exactly; nothing was written")
                                     .arg(QLatin1String(t.name), c.name, c.side.declared));
            defs << quotedName(c.name) + QLatin1Char(' ') + strictType(*form);
        } else {
            const QString declared = sqliteDeclared(t, c);
            defs << quotedName(c.name) + (declared.isEmpty() ? QString() : QLatin1Char(' ') + declared);
        }
    }
    // row_id as INTEGER PRIMARY KEY is SQLite's own rowid under another name, and AUTOINCREMENT
    // keeps the numbers of deleted rows from being given out again.
    defs << QStringLiteral("\"row_id\" INTEGER PRIMARY KEY AUTOINCREMENT") << QStringLiteral("\"row_version\" INTEGER NOT NULL DEFAULT 0");
    // Types made from PostgreSQL are ones STRICT accepts. An ordinary SQLite table must stay
    // ordinary, because a kept type such as VARCHAR(20) would be an error in a STRICT one.
    const bool strict = fromBackend == Backend::PostgreSQL || from.strict;
    return QStringLiteral("CREATE TABLE %1 (%2)%3").arg(Connection::quoted(t.name), defs.join(QStringLiteral(", ")), strict ? QStringLiteral(" STRICT") : QString());
}

QString pgTypeForExtra(Backend recordedBackend, const QString &recorded)
{
    if (recordedBackend == Backend::PostgreSQL) {
        // The recorded text is returned as it stands for use as a type, so the whole of it must
        // match. "numeric(12,3)" and "timestamp(3) with time zone" pass; "integer[]", a domain's
        // name or an empty text give an empty result.
        static const QRegularExpression carried(
            QStringLiteral("^(integer|smallint|bigint|real|double precision|numeric|text|character varying|character|boolean|uuid|jsonb|json|"
                           "date|bytea|time|timestamp)(\\([0-9]{1,4}(,[0-9]{1,4})?\\))?( with(out)? time zone)?$"));
        return carried.match(recorded).hasMatch() ? recorded : QString();
    }
    if (recorded.compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("date");
    // Each type chosen can take the form formOfExtra gives the same declaration. Integers become
    // bigint because SQLite's reach 64 bits, and DECIMAL(10,2) becomes numeric without a scale, so
    // that no stored digit is rounded away.
    switch (affinityOf(recorded)) {
    case Affinity::Integer: return QStringLiteral("bigint");
    case Affinity::Real: return QStringLiteral("double precision");
    case Affinity::Numeric: return declaresNumbers(recorded) ? QStringLiteral("numeric") : QStringLiteral("text");
    case Affinity::Blob: return recorded.isEmpty() ? QStringLiteral("text") : QStringLiteral("bytea");
    case Affinity::Text: return QStringLiteral("text");
    }
    return QString();
}

} // namespace cylidex
