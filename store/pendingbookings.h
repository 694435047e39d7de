#pragma once

#include "store/connection.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace cylidex {

// Where a booking stands in the order of the open bookings: by pin code, then
// booking date, then booking number, then natural order. Bookings without a
// pin code (their consumer has none, or there is no consumer row of that
// number) come after every pin, in the same order otherwise.
struct PendingKey
{
    bool noPin = false;
    QVariant pin;    // the consumer's pin as stored (null for noPin)
    QVariant date;   // the booking date's sort value, as the statement gave it
    QVariant number; // the booking number's sort value, as the statement gave it
    qint64 rowId = 0; // the booking's row identity
};

// One open booking with its consumer, as the run sheet lists it.
struct PendingBooking
{
    PendingKey key;
    QVariant bookId, conNo, noc; // as stored: numbers, or null
    QVariant dob;                // a QDate, a stored text the date column cannot read, or null
    QString fname, lname, aline1, aline2, pin, phone, ctype, cstat;
    bool consumerFound = false;

    // Whether the booking's consumer is marked Deleted or has no row: the
    // run sheet marks such a booking instead of showing a type.
    bool consumerGone() const { return !consumerFound || cstat == QLatin1String("Deleted"); }
};

struct PendingTotals
{
    qint64 bookings = 0;
    qint64 cylinders = 0;
};

// Reads the open bookings (status neither "Delivered" nor "Canceled", compared
// exactly; an empty status is open) with their consumers in ranges, on a
// connection it is given: a range is one bound statement that starts after a
// key, so that the first range costs the same however many bookings are open,
// and nobody holds them all. A booking takes the first consumer row of its
// number in natural order, as a lookup by number does. It only reads; a pin
// is bound, never put into the SQL text. Failures throw StoreError.
class PendingBookings
{
public:
    explicit PendingBookings(Connection &connection);

    // Up to `limit` open bookings after `after` (from the first when empty),
    // in order. A non-empty `pin` keeps only the bookings of that pin code.
    // `lastRowId` leaves out bookings made after a snapshot (row identity
    // beyond it).
    // With `totals`, the first range (no `after`) also gives the counts of
    // its bookings (of the pin code, or of every open booking), read with
    // the range: on PostgreSQL in the range's own statement, so that a
    // first screen is one round trip; otherwise `totals` is left alone.
    QList<PendingBooking> range(const QString &pin, const std::optional<PendingKey> &after, int limit,
                                std::optional<qint64> lastRowId = std::nullopt, PendingTotals *totals = nullptr);

    // How many open bookings there are (of a pin code when `pin` is not
    // empty) and their cylinders, counted by the database.
    PendingTotals totals(const QString &pin);

    // The largest booking row identity now (0 for none).
    qint64 lastBookingRow();

private:
    QString selectList() const;
    // The test that a booking takes the first consumer row of its number, or
    // nothing when the unique index of consumer numbers (which the set-up tool
    // adds where no number is held twice) rules out a second row.
    QString firstConsumerTest(const QString &test);
    // `withPart`: the statement's rows say which part of it they come from,
    // and the row of the counts holds no booking.
    void read(QSqlQuery &q, QList<PendingBooking> &out, PendingTotals *totals = nullptr, bool withPart = false);

    Connection &m_connection;
    std::optional<bool> m_uniqueNumbers;
};

// One consistent reading of the open bookings on a connection, for a range
// and its counts: on SQLite a reading snapshot (see
// Connection::beginSnapshot), ended when it goes; PostgreSQL reads a range
// and its counts in one statement, which needs no transaction of its own.
class PendingRead
{
public:
    explicit PendingRead(Connection &connection);
    ~PendingRead();
    PendingRead(const PendingRead &) = delete;
    PendingRead &operator=(const PendingRead &) = delete;

private:
    Connection &m_connection;
    bool m_snapshot = false;
};

} // namespace cylidex
