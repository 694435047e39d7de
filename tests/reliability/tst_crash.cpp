// Crash consistency: a process that delivers and deletes deliveries in a loop
// through the real forms is killed with SIGKILL at random moments. After every
// kill the SQLite file must be intact and the books must balance.

#include "shell/form.h"
#include "app/mdiform1.h"
#include "shell/scriptedinteraction.h"
#include "store/connection.h"
#include "tests/support/testdatabase.h"

#include <QAbstractButton>
#include <QAction>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>

using namespace cylidex;
using cylidex::test::TestDatabase;

namespace {

// Opening stock per cylinder type, loaded once by setStock and used as the fixed total in every
// balance check. Both uses must take the same constants, as the loop never restocks.
constexpr int startDomestic = 5000;
constexpr int startCommercial = 5000;

// The child: books, delivers and deletes for ever, until it is killed.
int childLoop()
{
    ScriptedInteraction ui;
    // If the application asks to quit, the child leaves at once with 10 plus the status, without
    // running destructors. The parent then finds it no longer running and fails the test.
    MDIForm1 main(ui, [](int status) { std::_Exit(10 + status); });
    main.setDataMenusEnabled(true);
    auto click = [&](FormId id, const char *name) {
        Form *f = main.openForm(id);
        if (!f)
            std::_Exit(3);
        if (auto *b = f->findChild<QAbstractButton *>(QString::fromLatin1(name)))
            b->click();
    };
    // The item must be the object name of an existing action. trigger() runs directly connected
    // slots before it returns, so the scripted answer has to be given beforehand.
    auto trigger = [&](const char *item) { main.findChild<QAction *>(QString::fromLatin1(item))->trigger(); };
    // Seeding with the process id gives children different sequences of consumers and deletions.
    QRandomGenerator rng(quint32(QCoreApplication::applicationPid()));
    Connection check;
    check.open();
    for (;;) {
        const int consumer = 1 + int(rng.bounded(4)); // 1, 2 commercial; 3, 4 domestic with an old last booking
        ui.answer(QString::number(consumer));
        trigger("book");
        if (main.openForm(FormId::Booking))
            click(FormId::Booking, "Command1");
        main.unloadForm(FormId::Booking);
        // Deliver the booking just made: the last booking number.
        QSqlQuery q(check.database());
        q.exec(QStringLiteral("SELECT \"book_id\" FROM \"booking\" ORDER BY \"row_id\" DESC LIMIT 1"));
        // Without any booking the number is 0. If the form refused the new booking, this is an
        // older one, which may already be delivered, so the delivery form meets that case too.
        const qlonglong booking = q.next() ? q.value(0).toLongLong() : 0;
        // Ends the SELECT before the forms write. An open read cursor would hold on to its SQLite
        // snapshot and could get in the way of later writes and checkpoints.
        q.finish();
        ui.answer(QString::number(booking));
        trigger("dlivery");
        if (main.openForm(FormId::Delivery))
            click(FormId::Delivery, "Command1");
        main.unloadForm(FormId::Delivery);
        // About half the rounds delete the newest delivery, so kills can land in the stock's way
        // back as well as its way out.
        if (rng.bounded(2) == 0) {
            q.exec(QStringLiteral("SELECT \"del_id\" FROM \"delivery\" ORDER BY \"row_id\" DESC LIMIT 1"));
            const qlonglong delivery = q.next() ? q.value(0).toLongLong() : 0;
            q.finish();
            ui.answer(QString::number(delivery));
            trigger("vdelivery");
            if (main.openForm(FormId::Deliveryv))
                click(FormId::Deliveryv, "Command4");
            main.unloadForm(FormId::Deliveryv);
        }
        if (qEnvironmentVariableIsSet("CYLIDEX_CRASH_TRACE"))
            for (const auto &b : ui.boxes)
                qWarning("%s | %s", qPrintable(b.text), qPrintable(b.title));
        // Domestic consumers may book again at once.
        QSqlQuery reset(check.database());
        reset.exec(QStringLiteral("UPDATE \"consumer\" SET \"lastbook\" = '11/11/2005'"));
        ui.clear();
    }
}

} // namespace

// The parent side: it starts this same executable as the child, kills it, then checks the file.
// The data is set up once before the loop, so each child goes on from what the last kill left and
// the checks cover all rounds so far.
class TestCrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedAtRandomMoments()
    {
        TestDatabase &db = TestDatabase::instance();
        if (db.isPostgres())
            QSKIP("crash consistency is shown on the embedded SQLite file");
        db.reset();
        db.addConsumer(1, QStringLiteral("Hotel"), QStringLiteral("Commercial"));
        db.addConsumer(2, QStringLiteral("Dhaba"), QStringLiteral("Commercial"));
        db.addConsumer(3, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("11/11/2005"));
        db.addConsumer(4, QStringLiteral("Ravi"), QStringLiteral("Domestic"), QStringLiteral("11/11/2005"));
        db.setStock(startDomestic, startCommercial);
        db.setRate(350, 1250);
        db.closeCheck();

        // An unset, non-numeric, zero or negative value falls back to 100 kills.
        const int kills = qEnvironmentVariableIntValue("CYLIDEX_CRASH_KILLS") > 0 ? qEnvironmentVariableIntValue("CYLIDEX_CRASH_KILLS") : 100;
        // The fixed seed repeats the same list of delays in each run, though where a kill lands
        // still depends on the machine's timing.
        QRandomGenerator rng(20261221);
        int checked = 0;
        qlonglong deliveriesSeen = 0;
        for (int k = 0; k < kills; ++k) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The presence of this variable alone makes main() take the child branch. Without it
            // the child would run the test itself and start further children.
            env.insert(QStringLiteral("CYLIDEX_CRASH_CHILD"), QStringLiteral("1"));
            env.insert(QStringLiteral("CYLIDEX_CRASH_DB"), db.sqliteFile());
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted(10000));
            // Waits 150 to 549 ms. qWait keeps the event loop running, so an early exit of the
            // child is noticed and shows in the state compared next.
            QTest::qWait(150 + int(rng.bounded(400)));
            QCOMPARE(child.state(), QProcess::Running); // still working, not ended by a failure
            ::kill(pid_t(child.processId()), SIGKILL);
            // The child must be gone before the file is read, otherwise the sums below could be
            // taken while it still writes.
            QVERIFY(child.waitForFinished(10000));

            // Reading after the kill makes SQLite recover from its log: committed transactions
            // stay, an unfinished one disappears whole. The checks below therefore fail if one
            // delivery's changes were spread over several commits.
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            // Every delivery's booking is delivered.
            QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" d LEFT JOIN \"booking\" b ON b.\"book_id\" = d.\"book_id\" "
                                              "WHERE b.\"stat\" IS NULL OR b.\"stat\" <> 'Delivered'")).toLongLong(), 0);
            // Stock plus what went out equals what there was, per cylinder type.
            const qlonglong outCommercial = db.scalar(QStringLiteral(
                "SELECT COALESCE(SUM(d.\"noc\"), 0) FROM \"delivery\" d JOIN \"consumer\" c ON c.\"con_no\" = d.\"con_no\" "
                "WHERE c.\"ctype\" = 'Commercial'")).toLongLong();
            const qlonglong outDomestic = db.scalar(QStringLiteral(
                "SELECT COALESCE(SUM(d.\"noc\"), 0) FROM \"delivery\" d JOIN \"consumer\" c ON c.\"con_no\" = d.\"con_no\" "
                "WHERE c.\"ctype\" <> 'Commercial'")).toLongLong();
            // With 3 commercial cylinders delivered, the stock row must read 4997, as 4997 + 3 =
            // 5000. Deleting that delivery takes its row out of the sum, so the stock must be back
            // at 5000.
            QCOMPARE(db.scalar(QStringLiteral("SELECT \"commercial\" FROM \"stock\"")).toLongLong() + outCommercial, qlonglong(startCommercial));
            QCOMPARE(db.scalar(QStringLiteral("SELECT \"domestic\" FROM \"stock\"")).toLongLong() + outDomestic, qlonglong(startDomestic));
            // The stock register moved with the stock row, never apart: its
            // last count is the stock row's, and its changes add up to it.
            for (const char *type : {"Domestic", "Commercial"}) {
                // The register stores the type as a value, while the stock row has a column per
                // type. A column name cannot be bound as a parameter, so it is put into the SQL
                // text.
                const char *column = QByteArray(type) == "Domestic" ? "domestic" : "commercial";
                const qlonglong stock = db.scalar(QStringLiteral("SELECT \"%1\" FROM \"stock\"").arg(QLatin1String(column))).toLongLong();
                const QVariant last = db.scalar(QStringLiteral("SELECT \"count_after\" FROM \"stock_register\" WHERE \"ctype\" = ? "
                                                               "ORDER BY \"row_id\" DESC LIMIT 1"),
                                                {QString::fromLatin1(type)});
                // A type without register rows has nothing to compare yet.
                if (!last.isValid() || last.isNull())
                    continue;
                QCOMPARE(last.toLongLong(), stock);
                // The opening count must itself be in the register as a change: 5000, -1 and -1
                // add up to 4998.
                QCOMPARE(db.scalar(QStringLiteral("SELECT SUM(\"change\") FROM \"stock_register\" WHERE \"ctype\" = ?"), {QString::fromLatin1(type)})
                             .toLongLong(),
                         stock);
            }
            // No delivery number twice.
            QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT \"del_id\") FROM \"delivery\"")).toLongLong(), 0);
            deliveriesSeen = db.count("delivery");
            db.closeCheck();
            ++checked;
        }
        qInfo("crash consistency: %d kills, %d invariant checks passed, %lld deliveries stored at the end", kills, checked, deliveriesSeen);
        // A child that did nothing would pass every balance above, with 5000 + 0 = 5000, so a
        // minimum of bookings is required.
        QVERIFY(db.count("booking") > 10); // the child really worked between the kills
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("CYLIDEX_CRASH_CHILD")) {
        // Must be set before QApplication is constructed, which is when Qt picks its platform
        // plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        // The child works on the parent's database file.
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("odbc.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return 2;
        // With the WAL journal and FULL sync, each commit is synced to the log. The timeout lets a
        // connection wait up to 5000 ms for a lock.
        ini.write("[gas]\nDriver=SQLite3\nDatabase=" + qgetenv("CYLIDEX_CRASH_DB")
                  + "\nJournalMode=WAL\nSyncPragma=FULL\nStepAPI=1\nBigInt=1\nTimeout=5000\n");
        ini.close();
        // Has to come before childLoop opens its first connection, since the ODBC driver manager
        // finds the data source through this variable.
        qputenv("ODBCINI", ini.fileName().toLocal8Bit());
        return childLoop();
    }
    QApplication app(argc, argv);
    TestCrash t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_crash.moc"
