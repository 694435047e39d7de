#pragma once

#include <QString>
#include <stdexcept>

namespace cylidex {

// Every failure of the data source (connect, open, read, write, a value its
// column cannot hold, an optimistic-lock conflict) surfaces as this one type,
// carrying the driver's own text.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text) {}

    const QString &text() const noexcept { return m_text; }

private:
    QString m_text;
};

} // namespace cylidex
