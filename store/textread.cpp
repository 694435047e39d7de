#include "store/textread.h"

#include <QByteArray>

namespace cylidex {

QString sqliteTextRead(const QString &column)
{
    return QStringLiteral("IFNULL(CAST(%1 AS BLOB), X'FF')").arg(column);
}

QVariant textFromRead(const QVariant &raw)
{
    if (!raw.isValid() || raw.isNull())
        return raw;
    QByteArray bytes;
    if (raw.typeId() == QMetaType::QByteArray) {
        bytes = raw.toByteArray();
    } else if (raw.typeId() == QMetaType::QString) {
        // When the first value a statement read was missing (no row), the
        // driver gives bytes as hexadecimal text: X'414B'.
        const QString s = raw.toString();
        if (!(s.size() >= 3 && s.startsWith(QLatin1String("X'")) && s.endsWith(QLatin1Char('\''))))
            return raw;
        bytes = QByteArray::fromHex(QStringView(s).mid(2, s.size() - 3).toLatin1());
    } else {
        return raw;
    }
    if (bytes.size() == 1 && bytes.at(0) == char(0xFF))
        return QVariant(QMetaType(QMetaType::QString));
    return QString::fromUtf8(bytes);
}

} // namespace cylidex
