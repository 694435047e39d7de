// A write that meets a lock held by anyone (another counter, psql, a report
// tool) waits within one bound, CYLIDEX_WRITE_WAIT_MS, counted over the whole
// wait (the driver's own busy wait included); past it the write rolls back and
// says Busy, nothing is written, the form stays as it was and the program goes
// on. Only a failure of the data source itself ends the program.

#include "tests/reliability/heldwritelock.h"
#include "tests/reliability/writers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace cylidex;
using namespace cylidex::test;
using namespace cylidex::test::writers;

namespace {

const ScriptedInteraction::Box busy{QStringLiteral("Another counter is holding the database. Nothing was saved; try again."),
                                    QStringLiteral("Busy")};

const QStringList allTables{QStringLiteral("consumer"), QStringLiteral("booking"), QStringLiteral("delivery"),
                            QStringLiteral("stock"),    QStringLiteral("rate"),    QStringLiteral("password")};

QString quotedList(const QStringList &tables)
{
    QStringList quoted;
    for (const QString &t : tables)
        quoted << QLatin1Char('"') + t + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

// Another program's transaction on a plain connection of its own to "gas",
// as psql or a report tool opens one: it holds the locks its statements take
// until release().
class OutsideHold
{
public:
    explicit OutsideHold(const QStringList &statements)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name());
        db.setDatabaseName(QStringLiteral("gas"));
        db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
        if (!db.open()) {
            m_error = db.lastError().text();
            return;
        }
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            if (!q.exec(sql)) {
                m_error = sql + QStringLiteral(": ") + q.lastError().text();
                return;
            }
            while (q.next()) {
            }
        }
    }
    ~OutsideHold() { release(); }
    OutsideHold(const OutsideHold &) = delete;
    OutsideHold &operator=(const OutsideHold &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        {
            QSqlDatabase db = QSqlDatabase::database(name(), false);
            if (db.isOpen()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("ROLLBACK"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name());
    }

private:
    static QString name() { return QStringLiteral("outside"); }
    QString m_error;
    bool m_released = false;
};

// What another program holds, as its statements.
QStringList holdStatements(const QString &hold, const Handler &h)
{
    if (!db().isPostgres())
        return {QStringLiteral("BEGIN IMMEDIATE")};
    QStringList s{QStringLiteral("BEGIN")};
    if (hold == QLatin1String("row locks")) {
        for (const QString &t : allTables)
            s << QStringLiteral("SELECT 1 FROM \"%1\" FOR UPDATE").arg(t);
    } else if (hold == QLatin1String("table locks")) {
        // Writes wait, plain reads go on.
        s << QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(quotedList(allTables));
    } else {
        // LOCK TABLE as typed, ACCESS EXCLUSIVE: even a read of the tables waits.
        QStringList written;
        for (const char *t : h.changes)
            written << QString::fromLatin1(t);
        for (const char *t : h.adds)
            written << QString::fromLatin1(t);
        s << QStringLiteral("LOCK TABLE %1").arg(quotedList(written));
    }
    return s;
}

// For one test: the writer's bound, and on SQLite the data source entry with
// another Timeout line (the test entry has Timeout=3000). The driver follows
// a rewritten entry only when no connection is open.
class Bound
{
public:
    explicit Bound(int ms, const QString *timeoutLine = nullptr)
    {
        qputenv("CYLIDEX_WRITE_WAIT_MS", QByteArray::number(ms));
        if (!timeoutLine || db().isPostgres())
            return;
        QFile ini(db().odbcIniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QString contents = QString::fromUtf8(ini.readAll());
        QVERIFY(contents.contains(QStringLiteral("Timeout=3000\n")));
        contents.replace(QStringLiteral("Timeout=3000\n"), *timeoutLine);
        db().closeCheck();
        db().writeOdbcIni(contents);
        m_entry = true;
    }
    ~Bound()
    {
        qunsetenv("CYLIDEX_WRITE_WAIT_MS");
        if (m_entry) {
            db().closeCheck();
            db().restoreOdbcIni();
        }
    }

private:
    bool m_entry = false;
};

void openDelivery(TestApp &app)
{
    app.login();
    viaPrompt(app, "dlivery", 1);
    QVERIFY(app.form(FormId::Delivery));
}

} // namespace

class TestLockWait : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // Every writing handler against what another program holds: on a server
    // its row locks (every row of every table), its table locks that stop
    // writes, and LOCK TABLE on the tables the handler writes, which stops
    // reads too; on SQLite another connection's write transaction. A handler
    // that would wait for the lock says Busy within the bound with nothing
    // written and the form as it was, and the same press stores once the
    // lock is gone; one that only adds rows is not held up by row locks.
    void everyWriterMeetsAnOutsideLock_data()
    {
        QTest::addColumn<int>("handler");
        QTest::addColumn<QString>("hold");
        const QStringList holds = db().isPostgres()
                                      ? QStringList{QStringLiteral("row locks"), QStringLiteral("table locks"), QStringLiteral("whole tables")}
                                      : QStringList{QStringLiteral("write transaction")};
        for (int i = 0; i < int(handlers().size()); ++i) {
            for (const QString &hold : holds) {
                // Change Password tests the current password before it takes
                // the write lock: that read waits for a whole-table lock, as
                // every read of the program does.
                if (hold == QLatin1String("whole tables") && handlers()[size_t(i)].name == QLatin1String("Password change"))
                    continue;
                QTest::addRow("%s, %s", handlers()[size_t(i)].name, qPrintable(hold)) << i << hold;
            }
        }
    }
    void everyWriterMeetsAnOutsideLock()
    {
        QFETCH(int, handler);
        QFETCH(QString, hold);
        const Handler &h = handlers()[size_t(handler)];
        const bool waits = hold != QLatin1String("row locks") || !h.changes.empty();
        constexpr int boundMs = 800;
        const Bound bound(boundMs);
        h.fixture();
        TestApp app;
        ready(h, app);
        const QString before = dumpOf();
        OutsideHold outside(holdStatements(hold, h));
        QVERIFY2(outside.ok(), qPrintable(outside.error()));
        QElapsedTimer t;
        t.start();
        h.act(app);
        const qint64 ms = t.elapsed();
        outside.release();
        QVERIFY2(!app.exitStatus, qPrintable(app.ui.lastText()));
        if (!waits) {
            QVERIFY2(!app.ui.boxes.isEmpty() && app.ui.boxes.first().text == h.success, qPrintable(app.ui.lastText()));
            QVERIFY2(ms < boundMs, qPrintable(QString::number(ms)));
            return;
        }
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{busy}));
        QVERIFY2(ms >= boundMs - 100 && ms < boundMs + 1000, qPrintable(QString::number(ms)));
        QCOMPARE(dumpOf(), before);
        // The form stayed as it was: the same press stores now.
        app.ui.clear();
        h.act(app);
        QVERIFY2(!app.ui.boxes.isEmpty() && app.ui.boxes.first().text == h.success, qPrintable(app.ui.lastText()));
        QVERIFY(!app.exitStatus);
        QVERIFY(dumpOf() != before);
    }

    // The bound governs the whole wait. SQLite: whatever the data source
    // entry's own Timeout (which the driver waits twice per statement, and
    // for ever at 0). A server: the wait for another counter's write lock and
    // then for a row lock another program holds count together.
    void boundGovernsTheWholeWait_data()
    {
        QTest::addColumn<QString>("situation");
        if (db().isPostgres()) {
            QTest::newRow("another counter") << QStringLiteral("counter");
            QTest::newRow("another counter, then a row lock") << QStringLiteral("counter and row lock");
        } else {
            QTest::newRow("Timeout=5000") << QStringLiteral("Timeout=5000\n");
            QTest::newRow("no Timeout") << QString();
            QTest::newRow("Timeout=0") << QStringLiteral("Timeout=0\n");
        }
    }
    void boundGovernsTheWholeWait()
    {
        QFETCH(QString, situation);
        constexpr int boundMs = 3000;
        standardFixture();
        const Bound bound(boundMs, db().isPostgres() ? nullptr : &situation);
        TestApp app;
        openDelivery(app);
        const QString before = dumpOf();
        QElapsedTimer t;
        qint64 ms = 0;
        if (!db().isPostgres()) {
            OutsideHold outside({QStringLiteral("BEGIN IMMEDIATE")});
            QVERIFY2(outside.ok(), qPrintable(outside.error()));
            t.start();
            app.click(FormId::Delivery, "Command1");
            ms = t.elapsed();
        } else if (situation == QLatin1String("counter")) {
            HeldWriteLock counter(4500, HeldWriteLock::Kind::LockOnly);
            QVERIFY(counter.ok());
            t.start();
            app.click(FormId::Delivery, "Command1");
            ms = t.elapsed();
        } else {
            OutsideHold outside({QStringLiteral("BEGIN"), QStringLiteral("SELECT 1 FROM \"stock\" FOR UPDATE")});
            QVERIFY2(outside.ok(), qPrintable(outside.error()));
            {
                // Another counter holds the write lock for a second and a half first.
                HeldWriteLock counter(1500, HeldWriteLock::Kind::LockOnly);
                QVERIFY(counter.ok());
                t.start();
                app.click(FormId::Delivery, "Command1");
                ms = t.elapsed();
            }
        }
        qInfo("Busy after %lld ms of a %d ms bound", ms, boundMs);
        QVERIFY2(!app.exitStatus, qPrintable(app.ui.lastText()));
        QCOMPARE(app.ui.boxes.last(), busy);
        QVERIFY2(ms >= boundMs - 50 && ms < boundMs + 400, qPrintable(QString::number(ms)));
        QCOMPARE(dumpOf(), before);
    }

    // A deadlock with another program on a server: it holds the booking's
    // row, Deliver takes the stock row and waits for the booking, then the
    // other program asks for the stock row. The server ends the deadlock by
    // failing one side, here Deliver (the other program looks for deadlocks
    // only after 10 s): Busy, nothing written, the program goes on, and the
    // other program's write goes through.
    void deadlockWithAnotherProgramIsBusy()
    {
        if (!db().isPostgres())
            QSKIP("SQLite has one write lock for the whole database: no deadlock between writers");
        standardFixture();
        const Bound bound(8000);
        TestApp app;
        openDelivery(app);
        const QString before = dumpOf();
        std::atomic<bool> held{false}, clicked{false}, done{false};
        std::thread other([&] {
            {
                QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("deadlocker"));
                c.setDatabaseName(QStringLiteral("gas"));
                c.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
                if (c.open()) {
                    QSqlQuery q(c);
                    const bool ok = q.exec(QStringLiteral("SET deadlock_timeout = '10s'")) && q.exec(QStringLiteral("BEGIN"))
                                    && q.exec(QStringLiteral("UPDATE \"booking\" SET \"noc\" = \"noc\" WHERE \"book_id\" = 1"));
                    held = true;
                    while (ok && !clicked)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    // Deliver is waiting for the booking by now.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    done = ok && q.exec(QStringLiteral("UPDATE \"stock\" SET \"commercial\" = \"commercial\" + 1"))
                           && q.exec(QStringLiteral("COMMIT"));
                }
                held = true;
                c.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("deadlocker"));
        });
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QElapsedTimer t;
        t.start();
        clicked = true;
        app.click(FormId::Delivery, "Command1");
        const qint64 ms = t.elapsed();
        other.join();
        QVERIFY(done);
        QVERIFY2(!app.exitStatus, qPrintable(app.ui.lastText()));
        QCOMPARE(app.ui.boxes.last(), busy);
        QVERIFY2(ms < 4000, qPrintable(QString::number(ms)));
        // Only the other program's write is stored.
        QCOMPARE(db().count("delivery"), 1);
        QCOMPARE(db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\"")), (QList<QVariantList>{{20, 11}}));
        QVERIFY(dumpOf() != before);
    }
};

QTEST_MAIN(TestLockWait)
#include "tst_lockwait.moc"
