#include "tools/setup/copydialect.h"

#include <QSqlQuery>
#include <QStringList>
#include <cmath>

namespace cylidex {

QString CopyDialect::table(const TableDef &t) const
{
    return m_pg ? QStringLiteral("\"dbo\".") + Connection::quoted(t.name) : Connection::quoted(t.name);
}

QString CopyDialect::quoted(const QByteArray &name)
{
    QString n = QString::fromUtf8(name);
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString CopyDialect::real(const char *integer) const
{
    return QStringLiteral("CAST(%1 AS %2)").arg(QLatin1String(integer), m_pg ? QStringLiteral("double precision") : QStringLiteral("REAL"));
}

QString CopyDialect::scaled(const QString &x, int n) const
{
    QString e = x;
    const QString factor = n > 0 ? real(twoTo50) : QStringLiteral("(%1 / %2)").arg(real("1"), real(twoTo50));
    for (int i = 0; i < std::abs(n); ++i)
        e = QStringLiteral("(%1 * %2)").arg(e, factor);
    return e;
}

QString CopyDialect::whole(const QString &x) const
{
    return m_pg ? QStringLiteral("CAST(trunc(%1) AS bigint)").arg(x) : QStringLiteral("CAST(%1 AS INTEGER)").arg(x);
}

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
        if (j > lowestBand)
            conditions << QStringLiteral("%1 >= %2").arg(ax, scaled(real("1"), j));
        if (j < highestBand)
            conditions << QStringLiteral("%1 < %2").arg(ax, scaled(real("1"), j + 1));
        else
            conditions << QStringLiteral("%1 * 0 = 0").arg(x); // finite
        const QString s = scaled(x, -j);
        const QString a = whole(s);
        const QString f = whole(QStringLiteral("((%1 - %2) * %3)").arg(s, m_pg ? QStringLiteral("trunc(%1)").arg(s) : a, real(twoTo52)));
        sql += QStringLiteral("WHEN %1 THEN %2 ").arg(conditions.join(QStringLiteral(" AND ")), parts(j, a, f));
    }
    return sql + QStringLiteral("ELSE %1 END").arg(otherwise);
}

QString CopyDialect::asDouble(const CopyColumn &c) const
{
    return m_pg ? QStringLiteral("CAST(%1 AS double precision)").arg(quoted(c.name)) : quoted(c.name);
}

QString CopyDialect::checksumValue(const CopyColumn &c) const
{
    const QString x = quoted(c.name);
    switch (c.kind) {
    case ColumnKind::Integer:
        return QStringLiteral("COALESCE(CAST(%1 AS TEXT), 'N')").arg(x);
    case ColumnKind::Text: {
        // Other columns a table holds travel as their text.
        const QString t = m_pg ? QStringLiteral("CAST(%1 AS text)").arg(x) : x;
        return QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE 'T' || CAST(length(%1) AS TEXT) || ':' || %1 END").arg(t);
    }
    case ColumnKind::Date:
        return m_pg ? QStringLiteral("COALESCE(to_char(%1, 'YYYY-MM-DD'), 'N')").arg(x) : QStringLiteral("COALESCE(%1, 'N')").arg(x);
    case ColumnKind::Real: {
        const QString d = asDouble(c);
        return QStringLiteral("COALESCE(%1, 'N')")
            .arg(splitDouble(
                d,
                [](int j, const QString &a, const QString &f) {
                    return QStringLiteral("'R%1,' || CAST(%2 AS TEXT) || ',' || CAST(%3 AS TEXT)").arg(j).arg(a, f);
                },
                QStringLiteral("'R0,0,0'"), QStringLiteral("'X' || CAST(%1 AS TEXT)").arg(d)));
    }
    }
    return QString();
}

QString CopyDialect::checksumRow(const CopyTable &t) const
{
    QStringList parts;
    for (const CopyColumn &c : t.columns)
        parts << checksumValue(c) << QStringLiteral("'|'");
    parts << QStringLiteral("CAST(\"row_id\" AS TEXT)") << QStringLiteral("'|'") << QStringLiteral("CAST(\"row_version\" AS TEXT)")
          << QStringLiteral("';'");
    return parts.join(QStringLiteral(" || "));
}

QString CopyDialect::exportValue(const CopyColumn &c) const
{
    const QString x = quoted(c.name);
    if (c.kind == ColumnKind::Text && m_pg)
        return QStringLiteral("CAST(%1 AS text)").arg(x);
    if (c.kind != ColumnKind::Real)
        return x;
    const QString array = m_pg ? QStringLiteral("json_build_array") : QStringLiteral("json_array");
    // Infinities and NaN have no parts; they go over as null, and the
    // checksum tells.
    return splitDouble(
        asDouble(c), [&](int j, const QString &a, const QString &f) { return QStringLiteral("%1(%2, %3, %4)").arg(array).arg(j).arg(a, f); },
        QStringLiteral("%1(0, 0, 0)").arg(array), QStringLiteral("NULL"));
}

QString CopyDialect::exportBlock(const CopyTable &t, bool withRows) const
{
    QStringList values;
    for (const CopyColumn &c : t.columns)
        values << exportValue(c);
    values << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
    const QString rows = QStringLiteral("(SELECT * FROM %1 WHERE \"row_id\" > ? ORDER BY \"row_id\" LIMIT ?) AS b").arg(table(t));
    if (m_pg) {
        const QString block = withRows ? QStringLiteral("convert_to(COALESCE(CAST(json_agg(json_build_array(%1) ORDER BY \"row_id\") AS text), '[]'), 'UTF8')")
                                             .arg(values.join(QStringLiteral(", ")))
                                       : QStringLiteral("NULL");
        return QStringLiteral("SELECT %1, convert_to(COALESCE(string_agg(%2, '' ORDER BY \"row_id\"), ''), 'UTF8'), count(*), max(\"row_id\") FROM %3")
            .arg(block, checksumRow(t), rows);
    }
    // SQLite aggregates the rows of an ordered subquery in its order.
    const QString block = withRows ? QStringLiteral("CAST(json_group_array(json_array(%1)) AS BLOB)").arg(values.join(QStringLiteral(", ")))
                                   : QStringLiteral("NULL");
    return QStringLiteral("SELECT %1, CAST(COALESCE(group_concat(%2, ''), '') AS BLOB), count(*), max(\"row_id\") FROM %3")
        .arg(block, checksumRow(t), rows);
}

QString CopyDialect::joinDouble(const QString &e) const
{
    auto part = [&](int i) { return QStringLiteral("CAST((%1 ->> %2) AS %3)").arg(e).arg(i).arg(m_pg ? QStringLiteral("double precision") : QStringLiteral("REAL")); };
    const QString y = QStringLiteral("(%1 + %2 * (%3 / %4))").arg(part(1), part(2), real("1"), real(twoTo52));
    QString sql = QStringLiteral("CASE CAST((%1 ->> 0) AS %2) ").arg(e, m_pg ? QStringLiteral("integer") : QStringLiteral("INTEGER"));
    for (int j : bands())
        sql += QStringLiteral("WHEN %1 THEN %2 ").arg(j).arg(scaled(y, j));
    return sql + QStringLiteral("END");
}

QString CopyDialect::importBlock(const CopyTable &t) const
{
    QStringList names, values;
    int i = 0;
    auto element = [&](ColumnKind kind) {
        const QString row = m_pg ? QStringLiteral("e") : QStringLiteral("value");
        const QString e = QStringLiteral("(%1 ->> %2)").arg(row).arg(i);
        const QString json = QStringLiteral("(%1 -> %2)").arg(row).arg(i);
        ++i;
        if (kind == ColumnKind::Real) {
            // PostgreSQL keeps the double's shortest exact text.
            return m_pg ? QStringLiteral("CAST(CAST(%1 AS text) AS numeric)").arg(joinDouble(json)) : joinDouble(json);
        }
        if (m_pg) {
            switch (kind) {
            case ColumnKind::Integer: return QStringLiteral("CAST(%1 AS bigint)").arg(e);
            case ColumnKind::Date: return QStringLiteral("CAST(%1 AS date)").arg(e);
            case ColumnKind::Text:
            case ColumnKind::Real: return e;
            }
        }
        return e;
    };
    for (const CopyColumn &c : t.columns) {
        names << quoted(c.name);
        values << element(c.kind);
    }
    names << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
    values << (m_pg ? QStringLiteral("CAST(%1 AS bigint)") : QStringLiteral("%1")).arg(element(ColumnKind::Text));
    values << (m_pg ? QStringLiteral("CAST(%1 AS integer)") : QStringLiteral("%1")).arg(element(ColumnKind::Text));
    // PostgreSQL answers with the checksum text of the rows as it stored
    // them, saving a second pass over the table.
    if (m_pg)
        return QStringLiteral("WITH ins AS (INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %3 "
                              "FROM jsonb_array_elements(CAST(? AS jsonb)) AS e RETURNING *) "
                              "SELECT convert_to(COALESCE(string_agg(%4, '' ORDER BY \"row_id\"), ''), 'UTF8'), count(*) FROM ins")
            .arg(table(t), names.join(QLatin1Char(',')), values.join(QStringLiteral(", ")), checksumRow(t));
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM json_each(CAST(? AS TEXT))")
        .arg(table(t), names.join(QLatin1Char(',')), values.join(QStringLiteral(", ")));
}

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

QString CopyDialect::sequence(const TableDef &t) const
{
    return QStringLiteral("\"dbo\".\"%1_row_id_seq\"").arg(QLatin1String(t.name));
}

ColumnKind kindOfDeclaredType(QString type)
{
    type = type.toUpper();
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB")) ||
        type.contains(QLatin1String("NUMERIC")) || type.contains(QLatin1String("DECIMAL")))
        return ColumnKind::Real;
    if (type == QLatin1String("DATE"))
        return ColumnKind::Date;
    return ColumnKind::Text;
}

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
