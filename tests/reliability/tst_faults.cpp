// Fault injection at every statement of every handler that writes: after each
// fault the tables are exactly as before the handler began, the driver's text
// was shown and the program ended with a failure status.

#include "store/faultinjection.h"
#include "tests/reliability/writers.h"

#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using namespace cylidex::test::writers;

class TestFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyStatementOfEveryWriter()
    {
        QStringList table;
        table << QStringLiteral("%1 %2 %3 %4").arg(QStringLiteral("handler"), -18).arg(QStringLiteral("statements"), 11)
                     .arg(QStringLiteral("injected"), 9).arg(QStringLiteral("survived"), 9);
        int totalInjected = 0, totalSurvived = 0;
        for (const Handler &h : handlers()) {
            // A clean run: the handler works and tells how many statements it runs.
            int statements = 0;
            int committedAt = 0; // statements up to the handler's commit; later ones only read
            QString after;
            {
                db().reset();
                h.fixture();
                TestApp app;
                ready(h, app);
                faultinjection::resetCount();
                faultinjection::setRecording(true);
                h.act(app);
                statements = faultinjection::executedStatements();
                const auto recorded = faultinjection::takeRecorded();
                faultinjection::setRecording(false);
                // The last statement that stores anything: a commit, or a write
                // made on its own.
                for (int i = 0; i < recorded.size(); ++i) {
                    const QString &sql = recorded[i].sql;
                    if (sql == QLatin1String("COMMIT") || sql.startsWith(QLatin1String("INSERT"))
                        || sql.startsWith(QLatin1String("UPDATE")) || sql.startsWith(QLatin1String("DELETE")))
                        committedAt = i + 1;
                }
                after = dumpOf();
                if (qEnvironmentVariableIsSet("CYLIDEX_FAULTS_TRACE"))
                    for (int i = 0; i < recorded.size(); ++i)
                        qInfo("%s %d: %s", h.name, i + 1, qPrintable(recorded[i].sql.left(100)));
                QVERIFY2(!app.ui.boxes.isEmpty() && app.ui.boxes.first().text == h.success,
                         qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(h.name), app.ui.lastText())));
                QVERIFY2(!app.exitStatus, h.name);
            }
            QVERIFY2(statements > 0, h.name);
            int survived = 0;
            for (int k = 1; k <= statements; ++k) {
                db().reset();
                h.fixture();
                TestApp app;
                ready(h, app);
                const QString before = dumpOf();
                faultinjection::resetCount();
                faultinjection::failStatement(k);
                h.act(app);
                faultinjection::resetCount();
                // Before the commit nothing may be left; after it (the invoice
                // reading what was stored) the whole change is there.
                const bool intact = dumpOf() == (k <= committedAt ? before : after);
                if (!intact && qEnvironmentVariableIsSet("CYLIDEX_FAULTS_TRACE"))
                    qInfo("expected:\n%s\nfound:\n%s", qPrintable(k <= committedAt ? before : after), qPrintable(db().dump()));
                const bool shown = !app.ui.boxes.isEmpty() && app.ui.boxes.last().text.startsWith(QStringLiteral("Injected fault"))
                                   && app.ui.boxes.last().title == QStringLiteral("Cylidex");
                const bool noSuccess = std::none_of(app.ui.boxes.cbegin(), app.ui.boxes.cend(),
                                                    [&](const auto &b) { return b.text == h.success; });
                const bool ended = app.exitStatus == std::optional<int>(1);
                QVERIFY2(intact, qPrintable(QStringLiteral("%1, statement %2: tables changed").arg(QLatin1String(h.name)).arg(k)));
                QVERIFY2(shown, qPrintable(QStringLiteral("%1, statement %2: no driver text shown").arg(QLatin1String(h.name)).arg(k)));
                QVERIFY2(noSuccess || k > committedAt, qPrintable(QStringLiteral("%1, statement %2: success reported").arg(QLatin1String(h.name)).arg(k)));
                QVERIFY2(ended, qPrintable(QStringLiteral("%1, statement %2: program did not end").arg(QLatin1String(h.name)).arg(k)));
                ++survived;
            }
            totalInjected += statements;
            totalSurvived += survived;
            table << QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(h.name), -18).arg(statements, 11).arg(statements, 9).arg(survived, 9);
        }
        table << QStringLiteral("%1 %2 %3 %4").arg(QStringLiteral("total"), -18).arg(QString(), 11).arg(totalInjected, 9).arg(totalSurvived, 9);
        for (const QString &line : table)
            qInfo("%s", qPrintable(line));
    }

    // The data source refuses one write of a handler (a trigger of the
    // table raises an error on it). On a server the refusal comes when the
    // writes travel together with the commit, after others of the same
    // message have been done: nothing of any of them stays, the server's
    // text is shown and the program ends.
    void dataSourceRefusesAWrite_data()
    {
        QTest::addColumn<int>("handler");
        QTest::addColumn<QString>("table");
        for (int i = 0; i < int(handlers().size()); ++i) {
            const Handler &h = handlers()[size_t(i)];
            for (const auto *list : {&h.changes, &h.adds})
                for (const char *t : *list)
                    QTest::addRow("%s, %s", h.name, t) << i << QString::fromLatin1(t);
        }
    }
    void dataSourceRefusesAWrite()
    {
        QFETCH(int, handler);
        QFETCH(QString, table);
        const Handler &h = handlers()[size_t(handler)];
        db().reset();
        h.fixture();
        TestApp app;
        ready(h, app);
        const QString before = dumpOf();
        const QString refusal = QStringLiteral("refused by the test");
        if (db().isPostgres()) {
            db().check().execDirect(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger LANGUAGE plpgsql "
                                                   "AS $$ BEGIN RAISE EXCEPTION '%1'; END $$").arg(refusal));
            db().check().execDirect(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT OR UPDATE OR DELETE ON \"%1\" "
                                                   "FOR EACH ROW EXECUTE FUNCTION refuse_write()").arg(table));
        } else {
            for (const char *event : {"INSERT", "UPDATE", "DELETE"})
                db().check().execDirect(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON \"%2\" BEGIN SELECT RAISE(ABORT, '%3'); END")
                                            .arg(QLatin1String(event), table, refusal));
        }
        h.act(app);
        if (db().isPostgres()) {
            db().check().execDirect(QStringLiteral("DROP TRIGGER refuse ON \"%1\"").arg(table));
        } else {
            for (const char *event : {"INSERT", "UPDATE", "DELETE"})
                db().check().execDirect(QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(event)));
        }
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QVERIFY2(app.ui.lastText().contains(refusal), qPrintable(app.ui.lastText()));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QVERIFY(std::none_of(app.ui.boxes.cbegin(), app.ui.boxes.cend(), [&](const auto &b) { return b.text == h.success; }));
        QCOMPARE(dumpOf(), before);
    }

    // Another program (no counter: it takes no write lock) changes a row
    // between a handler's reads under the lock and its writes. The write
    // that finds the row changed fails the whole message on the server:
    // the stock, the delivery and the booking all stay as they were.
    void rowChangedBetweenTheReadAndTheWrite()
    {
        if (!db().isPostgres())
            QSKIP("on SQLite the write lock keeps every other writer out");
        db().reset();
        standardFixture();
        TestApp app;
        app.login();
        viaPrompt(app, "dlivery", 1);
        app.ui.clear();
        faultinjection::onceBefore([](const QString &sql) { return sql.startsWith(QLatin1String("UPDATE \"stock\"")); },
                                   [] { db().exec(QStringLiteral("UPDATE \"stock\" SET \"row_version\" = \"row_version\" + 1")); });
        const QString before = dumpOf();
        app.click(FormId::Delivery, "Command1");
        faultinjection::onceBefore({}, {});
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.lastText(), QStringLiteral("The row of table stock was changed or deleted since it was read"));
        QCOMPARE(db().count("delivery"), 1);
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"stat\" FROM \"booking\" WHERE \"book_id\" = 1")).toString(),
                 QStringLiteral("Not delivered"));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"domestic\", \"row_version\" FROM \"stock\"")),
                 (QList<QVariantList>{{20, 1}}));
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
