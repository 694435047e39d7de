#include "tools/setup/generator.h"

#include "tools/setup/copy.h"

#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/transaction.h"

#include <QDate>
#include <QDateTime>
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

    // A date column as its yyyy-MM-dd text.
    QString dateText(const QString &column) const
    {
        return m_pg ? QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(column) : column;
    }
    // The ledger's time text of `seconds` after the start of the date
    // column's day (the day taken as a UTC day).
    QString timeOn(const QString &column, const QString &seconds) const
    {
        if (m_pg)
            return QStringLiteral("to_char(%1 + make_interval(secs => %2), 'YYYY-MM-DD\"T\"HH24:MI:SS.000\"Z\"')").arg(column, seconds);
        return QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S.000Z', %1, '+' || (%2) || ' seconds')").arg(column, seconds);
    }
    // A whole number as text.
    QString text(const QString &number) const { return QStringLiteral("CAST(%1 AS TEXT)").arg(number); }
    QString login() const { return m_pg ? QStringLiteral("CAST(current_user AS text)") : QStringLiteral("NULL"); }

private:
    bool m_pg;
    QDate m_today;
};

// A JSON string of the edit log's changes from SQL pieces: the texts the
// generator makes hold no quote or backslash.
QString quotedJson(const QString &sqlText)
{
    return QStringLiteral("'\"' || %1 || '\"'").arg(sqlText);
}

// The edit log's lines of the rows a chunk wrote (consumers conFrom..conTo
// with their bookings and deliveries), as the forms would have written them:
// Add consumer at the date of connection, Book at the booking date, Deliver
// at the delivery date, Cancel the day after the booking.
QStringList logStatements(const Dialect &sql, qlonglong conFrom, qlonglong conTo, qlonglong bookAfter, qlonglong bookLast,
                          qlonglong delAfter, qlonglong delLast)
{
    const QString insert = QStringLiteral("INSERT INTO \"edit_log\" (\"at\", \"host\", \"login\", \"action\", \"con_no\", \"book_id\", \"del_id\", \"changes\") ");
    const auto col = [](const char *name, const QString &value) {
        return QStringLiteral("'[\"%1\",null,' || %2 || ']'").arg(QLatin1String(name), value);
    };
    const auto text = [&](const QString &column) { return quotedJson(column); };
    const auto number = [&](const QString &column) { return quotedJson(sql.text(column)); };
    const QString consumerColumns = QStringList{col("con_no", number(QStringLiteral("c.\"con_no\""))),
                                                col("fname", text(QStringLiteral("c.\"fname\""))),
                                                col("lname", text(QStringLiteral("c.\"lname\""))),
                                                col("aline1", text(QStringLiteral("c.\"aline1\""))),
                                                col("aline2", text(QStringLiteral("c.\"aline2\""))),
                                                col("pin", text(QStringLiteral("c.\"pin\""))),
                                                col("phone", text(QStringLiteral("c.\"phone\""))),
                                                col("doc", text(sql.dateText(QStringLiteral("c.\"doc\"")))),
                                                QStringLiteral("'[\"lastbook\",null,\"No\"]'"),
                                                col("ctype", text(QStringLiteral("c.\"ctype\""))),
                                                QStringLiteral("'[\"cstat\",null,\"Active\"]'")}
                                        .join(QStringLiteral(" || ',' || "));
    // Each table's rows of the chunk by its own number's index.
    const QString range = QStringLiteral("BETWEEN %1 AND %2").arg(conFrom).arg(conTo);
    const QString bookings = QStringLiteral("b.\"book_id\" > %1 AND b.\"book_id\" <= %2").arg(bookAfter).arg(bookLast);
    const QString deliveries = QStringLiteral("d.\"del_id\" > %1 AND d.\"del_id\" <= %2").arg(delAfter).arg(delLast);
    const QString addConsumer = insert + QStringLiteral(
        "SELECT %1, 'generator', %2, 'Add consumer', c.\"con_no\", NULL, NULL, "
        "'[{\"t\":\"consumer\",\"n\":' || %3 || ',\"op\":\"add\",\"c\":[' || %4 || ']}]' FROM \"consumer\" c "
        "WHERE c.\"con_no\" %5")
                                           .arg(sql.timeOn(QStringLiteral("c.\"doc\""), QStringLiteral("36000 + c.\"con_no\" % 28800")), sql.login(),
                                                sql.text(QStringLiteral("c.\"con_no\"")), consumerColumns, range);
    const QString bookingColumns = QStringList{col("book_id", number(QStringLiteral("b.\"book_id\""))),
                                               col("con_no", number(QStringLiteral("b.\"con_no\""))),
                                               col("dob", text(sql.dateText(QStringLiteral("b.\"dob\"")))),
                                               col("noc", number(QStringLiteral("b.\"noc\""))),
                                               QStringLiteral("'[\"stat\",null,\"Not delivered\"]'")}
                                       .join(QStringLiteral(" || ',' || "));
    const QString book = insert + QStringLiteral(
        "SELECT %1, 'generator', %2, 'Book', b.\"con_no\", b.\"book_id\", NULL, "
        "'[{\"t\":\"booking\",\"n\":' || %3 || ',\"op\":\"add\",\"c\":[' || %4 || ']}]' FROM \"booking\" b "
        "WHERE %5")
                                    .arg(sql.timeOn(QStringLiteral("b.\"dob\""), QStringLiteral("39600 + b.\"book_id\" % 21600")), sql.login(),
                                         sql.text(QStringLiteral("b.\"book_id\"")), bookingColumns, bookings);
    const QString cancel = insert + QStringLiteral(
        "SELECT %1, 'generator', %2, 'Cancel', b.\"con_no\", b.\"book_id\", NULL, "
        "'[{\"t\":\"booking\",\"n\":' || %3 || ',\"op\":\"change\",\"c\":[[\"stat\",\"Not delivered\",\"Canceled\"]]}]' "
        "FROM \"booking\" b WHERE %4 AND b.\"stat\" = 'Canceled'")
                                      .arg(sql.timeOn(QStringLiteral("b.\"dob\""), QStringLiteral("86400 + 36000 + b.\"book_id\" % 21600")),
                                           sql.login(), sql.text(QStringLiteral("b.\"book_id\"")), bookings);
    const QString deliveryColumns = QStringList{col("del_id", number(QStringLiteral("d.\"del_id\""))),
                                                col("book_id", number(QStringLiteral("d.\"book_id\""))),
                                                col("dod", text(sql.dateText(QStringLiteral("d.\"dod\"")))),
                                                col("con_no", number(QStringLiteral("d.\"con_no\""))),
                                                col("noc", number(QStringLiteral("d.\"noc\""))),
                                                col("price", number(QStringLiteral("d.\"price\"")))}
                                        .join(QStringLiteral(" || ',' || "));
    const QString deliver = insert + QStringLiteral(
        "SELECT %1, 'generator', %2, 'Deliver', d.\"con_no\", d.\"book_id\", d.\"del_id\", "
        "'[{\"t\":\"delivery\",\"n\":' || %3 || ',\"op\":\"add\",\"c\":[' || %4 || ']},"
        "{\"t\":\"booking\",\"n\":' || %5 || ',\"op\":\"change\",\"c\":[[\"stat\",\"Not delivered\",\"Delivered\"]]}]' "
        "FROM \"delivery\" d WHERE %6")
                                       .arg(sql.timeOn(QStringLiteral("d.\"dod\""), QStringLiteral("32400 + d.\"del_id\" % 28800")), sql.login(),
                                            sql.text(QStringLiteral("d.\"del_id\"")), deliveryColumns, sql.text(QStringLiteral("d.\"book_id\"")),
                                            deliveries);
    return {addConsumer, book, cancel, deliver};
}

// The stock register of the generated deliveries, in time order: it starts
// with the stock the generator leaves (900 domestic, 250 commercial) before
// the first delivery, and on each day of deliveries the cylinders of that
// day come in from the plant before they go out, so that every day ends at
// the count it started with. Deliveries after `firstDelivery`'s number.
QString registerStatement(const Dialect &sql, Backend backend, qlonglong firstDelivery)
{
    const bool pg = backend == Backend::PostgreSQL;
    const QString typed = QStringLiteral(
        "SELECT d.\"dod\" AS \"dod\", d.\"del_id\" AS \"del_id\", d.\"noc\" AS \"noc\", "
        "CASE WHEN c.\"ctype\" = 'Commercial' THEN 'Commercial' ELSE 'Domestic' END AS \"ctype\" "
        "FROM \"delivery\" d JOIN \"consumer\" c ON c.\"con_no\" = d.\"con_no\" WHERE d.\"del_id\" > %1")
                              .arg(firstDelivery);
    const QString start = pg ? QStringLiteral("(SELECT MIN(\"dod\") FROM t)") : QStringLiteral("(SELECT MIN(\"dod\") FROM t)");
    const QString lines = QStringLiteral(
        "SELECT %1 AS \"at\", 0 AS \"k\", x.\"ctype\" AS \"ctype\", 0 AS \"change\", '%2' AS \"why\", CAST(NULL AS BIGINT) AS \"del_id\", "
        "CAST(NULL AS TEXT) AS \"reference\", CAST(NULL AS TEXT) AS \"dated\" FROM (SELECT 'Domestic' AS \"ctype\" UNION ALL SELECT 'Commercial') x "
        "WHERE EXISTS (SELECT 1 FROM t) "
        "UNION ALL SELECT %3, 1, t.\"ctype\", SUM(t.\"noc\"), '%4', NULL, 'plant', %5 FROM t GROUP BY t.\"dod\", t.\"ctype\" "
        "UNION ALL SELECT %6, 2 + t.\"del_id\", t.\"ctype\", -t.\"noc\", '%7', t.\"del_id\", NULL, NULL FROM t")
                              .arg(sql.timeOn(start, QStringLiteral("0")), why::started,
                                   sql.timeOn(QStringLiteral("t.\"dod\""), QStringLiteral("28800")), why::received,
                                   sql.dateText(QStringLiteral("t.\"dod\"")),
                                   sql.timeOn(QStringLiteral("t.\"dod\""), QStringLiteral("32400 + t.\"del_id\" % 28800")), why::delivered);
    return QStringLiteral(
               "INSERT INTO \"stock_register\" (\"at\", \"host\", \"login\", \"ctype\", \"change\", \"count_after\", \"why\", \"del_id\", "
               "\"reference\", \"dated\") WITH t AS (%1) "
               "SELECT l.\"at\", 'generator', %2, l.\"ctype\", l.\"change\", "
               "CASE WHEN l.\"ctype\" = 'Commercial' THEN 250 ELSE 900 END + "
               "SUM(l.\"change\") OVER (PARTITION BY l.\"ctype\" ORDER BY l.\"at\", l.\"k\" ROWS UNBOUNDED PRECEDING), "
               "l.\"why\", l.\"del_id\", l.\"reference\", l.\"dated\" FROM (%3) l ORDER BY l.\"at\", l.\"k\"")
        .arg(typed, sql.login(), lines);
}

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
        for (const QString &statement : logStatements(sql, conBase + from, conBase + to, bookBase, lastValue(c, "booking", "book_id"),
                                                      delBase, lastValue(c, "delivery", "del_id")))
            c.execDirect(statement);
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
    c.execDirect(registerStatement(sql, c.backend(), firstDelivery));
    // The rates as set before the first delivery.
    c.execDirect(QStringLiteral("INSERT INTO \"edit_log\" (\"at\", \"host\", \"login\", \"action\", \"changes\") "
                                "SELECT COALESCE((SELECT MIN(\"at\") FROM \"stock_register\"), '%1'), 'generator', %2, 'Rate Update', "
                                "'[{\"t\":\"rate\",\"op\":\"add\",\"c\":[[\"domestic\",null,\"%3\"],[\"commercial\",null,\"%4\"]]}]'")
                     .arg(ledgerTimeText(QDateTime::currentDateTime()), sql.login())
                     .arg(domesticRate)
                     .arg(commercialRate));
    const qlonglong consumersMade = c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\" WHERE \"con_no\" > ?"), {conBase}).toLongLong();
    const qlonglong bookingsMade = lastValue(c, "booking", "book_id") - firstBooking;
    const qlonglong deliveriesMade = lastValue(c, "delivery", "del_id") - firstDelivery;
    writeToolLine(c, QStringLiteral("Generate"),
                  {{QStringLiteral("consumer"), consumersMade}, {QStringLiteral("booking"), bookingsMade},
                   {QStringLiteral("delivery"), deliveriesMade},
                   {QStringLiteral("stock_register"), c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"stock_register\"")).toLongLong()},
                   {QStringLiteral("edit_log"), c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"edit_log\"")).toLongLong()}});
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
