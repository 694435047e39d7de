/*
 * Runs the table set-up, the demo data, the data generator and the set-up program against the
 * shared test database. Most tests put rows in through TestDatabase, let the code under test work
 * through a Connection of its own, and then read the tables back through TestDatabase. Comparing
 * dumps taken before and after shows that a call changed nothing. The last tests start the set-up
 * program as a separate process and judge it by its exit code and its output.
 */
#include "store/connection.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tests/support/testdatabase.h"
#include "tools/setup/demodata.h"
#include "tools/setup/generator.h"
#include "store/values.h"

#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <map>

using namespace cylidex;
using cylidex::test::TestDatabase;

class TestSchemaSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt calls this before each test function and each data row, so no test sees rows or dropped
    // tables left by another.
    void init() { TestDatabase::instance().reset(); }

    // With no table missing, the call must report nothing created and leave the rows as they were.
    // The count of 6 has to follow any change in the tables that createMissingTables reports.
    void secondRunKeepsEverything()
    {
        TestDatabase &db = TestDatabase::instance();
        db.addConsumer(1);
        db.setStock(4, 2);
        const QString before = db.dump();
        Connection c;
        c.open();
        const SetupResult r = createMissingTables(c);
        QVERIFY(r.created.isEmpty());
        QCOMPARE(r.present.size(), 6);
        QCOMPARE(db.dump(), before);
    }

    // The consumer row stands for data that must survive while the dropped table is made again,
    // empty.
    void createsOnlyWhatIsMissing()
    {
        TestDatabase &db = TestDatabase::instance();
        db.addConsumer(3);
        db.exec(QStringLiteral("DROP TABLE \"rate\""));
        Connection c;
        c.open();
        const SetupResult r = createMissingTables(c);
        // Comparing the whole list also proves that no second table was reported as created.
        QCOMPARE(r.created, QStringList{QStringLiteral("rate")});
        QCOMPARE(db.count("consumer"), 1);
        QCOMPARE(db.count("rate"), 0);
    }

    // SELECT * gives the columns in the order the table holds them, so the record shows their
    // places as well as their names: con_no at 0, row_version at 12.
    void columnsInDocumentedOrder()
    {
        TestDatabase &db = TestDatabase::instance();
        db.addConsumer(1);
        const QString sql = QStringLiteral("SELECT * FROM \"consumer\"");
        QSqlQuery q(db.check().database());
        QVERIFY(q.exec(sql));
        const QSqlRecord rec = q.record();
        const QStringList expected{"con_no", "fname", "lname", "aline1", "aline2", "pin", "phone", "doc",
                                   "lastbook", "ctype", "cstat", "row_id", "row_version"};
        // The counts are compared first, so an extra column at the end fails too, which the loop
        // alone would miss.
        QCOMPARE(rec.count(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(rec.fieldName(i), expected[i]);
    }

    // Deletes the row with the highest row_id and adds another. Numbering by highest plus one
    // would repeat it: after 1 and 2, with 2 deleted, the next would be 2 again, while this test
    // wants more than 2.
    void rowIdentitiesAreNeverReused()
    {
        TestDatabase &db = TestDatabase::instance();
        db.addDelivery(1, 1, QDate(2026, 1, 1), 1, 1, 1);
        db.addDelivery(2, 1, QDate(2026, 1, 1), 1, 1, 1);
        const qlonglong last = db.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"delivery\"")).toLongLong();
        db.exec(QStringLiteral("DELETE FROM \"delivery\" WHERE \"del_id\" = 2"));
        db.addDelivery(2, 1, QDate(2026, 1, 1), 1, 1, 1);
        // Only a greater number is asked for, not the very next one, so gaps in the numbering are
        // allowed.
        QVERIFY(db.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"delivery\"")).toLongLong() > last);
    }

    void databaseRejectsWrongValuesToo()
    {
        // Writers other than this program meet the same column rules.
        TestDatabase &db = TestDatabase::instance();
        QSqlQuery q(db.check().database());
        // SQLite by default stores text even in a numeric column, so the refusal has to come from
        // a rule in the table itself.
        q.prepare(QStringLiteral("INSERT INTO \"booking\" (\"book_id\") VALUES (?)"));
        q.bindValue(0, QStringLiteral("abc"));
        QVERIFY(!q.exec());
        if (!db.isPostgres()) {
            q.prepare(QStringLiteral("INSERT INTO \"booking\" (\"dob\") VALUES (?)"));
            q.bindValue(0, QStringLiteral("11/11/2005"));
            QVERIFY(!q.exec());
        }
    }

    // The first call fills the freshly reset database. The second finds rows there and must throw
    // a StoreError.
    void demoDataOnlyIntoEmptyDatabase()
    {
        TestDatabase &db = TestDatabase::instance();
        Connection c;
        c.open();
        writeDemoData(c);
        QVERIFY(db.count("consumer") >= 10);
        // More bookings than deliveries means that some demo bookings are still without a
        // delivery.
        QVERIFY(db.count("booking") > db.count("delivery"));
        QCOMPARE(db.count("stock"), 1);
        QCOMPARE(db.count("rate"), 1);
        QCOMPARE(db.count("password"), 0); // the user sets the password on the first run
        // Every delivery's booking is delivered.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" d JOIN \"booking\" b ON b.\"book_id\" = d.\"book_id\" "
                                          "WHERE b.\"stat\" <> 'Delivered'")).toLongLong(), 0);
        // Taken after the first call, so the comparison below shows that the refused call left no
        // partial rows behind.
        const QString before = db.dump();
        QVERIFY_THROWS_EXCEPTION(StoreError, writeDemoData(c));
        QCOMPARE(db.dump(), before);
    }

    // Generated data, over several chunks and after rows already there: the
    // numbers follow on without gaps, and every row agrees with the others
    // as the program's own bookings and deliveries would.
    void generatedDataHoldsTogether()
    {
        TestDatabase &db = TestDatabase::instance();
        // The three seed numbers differ, so each sequence must go on from its own table: consumers
        // from 42, bookings from 8, deliveries from 4.
        db.addConsumer(41);
        db.addBooking(7, 41, QDate(2021, 3, 1), 1, QStringLiteral("Delivered"));
        db.addDelivery(3, 7, QDate(2021, 3, 2), 41, 1, 364);
        Connection c;
        c.open();
        QString log;
        QTextStream logStream(&log);
        // The consumers get the numbers 42 to 2541. With chunks of 1000 the joins fall after 1041
        // and 2041, and the last chunk is only half full.
        const int generated = 2500;
        generateData(c, generated, logStream, 1000); // chunks of 1000, 1000 and 500
        QVERIFY(log.contains(QStringLiteral("generated 2500 consumers")));

        // Read after the generating is done, so a run that passes midnight can only make this date
        // later and the "before today" checks still hold.
        const QDate today = QDate::currentDate();
        // Keeps only the first ten characters, year-month-day, so a time after the date does no
        // harm. Text that is no ISO date gives an invalid QDate.
        auto dateOf = [](const QVariant &v) { return QDate::fromString(v.toString().left(10), Qt::ISODate); };
        // Filled in two steps: the consumer query sets the plain fields and the booking query
        // appends to bookings. The delivery check later looks up ctype here.
        struct Consumer
        {
            QDate doc;
            QString lastbook, ctype;
            QList<QVariantList> bookings;
        };
        std::map<qlonglong, Consumer> consumers;
        qlonglong expectedNumber = 42;
        QSet<QString> types, states, bookingStates;
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT \"con_no\", \"doc\", \"lastbook\", \"ctype\", \"cstat\", \"fname\", \"phone\" "
                                                          "FROM \"consumer\" WHERE \"con_no\" > 41 ORDER BY \"row_id\""))) {
            // Reading in row_id order while counting up catches gaps, repeats and numbers given
            // out of order in one comparison.
            QCOMPARE(r[0].toLongLong(), expectedNumber++);
            consumers[r[0].toLongLong()] = {dateOf(r[1]), r[2].toString(), r[3].toString(), {}};
            types << r[3].toString();
            states << r[4].toString();
            QVERIFY(!r[5].toString().isEmpty());
            QCOMPARE(r[6].toString().size(), 10);
        }
        QCOMPARE(qlonglong(consumers.size()), qlonglong(generated));
        // Comparing whole sets checks both ways: no unknown value turned up, and each expected one
        // occurred at least once.
        QCOMPARE(types, (QSet<QString>{"Domestic", "Commercial"}));
        QCOMPARE(states, (QSet<QString>{"Active", "Deleted"}));

        // Bookings: numbered on from 8, 2 to 4 a consumer, at least 46 days
        // apart, all in the past; only the latest may still be open.
        expectedNumber = 8;
        // Holds the delivered bookings that still wait for their delivery. The delivery loop takes
        // each out as it is matched, so what is left at the end has none.
        std::map<qlonglong, QVariantList> delivered;
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT \"book_id\", \"con_no\", \"dob\", \"noc\", \"stat\" FROM \"booking\" "
                                                          "WHERE \"book_id\" > 7 ORDER BY \"row_id\""))) {
            QCOMPARE(r[0].toLongLong(), expectedNumber++);
            // Must come before the next line, because operator[] on the map would quietly add a
            // consumer that does not exist.
            QVERIFY(consumers.count(r[1].toLongLong()));
            consumers[r[1].toLongLong()].bookings << r;
            bookingStates << r[4].toString();
            if (r[4].toString() == QLatin1String("Delivered"))
                delivered[r[0].toLongLong()] = r;
        }
        QCOMPARE(bookingStates, (QSet<QString>{"Delivered", "Not delivered", "Canceled"}));
        qlonglong total = 0;
        for (const auto &[number, consumer] : consumers) {
            const QList<QVariantList> &b = consumer.bookings;
            // The size is checked first because first() and last() below need a list that is not
            // empty.
            QVERIFY2(b.size() >= 2 && b.size() <= 4, qPrintable(QString::number(number)));
            total += b.size();
            QVERIFY(consumer.doc <= dateOf(b.first()[2]));
            for (int k = 0; k < b.size(); ++k) {
                const QDate dob = dateOf(b[k][2]);
                QVERIFY(dob.isValid() && dob < today);
                // The list keeps the row_id order, so the entry before is the consumer's previous
                // booking. After one on 1 January the next may come on 16 February at the
                // earliest.
                if (k > 0)
                    QVERIFY(dateOf(b[k - 1][2]).daysTo(dob) >= 46);
                if (k < b.size() - 1)
                    QVERIFY(b[k][4].toString() != QLatin1String("Not delivered"));
                const int noc = b[k][3].toInt();
                if (consumer.ctype == QLatin1String("Domestic"))
                    QCOMPARE(noc, 1);
                else
                    QVERIFY(noc >= 1 && noc <= 10);
            }
            // The latest booking counts whatever its status, so a canceled one also sets lastbook.
            QCOMPARE(consumer.lastbook, dateText(dateOf(b.last()[2])));
        }
        // One is taken off for booking 7, which was there before the generator ran.
        QCOMPARE(total, db.count("booking") - 1);

        // Deliveries: numbered on from 4, one for each delivered booking, 1 to
        // 3 days after it, before today, at the rate of the consumer's type.
        expectedNumber = 4;
        const QList<QVariantList> deliveries = db.rows(QStringLiteral(
            "SELECT \"del_id\", \"book_id\", \"dod\", \"con_no\", \"noc\", \"price\" FROM \"delivery\" WHERE \"del_id\" > 3 ORDER BY \"row_id\""));
        // Equal counts, together with the erase below, make the match one to one.
        QCOMPARE(qlonglong(deliveries.size()), qlonglong(delivered.size()));
        for (const QVariantList &r : deliveries) {
            QCOMPARE(r[0].toLongLong(), expectedNumber++);
            QVERIFY(delivered.count(r[1].toLongLong()));
            const QVariantList booking = delivered[r[1].toLongLong()];
            // The booking was copied before this erase. A second delivery for the same booking
            // would then fail the count check above.
            delivered.erase(r[1].toLongLong());
            QCOMPARE(r[3].toLongLong(), booking[1].toLongLong());
            QCOMPARE(r[4].toInt(), booking[3].toInt());
            const qint64 days = dateOf(booking[2]).daysTo(dateOf(r[2]));
            QVERIFY(days >= 1 && days <= 3);
            QVERIFY(dateOf(r[2]) < today);
            const bool commercial = consumers[r[3].toLongLong()].ctype == QLatin1String("Commercial");
            // The price is for the whole delivery: 3 commercial cylinders cost 3 × 1300 = 3900.
            // The unit prices are 1.04 times the rate row checked below: 350 × 1.04 = 364 and 1250
            // × 1.04 = 1300.
            QCOMPARE(r[5].toDouble(), (commercial ? 1300.0 : 364.0) * r[4].toInt());
        }
        QVERIFY(delivered.empty());

        QCOMPARE(db.rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\"")),
                 (QList<QVariantList>{{900, 250}}));
        const QList<QVariantList> rate = db.rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"rate\""));
        QCOMPARE(rate.size(), 1);
        QCOMPARE(rate[0][0].toDouble(), 350.0);
        QCOMPARE(rate[0][1].toDouble(), 1250.0);

        // The register of what was generated: in time order, each line
        // following the one before, one line per delivery, the day's
        // cylinders received before they go out, ending at the stock row.
        for (const QString &type : {QStringLiteral("Domestic"), QStringLiteral("Commercial")}) {
            // Each cylinder type has its own running count, so the lines are read and checked one
            // type at a time.
            const QList<QVariantList> lines = db.rows(QStringLiteral("SELECT \"change\", \"count_after\", \"at\", \"why\", \"del_id\" "
                                                                     "FROM \"stock_register\" WHERE \"ctype\" = ? ORDER BY \"row_id\""),
                                                      {type});
            QVERIFY(lines.size() > 2);
            QCOMPARE(lines.first()[3].toString(), why::started);
            // The first line gives the opening count. From there each change must lead to the next
            // count_after: 900 with a change of -1 must be followed by 899.
            qlonglong count = lines.first()[1].toLongLong();
            QString at = lines.first()[2].toString();
            for (const QVariantList &l : lines.mid(1)) {
                QCOMPARE(count + l[0].toLongLong(), l[1].toLongLong());
                QVERIFY(l[1].toLongLong() >= 0);
                // The times are compared as text, which follows time order only while they are
                // written from year down to second. Equal times are allowed.
                QVERIFY2(l[2].toString() >= at, qPrintable(l[2].toString()));
                count = l[1].toLongLong();
                at = l[2].toString();
            }
            // These are the same figures as in the stock row above, so the register and the stock
            // must agree.
            QCOMPARE(count, type == QLatin1String("Domestic") ? 900 : 250);
        }
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"stock_register\" WHERE \"why\" = ?"), {why::delivered}).toLongLong(),
                 db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" WHERE \"del_id\" > 3")).toLongLong());
        // The log: a line per consumer, booking, delivery and cancel made, and the tool's own line.
        const auto actions = [&](const char *action) {
            return db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"edit_log\" WHERE \"action\" = ?"), {QString::fromLatin1(action)}).toLongLong();
        };
        QCOMPARE(actions("Add consumer"), qlonglong(generated));
        QCOMPARE(actions("Book"), db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"booking\" WHERE \"book_id\" > 7")).toLongLong());
        QCOMPARE(actions("Deliver"), db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" WHERE \"del_id\" > 3")).toLongLong());
        // Needs no lower limit on book_id, since the booking added by hand is delivered, not
        // canceled.
        QCOMPARE(actions("Cancel"), db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"booking\" WHERE \"stat\" = 'Canceled'")).toLongLong());
        // The tool's own line is written once for the whole run, not once for each of the three
        // chunks.
        QCOMPARE(actions("Generate"), 1);
        // Each line's changes read back as the program's own (a delivery: its six columns and its booking's status).
        const QString deliver = db.scalar(QStringLiteral("SELECT \"changes\" FROM \"edit_log\" WHERE \"action\" = 'Deliver' ORDER BY \"row_id\" LIMIT 1")).toString();
        QCOMPARE(editLogParts(deliver).size(), size_t(7));
    }

    // Runs the program twice: with an unknown data source name it must exit with 1 and name that
    // source on standard error, and without arguments it must exit with 0 and list the tables
    // present.
    void setupToolReportsFailures()
    {
        TestDatabase &db = TestDatabase::instance();
        QProcess p;
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {QStringLiteral("nosuchsource")});
        // The exit code means something only once the process has ended, and the same QProcess can
        // be started again only then.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("There is no data source named \"nosuchsource\"")));
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QStringLiteral("present consumer")));
        Q_UNUSED(db);
    }

    // A missing data source (named as such) or a file that cannot be opened (the
    // driver's text), each with a failure status (unixODBC reads its ini files
    // once per process, so each case runs in a process of its own).
    void unreachableDataSources_data()
    {
        // An empty expected text means that the wording is left to the driver, and only the
        // general form of the message is checked.
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("expected");
        // The file names only another source, while the program, started without arguments, looks
        // for gas.
        QTest::newRow("no gas") << "[other]\nDriver=SQLite3\nDatabase=/tmp/x.db\n" << "There is no data source named \"gas\"";
        // Folders of the test's own that are never made: a fixed path such as
        // /nonexistent/folder could be made meanwhile by anything on the machine.
        QTest::newRow("unopenable file")
            << QStringLiteral("[gas]\nDriver=SQLite3\nDatabase=%1/no/such/folder/gas.db\n").arg(TestDatabase::instance().folder()) << "";
        QTest::newRow("unknown driver") << "[gas]\nDriver=NoSuchDriver\n" << "or its driver is not installed";
    }
    void unreachableDataSources()
    {
        QFETCH(QString, ini);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("odbc.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
        // Closing writes out the buffered text. Without it the program could start and read an
        // empty file.
        f.close();
        QProcess p;
        // Starts from a copy of the full environment, so the program still finds its libraries.
        // Only ODBCINI differs, and only for the child process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ODBCINI"), f.fileName());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The prefix is 15 characters long, so a size above 20 demands at least six more
        // characters of actual message.
        QVERIFY2(err.startsWith(QStringLiteral("cylidex-setup: ")) && err.size() > 20, qPrintable(err));
        if (!expected.isEmpty())
            QVERIFY2(err.contains(expected, Qt::CaseInsensitive), qPrintable(err));
    }
};

// Makes a QCoreApplication but no GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestSchemaSetup)
#include "tst_schemasetup.moc"
