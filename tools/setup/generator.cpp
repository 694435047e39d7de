#include "tools/setup/generator.h"

#include "tools/setup/copy.h"

#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/transaction.h"

#include <QDate>
#include <QElapsedTimer>
#include <optional>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

namespace cylidex {

namespace {

const char *const firstNames[] = {"Asha", "Ravi", "Meena", "Imran", "Sunita", "Prakash", "Neha", "Anil", "Farah", "Kamal",
                                  "Geeta", "Vikram", "Pooja", "Suresh", "Nisha", "Arjun", "Rekha", "Mohan", "Zoya", "Harish"};
const char *const lastNames[] = {"Verma", "Kumar", "Sharma", "Khan", "Devi", "Singh", "Gupta", "Saxena", "Naaz", "Yadav",
                                 "Mishra", "Ali", "Joshi", "Pandey", "Agarwal", "Rastogi", "Chauhan", "Bano", "Tiwari", "Rawat"};
const char *const streets[] = {"Gandhi Nagar", "Civil Lines", "Station Road", "Old Mandi", "Jail Road", "Azad Colony",
                               "Shastri Park", "Kothi Lane", "Pilkhana", "Chowk Bazaar", "Highway Crossing", "Model Town"};
const char *const areas[] = {"Near Post Office", "", "Block B", "Gali No 3", "Ward 11", "Opp. Temple", "Main Market", ""};

// The database makes every row itself: a chunk of consumers (a transaction)
// fills a temporary table with what each consumer drew, then writes the
// consumers, their bookings and the deliveries of those bookings from it in
// one statement each, so that nothing crosses ODBC row by row.

constexpr double domesticRate = 350, commercialRate = 1250;

// The price of one delivered cylinder: the rate and 4 % on top.
double pricePerCylinder(double rate)
{
    return rate + rate * 4 / 100;
}

// SQL for a pseudo-random whole number in [0, 2147483647) drawn from the
// whole number `i` (a 64-bit SQL expression) and draw number `k`: a
// multiplicative step, a squaring (so that neighbouring values of i do not
// draw in step) and a second step. Every product fits 64-bit arithmetic.
// Drawing costs several operations of the database's own, so each row draws
// a few times and splits the result into fields.
QString draw(const QString &i, int k)
{
    const QString x = QStringLiteral("((%1 * 48271 + %2) % 2147483647)").arg(i).arg(k * 16807 + 1);
    return QStringLiteral("((((%1 * %1) % 2147483647) * 48271 + %2) % 2147483647)").arg(x).arg(k);
}

// SQL choosing one of the texts of `list` by the whole number `number`.
template <size_t n>
QString pick(const QString &number, const char *const (&list)[n])
{
    QString sql = QStringLiteral("CASE (%1) % %2").arg(number).arg(n);
    for (size_t v = 0; v < n; ++v)
        sql += QStringLiteral(" WHEN %1 THEN '%2'").arg(v).arg(QLatin1String(list[v]));
    return sql + QStringLiteral(" END");
}

// The SQL dialect bits that differ between the two databases.
class Dialect
{
public:
    Dialect(Backend backend, QDate today) : m_pg(backend == Backend::PostgreSQL), m_today(today) {}

    // The date `days` days before today, as a date column holds it.
    QString daysAgo(const QString &days) const
    {
        if (m_pg)
            return QStringLiteral("(DATE '%1' - CAST(%2 AS integer))").arg(m_today.toString(Qt::ISODate), days);
        // SQLite's date() takes a Julian day number; QDate's counts from noon.
        return QStringLiteral("date(%1 - (%2))").arg(double(m_today.toJulianDay()) - 0.5, 0, 'f', 1).arg(days);
    }
    // The same date as yyyy-MM-dd text, for a text column.
    QString daysAgoText(const QString &days) const
    {
        return m_pg ? QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(daysAgo(days)) : daysAgo(days);
    }

private:
    bool m_pg;
    QDate m_today;
};

qlonglong lastValue(Connection &c, const char *table, const char *column)
{
    return c.scalar(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"row_id\" DESC LIMIT 1")
                        .arg(QLatin1String(column), QLatin1String(table)))
        .toLongLong();
}

// Each consumer i draws five numbers, h1 to h5, split into its fields:
//   h1: type (1 in 10 commercial), number of bookings (2 to 4), days since the
//       latest booking (1 to 1,200), days from the connection to the first
//       booking (0 to 59), whether the latest booking is still open (1 in 4,
//       and always when made in the last three days, as a delivery comes 1
//       to 3 days after), whether the consumer is deleted (1 in 50);
//   h2: the gaps between bookings (46 to 345 days each), the first name;
//   h3: last name, house number, street, area, PIN;  h4: phone;
//   h5: cylinders of each booking of a commercial consumer (1 to 10), days
//       from each booking to its delivery, whether one booking (any but an
//       open one) was cancelled (1 in 7 consumers) and which.
// Bookings are laid out back from the latest, so every one is in the past.
const char *const drawnFields[] = {
    "com", "CASE WHEN h1 % 10 = 0 THEN 1 ELSE 0 END",
    "cnt", "2 + h1 / 10 % 3",
    "latest", "1 + h1 / 30 % 1200",
    "off", "h1 / 36000 % 60",
    "open", "CASE WHEN h1 / 2160000 % 4 = 0 OR 1 + h1 / 30 % 1200 < 4 THEN 1 ELSE 0 END",
    "deleted", "CASE WHEN h1 / 8640000 % 50 = 0 THEN 1 ELSE 0 END",
    "g0", "46 + h2 % 300",
    "g1", "46 + h2 / 300 % 300",
    "g2", "46 + h2 / 90000 % 300",
    "k", "h5 / 5670000 % 12 % (2 + h1 / 10 % 3)",
    "cancelled", "h5 / 810000 % 7 = 0",
};

QString field(const char *name)
{
    for (size_t n = 0; n + 1 < std::size(drawnFields); n += 2)
        if (qstrcmp(drawnFields[n], name) == 0)
            return QLatin1Char('(') + QLatin1String(drawnFields[n + 1]) + QLatin1Char(')');
    return QString();
}

// The index of the cancelled booking, or -1: never the open latest one.
QString cancelledIndex()
{
    return QStringLiteral("CASE WHEN %1 AND NOT (%2 = %3 - 1 AND %4 = 1) THEN %2 ELSE -1 END")
        .arg(field("cancelled"), field("k"), field("cnt"), field("open"));
}

// The temporary tables of a chunk. "gen" holds the consumers of the chunk
// with what they drew, and the bookings and deliveries before each within
// the chunk; "bb" numbers the bookings of a consumer. Both are keyed by
// INTEGER PRIMARY KEY, which SQLite keeps in key order, so that reading gen
// and then bb in a nested loop already gives bookings in number order and
// nothing has to be sorted.
const char *const genColumns[] = {"i", "h1", "h2", "h3", "h4", "h5", "bbefore", "dbefore", "com", "cnt", "open", "deleted", "cancelled",
                                  "a0", "a1", "a2", "a3"};

QStringList chunkTables()
{
    QStringList columns;
    for (const char *c : genColumns)
        columns << QLatin1String(c) + (columns.isEmpty() ? QStringLiteral(" INTEGER PRIMARY KEY") : QStringLiteral(" INTEGER"));
    return {QStringLiteral("CREATE TEMP TABLE \"gen\" (%1)").arg(columns.join(QStringLiteral(", "))),
            QStringLiteral("CREATE TEMP TABLE \"bb\" (b INTEGER PRIMARY KEY)"),
            QStringLiteral("INSERT INTO \"bb\" (b) VALUES (0), (1), (2), (3)")};
}

// Fills "gen" with the consumers from..to; a recursion keeps the running
// totals, so that booking and delivery numbers follow on without gaps.
QString fillGeneration(qlonglong from, qlonglong to)
{
    auto draws = [](const QString &i) {
        QStringList d;
        for (int k = 1; k <= 5; ++k)
            d << draw(i, k);
        return d.join(QStringLiteral(", "));
    };
    const QString delivered = QStringLiteral("(%1 - %2 - CASE WHEN %3 >= 0 THEN 1 ELSE 0 END)").arg(field("cnt"), field("open"), cancelledIndex());
    // Days since booking b: the latest's, plus the gaps from b on to the latest.
    QString ago;
    for (int b = 0; b < 4; ++b) {
        ago += QStringLiteral(", CASE %1").arg(field("cnt"));
        for (int cnt = 2; cnt <= 4; ++cnt) {
            QString days = field("latest");
            for (int j = b; j <= cnt - 2; ++j)
                days += QStringLiteral(" + ") + field(QByteArray("g" + QByteArray::number(j)).constData());
            ago += QStringLiteral(" WHEN %1 THEN %2").arg(cnt).arg(b < cnt ? days : QStringLiteral("0"));
        }
        ago += QStringLiteral(" END");
    }
    QStringList columns;
    for (const char *c : genColumns)
        columns << QLatin1String(c);
    return QStringLiteral("INSERT INTO \"gen\" (%1) WITH RECURSIVE seq(i, h1, h2, h3, h4, h5, bbefore, dbefore) AS ("
                          "SELECT CAST(%2 AS bigint), %3, CAST(0 AS bigint), CAST(0 AS bigint) UNION ALL "
                          "SELECT i + 1, %4, bbefore + %5, dbefore + %6 FROM seq WHERE i < %7) "
                          "SELECT i, h1, h2, h3, h4, h5, bbefore, dbefore, %8, %9, %10, %11, %12%13 FROM seq")
        .arg(columns.join(QLatin1Char(',')))
        .arg(from)
        .arg(draws(QStringLiteral("CAST(%1 AS bigint)").arg(from)), draws(QStringLiteral("(i + 1)")), field("cnt"), delivered)
        .arg(to)
        .arg(field("com"), field("cnt"), field("open"), field("deleted"), cancelledIndex(), ago);
}

} // namespace

void generateData(Connection &c, int consumers, QTextStream &log, int consumersPerChunk, QTextStream *progressOut, bool progressIsTerminal)
{
    consumersPerChunk = std::max(1, consumersPerChunk);
    std::optional<ProgressLine> progress;
    if (progressOut)
        progress.emplace(*progressOut, progressIsTerminal, QList<ProgressLine::Part>{{"consumer", qlonglong(consumers), 1.0}},
                         QStringLiteral("generating"), QStringLiteral("consumers"));
    QElapsedTimer timer;
    timer.start();
    const Dialect sql(c.backend(), QDate::currentDate());
    // Numbers continue after what the tables already hold.
    const qlonglong conBase = lastValue(c, "consumer", "con_no");
    const qlonglong firstBooking = lastValue(c, "booking", "book_id"), firstDelivery = lastValue(c, "delivery", "del_id");
    for (qlonglong from = 1; from <= consumers; from += consumersPerChunk) {
        const qlonglong to = std::min<qlonglong>(consumers, from + consumersPerChunk - 1);
        Transaction tx(c);
        const qlonglong bookBase = lastValue(c, "booking", "book_id");
        const qlonglong delBase = lastValue(c, "delivery", "del_id");
        for (const QString &statement : chunkTables())
            c.execDirect(statement);
        c.execDirect(fillGeneration(from, to));
        // Without statistics the server plans for a much larger table, and
        // compiles the statements below to machine code for it.
        if (c.backend() == Backend::PostgreSQL)
            c.execDirect(QStringLiteral("ANALYZE \"gen\""));
        c.execDirect(QStringLiteral(
            "INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\",\"lastbook\",\"ctype\",\"cstat\") "
            "SELECT %1 + i, %2, %3, CAST(1 + h3 / 20 % 300 AS TEXT) || ' ' || %4, %5, CAST(244900 + h3 / 576000 % 100 AS TEXT), "
            "CAST(9000000000 + h4 % 1000000000 AS TEXT), %6, %7, CASE WHEN com = 1 THEN 'Commercial' ELSE 'Domestic' END, "
            "CASE WHEN deleted = 1 THEN 'Deleted' ELSE 'Active' END FROM \"gen\" ORDER BY i")
                         .arg(conBase)
                         .arg(pick(QStringLiteral("h2 / 27000000"), firstNames), pick(QStringLiteral("h3"), lastNames),
                              pick(QStringLiteral("h3 / 6000"), streets), pick(QStringLiteral("h3 / 72000"), areas),
                              sql.daysAgo(QStringLiteral("a0 + ") + field("off")), sql.daysAgoText(field("latest"))));

        // One row for each booking b of each consumer, in number order.
        const QString perBooking = QStringLiteral("FROM \"gen\" CROSS JOIN \"bb\" WHERE b < cnt");
        const QString agoOf = QStringLiteral("CASE b WHEN 0 THEN a0 WHEN 1 THEN a1 WHEN 2 THEN a2 ELSE a3 END");
        const QString noc = QStringLiteral("CASE WHEN com = 1 THEN 1 + h5 / CASE b WHEN 0 THEN 1 WHEN 1 THEN 10 WHEN 2 THEN 100 ELSE 1000 END % 10 "
                                           "ELSE 1 END");
        const QString isOpen = QStringLiteral("(b = cnt - 1 AND open = 1)");
        c.execDirect(QStringLiteral("INSERT INTO \"booking\" (\"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\") "
                                    "SELECT %1 + bbefore + b + 1, %2 + i, %3, %4, "
                                    "CASE WHEN %5 THEN 'Not delivered' WHEN b = cancelled THEN 'Canceled' ELSE 'Delivered' END "
                                    "%6 ORDER BY i, b")
                         .arg(bookBase)
                         .arg(conBase)
                         .arg(sql.daysAgo(agoOf), noc, isOpen, perBooking));
        // A delivery 1 to 3 days after each delivered booking, at the rate
        // of the consumer's type.
        c.execDirect(QStringLiteral("INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") "
                                    "SELECT %1 + dbefore + b - CASE WHEN cancelled >= 0 AND cancelled < b THEN 1 ELSE 0 END + 1, "
                                    "%2 + bbefore + b + 1, %3, %4 + i, %5, CASE WHEN com = 1 THEN %6 ELSE %7 END * %5 "
                                    "%8 AND NOT %9 AND b <> cancelled ORDER BY i, b")
                         .arg(delBase)
                         .arg(bookBase)
                         .arg(sql.daysAgo(QStringLiteral("%1 - 1 - h5 / CASE b WHEN 0 THEN 10000 WHEN 1 THEN 30000 WHEN 2 THEN 90000 "
                                                         "ELSE 270000 END % 3").arg(agoOf)))
                         .arg(conBase)
                         .arg(noc)
                         .arg(pricePerCylinder(commercialRate))
                         .arg(pricePerCylinder(domesticRate))
                         .arg(perBooking, isOpen));
        c.execDirect(QStringLiteral("DROP TABLE \"gen\""));
        c.execDirect(QStringLiteral("DROP TABLE \"bb\""));
        tx.commit();
        if (progress)
            progress->update(0, to - from + 1, to == consumers);
    }
    if (progress)
        progress->finish();

    Transaction tx(c);
    c.execDirect(QStringLiteral("DELETE FROM \"stock\""));
    c.execDirect(QStringLiteral("INSERT INTO \"stock\" (\"domestic\",\"commercial\") VALUES (900, 250)"));
    c.execDirect(QStringLiteral("DELETE FROM \"rate\""));
    c.execDirect(QStringLiteral("INSERT INTO \"rate\" (\"domestic\",\"commercial\") VALUES (%1, %2)").arg(domesticRate).arg(commercialRate));
    tx.commit();
    // Fresh statistics for the planners: SQLite has none of its own, and
    // the server's maintenance would make them only later.
    gatherStatistics(c);
    const qlonglong bookings = lastValue(c, "booking", "book_id") - firstBooking;
    const qlonglong deliveries = lastValue(c, "delivery", "del_id") - firstDelivery;
    const auto counted = [](qlonglong n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    log << "generated " << counted(consumers, "consumer", "consumers") << ", " << counted(bookings, "booking", "bookings") << ", "
        << counted(deliveries, "delivery", "deliveries") << " in " << timer.elapsed() / 1000.0 << " s\n";
}

} // namespace cylidex
