/*
 * Fills a database that has no consumers with twelve made-up ones, their bookings and deliveries,
 * a stock and a rate, in one transaction. Dates are counted back from the current day, while the
 * other values follow from each consumer's position in the table, so two runs on the same day
 * write the same rows. writeDemoData refuses to start when hasConsumers finds a row, then writes
 * each consumer after its bookings, and sets stock, register and rate last.
 */
#include "tools/setup/demodata.h"

#include "store/ledgerschema.h"
#include "store/storeerror.h"
#include "store/transaction.h"
#include "store/values.h"

#include <QDate>
#include <QSqlQuery>
#include <QVariant>

namespace cylidex {

namespace {

// docDaysAgo becomes the doc date, counted back from today; commercial decides the rate, the
// number of bookings and the quantities.
struct DemoConsumer
{
    const char *fname, *lname, *aline1, *aline2, *pin, *phone;
    int docDaysAgo;
    bool commercial;
};

// The position, from 1, becomes con_no and also drives which bookings are open or cancelled and
// who is marked Deleted. Inserting a row in the middle therefore changes the data of those after
// it.
const DemoConsumer demoConsumers[] = {
    {"Asha", "Verma", "12 Gandhi Nagar", "Near Post Office", "244901", "9412345678", 2100, false},
    {"Ravi", "Kumar", "4 Civil Lines", "", "244901", "9837012345", 1900, false},
    {"Meena", "Sharma", "88 Station Road", "Block B", "244902", "9758123409", 1700, false},
    {"Hotel", "Suryadeep", "1 Highway Crossing", "NH 24", "244921", "05952350611", 1500, true},
    {"Imran", "Khan", "23 Old Mandi", "Gali No 3", "244901", "9917345120", 1300, false},
    {"Sunita", "Devi", "7 Jail Road", "", "244903", "9634781234", 1200, false},
    {"Kamal", "Dhaba", "Bilaspur Gate", "Main Market", "244923", "9897001122", 1000, true},
    {"Prakash", "Singh", "56 Azad Colony", "Ward 11", "244901", "9456102938", 800, false},
    {"Neha", "Gupta", "3 Shastri Park", "Opp. Temple", "244902", "9760990011", 600, false},
    {"Anil", "Saxena", "19 Kothi Lane", "", "244901", "9319456781", 400, false},
    {"Sweet", "Corner", "Chowk Bazaar", "Shop 14", "244901", "05952351199", 200, true},
    {"Farah", "Naaz", "41 Pilkhana", "Near School", "244903", "9536677889", 90, false},
};

// Binds by position, so the list must follow the order of the statement's question marks.
void bindAll(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
}

// SQLite keeps dates as yyyy-MM-dd text, while PostgreSQL takes a real date value.
QVariant dateValue(Connection &c, QDate d)
{
    return c.backend() == Backend::PostgreSQL ? QVariant(d) : QVariant(d.toString(QStringLiteral("yyyy-MM-dd")));
}

} // namespace

// One row is enough for the answer, so the table is not counted. The result is kept before finish
// ends the query.
bool hasConsumers(Connection &connection)
{
    QSqlQuery &q = connection.prepared(QStringLiteral("SELECT 1 FROM \"consumer\" LIMIT 1"));
    connection.exec(q);
    const bool any = q.next();
    connection.finish(q);
    return any;
}

void writeDemoData(Connection &c)
{
    // Checked before the transaction opens, so a refusal leaves the database untouched.
    if (hasConsumers(c))
        throw StoreError(QStringLiteral("The consumer table already holds consumers: demo data is only written into an empty database"));
    const QDate today = QDate::currentDate();
    Transaction tx(c);
    QSqlQuery &consumer = c.prepared(QStringLiteral(
        "INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\","
        "\"lastbook\",\"ctype\",\"cstat\") VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    QSqlQuery &booking = c.prepared(QStringLiteral(
        "INSERT INTO \"booking\" (\"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\") VALUES (?,?,?,?,?)"));
    QSqlQuery &delivery = c.prepared(QStringLiteral(
        "INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") VALUES (?,?,?,?,?,?)"));
    // Used both for the delivery prices and for the rate row at the end, which keeps the two
    // consistent.
    const double domesticRate = 350, commercialRate = 1250;
    int bookId = 0, delId = 0;
    int number = 0;
    for (const DemoConsumer &d : demoConsumers) {
        ++number;
        // Each consumer has booked a few times; the latest booking is still open for some.
        QDate last;
        const int bookings = d.commercial ? 3 : 2;
        QVariantList bookingRows;
        for (int b = 0; b < bookings; ++b) {
            ++bookId;
            // Bookings lie 50 days apart, oldest first, and the consumer's number shifts them so
            // that consumers do not share dates. Consumer 4, with three bookings, gets 154, 104
            // and 54 days ago. The latest is at least 51 days back, so a delivery two days later
            // is still in the past.
            const QDate dob = today.addDays(-(bookings - b) * 50 - number);
            // Commercial quantities run from 2 to 5: consumer 4 gets 2, 3 and 4.
            const int noc = d.commercial ? 2 + (number + b) % 4 : 1;
            // The last booking stays open unless the number divides by 3, so consumers 3, 6, 9 and
            // 12 have nothing open. The first booking is cancelled for consumers 5 and 10.
            const bool open = b == bookings - 1 && number % 3 != 0;
            const bool cancelled = !open && b == 0 && number % 5 == 0;
            const QString stat = open ? QStringLiteral("Not delivered")
                                 : cancelled ? QStringLiteral("Canceled") : QStringLiteral("Delivered");
            bindAll(booking, {qlonglong(bookId), qlonglong(number), dateValue(c, dob), qlonglong(noc), stat});
            c.exec(booking);
            // Open and cancelled bookings get no delivery row, so delId falls behind bookId.
            if (stat == QLatin1String("Delivered")) {
                ++delId;
                const double unit = d.commercial ? commercialRate : domesticRate;
                // Tax is 4 percent of the unit price: 350 gives 14, so one domestic unit costs
                // 364; a commercial one costs 1250 + 50 = 1300, and two cost 2600.
                const double tax = unit * 4 / 100;
                bindAll(delivery, {qlonglong(delId), qlonglong(bookId), dateValue(c, dob.addDays(2)), qlonglong(number),
                                   qlonglong(noc), (unit + tax) * noc});
                c.exec(delivery);
            }
            last = dob;
        }
        // Written after the bookings because lastbook needs the date of the latest one, which the
        // loop leaves in last.
        bindAll(consumer, {qlonglong(number), QString::fromUtf8(d.fname), QString::fromUtf8(d.lname),
                           QString::fromUtf8(d.aline1), QString::fromUtf8(d.aline2), QString::fromUtf8(d.pin),
                           QString::fromUtf8(d.phone), dateValue(c, today.addDays(-d.docDaysAgo)), dateText(last),
                           d.commercial ? QStringLiteral("Commercial") : QStringLiteral("Domestic"),
                           number == 10 ? QStringLiteral("Deleted") : QStringLiteral("Active")});
        c.exec(consumer);
    }
    // Clearing the table first leaves exactly one stock row, whatever it held before; rate is
    // treated the same way below.
    c.execDirect(QStringLiteral("DELETE FROM \"stock\""));
    c.execDirect(QStringLiteral("INSERT INTO \"stock\" (\"domestic\",\"commercial\") VALUES (120, 35)"));
    // The register starts with the demo's stock.
    startRegisterIfEmpty(c);
    c.execDirect(QStringLiteral("DELETE FROM \"rate\""));
    QSqlQuery &rate = c.prepared(QStringLiteral("INSERT INTO \"rate\" (\"domestic\",\"commercial\") VALUES (?,?)"));
    bindAll(rate, {domesticRate, commercialRate});
    c.exec(rate);
    // Until this point nothing is committed, so an exception on the way never reaches the commit.
    tx.commit();
}

} // namespace cylidex
