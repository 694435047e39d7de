#include "store/connection.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tests/support/testdatabase.h"
#include "tools/setup/demodata.h"

#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestDatabase;

class TestSchemaSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { TestDatabase::instance().reset(); }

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

    void createsOnlyWhatIsMissing()
    {
        TestDatabase &db = TestDatabase::instance();
        db.addConsumer(3);
        db.exec(QStringLiteral("DROP TABLE \"rate\""));
        Connection c;
        c.open();
        const SetupResult r = createMissingTables(c);
        QCOMPARE(r.created, QStringList{QStringLiteral("rate")});
        QCOMPARE(db.count("consumer"), 1);
        QCOMPARE(db.count("rate"), 0);
    }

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
        QCOMPARE(rec.count(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(rec.fieldName(i), expected[i]);
    }

    void rowIdentitiesAreNeverReused()
    {
        TestDatabase &db = TestDatabase::instance();
        db.addDelivery(1, 1, QDate(2026, 1, 1), 1, 1, 1);
        db.addDelivery(2, 1, QDate(2026, 1, 1), 1, 1, 1);
        const qlonglong last = db.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"delivery\"")).toLongLong();
        db.exec(QStringLiteral("DELETE FROM \"delivery\" WHERE \"del_id\" = 2"));
        db.addDelivery(2, 1, QDate(2026, 1, 1), 1, 1, 1);
        QVERIFY(db.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"delivery\"")).toLongLong() > last);
    }

    void databaseRejectsWrongValuesToo()
    {
        // Writers other than this program meet the same column rules.
        TestDatabase &db = TestDatabase::instance();
        QSqlQuery q(db.check().database());
        q.prepare(QStringLiteral("INSERT INTO \"booking\" (\"book_id\") VALUES (?)"));
        q.bindValue(0, QStringLiteral("abc"));
        QVERIFY(!q.exec());
        if (!db.isPostgres()) {
            q.prepare(QStringLiteral("INSERT INTO \"booking\" (\"dob\") VALUES (?)"));
            q.bindValue(0, QStringLiteral("11/11/2005"));
            QVERIFY(!q.exec());
        }
    }

    void demoDataOnlyIntoEmptyDatabase()
    {
        TestDatabase &db = TestDatabase::instance();
        Connection c;
        c.open();
        writeDemoData(c);
        QVERIFY(db.count("consumer") >= 10);
        QVERIFY(db.count("booking") > db.count("delivery"));
        QCOMPARE(db.count("stock"), 1);
        QCOMPARE(db.count("rate"), 1);
        QCOMPARE(db.count("password"), 0); // the user sets the password on the first run
        // Every delivery's booking is delivered.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" d JOIN \"booking\" b ON b.\"book_id\" = d.\"book_id\" "
                                          "WHERE b.\"stat\" <> 'Delivered'")).toLongLong(), 0);
        const QString before = db.dump();
        QVERIFY_THROWS_EXCEPTION(StoreError, writeDemoData(c));
        QCOMPARE(db.dump(), before);
    }

    void setupToolReportsFailures()
    {
        TestDatabase &db = TestDatabase::instance();
        QProcess p;
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {QStringLiteral("nosuchsource")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("Data source name not found"), Qt::CaseInsensitive));
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QStringLiteral("present consumer")));
        Q_UNUSED(db);
    }

    // A missing data source or a file that cannot be opened: the driver's text and
    // a failure status (unixODBC reads its ini files once per process, so each
    // case runs in a process of its own).
    void unreachableDataSources_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no gas") << "[other]\nDriver=SQLite3\nDatabase=/tmp/x.db\n" << "Data source name not found";
        QTest::newRow("unopenable file") << "[gas]\nDriver=SQLite3\nDatabase=/nonexistent/folder/gas.db\n" << "";
        QTest::newRow("unknown driver") << "[gas]\nDriver=NoSuchDriver\n" << "";
    }
    void unreachableDataSources()
    {
        QFETCH(QString, ini);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("odbc.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ODBCINI"), f.fileName());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("cylidex-setup: ")) && err.size() > 20, qPrintable(err));
        if (!expected.isEmpty())
            QVERIFY2(err.contains(expected, Qt::CaseInsensitive), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestSchemaSetup)
#include "tst_schemasetup.moc"
