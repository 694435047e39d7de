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

// A writing transaction that could not get the write lock within the bound,
// because another counter held it all that time (frozen, or in a long write).
// Nothing was written; the data source itself is fine, so the handler only
// tells the clerk to press again.
class BusyError : public StoreError
{
public:
    BusyError() : StoreError(message()) {}
    static QString message() { return QStringLiteral("Another counter is holding the database. Nothing was saved; try again."); }
    static QString title() { return QStringLiteral("Busy"); }
};

// A value that no column may hold, refused before anything was sent: the
// handler's writes are rolled back and the data source is fine, so the clerk
// is told why and the form stays as it was.
class RefusedValueError : public StoreError
{
public:
    explicit RefusedValueError(const QString &text) : StoreError(text) {}
    static QString title() { return QStringLiteral("Error"); }
};

// The clerk gave up waiting for another counter's lock (the wait note's
// Cancel): the write rolled back with nothing written, as on Busy, and the
// clerk needs no message about it.
class WaitCancelled : public BusyError
{
};

} // namespace cylidex
