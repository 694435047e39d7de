// Times the consumer search at the size of a data source prepared with
// `cylidex-setup --generate N DSN`: the search statement alone, and on the
// real Find Consumer form from the search being asked for to the list shown;
// the longest time a key press takes while searches run; a statement of the
// user-interface thread while a slow search runs on the search thread; and
// Add > Consumer on the real form with the search index kept by the database
// and without it. Run by hand (tools/findbench/run); not a test.
//
//   ODBCINI=FILE cylidex-findbench gas [--repeat R] [--no-add] [--tsv FILE]
// (the forms connect to "gas": FILE names the database as "gas")

#include "find/findconsumer.h"
#include "app/mdiform1.h"
#include "shell/scriptedinteraction.h"
#include "store/consumersearch.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tools/median.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

using namespace cylidex;
using cylidex::bench::median;

namespace {

QTextStream out(stdout);

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Waits, handling events, until `done` holds; false after 60 s.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Query
{
    QString what;
    QString text;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: cylidex-findbench DSN [--repeat R] [--no-add] [--tsv FILE]\n";
        return 2;
    }
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    int repeat = 25;
    bool add = true;
    QString tsv;
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--repeat" && i + 1 < argc)
            repeat = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (QByteArray(argv[i]) == "--no-add")
            add = false;
        else if (QByteArray(argv[i]) == "--tsv" && i + 1 < argc)
            tsv = QString::fromLocal8Bit(argv[++i]);
    }

    struct Row
    {
        QString what, text;
        double ms;
        int rows;
        bool more;
    };
    std::vector<Row> table;
    qlonglong consumers = 0;
    Backend backend = Backend::Other;
    try {
        Connection c(dsn);
        c.open();
        backend = c.backend();
        consumers = c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong();
        // Values taken from the data: the middle consumer's number and pin.
        const qlonglong middle = c.scalar(QStringLiteral("SELECT \"con_no\" FROM \"consumer\" ORDER BY \"row_id\" LIMIT 1 OFFSET ?"),
                                        {qlonglong(consumers / 2)})
                                     .toLongLong();
        // Its phone and first name: searches that list the same one consumer
        // at every size.
        QString pin, phone, fname;
        {
            QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"pin\", \"phone\", \"fname\" FROM \"consumer\" WHERE \"con_no\" = ?"));
            q.bindValue(0, middle);
            c.exec(q);
            if (q.next()) {
                pin = q.value(0).toString();
                phone = q.value(1).toString();
                fname = q.value(2).toString();
            }
            c.finish(q);
        }
        const QList<Query> queries{
            {QStringLiteral("3-letter name part"), QStringLiteral("ish")},
            {QStringLiteral("4-digit phone part"), QStringLiteral("4821")},
            {QStringLiteral("two words"), QStringLiteral("zoya rastogi")},
            {QStringLiteral("no match"), QStringLiteral("qxz")},
            {QStringLiteral("whole number"), QString::number(middle)},
            {QStringLiteral("whole pin and a name"), pin + QStringLiteral(" meena")},
            {QStringLiteral("2-letter part"), QStringLiteral("oy")},
            {QStringLiteral("2-letter part, no match"), QStringLiteral("qx")},
            {QStringLiteral("one consumer's phone"), phone},
            {QStringLiteral("one consumer's name and phone part"), fname.toLower() + QLatin1Char(' ') + phone.right(6)},
        };

        // The statement alone, on a connection of its own, as the search thread runs it.
        {
            const QString name = QStringLiteral("findbench-search");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
                db.setDatabaseName(dsn);
                db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
                if (!db.open())
                    throw StoreError(QStringLiteral("cannot connect"));
                for (const QString &sql : ConsumerSearch::sessionSettings(backend)) {
                    QSqlQuery s(db);
                    if (!s.exec(sql))
                        throw StoreError(sql);
                }
                ConsumerSearch search(db, backend);
                for (const Query &q : queries) {
                    std::vector<double> times;
                    ConsumerSearchResult r;
                    for (int i = 0; i < repeat + 1; ++i) {
                        QElapsedTimer t;
                        t.start();
                        r = search.run(q.text);
                        if (i > 0)
                            times.push_back(msSince(t));
                    }
                    table.push_back({QStringLiteral("statement: ") + q.what, q.text, median(times), int(r.rows.size()), r.more});
                }
            }
            QSqlDatabase::removeDatabase(name);
        }

        ScriptedInteraction ui;
        int fatal = 0;
        MDIForm1 main(ui, [&](int s) { fatal = s; });
        main.setDataMenusEnabled(true);
        main.showForm(FormId::FindConsumer);
        auto *form = qobject_cast<FindConsumer *>(main.openForm(FormId::FindConsumer));
        auto *box = form->findChild<QLineEdit *>(QStringLiteral("Text1"));
        // The search thread has connected once the first answer comes.
        box->setText(QStringLiteral("warm"));
        if (!waitFor([&] { return form->settled() || fatal; }) || fatal)
            throw StoreError(ui.lastText());

        // On the form: from the search asked for (the typing has settled) to the list shown.
        for (const Query &q : queries) {
            std::vector<double> times;
            for (int i = 0; i < repeat + 1; ++i) {
                box->setText(i % 2 ? q.text : q.text + QLatin1Char(' ')); // a change each time, the same words
                QElapsedTimer t;
                t.start();
                form->Timer1_Timer();
                if (!waitFor([&] { return form->settled() || fatal; }) || fatal)
                    throw StoreError(ui.lastText());
                if (i > 0)
                    times.push_back(msSince(t));
            }
            table.push_back({QStringLiteral("form: ") + q.what, q.text, median(times), -1, false});
        }

        // Typing while the searches run: every key is handled on the user
        // interface thread, and no key waits for a search.
        {
            box->clear();
            double longest = 0;
            std::vector<double> keys;
            const QString typed = QStringLiteral("zoya rastogi 4821");
            for (int round = 0; round < 5; ++round) {
                box->clear();
                for (QChar ch : typed) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QElapsedTimer t;
                    t.start();
                    QApplication::sendEvent(box, &press);
                    QApplication::sendEvent(box, &release);
                    const double ms = msSince(t);
                    keys.push_back(ms);
                    longest = std::max(longest, ms);
                    // 160 ms between keys: each pause lets a search start, and the next key comes while it runs.
                    QElapsedTimer pause;
                    pause.start();
                    while (pause.elapsed() < 160)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
            }
            if (!waitFor([&] { return form->settled() || fatal; }) || fatal)
                throw StoreError(ui.lastText());
            table.push_back({QStringLiteral("key press while searching (median)"), typed, median(keys), -1, false});
            table.push_back({QStringLiteral("key press while searching (longest)"), typed, longest, -1, false});
        }

        // A statement of the user-interface thread while a slow search runs.
        {
            Connection other(dsn);
            other.open();
            other.scalar(QStringLiteral("SELECT 1"));
            std::vector<double> alone, during;
            for (int i = 0; i < 5; ++i) {
                QElapsedTimer t;
                t.start();
                other.scalar(QStringLiteral("SELECT COUNT(*) FROM \"stock\""));
                alone.push_back(msSince(t));
                box->setText(i % 2 ? QStringLiteral("qx") : QStringLiteral("qx "));
                form->Timer1_Timer();
                QThread::msleep(5); // the search has started
                t.restart();
                other.scalar(QStringLiteral("SELECT COUNT(*) FROM \"stock\""));
                during.push_back(msSince(t));
                if (!waitFor([&] { return form->settled() || fatal; }) || fatal)
                    throw StoreError(ui.lastText());
            }
            table.push_back({QStringLiteral("UI-thread statement, alone"), QString(), median(alone), -1, false});
            table.push_back({QStringLiteral("UI-thread statement, during a 2-letter search"), QString(), median(during), -1, false});
        }
        // Closing the form while a two-letter search reads the table: it
        // waits for the range being read, not for the whole table.
        {
            std::vector<double> closing;
            for (int i = 0; i < 3; ++i) {
                main.showForm(FormId::FindConsumer);
                form = qobject_cast<FindConsumer *>(main.openForm(FormId::FindConsumer));
                box = form->findChild<QLineEdit *>(QStringLiteral("Text1"));
                box->setText(QStringLiteral("warm"));
                if (!waitFor([&] { return form->settled() || fatal; }) || fatal)
                    throw StoreError(ui.lastText());
                box->setText(QStringLiteral("qx"));
                form->Timer1_Timer();
                QThread::msleep(20); // the search has started
                QElapsedTimer t;
                t.start();
                main.unloadForm(FormId::FindConsumer);
                closing.push_back(msSince(t));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
            }
            table.push_back({QStringLiteral("closing the form during a 2-letter search"), QString(), median(closing), -1, false});
        }

        // Add > Consumer on the real form, with the index kept by the database and without.
        if (add) {
            auto addConsumers = [&](int count) {
                std::vector<double> times;
                for (int i = 0; i < count + 1; ++i) {
                    main.showForm(FormId::Consumers);
                    Form *f = main.openForm(FormId::Consumers);
                    const char *const names[] = {"Text2", "Text3", "Text4", "Text5", "Text6", "Text7"};
                    const QString values[] = {QStringLiteral("Bench"), QStringLiteral("Mark"), QStringLiteral("1 Test Road"),
                                              QStringLiteral("Ward 9"), QStringLiteral("244901"), QStringLiteral("9000012345")};
                    for (int k = 0; k < 6; ++k)
                        f->findChild<QLineEdit *>(QString::fromLatin1(names[k]))->setText(values[k]);
                    auto *save = f->findChild<QAbstractButton *>(QStringLiteral("Command1"));
                    QElapsedTimer t;
                    t.start();
                    save->click();
                    const double ms = msSince(t);
                    if (fatal || ui.lastText() != QLatin1String("Consumer entered"))
                        throw StoreError(QStringLiteral("Add > Consumer: ") + ui.lastText());
                    ui.clear();
                    main.unloadForm(FormId::Consumers);
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    if (i > 0)
                        times.push_back(ms);
                }
                return median(times);
            };
            const qlonglong lastRow = c.scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"consumer\"")).toLongLong();
            // The rows added go again after each block, so that every block
            // starts from the same table.
            const auto removeAdded = [&] {
                c.execDirect(QStringLiteral("DELETE FROM \"consumer\" WHERE \"row_id\" > %1").arg(lastRow));
                if (backend == Backend::SQLite)
                    c.execDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            };
            const auto dropIndex = [&] {
                if (backend == Backend::PostgreSQL) {
                    c.execDirect(QStringLiteral("DROP INDEX \"dbo\".\"consumer_search\""));
                    c.execDirect(QStringLiteral("DROP INDEX \"dbo\".\"consumer_pin\""));
                } else {
                    for (const char *t : {"consumer_search_insert", "consumer_search_update", "consumer_search_delete"})
                        c.execDirect(QStringLiteral("DROP TRIGGER \"%1\"").arg(QLatin1String(t)));
                    c.execDirect(QStringLiteral("DROP INDEX \"consumer_pin\""));
                }
            };
            removeAdded();
            // Blocks with and without the index take turns, so that the load
            // of a shared machine weighs on both alike.
            std::vector<double> with, without;
            const int blocks = 3;
            for (int b = 0; b < blocks; ++b) {
                with.push_back(addConsumers(std::max(1, repeat / blocks)));
                removeAdded(); // the index follows the rows going
                dropIndex();
                try {
                    without.push_back(addConsumers(std::max(1, repeat / blocks)));
                } catch (...) {
                    removeAdded();
                    createMissingTables(c);
                    throw;
                }
                // Rows added without the triggers are not in the index: they
                // go before the triggers come back.
                removeAdded();
                createMissingTables(c);
            }
            const double withMs = median(with), withoutMs = median(without);
            table.push_back({QStringLiteral("Add > Consumer, with the search index"), QString(), withMs, -1, false});
            table.push_back({QStringLiteral("Add > Consumer, without it"), QString(), withoutMs, -1, false});
        }
    } catch (const StoreError &e) {
        QTextStream(stderr) << "benchmark failed: " << e.text() << '\n';
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << (backend == Backend::PostgreSQL ? "PostgreSQL" : "SQLite") << ", " << consumers << " consumers, median of " << repeat
        << " runs (ms)\n";
    for (const Row &r : table) {
        out << QStringLiteral("%1 %2").arg(r.what, -48).arg(r.ms, 9, 'f', 3);
        if (r.rows >= 0)
            out << QStringLiteral("   %1 rows%2  \"%3\"").arg(r.rows).arg(r.more ? QStringLiteral("+") : QString()).arg(r.text);
        out << '\n';
    }
    out << QStringLiteral("%1 %2\n").arg(QStringLiteral("peak memory of the process (MiB)"), -48).arg(usage.ru_maxrss / 1024.0, 9, 'f', 1);
    if (!tsv.isEmpty()) {
        QFile f(tsv);
        if (f.open(QIODevice::WriteOnly)) {
            QTextStream t(&f);
            t << "what\tconsumers\tms\n";
            for (const Row &r : table)
                t << r.what << '\t' << consumers << '\t' << r.ms << '\n';
            t << "peak memory of the process (MiB)\t" << consumers << '\t' << usage.ru_maxrss / 1024.0 << '\n';
        }
    }
    return 0;
}
