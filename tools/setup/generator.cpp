#include "tools/setup/generator.h"

#include "store/storeerror.h"
#include "store/transaction.h"
#include "store/values.h"

#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringList>
#include <memory>

namespace cylidex {

namespace {

const char *const firstNames[] = {"Asha", "Ravi", "Meena", "Imran", "Sunita", "Prakash", "Neha", "Anil", "Farah", "Kamal",
                                  "Geeta", "Vikram", "Pooja", "Suresh", "Nisha", "Arjun", "Rekha", "Mohan", "Zoya", "Harish"};
const char *const lastNames[] = {"Verma", "Kumar", "Sharma", "Khan", "Devi", "Singh", "Gupta", "Saxena", "Naaz", "Yadav",
                                 "Mishra", "Ali", "Joshi", "Pandey", "Agarwal", "Rastogi", "Chauhan", "Bano", "Tiwari", "Rawat"};
const char *const streets[] = {"Gandhi Nagar", "Civil Lines", "Station Road", "Old Mandi", "Jail Road", "Azad Colony",
                               "Shastri Park", "Kothi Lane", "Pilkhana", "Chowk Bazaar", "Highway Crossing", "Model Town"};
const char *const areas[] = {"Near Post Office", "", "Block B", "Gali No 3", "Ward 11", "Opp. Temple", "Main Market", ""};

// Rows per INSERT: one statement carries many rows, which is what makes a
// million consumers quick through ODBC.
constexpr int rowsPerStatement = 100;
constexpr int rowsPerTransaction = 50000;

class BulkInsert
{
public:
    BulkInsert(Connection &c, const char *table, QStringList columns)
        : m_c(c), m_table(table), m_columns(std::move(columns))
    {
    }
    void add(const QVariantList &row)
    {
        m_rows << row;
        if (m_rows.size() == rowsPerStatement)
            flush();
    }
    void flush()
    {
        if (m_rows.isEmpty())
            return;
        QString one = QStringLiteral("(") + QStringList(m_columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        QStringList groups(m_rows.size(), one);
        QStringList quoted;
        for (const QString &c : m_columns)
            quoted << QLatin1Char('"') + c + QLatin1Char('"');
        QSqlQuery &q = m_c.prepared(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES %3")
                                        .arg(QLatin1String(m_table), quoted.join(QLatin1Char(',')), groups.join(QLatin1Char(','))));
        int i = 0;
        for (const QVariantList &row : std::as_const(m_rows))
            for (const QVariant &v : row)
                q.bindValue(i++, v);
        m_c.exec(q);
        q.finish();
        m_rows.clear();
    }

private:
    Connection &m_c;
    const char *m_table;
    QStringList m_columns;
    QList<QVariantList> m_rows;
};

} // namespace

void generateData(Connection &c, int consumers, QTextStream &log)
{
    QElapsedTimer timer;
    timer.start();
    const bool pg = c.backend() == Backend::PostgreSQL;
    auto date = [pg](QDate d) { return pg ? QVariant(d) : QVariant(d.toString(QStringLiteral("yyyy-MM-dd"))); };
    // Numbers continue after what the tables already hold.
    auto last = [&](const char *table, const char *column) {
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"row_id\" DESC LIMIT 1")
                                      .arg(QLatin1String(column), QLatin1String(table)));
        c.exec(q);
        const qlonglong v = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        return v;
    };
    qlonglong conNo = last("consumer", "con_no"), bookId = last("booking", "book_id"), delId = last("delivery", "del_id");
    QRandomGenerator rng(20261221);
    const QDate today = QDate::currentDate();
    const double domesticRate = 350, commercialRate = 1250;
    BulkInsert consumer(c, "consumer", {"con_no", "fname", "lname", "aline1", "aline2", "pin", "phone", "doc", "lastbook", "ctype", "cstat"});
    BulkInsert booking(c, "booking", {"book_id", "con_no", "dob", "noc", "stat"});
    BulkInsert delivery(c, "delivery", {"del_id", "book_id", "dod", "con_no", "noc", "price"});
    qlonglong bookings = 0, deliveries = 0;
    int inTransaction = 0;
    auto tx = std::make_unique<Transaction>(c);
    for (int n = 0; n < consumers; ++n) {
        ++conNo;
        const bool commercial = rng.bounded(10) == 0;
        const QDate doc = today.addDays(-int(rng.bounded(3650)) - 200);
        const int count = 2 + int(rng.bounded(3)); // 2 to 4 bookings, about 3
        QDate dob = doc.addDays(int(rng.bounded(60)));
        QDate lastBooking;
        for (int b = 0; b < count && dob < today; ++b) {
            ++bookId;
            const int noc = commercial ? 1 + int(rng.bounded(10)) : 1;
            const bool latest = b == count - 1;
            const bool open = latest && rng.bounded(4) == 0;
            const bool cancelled = !open && rng.bounded(20) == 0;
            const QString stat = open ? QStringLiteral("Not delivered") : cancelled ? QStringLiteral("Canceled") : QStringLiteral("Delivered");
            booking.add({bookId, conNo, date(dob), qlonglong(noc), stat});
            ++bookings;
            if (stat == QLatin1String("Delivered")) {
                ++delId;
                const double unit = commercial ? commercialRate : domesticRate;
                delivery.add({delId, bookId, date(dob.addDays(1 + int(rng.bounded(3)))), conNo, qlonglong(noc), (unit + unit * 4 / 100) * noc});
                ++deliveries;
            }
            lastBooking = dob;
            dob = dob.addDays(46 + int(rng.bounded(300)));
        }
        const QString phone = QStringLiteral("9%1").arg(qlonglong(rng.bounded(1000000000)), 9, 10, QLatin1Char('0'));
        consumer.add({conNo, QString::fromLatin1(firstNames[rng.bounded(20)]), QString::fromLatin1(lastNames[rng.bounded(20)]),
                      QStringLiteral("%1 %2").arg(1 + rng.bounded(300)).arg(QLatin1String(streets[rng.bounded(12)])),
                      QString::fromLatin1(areas[rng.bounded(8)]), QStringLiteral("2449%1").arg(rng.bounded(100), 2, 10, QLatin1Char('0')),
                      phone, date(doc), lastBooking.isValid() ? dateText(lastBooking) : QStringLiteral("No"),
                      commercial ? QStringLiteral("Commercial") : QStringLiteral("Domestic"),
                      rng.bounded(50) == 0 ? QStringLiteral("Deleted") : QStringLiteral("Active")});
        if (++inTransaction == rowsPerTransaction) {
            consumer.flush();
            booking.flush();
            delivery.flush();
            tx->commit();
            tx = std::make_unique<Transaction>(c);
            inTransaction = 0;
        }
    }
    consumer.flush();
    booking.flush();
    delivery.flush();
    c.execDirect(QStringLiteral("DELETE FROM \"stock\""));
    c.execDirect(QStringLiteral("INSERT INTO \"stock\" (\"domestic\",\"commercial\") VALUES (900, 250)"));
    c.execDirect(QStringLiteral("DELETE FROM \"rate\""));
    c.execDirect(QStringLiteral("INSERT INTO \"rate\" (\"domestic\",\"commercial\") VALUES (350, 1250)"));
    tx->commit();
    // Fresh statistics, as the server's own maintenance would make them later.
    if (pg)
        c.execDirect(QStringLiteral("ANALYZE"));
    log << "generated " << consumers << " consumers, " << bookings << " bookings, " << deliveries << " deliveries in "
        << timer.elapsed() / 1000.0 << " s\n";
}

} // namespace cylidex
