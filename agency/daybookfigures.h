#pragma once

#include "store/connection.h"
#include "store/daybookreads.h"

#include <QDate>
#include <QString>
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
};

// One line of the table from the database's sums.
DayBookLine dayBookLine(const DeliverySums &sums);

// The figures of the days from..to from what the store read: a delivery counts
// under the type stored now for its consumer (the first consumer row of its
// number; none or any type but "Commercial" is domestic), so the domestic line
// is every delivery but the commercial ones.
DayBookFigures dayBookFigures(const DayBookReading &reading, QDate from, QDate to);

// Reads the figures for the days from..to (both included) in one snapshot of
// the tables. Reads only. Failures of the data source throw StoreError.
DayBookFigures readDayBookFigures(Connection &connection, QDate from, QDate to);

} // namespace cylidex
