#include "store/pendingbookings.h"

#include "store/adoption.h"
#include "store/schema.h"
#include "store/schemacheck.h"
#include "store/textread.h"
#include "store/values.h"

#include <QSqlQuery>

namespace cylidex {

namespace {

// The open bookings, as the partial index booking_open is made: the same
// text, so that both databases take the index for it.
const QString openBooking = QStringLiteral("(b.\"stat\" IS NULL OR b.\"stat\" NOT IN ('Delivered', 'Canceled'))");

// The first consumer row of a number in natural order; a later row holding
// the same number is not this booking's consumer. Tested with the booking's
// number where the booking is at hand, so that SQLite tests it for each
// joined booking, not for each consumer of the pin code walked.
const QString firstConsumer = QStringLiteral(
    "NOT EXISTS (SELECT 1 FROM \"consumer\" c2 WHERE c2.\"con_no\" = c.\"con_no\" AND c2.\"row_id\" < c.\"row_id\")");
const QString firstConsumerOfBooking = QStringLiteral(
    "NOT EXISTS (SELECT 1 FROM \"consumer\" c2 WHERE c2.\"con_no\" = b.\"con_no\" AND c2.\"row_id\" < c.\"row_id\")");

// Sort values that are never null, so that a key compares as a whole on
// either database: an empty date or number sorts first, as SQLite sorts nulls.
QString dateSort(Backend backend)
{
    return backend == Backend::PostgreSQL ? QStringLiteral("COALESCE(b.\"dob\", DATE '0001-01-01')")
                                          : QStringLiteral("COALESCE(b.\"dob\", '')");
}

QString numberSort(Backend backend)
{
    return backend == Backend::PostgreSQL ? QStringLiteral("COALESCE(b.\"book_id\"::bigint, -2147483649)")
                                          : QStringLiteral("COALESCE(b.\"book_id\", -2147483649)");
}

// Within a pin (or among the bookings without one): after the key's date,
// number and row.
QString afterInPin(Backend backend)
{
    const QString d = dateSort(backend), n = numberSort(backend);
    return QStringLiteral("(%1 > ? OR (%1 = ? AND (%2 > ? OR (%2 = ? AND b.\"row_id\" > ?))))").arg(d, n);
}

QVariantList afterInPinValues(const PendingKey &k)
{
    return {k.date, k.date, k.number, k.number, QVariant(qlonglong(k.rowId))};
}

// The columns of selectList(), and the parts of a statement that reads a
// range with the counts (the number in the column after the counts).
constexpr int selectColumns = 16;
constexpr int pinnedPart = 0, noPinPart = 1, countsPart = 2;

QVariant dateValue(const QVariant &raw)
{
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    if (raw.typeId() == QMetaType::QDate)
        return raw;
    if (raw.typeId() == QMetaType::QDateTime)
        return QVariant(raw.toDateTime().date());
    const QDate d = parseDateText(raw.toString());
    return d.isValid() ? QVariant(d) : QVariant(raw.toString());
}

QVariant numberValue(const QVariant &raw)
{
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    if (isNumberValue(raw))
        return QVariant(qlonglong(raw.toLongLong()));
    if (const auto v = parseNumber(raw.toString()))
        return QVariant(qlonglong(*v));
    return raw.toString();
}

} // namespace

PendingBookings::PendingBookings(Connection &connection) : m_connection(connection)
{
}

QString PendingBookings::firstConsumerTest(const QString &test)
{
    if (!m_uniqueNumbers) {
        m_uniqueNumbers = indexExists(m_connection, uniqueIndexName(tables::consumer));
    }
    return *m_uniqueNumbers ? QStringLiteral("TRUE") : test;
}

QString PendingBookings::selectList() const
{
    const Backend backend = m_connection.backend();
    const bool sqlite = backend == Backend::SQLite;
    QStringList s{QStringLiteral("b.\"row_id\""), dateSort(backend), numberSort(backend), QStringLiteral("b.\"book_id\""),
                  QStringLiteral("b.\"con_no\""), QStringLiteral("b.\"dob\""), QStringLiteral("b.\"noc\""),
                  QStringLiteral("c.\"row_id\"")};
    for (const char *column : {"fname", "lname", "aline1", "aline2", "pin", "phone", "ctype", "cstat"}) {
        const QString name = QStringLiteral("c.") + Connection::quoted(column);
        s << (sqlite ? sqliteTextHead(name) : name);
    }
    return s.join(QStringLiteral(", "));
}

void PendingBookings::read(QSqlQuery &q, QList<PendingBooking> &out, PendingTotals *totals, bool withPart)
{
    const bool sqlite = m_connection.backend() == Backend::SQLite;
    static const char *const texts[] = {"fname", "lname", "aline1", "aline2", "pin", "phone", "ctype", "cstat"};
    struct Long
    {
        qsizetype row;
        int field;
        qint64 consumerRow;
    };
    QList<Long> longTexts;
    while (q.next()) {
        if (totals) {
            const QVariant bookings = q.value(selectColumns);
            if (bookings.isValid() && !bookings.isNull()) {
                totals->bookings = bookings.toLongLong();
                totals->cylinders = qint64(numberOf(q.value(selectColumns + 1)));
            }
        }
        // The row of the counts alone (one statement that reads a range and
        // the counts): no booking.
        if (withPart && q.value(selectColumns + 2).toInt() == countsPart)
            continue;
        PendingBooking p;
        p.key.rowId = q.value(0).toLongLong();
        p.key.date = q.value(1);
        p.key.number = q.value(2);
        p.bookId = numberValue(q.value(3));
        p.conNo = numberValue(q.value(4));
        p.dob = dateValue(q.value(5));
        p.noc = numberValue(q.value(6));
        const QVariant consumerRow = q.value(7);
        p.consumerFound = consumerRow.isValid() && !consumerRow.isNull();
        QString *fields[] = {&p.fname, &p.lname, &p.aline1, &p.aline2, &p.pin, &p.phone, &p.ctype, &p.cstat};
        for (int f = 0; f < 8; ++f) {
            bool whole = false;
            const QVariant v = sqlite ? textOfHead(q.value(8 + f), &whole) : q.value(8 + f);
            *fields[f] = v.toString();
            if (whole)
                longTexts.push_back({out.size(), f, consumerRow.toLongLong()});
        }
        const QVariant pin = q.value(12);
        p.key.noPin = !pin.isValid() || pin.isNull();
        p.key.pin = p.key.noPin ? QVariant() : QVariant(p.pin);
        out.push_back(std::move(p));
    }
    m_connection.finish(q);
    for (const Long &l : longTexts) {
        PendingBooking &p = out[l.row];
        QString *fields[] = {&p.fname, &p.lname, &p.aline1, &p.aline2, &p.pin, &p.phone, &p.ctype, &p.cstat};
        *fields[l.field] = sqliteWholeText(m_connection, QStringLiteral("\"consumer\""),
                                           QStringLiteral("\"consumer\".") + Connection::quoted(texts[l.field]),
                                           QStringLiteral("\"consumer\".\"row_id\""), l.consumerRow)
                               .toString();
        if (l.field == 4)
            p.key.pin = QVariant(p.pin);
    }
}

QList<PendingBooking> PendingBookings::range(const QString &pin, const std::optional<PendingKey> &after, int limit,
                                             std::optional<qint64> lastRowId, PendingTotals *totals)
{
    requireColumns(m_connection, tables::booking);
    requireColumns(m_connection, tables::consumer);
    QList<PendingBooking> out;
    if (limit <= 0)
        return out;
    const Backend backend = m_connection.backend();
    const bool pg = backend == Backend::PostgreSQL;
    const QString order = QStringLiteral("%1, %2, b.\"row_id\"").arg(dateSort(backend), numberSort(backend));
    const QString snapshot = lastRowId ? QStringLiteral(" AND b.\"row_id\" <= ?") : QString();
    // SQLite joins in the order written only with CROSS JOIN: the consumers
    // are walked in pin order through consumer_pin and each one's open
    // bookings found through booking_open, so that a range reads about as
    // many rows as it lists.
    const QString join = backend == Backend::SQLite ? QStringLiteral("\"consumer\" c CROSS JOIN \"booking\" b")
                                                    : QStringLiteral("\"consumer\" c JOIN \"booking\" b ON TRUE");
    const bool withTotals = totals && !after;
    // A pin code's counts come with its rows (they are all read for their
    // order anyway). Where a statement gives no counts, its columns of the
    // counts are empty, of the counts' types (for a statement that also
    // reads the counts of every pin).
    const QString noCounts = pg ? QStringLiteral(", CAST(NULL AS bigint), CAST(NULL AS numeric)") : QStringLiteral(", NULL, NULL");
    const QString windowed = withTotals && !pin.isEmpty() ? QStringLiteral(", COUNT(*) OVER (), SUM(b.\"noc\") OVER ()") : noCounts;
    // PostgreSQL: current_schema() is one of the functions the planner
    // keeps from parallel workers, so the statement runs without them:
    // starting workers took longer than a range's reading (measured at a
    // million consumers), and a statement that reads a range also reads in
    // its own snapshot, so no setting of the session is needed for it.
    const QString serial = pg ? QStringLiteral(" AND current_schema() IS NOT NULL") : QString();
    const QString pinned = QStringLiteral("SELECT %1%6 FROM %2 WHERE b.\"con_no\" = c.\"con_no\" AND %3 AND %4%5%7 AND ")
                               .arg(selectList(), join, openBooking, firstConsumerTest(firstConsumerOfBooking), snapshot, windowed, serial);

    // The bookings of the pin codes.
    QString pinnedSql;
    QVariantList pinnedValues;
    if (!after || !after->noPin) {
        pinnedSql = pinned;
        if (!pin.isEmpty())
            pinnedSql += after ? QStringLiteral("c.\"pin\" = ? AND %1").arg(afterInPin(backend)) : QStringLiteral("c.\"pin\" = ?");
        else
            pinnedSql += after ? QStringLiteral("c.\"pin\" >= ? AND (c.\"pin\" > ? OR %1)").arg(afterInPin(backend))
                               : QStringLiteral("c.\"pin\" IS NOT NULL");
        pinnedSql += QStringLiteral(" ORDER BY c.\"pin\", %1 LIMIT ?").arg(order);
        if (lastRowId)
            pinnedValues << QVariant(qlonglong(*lastRowId));
        if (!pin.isEmpty()) {
            pinnedValues << pin;
        } else if (after) {
            pinnedValues << after->pin << after->pin;
        }
        if (after)
            pinnedValues << afterInPinValues(*after);
        pinnedValues << QVariant(qlonglong(limit));
    }

    // Then the bookings without a pin code: no consumer row of their number,
    // or a consumer without a pin. They are found among every open booking,
    // so this range reads them all; it comes last.
    const std::optional<PendingKey> from = after && after->noPin ? after : std::nullopt;
    QString noPinSql = QStringLiteral("SELECT %1%6 FROM \"booking\" b LEFT JOIN \"consumer\" c ON c.\"con_no\" = b.\"con_no\" AND %2 "
                                      "WHERE %3%4%5 AND c.\"pin\" IS NULL")
                           .arg(selectList(), firstConsumerTest(firstConsumer), openBooking, snapshot, serial, noCounts);
    QVariantList noPinValues;
    if (lastRowId)
        noPinValues << QVariant(qlonglong(*lastRowId));
    if (from) {
        noPinSql += QStringLiteral(" AND ") + afterInPin(backend);
        noPinValues << afterInPinValues(*from);
    }
    noPinSql += QStringLiteral(" ORDER BY %1 LIMIT ?").arg(order);

    // Every open booking counts once, with or without a consumer row, so the
    // whole count needs no join; its row leaves the booking's columns empty.
    const QString countsSql = QStringLiteral("SELECT %1, COUNT(*), CAST(SUM(b.\"noc\") AS numeric), %4 FROM \"booking\" b WHERE %2%3")
                                  .arg([] {
                                      QStringList none;
                                      for (int i = 0; i < selectColumns; ++i)
                                          none << QStringLiteral("NULL");
                                      return none.join(QStringLiteral(", "));
                                  }(),
                                       openBooking, serial)
                                  .arg(countsPart);

    const auto run = [&](const QString &sql, const QVariantList &values, bool withPart, PendingTotals *counted) {
        QSqlQuery &q = m_connection.prepared(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        m_connection.exec(q);
        read(q, out, counted, withPart);
    };
    if (withTotals)
        *totals = PendingTotals{};

    if (pg && pinnedSql.isEmpty()) {
        noPinValues << QVariant(qlonglong(limit));
        run(noPinSql, noPinValues, false, nullptr);
        return out;
    }
    if (pg && !pin.isEmpty()) {
        run(pinnedSql, pinnedValues, false, withTotals ? totals : nullptr);
        return out;
    }
    if (pg) {
        // One statement, one round trip and one snapshot: the range of the
        // pin codes; the bookings without a pin code after them only when
        // that range is short (the planner evaluates the count of the first
        // before it starts the second, and starts it only then); and on the
        // first range the counts of every open booking. Each row says which
        // of them it comes from; the rows of the pin codes come first in the
        // order, so the first `limit` of both are the range.
        QString sql = QStringLiteral("WITH p AS (%1) SELECT p.*, %2 FROM p UNION ALL SELECT q.*, %3 FROM (%4) q WHERE (SELECT COUNT(*) FROM p) < ?")
                          .arg(pinnedSql)
                          .arg(pinnedPart)
                          .arg(noPinPart)
                          .arg(noPinSql);
        QVariantList values = pinnedValues;
        values << noPinValues << QVariant(qlonglong(limit)) << QVariant(qlonglong(limit));
        if (withTotals)
            sql += QStringLiteral(" UNION ALL ") + countsSql;
        run(sql, values, true, withTotals ? totals : nullptr);
        // The rows of the pin codes first, then the rest in their order.
        std::stable_sort(out.begin(), out.end(), [](const PendingBooking &a, const PendingBooking &b) { return !a.key.noPin && b.key.noPin; });
        if (out.size() > limit)
            out.resize(limit);
        return out;
    }

    // SQLite, where a statement costs microseconds: each part its own
    // statement, in the snapshot of the caller's PendingRead.
    if (!pinnedSql.isEmpty()) {
        run(pinnedSql, pinnedValues, false, withTotals && !pin.isEmpty() ? totals : nullptr);
        if (!pin.isEmpty())
            return out;
    }
    if (withTotals)
        *totals = this->totals(pin);
    if (out.size() >= limit)
        return out;
    noPinValues << QVariant(qlonglong(limit - out.size()));
    run(noPinSql, noPinValues, false, nullptr);
    return out;
}

PendingTotals PendingBookings::totals(const QString &pin)
{
    requireColumns(m_connection, tables::booking);
    requireColumns(m_connection, tables::consumer);
    // Every open booking counts once, with or without a consumer row, so the
    // whole count needs no join; a pin's count joins its consumers.
    const QString sql =
        pin.isEmpty()
            ? QStringLiteral("SELECT COUNT(*), SUM(b.\"noc\") FROM \"booking\" b WHERE %1").arg(openBooking)
            : QStringLiteral("SELECT COUNT(*), SUM(b.\"noc\") FROM \"consumer\" c JOIN \"booking\" b ON b.\"con_no\" = c.\"con_no\" "
                             "WHERE c.\"pin\" = ? AND %1 AND %2")
                  .arg(openBooking, firstConsumerTest(firstConsumerOfBooking));
    QSqlQuery &q = m_connection.prepared(sql);
    if (!pin.isEmpty())
        q.bindValue(0, pin);
    m_connection.exec(q);
    PendingTotals t;
    if (q.next()) {
        t.bookings = q.value(0).toLongLong();
        t.cylinders = qint64(numberOf(q.value(1)));
    }
    m_connection.finish(q);
    return t;
}

qint64 PendingBookings::lastBookingRow()
{
    const QVariant v = m_connection.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"booking\""));
    return v.isValid() && !v.isNull() ? v.toLongLong() : 0;
}

PendingRead::PendingRead(Connection &connection) : m_connection(connection)
{
    // PostgreSQL reads a range with its counts in one statement, which is a
    // snapshot of its own.
    if (m_connection.backend() != Backend::PostgreSQL) {
        m_connection.beginSnapshot();
        m_snapshot = true;
    }
}

PendingRead::~PendingRead()
{
    // It only read: nothing to keep. A failure here is the data source's, and
    // the connection's next statement reports it.
    try {
        if (m_snapshot)
            m_connection.rollback();
    } catch (...) {
    }
}

} // namespace cylidex
