// The planner's statistics follow the data: the set-up tool gathers them
// after it generates, copies or restores rows (on PostgreSQL inside the
// copy's transaction), and where a SQLite table holds rows without them; a
// SQLite connection of the program gathers them again as it closes once a
// table it read has grown much. Without them SQLite counts the open bookings
// through the day book's status index (every booking) instead of the index
// of the open ones.

#include "app/mdiform1.h"
#include "store/connection.h"
#include "store/storeerror.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

struct Run
{
    int exitCode = -1;
    QString out;
};

Run tool(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), args);
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QString filePath(const QString &name)
{
    return db().folder() + QLatin1Char('/') + name;
}

void removeDatabaseFile(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// "gas" as the fixture makes it, with a SQLite entry "src" beside it (on a
// new file unless `keep`).
void withSource(bool keep = false)
{
    db().reset();
    if (!keep)
        removeDatabaseFile(filePath(QStringLiteral("src.db")));
    QFile ini(db().odbcIniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(ini.readAll());
    ini.close();
    db().writeOdbcIni(contents + QStringLiteral("[src]\nDriver=SQLite3\nDatabase=%1\nJournalMode=WAL\nStepAPI=1\nBigInt=1\nTimeout=5000\n")
                                     .arg(filePath(QStringLiteral("src.db"))));
}

// The count of every open booking, as Pending Deliveries and the day book make it.
const QString openCount = QStringLiteral(
    "SELECT COUNT(*), SUM(b.\"noc\") FROM \"booking\" b WHERE (b.\"stat\" IS NULL OR b.\"stat\" NOT IN ('Delivered', 'Canceled'))");

// SQLite: the plan of a statement on a data source, its lines joined.
QString sqlitePlan(const QString &dsn, const QString &sql)
{
    Connection c(dsn);
    c.open();
    QStringList lines;
    QSqlQuery q(c.database());
    if (!q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
        return QStringLiteral("no plan");
    while (q.next())
        lines << q.value(3).toString();
    return lines.join(QStringLiteral("; "));
}

// PostgreSQL: whether the server holds statistics of the columns of dbo.booking.
bool serverHasStatistics()
{
    return db().scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stats WHERE schemaname = 'dbo' AND tablename = 'booking'")).toInt() > 0;
}

// Makes "gas" empty and without statistics, "src" kept beside it.
void emptyWithoutStatistics()
{
    withSource(true);
    if (db().isPostgres()) {
        // Emptying keeps a table's statistics; tables made anew have none.
        db().rebuildTables();
        QVERIFY(!serverHasStatistics());
    } else {
        db().exec(QStringLiteral("DROP TABLE IF EXISTS sqlite_stat1"));
    }
}

// Whether the target plans the open bookings' count on their own index and
// holds the statistics it was planned by.
void checkStatistics()
{
    if (db().isPostgres()) {
        QVERIFY(serverHasStatistics());
        return;
    }
    QVERIFY(db().scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'booking'")).toInt() > 0);
    QCOMPARE(sqlitePlan(QStringLiteral("gas"), openCount), QStringLiteral("SCAN b USING INDEX booking_open"));
}

} // namespace

class TestStatistics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { db().reset(); }

    void generatedDatabasePlansOnTheOpenBookingsIndex()
    {
        if (db().isPostgres())
            QSKIP("the generated database of this test is a SQLite file");
        withSource();
        const Run r = tool({QStringLiteral("--generate"), QStringLiteral("100000"), QStringLiteral("src")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        QCOMPARE(sqlitePlan(QStringLiteral("src"), openCount), QStringLiteral("SCAN b USING INDEX booking_open"));
    }

    // A database made before the tool gathered statistics gets them from its
    // next run; a run with nothing to make or gather leaves them be.
    void existingDatabaseGetsStatistics()
    {
        if (db().isPostgres())
            QSKIP("SQLite keeps no statistics of its own; the server's maintenance gathers them");
        db().reset();
        db().addConsumer(1, QStringLiteral("Asha"));
        for (int i = 1; i <= 30; ++i)
            db().addBooking(i, 1, QDate(2026, 1, 1).addDays(i), 1, i % 3 ? QStringLiteral("Delivered") : QStringLiteral("Not delivered"));
        db().exec(QStringLiteral("DROP TABLE IF EXISTS sqlite_stat1"));
        QCOMPARE(sqlitePlan(QStringLiteral("gas"), openCount), QStringLiteral("SCAN b USING COVERING INDEX booking_stat_daybook"));
        Run r = tool({QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        checkStatistics();
        // Not of the search index's own tables: taken while the index is
        // small, they slow down every consumer written after.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl LIKE 'consumer_search%'")).toInt(), 0);
        // A mark of our own in the statistics (of the same size, so that
        // nothing takes them for out of date) stays through the next run.
        db().exec(QStringLiteral("UPDATE sqlite_stat1 SET stat = '10 9' WHERE idx = 'booking_open'"));
        r = tool({QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        QCOMPARE(db().scalar(QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE idx = 'booking_open'")).toString(), QStringLiteral("10 9"));
    }

    void copyAndRestoreGatherStatistics()
    {
        withSource();
        Run r = tool({QStringLiteral("--generate"), QStringLiteral("2000"), QStringLiteral("src")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        emptyWithoutStatistics();
        r = tool({QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        checkStatistics();

        const QString file = filePath(QStringLiteral("statistics-backup.db"));
        removeDatabaseFile(file);
        r = tool({QStringLiteral("--backup"), file, QStringLiteral("src")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        emptyWithoutStatistics();
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        checkStatistics();
        removeDatabaseFile(file);
    }

    // A table that grew many times over since its statistics were gathered
    // gets them again when a form that read it closes.
    void closingFormFollowsGrowth()
    {
        if (db().isPostgres())
            QSKIP("the server's maintenance follows a table's growth itself");
        db().reset();
        db().addConsumer(1, QStringLiteral("Asha"));
        for (int i = 1; i <= 10; ++i)
            db().addBooking(i, 1, QDate(2026, 1, 1).addDays(i), 1, QStringLiteral("Not delivered"));
        db().exec(QStringLiteral("ANALYZE"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE idx = 'booking_open'")).toString().section(QLatin1Char(' '), 0, 0),
                 QStringLiteral("10"));
        db().exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 11 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                                 "INSERT INTO \"booking\" (\"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\") "
                                 "SELECT i, 1, '2026-03-01', 1, 'Not delivered' FROM n"));
        db().closeCheck();
        {
            TestApp app;
            app.login();
            app.trigger("pending");
            QVERIFY(app.form(FormId::Pending));
            QVERIFY(!app.exitStatus);
        }
        const QStringList stat = db().scalar(QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE idx = 'booking_open'")).toString().split(QLatin1Char(' '));
        QVERIFY2(stat.value(0).toInt() > 1000, qPrintable(stat.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
