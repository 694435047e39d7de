/*
 * Turns lists of strings into comma-separated records and hands each record to a borrowed device
 * in a single write.
 */
#include "reports/engine/csvwriter.h"

namespace cylidex {

CsvWriter::CsvWriter(QIODevice &device)
    : m_device(device)
{
}

QString CsvWriter::field(const QString &value)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (QChar c : value)
        if (special.contains(c)) {
            quote = true;
            break;
        }
    if (!quote)
        return value;
    // The text 6" pipe comes out as "6"" pipe".
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

void CsvWriter::writeRecord(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += field(fields[i]);
    }
    line += QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    // A short write counts as a failure, and once m_ok is false later records are dropped without
    // touching the device.
    if (m_ok && m_device.write(bytes) != bytes.size())
        m_ok = false;
}

} // namespace cylidex
