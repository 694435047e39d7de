#include "agency/daybookfigures.h"

#include "store/adoption.h"
#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/values.h"

#include <QSqlQuery>

namespace cylidex {

namespace {

// The sums are made by the database, in whole numbers only, so that neither
// backend adds a binary fraction: each stored price becomes its amount in
// ten-thousandths of a rupee (ROUND(price * 10000): exact for every price of
// up to four decimals, which is every amount the delivery form stores; a
// longer one is rounded there, below a hundredth of a paisa), and its amount
// before tax the nearest whole paisa to price / 1.04, that is
// ten-thousandths / 104, a half away from zero. Tax is the rest of each
// delivery, so that before tax and tax add up to the amount exactly.
const QString amountsSelect = QStringLiteral(
    "SELECT COUNT(*), CAST(SUM(\"noc\") AS TEXT), CAST(SUM(\"p4\") AS TEXT), "
    "CAST(SUM(CASE WHEN \"p4\" >= 0 THEN (\"p4\" + 52) / 104 ELSE -((52 - \"p4\") / 104) END) AS TEXT) "
    "FROM (SELECT d.\"noc\" AS \"noc\", CAST(ROUND(d.\"price\" * 10000) AS BIGINT) AS \"p4\" FROM \"delivery\" d "
    "WHERE d.\"dod\" >= ? AND d.\"dod\" <= ?%1) s");

// A delivery's type is that of the first consumer row of its number, as the
// delivery form finds it. Where the numbers are known to be unique (the set-up
// tool's unique index), the commercial consumers' numbers are listed once
// from their index; otherwise, and for a few deliveries, each delivery looks
// its consumer up.
const QString commercialByList = QStringLiteral(
    " AND d.\"con_no\" IN (SELECT c.\"con_no\" FROM \"consumer\" c WHERE c.\"ctype\" = ?)");
const QString commercialByLookup = QStringLiteral(
    " AND (SELECT c.\"ctype\" FROM \"consumer\" c WHERE c.\"con_no\" = d.\"con_no\" ORDER BY c.\"row_id\" LIMIT 1) = ?");
// Below this many deliveries the lookup per delivery is quicker than the list.
constexpr qint64 lookupLimit = 5000;

qint64 wholeOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (!ok)
        throw StoreError(QStringLiteral("The day book's sum '%1' is not a whole number that can be shown").arg(v.toString()));
    return n;
}

DayBookLine readLine(Connection &c, const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = c.prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    c.exec(q);
    DayBookLine line;
    if (q.next()) {
        line.deliveries = wholeOf(q.value(0));
        line.cylinders = wholeOf(q.value(1));
        line.amount = wholeOf(q.value(2));
        line.beforeTax = wholeOf(q.value(3));
    }
    c.finish(q);
    return line;
}

std::pair<qint64, qint64> readCount(Connection &c, const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = c.prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    c.exec(q);
    std::pair<qint64, qint64> out{0, 0};
    if (q.next())
        out = {wholeOf(q.value(0)), wholeOf(q.value(1))};
    c.finish(q);
    return out;
}

bool consumerNumbersUnique(Connection &c)
{
    return indexExists(c, uniqueIndexName(tables::consumer));
}

} // namespace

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

QVariant boundDate(Backend backend, QDate date)
{
    return backend == Backend::PostgreSQL ? QVariant(date) : QVariant(dateText(date));
}

DayBookFigures readDayBookFigures(Connection &c, QDate from, QDate to)
{
    DayBookFigures f;
    f.from = from;
    f.to = to;
    const QVariant first = boundDate(c.backend(), from);
    const QVariant last = boundDate(c.backend(), to);
    const QString commercial = QStringLiteral("Commercial");

    // One snapshot: the figures agree with one another while other counters write.
    c.beginSnapshot();
    try {
        const DayBookLine all = readLine(c, amountsSelect.arg(QString()), {first, last});
        if (all.deliveries > 0) {
            const bool byList = all.deliveries > lookupLimit && consumerNumbersUnique(c);
            f.commercial = readLine(c, amountsSelect.arg(byList ? commercialByList : commercialByLookup), {first, last, commercial});
        }
        f.domestic.deliveries = all.deliveries - f.commercial.deliveries;
        f.domestic.cylinders = all.cylinders - f.commercial.cylinders;
        f.domestic.amount = all.amount - f.commercial.amount;
        f.domestic.beforeTax = all.beforeTax - f.commercial.beforeTax;

        std::tie(f.bookingsTaken, f.bookingsTakenCylinders) = readCount(
            c, QStringLiteral("SELECT COUNT(*), CAST(SUM(\"noc\") AS TEXT) FROM \"booking\" WHERE \"dob\" >= ? AND \"dob\" <= ?"),
            {first, last});
        // Neither "Delivered" nor "Canceled", exactly: both spellings of not
        // delivered and any other text or none. Counted as the ranges of the
        // status index around the two words, each read from the index alone
        // (one condition with ORs would make PostgreSQL visit every row).
        const QString delivered = QStringLiteral("Delivered"), canceled = QStringLiteral("Canceled");
        const QString part = QStringLiteral("SELECT COUNT(*) AS \"n\", SUM(\"noc\") AS \"c\" FROM \"booking\" WHERE ");
        std::tie(f.openBookings, f.openBookingsCylinders) = readCount(
            c,
            QStringLiteral("SELECT CAST(SUM(\"n\") AS TEXT), CAST(SUM(\"c\") AS TEXT) FROM (%1\"stat\" IS NULL UNION ALL "
                           "%1\"stat\" < ? UNION ALL %1\"stat\" > ? AND \"stat\" < ? UNION ALL %1\"stat\" > ?) s")
                .arg(part),
            {canceled, canceled, delivered, delivered});

        QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\" ORDER BY \"row_id\" LIMIT 1"));
        c.exec(q);
        if (q.next()) {
            f.hasStock = true;
            f.stockDomestic = q.value(0);
            f.stockCommercial = q.value(1);
        }
        c.finish(q);
        c.commit();
    } catch (...) {
        if (c.inTransaction())
            c.rollback();
        throw;
    }
    return f;
}

} // namespace cylidex
