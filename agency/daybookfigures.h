#pragma once

#include "store/connection.h"
#include "store/daybookreads.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <optional>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace cylidex {

// Amounts of money as whole counts of a ten-thousandth of a rupee, so that
// sums are exact: a stored price has at most four decimals in every amount
// the program makes (unit rate plus 4 % tax, times the cylinders).
using Money = qint64;
inline constexpr Money moneyPerRupee = 10000;

// The amount before the 4 % tax within `amount`, in whole paise: amount / 1.04
// rounded to the nearest paisa, a half away from zero.
Money beforeTaxPaise(Money amount);
// An amount of ten-thousandths shown with two decimals, a full stop and no
// grouping (728.00, -0.05), rounded to the paisa, a half away from zero.
QString moneyText(Money amount);

// One row of the day book's table: the deliveries of a cylinder type.
struct DayBookLine
{
    qint64 deliveries = 0;
    qint64 cylinders = 0;
    Money amount = 0;        // the stored prices, summed
    qint64 beforeTax = 0;    // in paise: each delivery's amount before tax, summed
    Money tax() const { return amount - beforeTax * (moneyPerRupee / 100); }

    DayBookLine &operator+=(const DayBookLine &other);
};

// One row of the day book's stock register table: a cylinder type's count at
// the start of the range, what came and went in it, and its count at the end.
// Opening + received - delivered + returned + adjusted = closing, always.
struct RegisterRow
{
    // Whether the register reaches back to the range's start; when it does
    // not, the row shows nothing.
    bool known = false;
    qint64 opening = 0, received = 0, delivered = 0, returned = 0, adjusted = 0, closing = 0;
    // Of `adjusted`: the stock row's difference from the register's last
    // count, for a range that ends today or later, where the count at the end
    // is the count now and the difference is not yet a line of the register.
    qint64 unrecorded = 0;
};

// A change of a rate, as the day book lists it.
struct RateChangeLine
{
    QDateTime at; // local time
    QString counter;
    QString column; // "Domestic" or "Commercial"
    QString before, after;
};

// What the day book shows for a range of days.
struct DayBookFigures
{
    QDate from, to;
    DayBookLine domestic, commercial;
    DayBookLine total() const;
    qint64 bookingsTaken = 0, bookingsTakenCylinders = 0;
    qint64 openBookings = 0, openBookingsCylinders = 0;
    QVariant stockDomestic, stockCommercial; // the stock row's first row; null when there is none
    bool hasStock = false;
    RegisterRow registerDomestic, registerCommercial;
    QDate registerStarts; // the day of the register's first line; invalid when it has none
    QVariant firstInvoice, lastInvoice;
    qint64 bookingsCancelled = 0, consumersAdded = 0;
    // The rates in force at the range's end (as their text; empty for none)
    // and each change in the range.
    QString rateDomestic, rateCommercial;
    QList<RateChangeLine> rateChanges;
    bool moreRateChanges = false;

    // Whether the register's table shows nothing for a type (the range starts
    // before the register), and then the line that says so.
    bool registerIncomplete() const { return !registerDomestic.known || !registerCommercial.known; }
    QString registerNote() const;
};

// The texts the day book shows and prints for its register and notes.
// The register's six cells (Opening, Received, Delivered, Returned,
// Adjusted, Closing; Adjusted with its sign), or empty ones for a row the
// register does not reach.
QStringList registerCells(const RegisterRow &row);
// The line beneath the register: where it starts, and a difference of the
// stock row from its last count that is not yet a line of it.
QString registerNotes(const DayBookFigures &f);
// "12 to 57", "12", or "none".
QString invoicesText(const DayBookFigures &f);
// "Domestic 350, Commercial 1250" (or "no rate row").
QString ratesText(const DayBookFigures &f);
// One change of a rate, at a time the caller has written as `when`.
QString rateChangeText(const RateChangeLine &c, const QString &when);

// The register's row of one type for from..to, given `today`, the stock row
// as stored now (for a range that ends today or later) and what the store read.
RegisterRow registerRow(const RegisterReading &reading, QDate from, QDate to, QDate today, bool hasStock, const QVariant &stockNow);

// The value a rate column held before the change its log line's changes
// text records (the rate table's column `column`, "domestic" or
// "commercial"); empty when the text records none for it.
std::optional<QString> rateBefore(const QString &changes, const QString &column);

// One line of the table from the database's sums.
DayBookLine dayBookLine(const DeliverySums &sums);

// The figures of the days from..to from what the store read: a delivery counts
// under the type stored now for its consumer (the first consumer row of its
// number; none or any type but "Commercial" is domestic), so the domestic line
// is every delivery but the commercial ones.
DayBookFigures dayBookFigures(const DayBookReading &reading, QDate from, QDate to, QDate today = QDate::currentDate());

// Reads the figures for the days from..to (both included) in one snapshot of
// the tables. Reads only. Failures of the data source throw StoreError.
DayBookFigures readDayBookFigures(Connection &connection, QDate from, QDate to);

} // namespace cylidex
