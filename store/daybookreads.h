#pragma once

#include "store/connection.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

namespace cylidex {

// The sums of a set of deliveries, made by the database in whole numbers only:
// how many, their cylinders, their stored prices in ten-thousandths of a rupee,
// and each one's amount before the 4 % tax in whole paise (the nearest paisa to
// price / 1.04, a half away from zero), summed.
struct DeliverySums
{
    qint64 deliveries = 0;
    qint64 cylinders = 0;
    qint64 amount = 0;
    qint64 beforeTaxPaise = 0;
};

// What the stock register says about one cylinder type for a range of days.
struct RegisterReading
{
    // The count after the last line before the range's start, and before its
    // end (none when no line is that early).
    std::optional<qint64> countBefore, countAtEnd;
    // The type's first line ever: when (UTC text, empty when there is none)
    // and the count before it (its count after less its change).
    QString firstAt;
    qint64 countBeforeFirst = 0;
    // The changes of the range's lines, summed by reason: received,
    // delivered (negative), returned; and every line's change.
    qint64 received = 0, delivered = 0, returned = 0, all = 0;
};

// A change of the rates as the edit log holds it.
struct RateChange
{
    QString at;      // UTC text
    QString counter; // host and, on PostgreSQL, role
    QString changes; // the log line's changes text
};

// What the day book reads for a range of days, in one snapshot of the tables.
struct DayBookReading
{
    DeliverySums all;        // every delivery of the range
    DeliverySums commercial; // those whose consumer is commercial
    qint64 bookingsTaken = 0, bookingsTakenCylinders = 0;
    qint64 openBookings = 0, openBookingsCylinders = 0;
    QVariant stockDomestic, stockCommercial; // the stock row's first row; null when there is none
    bool hasStock = false;
    RegisterReading registerDomestic, registerCommercial;
    QVariant firstInvoice, lastInvoice; // the range's smallest and largest delivery numbers; null for none
    qint64 bookingsCancelled = 0, consumersAdded = 0; // edit log lines of the range
    QVariant rateDomestic, rateCommercial; // the rate row's first row now
    bool hasRate = false;
    // For each rate column, the changes text of its first change after the
    // range (its value before is the one in force at the range's end); empty
    // when none came after.
    QString rateDomesticAfter, rateCommercialAfter;
    QList<RateChange> rateChanges; // those of the range, in time order (at most maxRateChanges)
    bool moreRateChanges = false;
};

inline constexpr int maxRateChanges = 100;

// The instant a local day starts, as the ledger writes its times (UTC text).
QString dayStartText(QDate day);

// Reads the sums for the days from..to (both included) in one snapshot. A
// delivery counts as commercial when the first consumer row of its number is
// "Commercial" exactly. Reads only. Failures of the data source throw StoreError.
DayBookReading readDayBook(Connection &connection, QDate from, QDate to);

// A date as a bound value of a date column on this backend.
QVariant boundDate(Backend backend, QDate date);

// One delivery line of the day book: the delivery's columns with the name and
// type of its consumer (the first consumer row of its number).
struct DayBookDelivery
{
    qint64 key = 0; // the delivery's row identity
    QVariant delId, dod, bookId, conNo, name, ctype, noc, price;
};

// The deliveries of a range of days (both included) in natural order, read by
// ranges of the row identity, so that a page costs about the same whatever the
// range.
class DayBookDeliveries
{
public:
    DayBookDeliveries(Connection &connection, QDate from, QDate to);

    // Fixes the last delivery the reads go up to and chooses how to find the
    // range's rows. `inRange`: how many deliveries the range holds, when the
    // caller knows; otherwise they are counted.
    void snapshot(std::optional<qint64> inRange = std::nullopt);
    qint64 lastKey() const { return m_lastKey; }

    // The row identities of up to `limit` deliveries after `afterKey`.
    QVector<qint64> keys(qint64 afterKey, int limit);
    // Up to `limit` deliveries from `fromKey` up to `lastKey` (both included).
    QVector<DayBookDelivery> lines(qint64 fromKey, qint64 lastKey, int limit);

private:
    QString rangeFrom() const;

    Connection &m_connection;
    QVariant m_from, m_to;
    qint64 m_lastKey = -1;
    // Whether the range holds so many of the table's deliveries that walking
    // the table in row order finds a page sooner than the date index does.
    bool m_dense = false;
    // SQLite: whether the date index is there to be named.
    bool m_dateIndex = false;
};

// One line of the stock register, as the printed day book lists it.
struct RegisterLineRead
{
    qint64 rowId = 0;
    QString at; // UTC text
    QString host, login, ctype, why, reference, dated;
    qint64 change = 0, countAfter = 0;
    QVariant delId;
};

// The stock register's lines of a range of days (from the start of From to
// the start of the day after To), in the order they were written, read by
// ranges of the row identity.
class DayBookRegisterLines
{
public:
    DayBookRegisterLines(Connection &connection, QDate from, QDate to);

    // Fixes the range's first and last line (lines written later are not read).
    void snapshot();
    // -1 when the range holds none.
    qint64 firstId() const { return m_first; }
    qint64 lastId() const { return m_last; }

    // Up to `limit` lines from `fromId` up to `lastId` (both included).
    QVector<RegisterLineRead> lines(qint64 fromId, qint64 lastId, int limit);
    // The range's line written just before `id`, if any.
    std::optional<RegisterLineRead> lineBefore(qint64 id);

private:
    Connection &m_connection;
    QString m_start, m_end;
    qint64 m_first = -1, m_last = -1;
};

} // namespace cylidex
