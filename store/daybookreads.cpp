#include "store/daybookreads.h"

#include "store/adoption.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/tablereads.h"
#include "store/values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <functional>
#include <limits>

namespace cylidex {

namespace {

// The sums are made by the database, in whole numbers only, so that neither
// backend adds a binary fraction: each stored price becomes its amount in
// ten-thousandths of a rupee (ROUND(price * 10000): exact for every price of
// up to four decimals, which is every amount the delivery form stores; a
// longer one is rounded there, below a hundredth of a paisa), and its amount
// before tax the nearest whole paisa to price / 1.04, that is
// ten-thousandths / 104, a half away from zero (the same rounding as
// beforeTaxPaise() of the agency's rules). Tax is the rest of each delivery,
// so that before tax and tax add up to the amount exactly.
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

// About the rows a page of day book lines reads. Along the row identity a page
// of a range that holds n of the table's N deliveries reads about
// page * N / n rows; through the date index and sorted, n. The fewer wins.
constexpr double pageRows = 64;

constexpr qint64 noRows = std::numeric_limits<qint64>::min();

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

DeliverySums readSums(Connection &c, const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = c.prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    c.exec(q);
    DeliverySums sums;
    if (q.next()) {
        sums.deliveries = wholeOf(q.value(0));
        sums.cylinders = wholeOf(q.value(1));
        sums.amount = wholeOf(q.value(2));
        sums.beforeTaxPaise = wholeOf(q.value(3));
    }
    c.finish(q);
    return sums;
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

// The register's facts of each type for a range [start, end): the count
// before each bound (its last line before it, in time order), its first line
// and the range's changes by reason, all from the register's time index.
const QString registerSelect = QStringLiteral(
    "SELECT t.\"ctype\" AS \"ctype\", "
    "CAST((SELECT r.\"count_after\" FROM \"stock_register\" r WHERE r.\"ctype\" = t.\"ctype\" AND r.\"at\" < ? "
    "ORDER BY r.\"at\" DESC, r.\"row_id\" DESC LIMIT 1) AS TEXT) AS \"before_start\", "
    "CAST((SELECT r.\"count_after\" FROM \"stock_register\" r WHERE r.\"ctype\" = t.\"ctype\" AND r.\"at\" < ? "
    "ORDER BY r.\"at\" DESC, r.\"row_id\" DESC LIMIT 1) AS TEXT) AS \"before_end\", "
    "(SELECT r.\"at\" FROM \"stock_register\" r WHERE r.\"ctype\" = t.\"ctype\" ORDER BY r.\"at\", r.\"row_id\" LIMIT 1) AS \"first_at\", "
    "CAST((SELECT r.\"count_after\" - r.\"change\" FROM \"stock_register\" r WHERE r.\"ctype\" = t.\"ctype\" "
    "ORDER BY r.\"at\", r.\"row_id\" LIMIT 1) AS TEXT) AS \"before_first\", "
    "CAST(s.\"received\" AS TEXT) AS \"received\", CAST(s.\"delivered\" AS TEXT) AS \"delivered\", "
    "CAST(s.\"returned\" AS TEXT) AS \"returned\", CAST(s.\"total\" AS TEXT) AS \"total\" "
    "FROM (SELECT 'Domestic' AS \"ctype\" UNION ALL SELECT 'Commercial') t LEFT JOIN ("
    "SELECT r.\"ctype\" AS \"ctype\", SUM(CASE WHEN r.\"why\" = ? THEN r.\"change\" ELSE 0 END) AS \"received\", "
    "SUM(CASE WHEN r.\"why\" = ? THEN r.\"change\" ELSE 0 END) AS \"delivered\", "
    "SUM(CASE WHEN r.\"why\" = ? THEN r.\"change\" ELSE 0 END) AS \"returned\", SUM(r.\"change\") AS \"total\" "
    "FROM \"stock_register\" r WHERE r.\"ctype\" IN ('Domestic', 'Commercial') AND r.\"at\" >= ? AND r.\"at\" < ? "
    "GROUP BY r.\"ctype\") s ON s.\"ctype\" = t.\"ctype\"");

// The range's first and last invoice, the bookings cancelled and the
// consumers added in it (edit log lines), the rates now and each rate's first
// change after the range. The actions stand in the text, so that both
// databases read them from the log's partial index of these actions.
const QString countsSelect = QStringLiteral(
    "SELECT (SELECT MIN(d.\"del_id\") FROM \"delivery\" d WHERE d.\"dod\" >= ? AND d.\"dod\" <= ?), "
    "(SELECT MAX(d.\"del_id\") FROM \"delivery\" d WHERE d.\"dod\" >= ? AND d.\"dod\" <= ?), "
    "(SELECT COUNT(*) FROM \"edit_log\" l%1 WHERE l.\"action\" = 'Cancel' AND %2 AND l.\"at\" >= ? AND l.\"at\" < ?), "
    "(SELECT COUNT(*) FROM \"edit_log\" l%1 WHERE l.\"action\" = 'Add consumer' AND %2 AND l.\"at\" >= ? AND l.\"at\" < ?), "
    "(SELECT COUNT(*) FROM (SELECT 1 FROM \"rate\" LIMIT 1) x), "
    "(SELECT r.\"domestic\" FROM \"rate\" r ORDER BY r.\"row_id\" LIMIT 1), "
    "(SELECT r.\"commercial\" FROM \"rate\" r ORDER BY r.\"row_id\" LIMIT 1), "
    "(SELECT l.\"changes\" FROM \"edit_log\" l%1 WHERE l.\"action\" = 'Rate Update' AND %2 AND l.\"at\" >= ? AND l.\"changes\" LIKE ? "
    "ORDER BY l.\"at\", l.\"row_id\" LIMIT 1), "
    "(SELECT l.\"changes\" FROM \"edit_log\" l%1 WHERE l.\"action\" = 'Rate Update' AND %2 AND l.\"at\" >= ? AND l.\"changes\" LIKE ? "
    "ORDER BY l.\"at\", l.\"row_id\" LIMIT 1)");

std::optional<qint64> optionalWhole(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return qint64(v.toLongLong());
}

QVariantList registerValues(const QString &start, const QString &end)
{
    return {start, end, why::received, why::delivered, why::returned, start, end};
}

// One type's row of registerSelect, its columns in order.
void takeRegisterRow(DayBookReading &r, const std::function<QVariant(int)> &value)
{
    RegisterReading &g = value(0).toString() == QLatin1String("Commercial") ? r.registerCommercial : r.registerDomestic;
    g.countBefore = optionalWhole(value(1));
    g.countAtEnd = optionalWhole(value(2));
    g.firstAt = value(3).isNull() ? QString() : value(3).toString();
    g.countBeforeFirst = value(4).toLongLong();
    g.received = wholeOf(value(5));
    g.delivered = wholeOf(value(6));
    g.returned = wholeOf(value(7));
    g.all = wholeOf(value(8));
}

void readRegister(Connection &c, DayBookReading &r, const QString &start, const QString &end)
{
    QSqlQuery &q = c.prepared(registerSelect);
    const QVariantList values = registerValues(start, end);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    c.exec(q);
    while (q.next())
        takeRegisterRow(r, [&q](int i) { return q.value(i); });
    c.finish(q);
}

// The condition of the log's partial index of the actions the day book
// counts, as the statements repeat it (SQLite takes a partial index only for
// a statement that holds its condition).
const QString countedActions = QStringLiteral("l.\"action\" IN ('Add consumer', 'Cancel', 'Rate Update')");

// SQLite has no statistics of the log's actions and would walk its time
// index instead: it is told to read the index of the counted actions (when
// the set-up tool made it; known once per connection).
QString actionIndex(Connection &c)
{
    if (c.backend() != Backend::SQLite)
        return QString();
    const QString known = QStringLiteral(" index edit_log_action");
    if (!c.schemaChecked(known)) {
        if (!indexExists(c, QStringLiteral("edit_log_action")))
            return QString();
        c.setSchemaChecked(known);
    }
    return QStringLiteral(" INDEXED BY \"edit_log_action\"");
}

QVariantList countsValues(const QVariant &first, const QVariant &last, const QString &start, const QString &end)
{
    return {first, last, first, last, start, end, start, end, end, QStringLiteral("%\"domestic\"%"), end, QStringLiteral("%\"commercial\"%")};
}

// The row of countsSelect, its columns in order.
void takeCounts(DayBookReading &r, const std::function<QVariant(int)> &value)
{
    r.firstInvoice = value(0);
    r.lastInvoice = value(1);
    r.bookingsCancelled = value(2).toLongLong();
    r.consumersAdded = value(3).toLongLong();
    r.hasRate = value(4).toLongLong() > 0;
    r.rateDomestic = value(5);
    r.rateCommercial = value(6);
    r.rateDomesticAfter = value(7).toString();
    r.rateCommercialAfter = value(8).toString();
}

// The rates' changes of the range, one more than the day book shows.
QString rateChangesSelect(const QString &byAction)
{
    return QStringLiteral("SELECT l.\"at\" AS \"at\", l.\"host\" AS \"host\", l.\"login\" AS \"login\", l.\"changes\" AS \"changes\" "
                          "FROM \"edit_log\" l%1 WHERE l.\"action\" = 'Rate Update' AND %2 AND l.\"at\" >= ? "
                          "AND l.\"at\" < ? ORDER BY l.\"at\", l.\"row_id\" LIMIT ?")
        .arg(byAction, countedActions);
}

QVariantList rateChangesValues(const QString &start, const QString &end)
{
    return {start, end, qlonglong(maxRateChanges + 1)};
}

// One change of the rates (at, host, login, changes); false once the day
// book has as many as it shows.
bool takeRateChange(DayBookReading &r, const std::function<QVariant(int)> &value)
{
    if (r.rateChanges.size() == maxRateChanges) {
        r.moreRateChanges = true;
        return false;
    }
    const QString login = value(2).toString();
    r.rateChanges.append({value(0).toString(), value(1).toString() + (login.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(login)),
                          value(3).toString()});
    return true;
}

void readCounts(Connection &c, DayBookReading &r, const QVariant &first, const QVariant &last, const QString &start, const QString &end)
{
    const QString byAction = actionIndex(c);
    QSqlQuery &q = c.prepared(countsSelect.arg(byAction, countedActions));
    const QVariantList values = countsValues(first, last, start, end);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    c.exec(q);
    if (q.next())
        takeCounts(r, [&q](int i) { return q.value(i); });
    c.finish(q);
    QSqlQuery &changes = c.prepared(rateChangesSelect(byAction));
    const QVariantList changeValues = rateChangesValues(start, end);
    for (int i = 0; i < changeValues.size(); ++i)
        changes.bindValue(i, changeValues[i]);
    c.exec(changes);
    while (changes.next())
        if (!takeRateChange(r, [&changes](int i) { return changes.value(i); }))
            break;
    c.finish(changes);
}

// A JSON array's value as a column of a row: text as text, null as null.
QVariant jsonCell(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return QVariant();
    if (v.isString())
        return v.toString();
    return v.toVariant();
}

// The rows a statement gave as a JSON array of arrays (json_agg of
// json_build_array), each handed over column by column.
void takeJsonRows(const QVariant &text, const std::function<bool(const std::function<QVariant(int)> &)> &take)
{
    if (!text.isValid() || text.isNull())
        return;
    const QJsonArray rows = QJsonDocument::fromJson(text.toString().toUtf8()).array();
    for (const QJsonValue &row : rows) {
        const QJsonArray cells = row.toArray();
        if (!take([&cells](int i) { return jsonCell(cells.at(i)); }))
            break;
    }
}

} // namespace

QString dayStartText(QDate day)
{
    return ledgerTimeText(QDateTime(day, QTime(0, 0)));
}

QVariant boundDate(Backend backend, QDate date)
{
    return backend == Backend::PostgreSQL ? QVariant(date) : QVariant(dateText(date));
}

namespace {

// The open bookings: neither "Delivered" nor "Canceled", exactly: both
// spellings of not delivered and any other text or none. Counted as the
// ranges of the status index around the two words, each read from the index
// alone (one condition with ORs would make PostgreSQL visit every row).
QString openBookingsSelect()
{
    const QString part = QStringLiteral("SELECT COUNT(*) AS \"n\", SUM(\"noc\") AS \"c\" FROM \"booking\" WHERE ");
    return QStringLiteral("SELECT CAST(SUM(\"n\") AS TEXT), CAST(SUM(\"c\") AS TEXT) FROM (%1\"stat\" IS NULL UNION ALL "
                          "%1\"stat\" < ? UNION ALL %1\"stat\" > ? AND \"stat\" < ? UNION ALL %1\"stat\" > ?) s")
        .arg(part);
}

const QString bookingsTakenSelect =
    QStringLiteral("SELECT COUNT(*), CAST(SUM(\"noc\") AS TEXT) FROM \"booking\" WHERE \"dob\" >= ? AND \"dob\" <= ?");
// The stock's first row, with its identity: a row whose counts are empty is still a row.
const QString stockSelect = QStringLiteral("SELECT \"domestic\", \"commercial\", \"row_id\" FROM \"stock\" ORDER BY \"row_id\" LIMIT 1");

// PostgreSQL: every figure in one statement, one round trip and one snapshot.
// The commercial deliveries are found as readDayBook() finds them on SQLite:
// each delivery looks its consumer's first row up when the range holds few,
// or where the numbers are not known to be unique; otherwise through the
// list of commercial consumers. The server counts the range first and reads
// only the way that count chooses.
DayBookReading readDayBookInOneStatement(Connection &c, QDate from, QDate to, const QVariant &first, const QVariant &last)
{
    const QString commercial = QStringLiteral("Commercial");
    QString commercialSums = amountsSelect.arg(commercialByLookup);
    QVariantList commercialValues{first, last, commercial};
    if (consumerNumbersUnique(c)) {
        commercialSums = QStringLiteral("SELECT * FROM (%1) AS m1 WHERE (SELECT \"n\" FROM a) <= %3 UNION ALL "
                                        "SELECT * FROM (%2) AS m2 WHERE (SELECT \"n\" FROM a) > %3")
                             .arg(amountsSelect.arg(commercialByLookup), amountsSelect.arg(commercialByList))
                             .arg(lookupLimit);
        commercialValues << first << last << commercial;
    }
    // The register's two rows and the rates' changes come as JSON texts of
    // their columns (counts as text, so that none passes through a double).
    const QString registerRows = QStringLiteral(
        "SELECT CAST(json_agg(json_build_array(x.\"ctype\", x.\"before_start\", x.\"before_end\", x.\"first_at\", x.\"before_first\", "
        "x.\"received\", x.\"delivered\", x.\"returned\", x.\"total\")) AS text) FROM (%1) AS x").arg(registerSelect);
    const QString changeRows = QStringLiteral(
        "SELECT CAST(json_agg(json_build_array(x.\"at\", x.\"host\", x.\"login\", x.\"changes\") ORDER BY x.\"at\") AS text) "
        "FROM (%1) AS x").arg(rateChangesSelect(QString()));
    QSqlQuery &q = c.prepared(QStringLiteral("WITH a (\"n\", \"c\", \"p\", \"b\") AS (%1) "
                                             "SELECT * FROM a CROSS JOIN (%2) AS m CROSS JOIN (%3) AS t CROSS JOIN (%4) AS o "
                                             "LEFT JOIN (%5) AS k ON TRUE CROSS JOIN (%6) AS g CROSS JOIN (%7) AS e CROSS JOIN (%8) AS h")
                                  .arg(amountsSelect.arg(QString()), commercialSums, bookingsTakenSelect, openBookingsSelect(),
                                       stockSelect, registerRows, countsSelect.arg(QString(), countedActions), changeRows));
    const QString delivered = QStringLiteral("Delivered"), canceled = QStringLiteral("Canceled");
    // The register and the edit log go by the instant: the range is from
    // the start of From to the start of the day after To.
    const QString start = dayStartText(from), end = dayStartText(to.addDays(1));
    const QVariantList values = QVariantList{first, last} + commercialValues + QVariantList{first, last, canceled, canceled, delivered, delivered}
                                + registerValues(start, end) + countsValues(first, last, start, end) + rateChangesValues(start, end);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    c.exec(q);
    DayBookReading r;
    if (q.next()) {
        const auto sums = [&](int at) {
            return DeliverySums{wholeOf(q.value(at)), wholeOf(q.value(at + 1)), wholeOf(q.value(at + 2)), wholeOf(q.value(at + 3))};
        };
        r.all = sums(0);
        r.commercial = sums(4);
        r.bookingsTaken = wholeOf(q.value(8));
        r.bookingsTakenCylinders = wholeOf(q.value(9));
        r.openBookings = wholeOf(q.value(10));
        r.openBookingsCylinders = wholeOf(q.value(11));
        // No stock row: the columns of the stock are empty, and so is its identity.
        r.stockDomestic = q.value(12);
        r.stockCommercial = q.value(13);
        r.hasStock = !q.value(14).isNull();
        takeJsonRows(q.value(15), [&r](const std::function<QVariant(int)> &value) {
            takeRegisterRow(r, value);
            return true;
        });
        takeCounts(r, [&q](int i) { return q.value(16 + i); });
        takeJsonRows(q.value(25), [&r](const std::function<QVariant(int)> &value) { return takeRateChange(r, value); });
    }
    c.finish(q);
    return r;
}

} // namespace

DayBookReading readDayBook(Connection &c, QDate from, QDate to)
{
    DayBookReading r;
    const QVariant first = boundDate(c.backend(), from);
    const QVariant last = boundDate(c.backend(), to);
    const QString commercial = QStringLiteral("Commercial");
    if (c.backend() == Backend::PostgreSQL)
        return readDayBookInOneStatement(c, from, to, first, last);

    // One snapshot: the figures agree with one another while other counters write.
    c.beginSnapshot();
    try {
        r.all = readSums(c, amountsSelect.arg(QString()), {first, last});
        if (r.all.deliveries > 0) {
            const bool byList = r.all.deliveries > lookupLimit && consumerNumbersUnique(c);
            r.commercial = readSums(c, amountsSelect.arg(byList ? commercialByList : commercialByLookup), {first, last, commercial});
        }

        std::tie(r.bookingsTaken, r.bookingsTakenCylinders) = readCount(
            c, QStringLiteral("SELECT COUNT(*), CAST(SUM(\"noc\") AS TEXT) FROM \"booking\" WHERE \"dob\" >= ? AND \"dob\" <= ?"),
            {first, last});
        // Neither "Delivered" nor "Canceled", exactly: both spellings of not
        // delivered and any other text or none. Counted as the ranges of the
        // status index around the two words, each read from the index alone
        // (one condition with ORs would make PostgreSQL visit every row).
        const QString delivered = QStringLiteral("Delivered"), canceled = QStringLiteral("Canceled");
        const QString part = QStringLiteral("SELECT COUNT(*) AS \"n\", SUM(\"noc\") AS \"c\" FROM \"booking\" WHERE ");
        std::tie(r.openBookings, r.openBookingsCylinders) = readCount(
            c,
            QStringLiteral("SELECT CAST(SUM(\"n\") AS TEXT), CAST(SUM(\"c\") AS TEXT) FROM (%1\"stat\" IS NULL UNION ALL "
                           "%1\"stat\" < ? UNION ALL %1\"stat\" > ? AND \"stat\" < ? UNION ALL %1\"stat\" > ?) s")
                .arg(part),
            {canceled, canceled, delivered, delivered});

        QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\" ORDER BY \"row_id\" LIMIT 1"));
        c.exec(q);
        if (q.next()) {
            r.hasStock = true;
            r.stockDomestic = q.value(0);
            r.stockCommercial = q.value(1);
        }
        c.finish(q);
        // The register and the edit log go by the instant: the range is from
        // the start of From to the start of the day after To.
        const QString start = dayStartText(from), end = dayStartText(to.addDays(1));
        readRegister(c, r, start, end);
        readCounts(c, r, first, last, start, end);
        c.commit();
    } catch (...) {
        if (c.inTransaction())
            c.rollback();
        throw;
    }
    return r;
}

DayBookDeliveries::DayBookDeliveries(Connection &connection, QDate from, QDate to)
    : m_connection(connection),
      m_from(boundDate(connection.backend(), from)),
      m_to(boundDate(connection.backend(), to)),
      m_lastKey(noRows)
{
}

void DayBookDeliveries::snapshot(std::optional<qint64> inRange)
{
    m_lastKey = noRows;
    const QVariant last = m_connection.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"delivery\""));
    if (last.isValid() && !last.isNull())
        m_lastKey = last.toLongLong();
    const qint64 count = inRange ? *inRange
                                 : m_connection.scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" WHERE \"dod\" >= ? AND \"dod\" <= ?"),
                                                       {m_from, m_to})
                                       .toLongLong();
    // The row identities of a table without gaps number its rows.
    m_dense = m_lastKey > 0 && double(count) * double(count) >= pageRows * double(m_lastKey);
    m_dateIndex = m_connection.backend() == Backend::SQLite && indexExists(m_connection, QStringLiteral("delivery_dod"));
}

QString DayBookDeliveries::rangeFrom() const
{
    // SQLite has no statistics of the dates: a dense range is read along the
    // row identity, which finds a page's rows among the first few hundred,
    // a sparse one through the date index, sorted. PostgreSQL chooses by its
    // statistics.
    if (m_connection.backend() != Backend::SQLite)
        return QStringLiteral("\"delivery\" d");
    if (m_dense)
        return QStringLiteral("\"delivery\" d NOT INDEXED");
    return m_dateIndex ? QStringLiteral("\"delivery\" d INDEXED BY \"delivery_dod\"") : QStringLiteral("\"delivery\" d");
}

QVector<qint64> DayBookDeliveries::keys(qint64 afterKey, int limit)
{
    if (afterKey >= m_lastKey || limit <= 0)
        return {};
    QSqlQuery &q = m_connection.prepared(
        QStringLiteral("SELECT d.\"row_id\" FROM %1 WHERE d.\"dod\" >= ? AND d.\"dod\" <= ? AND d.\"row_id\" > ? "
                       "ORDER BY d.\"row_id\" LIMIT ?")
            .arg(rangeFrom()));
    q.bindValue(0, m_from);
    q.bindValue(1, m_to);
    q.bindValue(2, qlonglong(afterKey));
    q.bindValue(3, qlonglong(limit));
    return keysUpTo(m_connection, q, m_lastKey, limit);
}

QVector<DayBookDelivery> DayBookDeliveries::lines(qint64 fromKey, qint64 lastKey, int limit)
{
    QVector<DayBookDelivery> out;
    const qint64 last = std::min(m_lastKey, lastKey);
    if (fromKey > last || limit <= 0)
        return out;
    // The consumer of a delivery is the first consumer row of its number.
    QSqlQuery &q = m_connection.prepared(
        QStringLiteral(
            "SELECT d.\"del_id\", d.\"dod\", d.\"book_id\", d.\"con_no\", "
            "COALESCE(c.\"fname\", '') || ' ' || COALESCE(c.\"lname\", ''), c.\"ctype\", d.\"noc\", d.\"price\", "
            "d.\"row_id\", c.\"row_id\" FROM %1 LEFT JOIN \"consumer\" c ON c.\"row_id\" = "
            "(SELECT MIN(e.\"row_id\") FROM \"consumer\" e WHERE e.\"con_no\" = d.\"con_no\") "
            "WHERE d.\"dod\" >= ? AND d.\"dod\" <= ? AND d.\"row_id\" >= ? ORDER BY d.\"row_id\" LIMIT ?")
            .arg(rangeFrom()));
    q.bindValue(0, m_from);
    q.bindValue(1, m_to);
    q.bindValue(2, qlonglong(fromKey));
    q.bindValue(3, qlonglong(limit));
    m_connection.exec(q);
    while (q.next()) {
        const qint64 key = q.value(8).toLongLong();
        if (key > last)
            break;
        DayBookDelivery d;
        d.key = key;
        d.delId = q.value(0);
        d.dod = q.value(1);
        if (d.dod.typeId() != QMetaType::QDate && !d.dod.isNull()) {
            const QDate date = QDate::fromString(d.dod.toString().left(10), QStringLiteral("yyyy-MM-dd"));
            if (date.isValid())
                d.dod = date;
        }
        d.bookId = q.value(2);
        d.conNo = q.value(3);
        // No consumer of that number: no name.
        d.name = q.value(9).isNull() ? QVariant() : q.value(4);
        d.ctype = q.value(5);
        d.noc = q.value(6);
        d.price = q.value(7);
        out.push_back(std::move(d));
    }
    m_connection.finish(q);
    return out;
}

namespace {

const QString registerLineColumns = QStringLiteral(
    "r.\"row_id\", r.\"at\", r.\"host\", r.\"login\", r.\"ctype\", r.\"change\", r.\"count_after\", r.\"why\", r.\"del_id\", "
    "r.\"reference\", r.\"dated\"");

RegisterLineRead registerLineOf(const QSqlQuery &q)
{
    RegisterLineRead l;
    l.rowId = q.value(0).toLongLong();
    l.at = q.value(1).toString();
    l.host = q.value(2).toString();
    l.login = q.value(3).toString();
    l.ctype = q.value(4).toString();
    l.change = q.value(5).toLongLong();
    l.countAfter = q.value(6).toLongLong();
    l.why = q.value(7).toString();
    l.delId = q.value(8);
    l.reference = q.value(9).toString();
    l.dated = q.value(10).toString();
    return l;
}

} // namespace

DayBookRegisterLines::DayBookRegisterLines(Connection &connection, QDate from, QDate to)
    : m_connection(connection), m_start(dayStartText(from)), m_end(dayStartText(to.addDays(1)))
{
}

void DayBookRegisterLines::snapshot()
{
    m_first = m_last = -1;
    QSqlQuery &q = m_connection.prepared(
        // As sums over the time index: PostgreSQL would otherwise walk the
        // whole register along its identity for MIN and MAX.
        QStringLiteral("SELECT MIN(r.\"row_id\" + 0), MAX(r.\"row_id\" + 0) FROM \"stock_register\" r "
                       "WHERE r.\"ctype\" IN ('Domestic', 'Commercial') AND r.\"at\" >= ? AND r.\"at\" < ?"));
    q.bindValue(0, m_start);
    q.bindValue(1, m_end);
    m_connection.exec(q);
    if (q.next() && !q.value(0).isNull()) {
        m_first = q.value(0).toLongLong();
        m_last = q.value(1).toLongLong();
    }
    m_connection.finish(q);
}

QVector<RegisterLineRead> DayBookRegisterLines::lines(qint64 fromId, qint64 lastId, int limit)
{
    QVector<RegisterLineRead> out;
    const qint64 from = std::max(fromId, m_first), last = std::min(lastId, m_last);
    if (m_first < 0 || from > last || limit <= 0)
        return out;
    QSqlQuery &q = m_connection.prepared(
        QStringLiteral("SELECT %1 FROM \"stock_register\" r WHERE r.\"row_id\" >= ? AND r.\"row_id\" <= ? "
                       "AND r.\"at\" >= ? AND r.\"at\" < ? ORDER BY r.\"row_id\" LIMIT ?")
            .arg(registerLineColumns));
    q.bindValue(0, qlonglong(from));
    q.bindValue(1, qlonglong(last));
    q.bindValue(2, m_start);
    q.bindValue(3, m_end);
    q.bindValue(4, qlonglong(limit));
    m_connection.exec(q);
    while (q.next())
        out.push_back(registerLineOf(q));
    m_connection.finish(q);
    return out;
}

std::optional<RegisterLineRead> DayBookRegisterLines::lineBefore(qint64 id)
{
    if (m_first < 0 || id <= m_first)
        return std::nullopt;
    QSqlQuery &q = m_connection.prepared(
        QStringLiteral("SELECT %1 FROM \"stock_register\" r WHERE r.\"row_id\" >= ? AND r.\"row_id\" < ? "
                       "AND r.\"at\" >= ? AND r.\"at\" < ? ORDER BY r.\"row_id\" DESC LIMIT 1")
            .arg(registerLineColumns));
    q.bindValue(0, qlonglong(m_first));
    q.bindValue(1, qlonglong(id));
    q.bindValue(2, m_start);
    q.bindValue(3, m_end);
    m_connection.exec(q);
    std::optional<RegisterLineRead> out;
    if (q.next())
        out = registerLineOf(q);
    m_connection.finish(q);
    return out;
}

} // namespace cylidex
