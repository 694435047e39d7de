/*
 * Turns the raw sums, register readings and log texts of a DayBookReading into the figures of the
 * day book, and then into its texts. readDayBookFigures reads the store and passes the result to
 * dayBookFigures, which works on its arguments alone and calls dayBookLine, registerRow and
 * rateBefore for the parts. The text functions need only the finished figures or one row of them.
 * Amounts stay whole numbers throughout, in ten-thousandths of a rupee or, before tax, in paise.
 */
#include "agency/daybookfigures.h"

#include "store/ledger.h"
#include "store/values.h"

#include <QLocale>

namespace cylidex {

Money beforeTaxPaise(Money amount)
{
    // Dividing by 100 for paise and by 1.04 for the tax is one division by 104, and 52 is its
    // half. So 7280000 (728.00) gives 70000 paise, or 700.00. Integer division cuts towards zero,
    // so a negative amount is rounded as a positive one and negated: -156 gives -2.
    return amount >= 0 ? (amount + 52) / 104 : -((52 - amount) / 104);
}

QString moneyText(Money amount)
{
    const bool negative = amount < 0;
    const qint64 magnitude = negative ? -amount : amount;
    const qint64 paise = (magnitude + 50) / 100;
    // A small negative amount loses its sign here: -49 rounds to no paise and shows as 0.00, not
    // -0.00.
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

RegisterRow registerRow(const RegisterReading &g, QDate from, QDate to, QDate today, bool hasStock, const QVariant &stockNow)
{
    RegisterRow row;
    // A type without register lines stays not known, and registerCells then shows it blank rather
    // than as zeros.
    if (g.firstAt.isEmpty())
        return row;
    const QDate firstDay = ledgerTimeOf(g.firstAt).toLocalTime().date();
    // The opening is the count before the range when the reading has one. Failing that, only a
    // register whose first local day is the range's first day can supply it; for other ranges the
    // row is left not known.
    if (g.countBefore)
        row.opening = *g.countBefore;
    else if (firstDay == from)
        row.opening = g.countBeforeFirst; // the register starts on the range's first day
    else
        return row;
    row.known = true;
    // Without a count at the range's end the opening carries over, so a range with no movement
    // closes as it opened.
    const qint64 lastCount = g.countAtEnd.value_or(row.opening);
    if (to >= today) {
        // The count at the end of today is the count now: a difference from
        // the register (a hand edit since its last line) is an adjustment.
        row.closing = hasStock ? stockCount(stockNow) : 0;
        row.unrecorded = row.closing - lastCount;
    } else {
        row.closing = lastCount;
    }
    row.received = g.received;
    // The sign is turned so that cylinders that left show as a positive number, which is why the
    // adjustment below adds them back.
    row.delivered = -g.delivered;
    row.returned = g.returned;
    // Whatever is neither received, delivered nor returned is an adjustment:
    // a count set at the Stock form, one found changed outside the program.
    row.adjusted = row.closing - row.opening - row.received + row.delivered - row.returned;
    // For example, opening 100, received 50, delivered 30, returned 2 and closing 120 leave an
    // adjustment of -2.
    return row;
}

std::optional<QString> rateBefore(const QString &changes, const QString &column)
{
    // The first rate row that names the column decides. A column that was empty before the change
    // gives an empty text, which differs from no result: the caller takes the former as the rate
    // and falls back to the stored rate only on the latter.
    for (const LoggedRow &row : changesFromText(changes)) {
        if (row.tableName != QLatin1String("rate"))
            continue;
        for (const auto &[name, before, after] : row.columns)
            if (name == column)
                return before.toString();
    }
    return std::nullopt;
}

QString DayBookFigures::registerNote() const
{
    if (!registerIncomplete())
        return QString();
    if (!registerStarts.isValid())
        return QStringLiteral("The stock register has no lines yet");
    return QStringLiteral("The stock register starts on %1").arg(QLocale::c().toString(registerStarts, QStringLiteral("d MMM yyyy")));
}

QStringList registerCells(const RegisterRow &row)
{
    // Six blanks match the six cells below, so the table keeps its shape.
    if (!row.known)
        return QStringList(6, QString());
    const QString adjusted = row.adjusted > 0 ? QStringLiteral("+%1").arg(row.adjusted) : QString::number(row.adjusted);
    return {QString::number(row.opening), QString::number(row.received), QString::number(row.delivered),
            QString::number(row.returned),  adjusted,                        QString::number(row.closing)};
}

QString registerNotes(const DayBookFigures &f)
{
    QStringList notes;
    if (f.registerIncomplete())
        notes << f.registerNote();
    QStringList found;
    // A difference of 3 reads "Domestic +3" and one of -3 "Domestic -3": only the plus has to be
    // added, as the number brings its own minus.
    for (const auto &[type, row] : {std::pair{QStringLiteral("Domestic"), f.registerDomestic},
                                    std::pair{QStringLiteral("Commercial"), f.registerCommercial}})
        if (row.known && row.unrecorded != 0)
            found << QStringLiteral("%1 %2%3").arg(type, row.unrecorded > 0 ? QStringLiteral("+") : QString()).arg(row.unrecorded);
    if (!found.isEmpty())
        notes << QStringLiteral("The stock row differs from the register's last count (%1): found changed outside Cylidex, "
                                "recorded with the next change of the stock")
                     .arg(found.join(QStringLiteral(", ")));
    return notes.join(QStringLiteral(". "));
}

QString invoicesText(const DayBookFigures &f)
{
    if (f.firstInvoice.isNull() || !f.firstInvoice.isValid())
        return QStringLiteral("none");
    const QString first = displayText(f.firstInvoice), last = displayText(f.lastInvoice);
    return first == last ? first : QStringLiteral("%1 to %2").arg(first, last);
}

QString ratesText(const DayBookFigures &f)
{
    if (f.rateDomestic.isEmpty() && f.rateCommercial.isEmpty())
        return QStringLiteral("no rate row");
    return QStringLiteral("Domestic %1, Commercial %2").arg(f.rateDomestic, f.rateCommercial);
}

QString rateChangeText(const RateChangeLine &c, const QString &when)
{
    return QStringLiteral("%1  %2 %3 to %4  (%5)").arg(when, c.column, c.before.isEmpty() ? QStringLiteral("none") : c.before,
                                                     c.after.isEmpty() ? QStringLiteral("none") : c.after, c.counter);
}

DayBookFigures dayBookFigures(const DayBookReading &r, QDate from, QDate to, QDate today)
{
    DayBookFigures f;
    f.from = from;
    f.to = to;
    f.commercial = dayBookLine(r.commercial);
    const DayBookLine all = dayBookLine(r.all);
    // Domestic is what remains after the commercial sums: 10 deliveries in all with 3 commercial
    // leave 7. This keeps total() equal to the sums over all deliveries, tax part included, so the
    // four fields must be derived the same way.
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
    f.registerDomestic = registerRow(r.registerDomestic, from, to, today, r.hasStock, r.stockDomestic);
    f.registerCommercial = registerRow(r.registerCommercial, from, to, today, r.hasStock, r.stockCommercial);
    // The two types may have started on different days; the earlier one counts, and a type without
    // lines is passed over.
    for (const QString &at : {r.registerDomestic.firstAt, r.registerCommercial.firstAt}) {
        if (at.isEmpty())
            continue;
        const QDate day = ledgerTimeOf(at).toLocalTime().date();
        if (!f.registerStarts.isValid() || day < f.registerStarts)
            f.registerStarts = day;
    }
    f.firstInvoice = r.firstInvoice;
    f.lastInvoice = r.lastInvoice;
    f.bookingsCancelled = r.bookingsCancelled;
    f.consumersAdded = r.consumersAdded;
    // A rate changed after the range was, at its end, what that change
    // found; otherwise it is the rate stored now.
    const auto inForce = [&](const QString &after, const QString &column, const QVariant &now) {
        // The logged value must be asked for first, because the stored rate already includes
        // changes made after the range.
        if (const std::optional<QString> before = rateBefore(after, column))
            return *before;
        return r.hasRate ? displayText(now) : QString();
    };
    f.rateDomestic = inForce(r.rateDomesticAfter, QStringLiteral("domestic"), r.rateDomestic);
    f.rateCommercial = inForce(r.rateCommercialAfter, QStringLiteral("commercial"), r.rateCommercial);
    for (const RateChange &c : r.rateChanges) {
        const QDateTime at = ledgerTimeOf(c.at).toLocalTime();
        for (const LoggedRow &row : changesFromText(c.changes)) {
            if (row.tableName != QLatin1String("rate"))
                continue;
            // One log line can change both rates, and each column then becomes an entry of its own
            // with the same time and counter.
            for (const auto &[name, before, after] : row.columns)
                f.rateChanges.append({at, c.counter, name == QLatin1String("commercial") ? QStringLiteral("Commercial") : QStringLiteral("Domestic"),
                                      before.toString(), after.toString()});
        }
    }
    f.moreRateChanges = r.moreRateChanges;
    return f;
}

DayBookFigures readDayBookFigures(Connection &connection, QDate from, QDate to)
{
    // The current date decides in registerRow whether the closing count comes from the stock row
    // or from the register.
    return dayBookFigures(readDayBook(connection, from, to), from, to, QDate::currentDate());
}

} // namespace cylidex
