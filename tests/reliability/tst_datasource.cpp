// The data source going away: at the start, in the middle of a session, and a
// database held by another writer. Each ends with the driver's text in a box,
// status 1 and nothing half-written.

#include "app/frmsplash.h"
#include "app/mdiform1.h"
#include "store/connection.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QElapsedTimer>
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

// Starts the program on `dataSource` as the splash does; returns how many
// main windows it made.
int startOn(TestApp &app, const QString &dataSource)
{
    int mainWindows = 0;
    frmSplash splash(
        app.ui, [&]() -> MDIForm1 & { ++mainWindows; return app.main(); },
        [&](const QString &text) { app.ui.message(text); app.exitStatus = 1; }, dataSource);
    splash.show();
    splash.Timer1_Timer();
    [&] { QVERIFY(!splash.isVisible()); }();
    return mainWindows;
}
} // namespace

class TestDataSource : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    void unreachableAtStart_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::newRow("no such data source") << "gas-never-defined";
        QTest::newRow("database file cannot be opened") << "gas-unopenable";
        QTest::newRow("server not running") << "gas-stopped";
    }
    void unreachableAtStart()
    {
        QFETCH(QString, dataSource);
        TestApp app;
        const int mainWindows = startOn(app, dataSource);
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QVERIFY(app.ui.lastText().size() > 10); // the driver's own words
        QCOMPARE(mainWindows, 0);               // no window is left behind
    }

    // Over TLS, a counter whose entry trusts another authority, or asks for
    // no encryption, is refused at the start, and the box says why.
    void refusedServerIsExplained_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another authority") << "gas-other-authority"
                                           << "The server could not prove that it is the office's server: its certificate is not signed by "
                                              "the certificate authority that the data source names";
        QTest::newRow("no encryption") << "gas-plaintext" << "The server takes encrypted connections only";
    }
    void refusedServerIsExplained()
    {
        QFETCH(QString, dataSource);
        QFETCH(QString, expected);
        if (!TestDatabase::usesTls())
            QSKIP("the server is reached over TLS in the PostgreSQL pass only");
        TestApp app;
        const int mainWindows = startOn(app, dataSource);
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QVERIFY2(app.ui.lastText().startsWith(expected), qPrintable(app.ui.lastText()));
        QCOMPARE(mainWindows, 0);
    }

    void lockedByAnotherWriter()
    {
        if (db().isPostgres())
            QSKIP("a database file held by another writer is a SQLite case");
        db().setStock(10, 5);
        const QString before = db().dump();
        TestApp app;
        app.login();
        app.trigger("stockupdate");
        app.control<QLineEdit>(FormId::Stock, "Text1")->setText(QStringLiteral("30"));
        // Another program holds the write lock for longer than the busy
        // timeout and the writer's bound (shortened from about 30 s).
        qputenv("CYLIDEX_WRITE_WAIT_MS", "2000");
        Connection other;
        other.open();
        other.begin();
        other.execDirect(QStringLiteral("UPDATE \"rate\" SET \"domestic\" = 1"));
        other.execDirect(QStringLiteral("INSERT INTO \"rate\" (\"domestic\", \"commercial\") VALUES (1, 1)"));
        QElapsedTimer waited;
        waited.start();
        app.click(FormId::Stock, "Command1");
        const qint64 ms = waited.elapsed();
        other.rollback();
        qunsetenv("CYLIDEX_WRITE_WAIT_MS");
        // The bound governs the whole wait, whatever the data source's own
        // busy timeout (3 s in the test entry, tried twice by the driver).
        QVERIFY2(ms >= 1900 && ms < 2500, qPrintable(QString::number(ms)));
        // A lock held by another counter is no failure of the data source:
        // nothing was written, the clerk is told so, and the program goes on.
        QVERIFY(!app.exitStatus);
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), QStringLiteral("Another counter is holding the database. Nothing was saved; try again."));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Busy"));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.form(FormId::Stock));
        QCOMPARE(app.control<QLineEdit>(FormId::Stock, "Text1")->text(), QStringLiteral("30"));
    }

    void serverGoesAwayMidSession()
    {
        if (!db().isPostgres())
            QSKIP("a server that goes away is a PostgreSQL case");
        db().addConsumer(1, QStringLiteral("Hotel"), QStringLiteral("Commercial"));
        db().addBooking(1, 1, QDate(2026, 1, 2), 2);
        db().setStock(10, 10);
        db().setRate(350, 1250);
        const QString before = db().dump();
        TestApp app;
        app.login();
        app.ui.answer(QStringLiteral("1"));
        app.trigger("dlivery");
        QVERIFY(app.form(FormId::Delivery));
        // The server ends every other session of this database, as a stop would.
        db().exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        app.click(FormId::Delivery, "Command1");
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QVERIFY(!app.ui.lastText().isEmpty());
        QVERIFY(std::none_of(app.ui.boxes.cbegin(), app.ui.boxes.cend(),
                             [](const auto &b) { return b.text.startsWith(QStringLiteral("Delivery record entered")); }));
        QCOMPARE(db().dump(), before);
    }
};

QTEST_MAIN(TestDataSource)
#include "tst_datasource.moc"
