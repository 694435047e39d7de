// The agency's rules, each called as a form or report calls it, without one.

#include "agency/bookingrules.h"
#include "agency/cylindercount.h"
#include "agency/cylindertype.h"
#include "agency/daybookfigures.h"
#include "agency/invoiceamounts.h"
#include "agency/stockrules.h"
#include "store/ledger.h"
#include "store/values.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace cylidex;

Q_DECLARE_METATYPE(std::optional<qint64>)

class TestRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Tax is 4 % of one cylinder, the total takes the tax as shown; nothing
    // is rounded to currency units.
    void invoice_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("cylinders");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("total");
        QTest::newRow("350 x 2") << "350" << 2 << "14" << "728";
        QTest::newRow("345 x 3") << "345" << 3 << "13.8" << "1076.4";
        QTest::newRow("no cylinders") << "345" << 0 << "13.8" << "0";
        QTest::newRow("no rate") << "" << 1 << "0" << "0";
        QTest::newRow("rate with a word after it") << "100 Rs" << 1 << "4" << "104";
        QTest::newRow("a fraction of a rupee") << "333.33" << 1 << "13.3332" << "346.6632";
    }
    void invoice()
    {
        QFETCH(QString, unit);
        QFETCH(int, cylinders);
        const InvoiceAmounts a = invoiceAmounts(unit, cylinders);
        QTEST(a.tax, "tax");
        QTEST(a.total, "total");
    }

    // A stored delivery shows the current rate when it gives the stored
    // total, and otherwise the unit and tax worked back from the total.
    void storedAmounts_data()
    {
        QTest::addColumn<QVariant>("price");
        QTest::addColumn<int>("cylinders");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("total");
        QTest::newRow("rate unchanged") << QVariant(1076.4) << 3 << "345" << "345" << "13.8" << "1076.4";
        QTest::newRow("rate changed since") << QVariant(728.0) << 2 << "400" << "350" << "14" << "728";
        QTest::newRow("no count") << QVariant(728.0) << 0 << "350" << "0" << "0" << "728";
    }
    void storedAmounts()
    {
        QFETCH(QVariant, price);
        QFETCH(int, cylinders);
        QFETCH(QString, rate);
        const DeliveryAmounts a = storedDeliveryAmounts(price, cylinders, rate);
        QTEST(a.unit, "unit");
        QTEST(a.tax, "tax");
        QTEST(a.total, "total");
    }

    // A cylinder count is a whole number of at least 1 that the noc column holds.
    void count_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count"); // 0: refused
        QTest::newRow("one") << "1" << 1;
        QTest::newRow("ten") << "10" << 10;
        QTest::newRow("largest") << "2147483647" << std::numeric_limits<qint32>::max();
        QTest::newRow("past 32 bits") << "2147483648" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("word") << "abc" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-2" << 0;
        QTest::newRow("fraction") << "2.5" << 0;
        QTest::newRow("trailing word") << "2 cylinders" << 0;
    }
    void count()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        const std::optional<qint32> got = cylinderCount(text);
        QCOMPARE(got.value_or(0), count);
        QVERIFY(!cylinderCountMessage().isEmpty());
    }

    // The count a stored booking holds, as a delivery may take it: rows the
    // program did not make may hold anything a column of any type holds.
    void storedCount_data()
    {
        QTest::addColumn<QVariant>("noc");
        QTest::addColumn<int>("count"); // 0: refused
        QTest::newRow("one") << QVariant(1LL) << 1;
        QTest::newRow("ten as a double") << QVariant(10.0) << 10;
        QTest::newRow("largest") << QVariant(qlonglong(std::numeric_limits<qint32>::max())) << std::numeric_limits<qint32>::max();
        QTest::newRow("past 32 bits") << QVariant(2147483648LL) << 0;
        QTest::newRow("zero") << QVariant(0LL) << 0;
        QTest::newRow("negative") << QVariant(-3LL) << 0;
        QTest::newRow("fraction") << QVariant(2.5) << 0;
        QTest::newRow("not a number") << QVariant(std::nan("")) << 0;
        QTest::newRow("text of a count") << QVariant(QStringLiteral("2")) << 2;
        QTest::newRow("text of a negative count") << QVariant(QStringLiteral("-3")) << 0;
        QTest::newRow("word") << QVariant(QStringLiteral("two")) << 0;
        QTest::newRow("null") << QVariant(QMetaType(QMetaType::LongLong)) << 0;
    }
    void storedCount()
    {
        QFETCH(QVariant, noc);
        QFETCH(int, count);
        QCOMPARE(storedCylinderCount(noc).value_or(0), count);
    }

    // Only "Commercial" exactly is commercial.
    void cylinderType_data()
    {
        QTest::addColumn<QVariant>("ctype");
        QTest::addColumn<bool>("commercial");
        QTest::newRow("Commercial") << QVariant("Commercial") << true;
        QTest::newRow("Domestic") << QVariant("Domestic") << false;
        QTest::newRow("lower case") << QVariant("commercial") << false;
        QTest::newRow("trailing blank") << QVariant("Commercial ") << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void cylinderType()
    {
        QFETCH(QVariant, ctype);
        QTEST(isCommercial(ctype), "commercial");
    }

    // One cylinder for a domestic consumer, judged on the count's leading number.
    void oneCylinder_data()
    {
        QTest::addColumn<bool>("domestic");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("breaks");
        QTest::newRow("domestic 1") << true << "1" << false;
        QTest::newRow("domestic 2") << true << "2" << true;
        QTest::newRow("domestic 1.5") << true << "1.5" << true;
        QTest::newRow("domestic '3 more'") << true << "3 more" << true;
        QTest::newRow("domestic empty") << true << "" << false;
        QTest::newRow("domestic 0") << true << "0" << false;
        QTest::newRow("commercial 10") << false << "10" << false;
    }
    void oneCylinder()
    {
        QFETCH(bool, domestic);
        QFETCH(QString, count);
        QTEST(breaksOneCylinderRule(domestic, count), "breaks");
        QCOMPARE(oneCylinderMessage(), QStringLiteral("Domestic consumers cannot book more than 1 cylinder"));
    }

    // The 45-day rule: 45 days or fewer after the last booking is too soon.
    void dayGap_data()
    {
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("commercial");
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("tooSoon");
        const QDate last(2026, 11, 20);
        QTest::newRow("45 days") << last << last.addDays(45) << false << 45 << true;
        QTest::newRow("46 days") << last << last.addDays(46) << false << 46 << false;
        QTest::newRow("same day") << last << last << false << 0 << true;
        QTest::newRow("before the last") << last << last.addDays(-3) << false << -3 << true;
        QTest::newRow("never booked (1 Jan 2000)") << QDate(2000, 1, 1) << QDate(2027, 1, 4) << false << 9865 << false;
        QTest::newRow("commercial the next day") << last << last.addDays(1) << true << 50 << false;
        QTest::newRow("widest range") << QDate(100, 1, 1) << QDate(9999, 12, 31) << false << 3615899 << false;
    }
    void dayGap()
    {
        QFETCH(QDate, last);
        QFETCH(QDate, date);
        QFETCH(bool, commercial);
        const qint32 gap = bookingDayGap(last, date, commercial);
        QTEST(int(gap), "gap");
        QTEST(tooSoonToBook(gap), "tooSoon");
        QCOMPARE(tooSoonMessage(), QStringLiteral("Last delivery less than 45days"));
    }

    void neverBookedWord()
    {
        QVERIFY(neverBooked(QVariant("No")));
        QVERIFY(!neverBooked(QVariant("no")));
        QVERIFY(!neverBooked(QVariant("2026-11-20")));
        QVERIFY(!neverBooked(QVariant()));
    }

    // A cancel resets the last booking of a domestic consumer (or one the
    // table lacks) to a date that reads as 11 November 2005.
    void cancelReset_data()
    {
        QTest::addColumn<bool>("found");
        QTest::addColumn<QVariant>("ctype");
        QTest::addColumn<bool>("resets");
        QTest::newRow("domestic") << true << QVariant("Domestic") << true;
        QTest::newRow("commercial") << true << QVariant("Commercial") << false;
        QTest::newRow("odd type") << true << QVariant("COMMERCIAL") << true;
        QTest::newRow("no consumer") << false << QVariant() << true;
    }
    void cancelReset()
    {
        QFETCH(bool, found);
        QFETCH(QVariant, ctype);
        QTEST(cancelResetsLastBooking(found, ctype), "resets");
        QCOMPARE(lastBookingAfterCancel(), QStringLiteral("11/11/2005"));
        QCOMPARE(parseDateText(lastBookingAfterCancel()), QDate(2005, 11, 11));
        // Far enough back for any booking date the pickers take after it.
        QVERIFY(!tooSoonToBook(bookingDayGap(QDate(2005, 11, 11), QDate(2005, 12, 27), false)));
    }

    // The stock a delivery leaves and a deleted delivery brings back.
    void stock_data()
    {
        QTest::addColumn<QVariant>("inStock");
        QTest::addColumn<qlonglong>("cylinders");
        QTest::addColumn<std::optional<qint64>>("afterDelivery");
        QTest::addColumn<std::optional<qint64>>("afterReturn");
        using O = std::optional<qint64>;
        QTest::newRow("enough") << QVariant(100) << 3LL << O(97) << O(103);
        QTest::newRow("exactly") << QVariant(3) << 3LL << O(0) << O(6);
        QTest::newRow("too few") << QVariant(2) << 3LL << O() << O(5);
        QTest::newRow("empty count") << QVariant() << 1LL << O() << O(1);
        QTest::newRow("no cylinders") << QVariant(100) << 0LL << O() << O(100);
        QTest::newRow("a count below none") << QVariant(100) << -3LL << O() << O(97);
        QTest::newRow("count as text") << QVariant("40") << 1LL << O(39) << O(41);
        QTest::newRow("full column") << QVariant(std::numeric_limits<qint32>::max()) << 1LL
                                     << O(qint64(std::numeric_limits<qint32>::max()) - 1) << O();
    }
    void stock()
    {
        QFETCH(QVariant, inStock);
        QFETCH(qlonglong, cylinders);
        QFETCH(std::optional<qint64>, afterDelivery);
        QFETCH(std::optional<qint64>, afterReturn);
        QCOMPARE(stockAfterDelivery(inStock, cylinders), afterDelivery);
        QCOMPARE(stockAfterReturn(inStock, cylinders), afterReturn);
    }

    // The day book's table: the domestic line is every delivery but the
    // commercial ones, and before tax and tax add up to each amount exactly.
    void dayBookLines()
    {
        DayBookReading r;
        r.all = {5, 7, 7280000 + 10764000 + 6933264, 70000 + 103500 + 66666};
        r.commercial = {2, 3, 10764000, 103500};
        r.bookingsTaken = 4;
        r.hasStock = true;
        r.stockDomestic = 90;
        const DayBookFigures f = dayBookFigures(r, QDate(2027, 1, 1), QDate(2027, 1, 4));
        QCOMPARE(f.from, QDate(2027, 1, 1));
        QCOMPARE(f.to, QDate(2027, 1, 4));
        QCOMPARE(f.domestic.deliveries, 3);
        QCOMPARE(f.domestic.cylinders, 4);
        QCOMPARE(f.domestic.amount, 7280000 + 6933264);
        QCOMPARE(f.commercial.beforeTax, 103500);
        const DayBookLine total = f.total();
        QCOMPARE(total.deliveries, 5);
        QCOMPARE(total.amount, r.all.amount);
        QCOMPARE(total.beforeTax * (moneyPerRupee / 100) + total.tax(), total.amount);
        QCOMPARE(moneyText(f.commercial.tax()), QStringLiteral("41.40"));
        QCOMPARE(f.bookingsTaken, 4);
        QVERIFY(f.hasStock);
        QCOMPARE(f.stockDomestic, QVariant(90));
    }

    // The register's row of a type for a range: where the register does not
    // reach back to the range's start it shows nothing; a register that
    // starts on the range's first day opens at the count before its first
    // line; a range ending today closes at the stock row now, its difference
    // from the last line an adjustment; the row always balances.
    void registerRows_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QVariant>("stockNow");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QList<qint64>>("row"); // opening, received, delivered, returned, adjusted, closing, unrecorded
        const QDate start(2027, 1, 2), today(2027, 1, 4);
        QTest::newRow("before the register") << start.addDays(-1) << start << QVariant(50) << false << QList<qint64>{};
        QTest::newRow("from its first day") << start << start.addDays(1) << QVariant(50) << true << QList<qint64>{20, 10, 3, 1, 2, 30, 0};
        QTest::newRow("to today, a hand edit since") << start << today << QVariant(33) << true << QList<qint64>{20, 10, 3, 1, 5, 33, 3};
        QTest::newRow("to after today") << start << today.addDays(5) << QVariant(30) << true << QList<qint64>{20, 10, 3, 1, 2, 30, 0};
        QTest::newRow("no stock row now") << start << today << QVariant() << true << QList<qint64>{20, 10, 3, 1, -28, 0, -30};
        QTest::newRow("a text the program did not write") << start << today << QVariant(QStringLiteral("30 cylinders")) << true
                                                          << QList<qint64>{20, 10, 3, 1, 2, 30, 0};
    }
    void registerRows()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QVariant, stockNow);
        QFETCH(bool, known);
        QFETCH(QList<qint64>, row);
        RegisterReading g;
        g.firstAt = ledgerTimeText(QDateTime(QDate(2027, 1, 2), QTime(9, 0)));
        g.countBeforeFirst = 20;
        g.countAtEnd = 30;
        g.received = 10;
        g.delivered = -3;
        g.returned = 1;
        const RegisterRow r = registerRow(g, from, to, QDate(2027, 1, 4), stockNow.isValid(), stockNow);
        QCOMPARE(r.known, known);
        if (!known) {
            QCOMPARE(registerCells(r), QStringList(6, QString()));
            return;
        }
        QCOMPARE((QList<qint64>{r.opening, r.received, r.delivered, r.returned, r.adjusted, r.closing, r.unrecorded}), row);
        QCOMPARE(r.opening + r.received - r.delivered + r.returned + r.adjusted, r.closing);
        // A line before the range opens it at that line's count.
        g.countBefore = 25;
        const RegisterRow later = registerRow(g, from.addDays(-1), to, QDate(2027, 1, 4), stockNow.isValid(), stockNow);
        QCOMPARE(later.opening, 25);
        QCOMPARE(later.opening + later.received - later.delivered + later.returned + later.adjusted, later.closing);
    }

    // The rate in force at a range's end is the one its first change after
    // the range found; the notes beneath the register say where it starts.
    void rateBeforeAndNotes()
    {
        const QString changes = QStringLiteral("[{\"t\":\"rate\",\"op\":\"change\",\"c\":[[\"domestic\",\"350\",\"360\"]]}]");
        QCOMPARE(rateBefore(changes, QStringLiteral("domestic")), std::optional<QString>(QStringLiteral("350")));
        QCOMPARE(rateBefore(changes, QStringLiteral("commercial")), std::optional<QString>());
        QCOMPARE(rateBefore(QStringLiteral("not the program's"), QStringLiteral("domestic")), std::optional<QString>());
        DayBookFigures f;
        QCOMPARE(registerNotes(f), QStringLiteral("The stock register has no lines yet"));
        f.registerStarts = QDate(2027, 1, 4);
        QCOMPARE(registerNotes(f), QStringLiteral("The stock register starts on 4 Jan 2027"));
        f.registerDomestic.known = f.registerCommercial.known = true;
        QCOMPARE(registerNotes(f), QString());
        f.firstInvoice = QVariant(qlonglong(12));
        f.lastInvoice = QVariant(qlonglong(57));
        QCOMPARE(invoicesText(f), QStringLiteral("12 to 57"));
    }
};

QTEST_APPLESS_MAIN(TestRules)
#include "tst_rules.moc"
