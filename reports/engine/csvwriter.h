#pragma once

#include <QIODevice>
#include <QStringList>

namespace cylidex {

// Writes comma-separated values as RFC 4180 has them, in UTF-8: a field holding
// a comma, a double quote, a carriage return or a line feed is quoted, with its
// quotes doubled; every record ends with CR LF.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice &device);

    void writeRecord(const QStringList &fields);
    // False once a write to the device has failed.
    bool ok() const { return m_ok; }

    static QString field(const QString &value);

private:
    QIODevice &m_device;
    bool m_ok = true;
};

} // namespace cylidex
