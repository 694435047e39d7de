/*
 * Builds the list of columns that a copy or checksum carries for a table, and splits the checksum
 * text made from that list back into values. The list's order ties the two together:
 * firstDifference names a differing value by its position in it. tableChecksum hashes the same
 * text block by block without splitting it.
 */
#include "tools/setup/checksums.h"

#include "tools/setup/interruption.h"
#include "store/storeerror.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSqlQuery>
#include <cmath>

namespace cylidex {

CopyTable copyTableOf(Backend backend, const TableDef &t, const StoredTable &stored)
{
    CopyTable table;
    // Only the address is kept, so the definition must outlive the CopyTable. The copy also
    // recognises the stock register by comparing this pointer, which a duplicate TableDef would
    // defeat.
    table.def = &t;
    for (const ColumnDef &col : t.columns) {
        CopyColumn c{QByteArray(col.name), formOfKind(col.kind), {}, {}};
        if (const StoredColumn *s = stored.column(QString::fromLatin1(col.name)))
            c.source = s->side;
        c.carried = carriedFrom(backend, c.source, c.form);
        table.columns.append(c);
    }
    for (const StoredColumn &x : stored.extras(t)) {
        const std::optional<CarriedForm> form = formOfExtra(backend, x.side);
        // A type with no carried form stops the whole table here, while copyDatabase is still
        // making its checks, instead of dropping the column.
        if (!form)
            throw StoreError(QStringLiteral("%1.%2 %3 cannot be carried exactly; nothing was written")
                                 .arg(QLatin1String(t.name), x.name, x.side.declared));
        CopyColumn c{x.name.toUtf8(), *form, x.side, {}};
        c.carried = carriedFrom(backend, c.source, c.form);
        table.columns.append(c);
    }
    return table;
}

CopyTable copyTableOf(Connection &c, const TableDef &t)
{
    return copyTableOf(c.backend(), t, storedTable(c, t));
}

QList<QStringList> checksumRows(const QByteArray &text)
{
    // The lengths count code points, while a QString counts UTF-16 units, two of them for a
    // character such as an emoji.
    const QList<uint> s = QString::fromUtf8(text).toUcs4();
    QList<QStringList> rows;
    QStringList row;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype start = i;
        if (s[i] == 'T') {
            // T<length>:<text>, the length in characters.
            qsizetype colon = i + 1;
            qlonglong length = 0;
            while (colon < s.size() && s[colon] >= '0' && s[colon] <= '9')
                length = length * 10 + (s[colon++] - '0');
            // Jumps over the text so that separators inside it do not split it: in T3:a|b|N; the
            // colon is at 2, i becomes 6, and the row holds T3:a|b and N. The minimum keeps a
            // cut-off text within bounds.
            i = std::min<qsizetype>(s.size(), colon + 1 + length);
        }
        while (i < s.size() && s[i] != '|' && s[i] != ';')
            ++i;
        row << QString::fromUcs4(reinterpret_cast<const char32_t *>(s.constData() + start), i - start);
        if (i < s.size() && s[i] == ';') {
            rows << row;
            row.clear();
        }
        ++i;
    }
    if (!row.isEmpty())
        rows << row;
    return rows;
}

QString shownValue(const QString &value)
{
    if (value == QLatin1String("N"))
        return QStringLiteral("nothing (null)");
    if (value.startsWith(QLatin1Char('R'))) {
        const QStringList p = value.mid(1).split(QLatin1Char(','));
        if (p.size() == 3) {
            // The three numbers are a scale in steps of 50 bits, a whole part and a fraction in
            // units of 2^-52: R0,1,2251799813685248 gives 1 + 0.5, shown as 1.5.
            const double y = double(p[1].toLongLong()) + std::ldexp(double(p[2].toLongLong()), -52);
            return QString::number(std::ldexp(y, 50 * p[0].toInt()), 'g', 17);
        }
    }
    if (value.startsWith(QLatin1Char('B')))
        return QStringLiteral("the bytes X'%1'").arg(value.mid(1, 64) + (value.size() > 65 ? QStringLiteral("...") : QString()));
    if (value.startsWith(QLatin1Char('T'))) {
        // The first colon ends the length, so colons within the text itself are kept.
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        return QLatin1Char('"') + value.mid(colon + 1) + QLatin1Char('"');
    }
    return value;
}

QString firstDifference(const CopyTable &t, qlonglong rowsBefore, const QByteArray &source, const QByteArray &target)
{
    const QList<QStringList> a = checksumRows(source), b = checksumRows(target);
    for (qsizetype r = 0; r < std::max(a.size(), b.size()); ++r) {
        if (r >= a.size() || r >= b.size())
            return QStringLiteral("row %1 (in natural order) is missing on the %2").arg(rowsBefore + r + 1).arg(r >= b.size() ? QStringLiteral("target") : QStringLiteral("source"));
        for (qsizetype v = 0; v < std::max(a[r].size(), b[r].size()); ++v) {
            const QString x = v < a[r].size() ? a[r][v] : QString(), y = v < b[r].size() ? b[r][v] : QString();
            if (x == y)
                continue;
            // Two values follow the listed columns: with 3 columns, position 3 is row_id and
            // position 4 is row_version.
            const QString column = v < t.columns.size() ? QString::fromUtf8(t.columns[v].name)
                                   : v == t.columns.size() ? QStringLiteral("row_id")
                                                           : QStringLiteral("row_version");
            return QStringLiteral("row %1 (in natural order), column %2: the source holds %3, the target %4")
                .arg(rowsBefore + r + 1)
                .arg(column, shownValue(x), shownValue(y));
        }
    }
    // Reached when the split values agree, as when the Writer found only the row counts unequal.
    return QStringLiteral("the checksums differ");
}

QByteArray tableChecksum(Connection &c, const TableDef &t, qlonglong &rows, const std::function<void(qlonglong rows)> &progress)
{
    const CopyDialect d(c.backend());
    const CopyTable table = copyTableOf(c, t);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString sql = d.exportBlock(table, false);
    rows = 0;
    for (qlonglong after = 0;;) {
        throwIfInterrupted();
        const Block b = readBlock(c, sql, after, 20000);
        // An empty block ends the loop, so a table without rows gives the SHA-256 of no bytes and
        // a count of 0.
        if (b.count == 0)
            break;
        // The digest depends on the bytes added, not on how they are divided between calls.
        hash.addData(b.checksum);
        rows += b.count;
        after = b.last;
        if (progress)
            progress(b.count);
    }
    return hash.result().toHex();
}

} // namespace cylidex
