/*
 * Builds the SQL with which SQLite and PostgreSQL read, checksum and write tables block by block;
 * only readBlock touches a database, the rest computes text or picks a form. Rows go from
 * exportBlock on the source, as a JSON array, into importBlock on the target, and each side runs
 * checksumRow over its own values so the two can be compared. splitDouble and joinDouble are
 * inverses sharing bands, scaled and the powers of two, so a change to one must be matched in the
 * other. The order of CopyTable's columns fixes the positions in the JSON rows, on which export,
 * import and bytesOfBlock must agree.
 */
#include "tools/setup/copydialect.h"

#include <QSqlQuery>
#include <QStringList>
#include <cmath>

namespace cylidex {

QString CopyDialect::table(const TableDef &t) const
{
    // PostgreSQL names carry the schema, so they do not depend on the session's search path;
    // SQLite has no such schema.
    return m_pg ? QStringLiteral("\"dbo\".") + Connection::quoted(t.name) : Connection::quoted(t.name);
}

// Doubling an inner quote keeps the name one identifier: a"b becomes "a""b".
QString CopyDialect::quoted(const QByteArray &name)
{
    QString n = QString::fromUtf8(name);
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// The cast makes the arithmetic floating point; between plain integers, 1 / 2^50 would give 0.
// PostgreSQL's own REAL has single precision, hence double precision there.
QString CopyDialect::real(const char *integer) const
{
    return QStringLiteral("CAST(%1 AS %2)").arg(QLatin1String(integer), m_pg ? QStringLiteral("double precision") : QStringLiteral("REAL"));
}

// For n = -2 this gives ((x * (1 / 2^50)) * (1 / 2^50)), and for n = 0 it gives x itself. The
// factors must not be gathered into one: scaling 2^-1070 by 2^1100 ends at 2^30, yet 2^1100 alone
// is beyond a double.
QString CopyDialect::scaled(const QString &x, int n) const
{
    QString e = x;
    const QString factor = n > 0 ? real(twoTo50) : QStringLiteral("(%1 / %2)").arg(real("1"), real(twoTo50));
    for (int i = 0; i < std::abs(n); ++i)
        e = QStringLiteral("(%1 * %2)").arg(e, factor);
    return e;
}

// Drops the fraction towards zero on both sides, so -2.5 gives -2. PostgreSQL needs trunc because
// its cast to bigint rounds to the nearest whole number, while SQLite's cast to INTEGER truncates.
QString CopyDialect::whole(const QString &x) const
{
    return m_pg ? QStringLiteral("CAST(trunc(%1) AS bigint)").arg(x) : QStringLiteral("CAST(%1 AS INTEGER)").arg(x);
}

// The order is 0, -1, 1 to 20, then -2 to -22. Band 0 holds magnitudes from 1 up to 2^50 and band
// -1 those from 2^-50 up to 1. The bands do not overlap, so the order affects speed but not the
// result.
QList<int> CopyDialect::bands()
{
    QList<int> order{0, -1};
    for (int j = 1; j <= highestBand; ++j)
        order << j;
    for (int j = -2; j >= lowestBand; --j)
        order << j;
    return order;
}

QString CopyDialect::splitDouble(const QString &x, const std::function<QString(int, const QString &, const QString &)> &parts,
                                  const QString &zero, const QString &otherwise) const
{
    QString sql = QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN %1 = 0 THEN %2 ").arg(x, zero);
    const QString ax = QStringLiteral("abs(%1)").arg(x);
    for (int j : bands()) {
        QStringList conditions;
        // The lowest band leaves out its lower bound: 2^-1100 lies below the smallest double,
        // 2^-1074, and computing it would underflow, which PostgreSQL reports as an error.
        if (j > lowestBand)
            conditions << QStringLiteral("%1 >= %2").arg(ax, scaled(real("1"), j));
        // The highest band cannot name its upper bound, since 2^1050 exceeds the largest double.
        // Infinity times 0 is no number, so the test for 0 fails and infinities and NaN reach the
        // ELSE.
        if (j < highestBand)
            conditions << QStringLiteral("%1 < %2").arg(ax, scaled(real("1"), j + 1));
        else
            conditions << QStringLiteral("%1 * 0 = 0").arg(x); // finite
        // Scaling by -j brings a value of a band above the lowest to a magnitude from 1 up to
        // 2^50. Its last binary digit is then worth at least 2^-52, which is why the fraction
        // times 2^52 is a whole number and f loses nothing.
        const QString s = scaled(x, -j);
        const QString a = whole(s);
        // PostgreSQL subtracts the truncated double directly, SQLite the integer a; a stays below
        // 2^50 in magnitude, so it is exact as a double too.
        const QString f = whole(QStringLiteral("((%1 - %2) * %3)").arg(s, m_pg ? QStringLiteral("trunc(%1)").arg(s) : a, real(twoTo52)));
        sql += QStringLiteral("WHEN %1 THEN %2 ").arg(conditions.join(QStringLiteral(" AND ")), parts(j, a, f));
    }
    return sql + QStringLiteral("ELSE %1 END").arg(otherwise);
}

namespace {

// A SQLite column's one storage class, when a STRICT table fixes it.
enum class StorageClass { Any, Integer, Real, Text, Blob };

// A type not listed here, or an empty one, gives Any: the SQL then tests each value with typeof
// instead of relying on the declaration.
StorageClass storageClass(const ColumnSide &side)
{
    if (side.mixed)
        return StorageClass::Any;
    const QString t = side.declared.toUpper();
    if (t == QLatin1String("INT") || t == QLatin1String("INTEGER"))
        return StorageClass::Integer;
    if (t == QLatin1String("REAL"))
        return StorageClass::Real;
    if (t == QLatin1String("TEXT"))
        return StorageClass::Text;
    if (t == QLatin1String("BLOB"))
        return StorageClass::Blob;
    return StorageClass::Any;
}

// The length marks where the text ends, so a '|' or ';' inside it cannot pass for a separator. The
// text 3 reads as T1:3, the number 3 as plain 3.
QString textChecksum(const QString &t)
{
    return QStringLiteral("'T' || CAST(length(%1) AS TEXT) || ':' || %1").arg(t);
}

// A date of the program's form (yyyy-MM-dd, as the SQLite column's CHECK
// has it) as it is; any other text with its length, so that it cannot read
// as a date or a number.
QString dateChecksum(bool pg, const QString &t)
{
    // The regular expression needs ^ and $ to cover the whole text, whereas GLOB matches the whole
    // text by itself. Both test the same shape, so the two databases choose the same branch for
    // the same text.
    const QString shape = pg ? QStringLiteral("%1 ~ '^[0-9]{4}-[01][0-9]-[0-3][0-9]$'").arg(t)
                             : QStringLiteral("%1 GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]'").arg(t);
    return QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END").arg(shape, t, textChecksum(t));
}

// A PostgreSQL value's text as it travels, the same whatever the session's
// time zone and date style: ISO dates and times, a timestamp with time
// zone in UTC with its offset.
QString canonicalText(const QString &x, const QString &type)
{
    // to_json writes ISO form whatever DateStyle says, and #>> '{}' takes the JSON string out as
    // text without its quotes.
    if (type == QLatin1String("date") || type == QLatin1String("time") || type == QLatin1String("timetz") || type == QLatin1String("timestamp"))
        return QStringLiteral("(to_json(%1) #>> '{}')").arg(x);
    // AT TIME ZONE 'UTC' yields a timestamp without a zone, so the offset is added by hand:
    // 12:00+05:30 becomes 06:30:00+00:00 on the same day. Infinite values take the plain cast, or
    // they would get an offset appended.
    if (type == QLatin1String("timestamptz"))
        return QStringLiteral("(CASE WHEN isfinite(%1) THEN (to_json(%1 AT TIME ZONE 'UTC') #>> '{}') || '+00:00' ELSE CAST(%1 AS text) END)").arg(x);
    return QStringLiteral("CAST(%1 AS text)").arg(x);
}

const ColumnSide &sideOf(const CopyColumn &c, Side side)
{
    return side == Side::Source ? c.source : c.target;
}

// The PostgreSQL type a column is written as: the target's own, or the
// program's for its form when the table is yet to be read.
QString targetType(const CopyColumn &c)
{
    if (!c.target.declared.isEmpty())
        return c.target.declared;
    switch (c.form) {
    case CarriedForm::Whole: return QStringLiteral("bigint");
    case CarriedForm::Double: return QStringLiteral("numeric");
    case CarriedForm::Text: return QStringLiteral("text");
    case CarriedForm::Date: return QStringLiteral("date");
    case CarriedForm::Bytes: return QStringLiteral("bytea");
    }
    return QStringLiteral("text");
}

} // namespace

// Must agree with the shapes exportValue emits, because importBlock decodes by this answer. An
// INTEGER column of Double form, for instance, is exported as [j, a, f] and so has to be Array
// here. A PostgreSQL column of Bytes form that is not bytea leaves as text and is Scalar.
Carried carriedFrom(Backend sourceBackend, const ColumnSide &source, CarriedForm form)
{
    if (sourceBackend == Backend::PostgreSQL)
        return form == CarriedForm::Double ? Carried::Array : form == CarriedForm::Bytes && source.pgType == QLatin1String("bytea") ? Carried::Object : Carried::Scalar;
    switch (storageClass(source)) {
    case StorageClass::Any: return Carried::Any;
    case StorageClass::Integer: return form == CarriedForm::Double ? Carried::Array : Carried::Scalar;
    case StorageClass::Real: return Carried::Array;
    case StorageClass::Text: return Carried::Scalar;
    case StorageClass::Blob: return Carried::Object;
    }
    return Carried::Any;
}

QString CopyDialect::asDouble(const CopyColumn &c, Side) const
{
    return m_pg ? QStringLiteral("CAST(%1 AS double precision)").arg(quoted(c.name)) : quoted(c.name);
}

// Returns an SQL expression that gives 'N' for a null and never NULL itself, as checksumRow
// depends on it. PostgreSQL is decided by the column's form and type; SQLite by the storage class,
// tested per value when the declaration does not settle it.
QString CopyDialect::checksumValue(const CopyColumn &c, Side side) const
{
    const QString x = quoted(c.name);
    // The double's form, built up front and used by the branches that need it: 2.5 gives
    // R0,2,2251799813685248. Infinities and NaN have no parts and get an X before their text.
    const QString r = QStringLiteral("COALESCE(%1, 'N')")
                          .arg(splitDouble(
                              asDouble(c, side),
                              [](int j, const QString &a, const QString &f) {
                                  return QStringLiteral("'R%1,' || CAST(%2 AS TEXT) || ',' || CAST(%3 AS TEXT)").arg(j).arg(a, f);
                              },
                              QStringLiteral("'R0,0,0'"), QStringLiteral("'X' || CAST(%1 AS TEXT)").arg(asDouble(c, side))));
    if (m_pg) {
        const QString type = sideOf(c, side).pgType;
        switch (c.form) {
        case CarriedForm::Whole:
            if (type == QLatin1String("numeric"))
                // 1.0 held where the program counts 1 reads as 1, as SQLite holds it.
                return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' WHEN %1 = trunc(%1) THEN CAST(trunc(%1) AS text) ELSE CAST(%1 AS text) END").arg(x);
            return QStringLiteral("COALESCE(CAST(%1 AS TEXT), 'N')").arg(x);
        case CarriedForm::Double:
            return r;
        case CarriedForm::Date:
            if (type == QLatin1String("date"))
                // The dates of the common era up to 9999 as yyyy-MM-dd; any other (BC, infinity) with its length.
                return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' WHEN %1 BETWEEN '0001-01-01' AND '9999-12-31' THEN to_char(%1, 'YYYY-MM-DD') "
                                      "ELSE %2 END")
                    .arg(x, textChecksum(canonicalText(x, type)));
            return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE %2 END").arg(x, dateChecksum(true, canonicalText(x, type)));
        case CarriedForm::Bytes:
            // encode writes lower-case hex and SQLite's hex upper-case, so without upper equal
            // bytes would differ between the sides.
            if (type == QLatin1String("bytea"))
                return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE 'B' || upper(encode(%1, 'hex')) END").arg(x);
            // A column of Bytes form with another type is checksummed as text, which matches how
            // exportValue sends it.
            [[fallthrough]];
        case CarriedForm::Text: {
            const QString t = type == QLatin1String("bytea") || type.isEmpty() ? QStringLiteral("CAST(%1 AS text)").arg(x) : canonicalText(x, type);
            return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE %2 END").arg(x, textChecksum(t));
        }
        }
        return QString();
    }
    // SQLite: by each value's storage class, in the column's form.
    const QString integer = c.form == CarriedForm::Double ? r : QStringLiteral("CAST(%1 AS TEXT)").arg(x);
    const QString text = c.form == CarriedForm::Date ? dateChecksum(false, x) : textChecksum(x);
    const QString blob = QStringLiteral("'B' || hex(%1)").arg(x);
    switch (storageClass(sideOf(c, side))) {
    case StorageClass::Integer: return c.form == CarriedForm::Double ? r : QStringLiteral("COALESCE(CAST(%1 AS TEXT), 'N')").arg(x);
    case StorageClass::Real: return r;
    case StorageClass::Text:
        // A date column of the program's holds yyyy-MM-dd texts only (its CHECK): each as it is.
        if (c.form == CarriedForm::Date && sideOf(c, side).programDefinition)
            return QStringLiteral("COALESCE(%1, 'N')").arg(x);
        return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE %2 END").arg(x, text);
    case StorageClass::Blob: return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE %2 END").arg(x, blob);
    case StorageClass::Any: break;
    }
    // typeof has five answers; the ELSE is left for blob.
    return QStringLiteral("CASE typeof(%1) WHEN 'null' THEN 'N' WHEN 'integer' THEN %2 WHEN 'real' THEN %3 WHEN 'text' THEN %4 ELSE %5 END")
        .arg(x, integer, r, text, blob);
}

// A row with the values 7, null and the text ab, row_id 3 and row_version 1 reads 7|N|T2:ab|3|1;
// in full. Since || with a NULL operand gives NULL, one value without its 'N' would wipe out the
// whole row's text, and the aggregate would skip the row silently.
QString CopyDialect::checksumRow(const CopyTable &t, Side side) const
{
    QStringList parts;
    for (const CopyColumn &c : t.columns)
        parts << checksumValue(c, side) << QStringLiteral("'|'");
    parts << QStringLiteral("CAST(\"row_id\" AS TEXT)") << QStringLiteral("'|'") << QStringLiteral("CAST(\"row_version\" AS TEXT)")
          << QStringLiteral("';'");
    return parts.join(QStringLiteral(" || "));
}

// Gives the SQL for one element of the row's JSON array. A change of shape here needs the same
// change in carriedFrom and importBlock.
QString CopyDialect::exportValue(const CopyColumn &c) const
{
    const QString x = quoted(c.name);
    const QString array = m_pg ? QStringLiteral("json_build_array") : QStringLiteral("json_array");
    // Infinities and NaN have no parts; they go over as null, and the
    // checksum tells.
    const QString parts = splitDouble(
        asDouble(c, Side::Source),
        [&](int j, const QString &a, const QString &f) { return QStringLiteral("%1(%2, %3, %4)").arg(array).arg(j).arg(a, f); },
        QStringLiteral("%1(0, 0, 0)").arg(array), QStringLiteral("NULL"));
    if (m_pg) {
        const QString type = c.source.pgType;
        switch (c.form) {
        case CarriedForm::Whole: return x;
        case CarriedForm::Double: return parts;
        case CarriedForm::Date: return type == QLatin1String("date") ? x : canonicalText(x, type); // a date goes into JSON in ISO form
        case CarriedForm::Bytes:
            // JSON has no bytes, so they travel as hex inside an object, which tells them apart
            // from a text that happens to look like hex.
            if (type == QLatin1String("bytea"))
                return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE json_build_object('x', encode(%1, 'hex')) END").arg(x);
            [[fallthrough]];
        case CarriedForm::Text:
            return type == QLatin1String("bytea") || type.isEmpty() ? QStringLiteral("CAST(%1 AS text)").arg(x) : canonicalText(x, type);
        }
        return x;
    }
    // Integers in a column of Double form go over as parts too, so the target joins them like
    // other doubles.
    const QString integer = c.form == CarriedForm::Double ? parts : x;
    const QString blob = QStringLiteral("json_object('x', hex(%1))").arg(x);
    switch (storageClass(c.source)) {
    case StorageClass::Integer: return integer;
    case StorageClass::Real: return parts;
    case StorageClass::Text: return x;
    case StorageClass::Blob: return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE %2 END").arg(x, blob);
    case StorageClass::Any: break;
    }
    // The ELSE passes texts and nulls through as they are.
    return QStringLiteral("CASE typeof(%1) WHEN 'integer' THEN %2 WHEN 'real' THEN %3 WHEN 'blob' THEN %4 ELSE %1 END").arg(x, integer, parts, blob);
}

// The first parameter is the row identity to start after, the second the limit. Passing the
// returned max(row_id) back as the start gives the next block, without skipping or repeating rows
// when identities have gaps. readBlock takes the four result columns by position, so their order
// must stay.
QString CopyDialect::exportBlock(const CopyTable &t, bool withRows, Side side) const
{
    QStringList values;
    for (const CopyColumn &c : t.columns)
        values << exportValue(c);
    values << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
    // The limit has to act inside the subquery: outside, it would apply to the single aggregated
    // row, and the whole table would be read.
    const QString rows = QStringLiteral("(SELECT * FROM %1 WHERE \"row_id\" > ? ORDER BY \"row_id\" LIMIT ?) AS b").arg(table(t));
    if (m_pg) {
        // json_agg over no rows gives NULL, hence the '[]'. The aggregates state their own order
        // here, as PostgreSQL does not promise to keep a subquery's.
        const QString block = withRows ? QStringLiteral("convert_to(COALESCE(CAST(json_agg(json_build_array(%1) ORDER BY \"row_id\") AS text), '[]'), 'UTF8')")
                                             .arg(values.join(QStringLiteral(", ")))
                                       : QStringLiteral("NULL");
        return QStringLiteral("SELECT %1, convert_to(COALESCE(string_agg(%2, '' ORDER BY \"row_id\"), ''), 'UTF8'), count(*), max(\"row_id\") FROM %3")
            .arg(block, checksumRow(t, side), rows);
    }
    // SQLite aggregates the rows of an ordered subquery in its order.
    const QString block = withRows ? QStringLiteral("CAST(json_group_array(json_array(%1)) AS BLOB)").arg(values.join(QStringLiteral(", ")))
                                   : QStringLiteral("NULL");
    return QStringLiteral("SELECT %1, CAST(COALESCE(group_concat(%2, ''), '') AS BLOB), count(*), max(\"row_id\") FROM %3")
        .arg(block, checksumRow(t, side), rows);
}

// The parts [0, 2, 2251799813685248] give y = 2 + 0.5 and band 0 leaves it at 2.5. Each band has
// its own WHEN because the number of factors is fixed in the SQL text. A JSON null has no element
// 0, matches no WHEN and comes out as NULL, so nulls need no test of their own.
QString CopyDialect::joinDouble(const QString &e) const
{
    auto part = [&](int i) { return QStringLiteral("CAST((%1 ->> %2) AS %3)").arg(e).arg(i).arg(m_pg ? QStringLiteral("double precision") : QStringLiteral("REAL")); };
    const QString y = QStringLiteral("(%1 + %2 * (%3 / %4))").arg(part(1), part(2), real("1"), real(twoTo52));
    QString sql = QStringLiteral("CASE CAST((%1 ->> 0) AS %2) ").arg(e, m_pg ? QStringLiteral("integer") : QStringLiteral("INTEGER"));
    for (int j : bands())
        sql += QStringLiteral("WHEN %1 THEN %2 ").arg(j).arg(scaled(y, j));
    return sql + QStringLiteral("END");
}

// Takes one bound parameter, the block. Column i is read from position i of each row array, so the
// CopyTable must list its columns in the order used for the export.
QString CopyDialect::importBlock(const CopyTable &t) const
{
    QStringList names, values;
    // Names one row of the block: the alias e in PostgreSQL, the value column of json_each in
    // SQLite.
    const QString row = m_pg ? QStringLiteral("e") : QStringLiteral("value");
    for (int i = 0; i < t.columns.size(); ++i) {
        const CopyColumn &c = t.columns[i];
        // ->> takes the element out as a plain value, -> keeps it as JSON so that its own parts
        // can be read.
        const QString scalar = QStringLiteral("(%1 ->> %2)").arg(row).arg(i);
        const QString json = QStringLiteral("(%1 -> %2)").arg(row).arg(i);
        names << quoted(c.name);
        QString array, object, plain;
        // The joined double goes through text because PostgreSQL's direct cast from double
        // precision to numeric keeps just 15 significant digits: 0.30000000000000004 would be
        // stored as 0.3.
        if (m_pg) {
            // Into the target's own type: a date, a numeric(30,10), a timestamp with time zone.
            const QString type = targetType(c);
            // PostgreSQL keeps the double's shortest exact text.
            array = QStringLiteral("CAST(CAST(%1 AS text) AS %2)").arg(joinDouble(json), type);
            const QString bytes = QStringLiteral("decode(%1 ->> 'x', 'hex')").arg(json);
            object = c.target.pgType == QLatin1String("bytea") ? bytes : QStringLiteral("CAST(CAST(%1 AS text) AS %2)").arg(bytes, type);
            plain = QStringLiteral("CAST(%1 AS %2)").arg(scalar, type);
        } else {
            array = joinDouble(json);
            object = QStringLiteral("NULL"); // the bytes are stored after the block (bytesOfBlock)
            plain = scalar;
        }
        // Columns of one kind are decoded without looking at the value; Any asks for the JSON type
        // of each value first.
        switch (c.carried) {
        case Carried::Scalar: values << plain; break;
        case Carried::Array: values << array; break;
        case Carried::Object: values << object; break;
        case Carried::Any:
            values << (m_pg ? QStringLiteral("CASE jsonb_typeof(%1) WHEN 'array' THEN %2 WHEN 'object' THEN %3 ELSE %4 END").arg(json, array, object, plain)
                            : QStringLiteral("CASE json_type(%1, '$[%2]') WHEN 'array' THEN %3 WHEN 'object' THEN %4 ELSE %5 END")
                                  .arg(row).arg(i).arg(array, object, plain));
            break;
        }
    }
    // The two fixed columns follow the others: with 11 columns, row_id is at position 11 and
    // row_version at 12.
    const int n = int(t.columns.size());
    names << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
    values << (m_pg ? QStringLiteral("CAST((e ->> %1) AS bigint)") : QStringLiteral("(value ->> %1)")).arg(n);
    values << (m_pg ? QStringLiteral("CAST((e ->> %1) AS integer)") : QStringLiteral("(value ->> %1)")).arg(n + 1);
    // PostgreSQL answers with the checksum text of the rows as it stored
    // them, saving a second pass over the table.
    if (m_pg)
        return QStringLiteral("WITH ins AS (INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %3 "
                              "FROM jsonb_array_elements(CAST(? AS jsonb)) AS e RETURNING *) "
                              "SELECT convert_to(COALESCE(string_agg(%4, '' ORDER BY \"row_id\"), ''), 'UTF8'), count(*) FROM ins")
            .arg(table(t), names.join(QLatin1Char(',')), values.join(QStringLiteral(", ")), checksumRow(t, Side::Target));
    // The block is bound as bytes, so the cast turns it back into the JSON text json_each reads.
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM json_each(CAST(? AS TEXT))")
        .arg(table(t), names.join(QLatin1Char(',')), values.join(QStringLiteral(", ")));
}

// The test for an object passes over nulls and, in a column of any kind, numbers and texts, which
// importBlock has already stored. The row identity sits right after the last column, at index
// columns.size().
QString CopyDialect::bytesOfBlock(const CopyTable &t, int column) const
{
    return QStringLiteral("SELECT (value ->> %1), (value -> %2 ->> 'x') FROM json_each(CAST(? AS TEXT)) WHERE json_type(value, '$[%2]') = 'object'")
        .arg(t.columns.size())
        .arg(column);
}

// If rows 7 and 8 were handed out and deleted, max(row_id) says 6 but the sequence still says 8,
// so 8 is the answer. A sequence not yet called holds a value not handed out, so it counts as
// NULL, which GREATEST ignores. SQLite's two-argument max gives NULL if either side is NULL, hence
// the COALESCE. An unused table gives NULL in PostgreSQL and 0 in SQLite.
QString CopyDialect::highWater(const TableDef &t) const
{
    if (m_pg)
        return QStringLiteral("SELECT GREATEST((SELECT max(\"row_id\") FROM %1), "
                              "(SELECT CASE WHEN is_called THEN last_value END FROM %2))")
            .arg(table(t), sequence(t));
    return QStringLiteral("SELECT max(COALESCE((SELECT max(\"row_id\") FROM %1), 0), "
                          "COALESCE((SELECT seq FROM sqlite_sequence WHERE name = '%2'), 0))")
        .arg(table(t), QLatin1String(t.name));
}

// Follows PostgreSQL's default naming, table_column_seq, for the sequence behind row_id.
QString CopyDialect::sequence(const TableDef &t) const
{
    return QStringLiteral("\"dbo\".\"%1_row_id_seq\"").arg(QLatin1String(t.name));
}

// Expects a statement made by exportBlock, with its two parameters and four columns in that order.
// Past the end of the table the aggregates still return one row, with count 0 and a NULL maximum
// that becomes last = 0; the count tells the end, and last must not be used as the next start
// then. Values are copied into b before finish ends the reading.
Block readBlock(Connection &c, const QString &sql, qlonglong after, int limit)
{
    QSqlQuery &q = c.prepared(sql);
    q.bindValue(0, after);
    q.bindValue(1, limit);
    c.exec(q);
    Block b;
    if (q.next()) {
        b.rows = q.value(0).toByteArray();
        b.checksum = q.value(1).toByteArray();
        b.count = q.value(2).toLongLong();
        b.last = q.value(3).toLongLong();
    }
    c.finish(q);
    return b;
}

} // namespace cylidex
