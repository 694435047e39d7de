#include "store/textread.h"

#include "store/storeerror.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QStringList>

namespace cylidex {

QString sqliteTextHead(const QString &column)
{
    return QStringLiteral("substr(%1, 1, %2)").arg(column).arg(textHeadLength);
}

QVariant textOfHead(const QVariant &raw, bool *whole)
{
    *whole = false;
    if (!raw.isValid() || raw.isNull())
        return raw;
    // A text column may hold bytes written by other software.
    const QString text = raw.typeId() == QMetaType::QByteArray ? QString::fromUtf8(raw.toByteArray()) : raw.toString();
    // The head counts characters; a QString counts UTF-16 units, at least as many.
    *whole = text.size() >= textHeadLength;
    return text;
}

QVariant sqliteWholeText(Connection &connection, const QString &table, const QString &column, const QString &rowIdColumn,
                         qint64 rowId)
{
    // The bytes of the text; NULL as a byte 0xFF of its own, which no UTF-8
    // text holds (the value is not NULL here, but the driver must never see
    // a NULL first: it fixes a column's type from the first value it reads).
    const QString sql = QStringLiteral("SELECT IFNULL(CAST(%1 AS BLOB), X'FF') FROM %2 WHERE %3 = ?").arg(column, table, rowIdColumn);
    QSqlQuery &q = connection.prepared(sql);
    q.bindValue(0, QVariant(qlonglong(rowId)));
    connection.exec(q);
    if (!q.next()) {
        connection.finish(q);
        throw StoreError(QStringLiteral("The row of table %1 was deleted while it was read").arg(table));
    }
    const QVariant raw = q.value(0);
    connection.finish(q);
    QByteArray bytes;
    if (raw.typeId() == QMetaType::QByteArray) {
        bytes = raw.toByteArray();
    } else {
        // A statement whose first answer had no row gives bytes as
        // hexadecimal text (X'414B') from then on; made again, it reads bytes.
        const QString s = raw.toString();
        bytes = QByteArray::fromHex(QStringView(s).mid(2, s.size() - 3).toLatin1());
        q.prepare(sql);
    }
    if (bytes.size() == 1 && bytes.at(0) == char(0xFF))
        return QVariant(QMetaType(QMetaType::QString));
    return QString::fromUtf8(bytes);
}

} // namespace cylidex
