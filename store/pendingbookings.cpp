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

void bindAfterInPin(QSqlQuery &q, int &i, const PendingKey &k)
{
    q.bindValue(i++, k.date);
    q.bindValue(i++, k.date);
    q.bindValue(i++, k.number);
    q.bindValue(i++, k.number);
    q.bindValue(i++, QVariant(qlonglong(k.rowId)));
}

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

void PendingBookings::read(QSqlQuery &q, QList<PendingBooking> &out, PendingTotals *totals)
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
        if (totals) {
            totals->bookings = q.value(16).toLongLong();
            totals->cylinders = qint64(numberOf(q.value(17)));
        }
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
    const QString order = QStringLiteral("%1, %2, b.\"row_id\"").arg(dateSort(backend), numberSort(backend));
    const QString snapshot = lastRowId ? QStringLiteral(" AND b.\"row_id\" <= ?") : QString();
    // SQLite joins in the order written only with CROSS JOIN: the consumers
    // are walked in pin order through consumer_pin and each one's open
    // bookings found through booking_open, so that a range reads about as
    // many rows as it lists.
    const QString join = backend == Backend::SQLite ? QStringLiteral("\"consumer\" c CROSS JOIN \"booking\" b")
                                                    : QStringLiteral("\"consumer\" c JOIN \"booking\" b ON TRUE");
    const bool withTotals = totals && !pin.isEmpty() && !after;
    const QString windowed = withTotals ? QStringLiteral(", COUNT(*) OVER (), SUM(b.\"noc\") OVER ()") : QString();
    const QString pinned = QStringLiteral("SELECT %1%6 FROM %2 WHERE b.\"con_no\" = c.\"con_no\" AND %3 AND %4%5 AND ")
                               .arg(selectList(), join, openBooking, firstConsumerTest(firstConsumerOfBooking), snapshot, windowed);

    // The bookings of the pin codes.
    if (!after || !after->noPin) {
        QString sql = pinned;
        if (!pin.isEmpty())
            sql += after ? QStringLiteral("c.\"pin\" = ? AND %1").arg(afterInPin(backend)) : QStringLiteral("c.\"pin\" = ?");
        else
            sql += after ? QStringLiteral("c.\"pin\" >= ? AND (c.\"pin\" > ? OR %1)").arg(afterInPin(backend))
                         : QStringLiteral("c.\"pin\" IS NOT NULL");
        sql += QStringLiteral(" ORDER BY c.\"pin\", %1 LIMIT ?").arg(order);
        QSqlQuery &q = m_connection.prepared(sql);
        int i = 0;
        if (lastRowId)
            q.bindValue(i++, QVariant(qlonglong(*lastRowId)));
        if (!pin.isEmpty()) {
            q.bindValue(i++, pin);
        } else if (after) {
            q.bindValue(i++, after->pin);
            q.bindValue(i++, after->pin);
        }
        if (after)
            bindAfterInPin(q, i, *after);
        q.bindValue(i++, QVariant(qlonglong(limit)));
        m_connection.exec(q);
        if (withTotals)
            *totals = PendingTotals{};
        read(q, out, withTotals ? totals : nullptr);
        if (!pin.isEmpty() || out.size() >= limit)
            return out;
    }

    // Then the bookings without a pin code: no consumer row of their number,
    // or a consumer without a pin. They are found among every open booking,
    // so this range reads them all; it comes last.
    const std::optional<PendingKey> from = after && after->noPin ? after : std::nullopt;
    QString sql = QStringLiteral("SELECT %1 FROM \"booking\" b LEFT JOIN \"consumer\" c ON c.\"con_no\" = b.\"con_no\" AND %2 "
                                 "WHERE %3%4 AND c.\"pin\" IS NULL")
                      .arg(selectList(), firstConsumerTest(firstConsumer), openBooking, snapshot);
    if (from)
        sql += QStringLiteral(" AND ") + afterInPin(backend);
    sql += QStringLiteral(" ORDER BY %1 LIMIT ?").arg(order);
    QSqlQuery &q = m_connection.prepared(sql);
    int i = 0;
    if (lastRowId)
        q.bindValue(i++, QVariant(qlonglong(*lastRowId)));
    if (from)
        bindAfterInPin(q, i, *from);
    q.bindValue(i++, QVariant(qlonglong(limit - out.size())));
    m_connection.exec(q);
    read(q, out);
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
    m_connection.beginSnapshot();
    if (m_connection.backend() == Backend::PostgreSQL) {
        try {
            m_connection.execDirect(QStringLiteral("SET LOCAL max_parallel_workers_per_gather = 0"));
        } catch (...) {
            m_connection.rollback();
            throw;
        }
    }
}

PendingRead::~PendingRead()
{
    // It only read: nothing to keep. A failure here is the data source's, and
    // the connection's next statement reports it.
    try {
        m_connection.rollback();
    } catch (...) {
    }
}

} // namespace cylidex
