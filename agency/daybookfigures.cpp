#include "agency/daybookfigures.h"

namespace cylidex {

Money beforeTaxPaise(Money amount)
{
    return amount >= 0 ? (amount + 52) / 104 : -((52 - amount) / 104);
}

QString moneyText(Money amount)
{
    const bool negative = amount < 0;
    const qint64 magnitude = negative ? -amount : amount;
    const qint64 paise = (magnitude + 50) / 100;
    if (paise == 0)
        return QStringLiteral("0.00");
    return (negative ? QStringLiteral("-") : QString()) + QString::number(paise / 100) + QLatin1Char('.')
           + QStringLiteral("%1").arg(paise % 100, 2, 10, QLatin1Char('0'));
}

DayBookLine &DayBookLine::operator+=(const DayBookLine &other)
{
    deliveries += other.deliveries;
    cylinders += other.cylinders;
    amount += other.amount;
    beforeTax += other.beforeTax;
    return *this;
}

DayBookLine DayBookFigures::total() const
{
    DayBookLine t = domestic;
    t += commercial;
    return t;
}

DayBookLine dayBookLine(const DeliverySums &sums)
{
    DayBookLine line;
    line.deliveries = sums.deliveries;
    line.cylinders = sums.cylinders;
    line.amount = sums.amount;
    line.beforeTax = sums.beforeTaxPaise;
    return line;
}

DayBookFigures dayBookFigures(const DayBookReading &r, QDate from, QDate to)
{
    DayBookFigures f;
    f.from = from;
    f.to = to;
    f.commercial = dayBookLine(r.commercial);
    const DayBookLine all = dayBookLine(r.all);
    f.domestic.deliveries = all.deliveries - f.commercial.deliveries;
    f.domestic.cylinders = all.cylinders - f.commercial.cylinders;
    f.domestic.amount = all.amount - f.commercial.amount;
    f.domestic.beforeTax = all.beforeTax - f.commercial.beforeTax;
    f.bookingsTaken = r.bookingsTaken;
    f.bookingsTakenCylinders = r.bookingsTakenCylinders;
    f.openBookings = r.openBookings;
    f.openBookingsCylinders = r.openBookingsCylinders;
    f.stockDomestic = r.stockDomestic;
    f.stockCommercial = r.stockCommercial;
    f.hasStock = r.hasStock;
    return f;
}

DayBookFigures readDayBookFigures(Connection &connection, QDate from, QDate to)
{
    return dayBookFigures(readDayBook(connection, from, to), from, to);
}

} // namespace cylidex
