// Times each user action of the program on the real forms, headless, on a
// database of a given size, beside a baseline: the very statements the action
// ran, executed again directly through QODBC with nothing around them.
//
//   cylidex-formbench CONSUMERS [--repeat R] [--tsv FILE]        SQLite in $TMPDIR (/tmp)/cylidex-formbench-CONSUMERS
//   cylidex-formbench CONSUMERS --prepare                         only make the database (a run of its own, so
//                                                                 that making it does not weigh on the timings)
//   CYLIDEX_BENCH_PG_PORT=P cylidex-formbench CONSUMERS ...     PostgreSQL on 127.0.0.1:P, database bench_CONSUMERS
//   cylidex-formbench --compare SMALL.tsv[,...] LARGE.tsv[,...] growth ratios between runs (median of the runs' medians)
//   cylidex-formbench --splash                                  (internal) process start to splash shown
//
// With CYLIDEX_BENCH_PROXY_LOG=FILE (the log of delayproxy between the
// benchmark and the server) each action's round trips are counted too: the
// messages the client sent to the server while the action ran, one line of
// the log each time it sent and waited for the answer. Each action then has
// a bound by its kind (a form's load or first screen 3, an action 4, Find
// Consumer's first search on the connection it opens 5 and a later one 2),
// and the run ends with status 3, naming them, when one took more.
// With CYLIDEX_BENCH_PG_SSLROOTCERT=FILE the PostgreSQL entries ask for TLS
// and verify the server with that authority, as a counter's entry does.

#include "reports/reportfactory.h"
#include "reports/reportwindows.h"
#include "shell/appinfo.h"
#include "shell/form.h"
#include "app/frmsplash.h"
#include "app/mdiform1.h"
#include "find/findconsumer.h"
#include "shell/scriptedinteraction.h"
#include "store/faultinjection.h"
#include "store/schema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tools/median.h"
#include "tools/setup/generator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <time.h>

using namespace cylidex;
using cylidex::bench::median;

namespace {

QTextStream out(stdout);

// The main window with the invoice and reports kept out of the timed actions.
class BenchMain : public MDIForm1
{
public:
    using MDIForm1::MDIForm1;
    void showReport(ReportId) override { ++reportsAsked; }
    int reportsAsked = 0;
};

// Puts back, before a replay, the rows the action changed or removed, as far
// as its optimistic writes depend on them: each row the action updated gets
// back the version the action found, and each row it deleted comes back under
// its identity and version (with the values of the table's last row). The
// replayed UPDATE and DELETE statements then match their row and write, as
// the action did, instead of matching nothing.
void rewind(const QList<faultinjection::Statement> &statements, const QString &dataSource)
{
    static const QRegularExpression update(QStringLiteral("^UPDATE \"(\\w+)\" SET .* WHERE \"row_id\" = \\? AND \"row_version\" = \\?$"));
    static const QRegularExpression remove(QStringLiteral("^DELETE FROM \"(\\w+)\" WHERE \"row_id\" = \\? AND \"row_version\" = \\?$"));
    static const QRegularExpression insert(QStringLiteral("^INSERT INTO \"(\\w+)\" \\("));
    std::unique_ptr<Connection> c;
    QSet<QString> done;
    for (const auto &s : statements) {
        const QRegularExpressionMatch added = insert.match(s.sql);
        const TableDef *addedTo = added.hasMatch() ? tableByName(added.captured(1)) : nullptr;
        if (addedTo && addedTo->indexedNumber && !s.values.isEmpty()) {
            if (!c) {
                c = std::make_unique<Connection>(dataSource);
                c->open();
            }
            QSqlQuery q(c->database());
            q.prepare(QStringLiteral("DELETE FROM \"%1\" WHERE \"row_id\" = (SELECT MAX(\"row_id\") FROM \"%1\") AND \"%2\" = ?")
                          .arg(added.captured(1), QLatin1String(addedTo->columns[0].name)));
            q.addBindValue(s.values[0]);
            if (!q.exec())
                throw StoreError(q.lastError().text());
            continue;
        }
        const QRegularExpressionMatch u = update.match(s.sql), d = remove.match(s.sql);
        const QRegularExpressionMatch &m = u.hasMatch() ? u : d;
        const TableDef *table = m.hasMatch() ? tableByName(m.captured(1)) : nullptr;
        if (!table || s.values.size() < 2)
            continue;
        const QVariant rowId = s.values[s.values.size() - 2], version = s.values.last();
        const QString key = m.captured(1) + QLatin1Char(':') + rowId.toString();
        if (done.contains(key))
            continue;
        done << key;
        if (!c) {
            c = std::make_unique<Connection>(dataSource);
            c->open();
        }
        QSqlQuery q(c->database());
        if (u.hasMatch()) {
            q.prepare(QStringLiteral("UPDATE \"%1\" SET \"row_version\" = ? WHERE \"row_id\" = ?").arg(m.captured(1)));
            q.addBindValue(version);
            q.addBindValue(rowId);
        } else {
            QStringList columns, values;
            for (const ColumnDef &col : table->columns) {
                columns << QStringLiteral("\"%1\"").arg(QLatin1String(col.name));
                values << columns.last();
            }
            // A number of its own: the table's numbers are unique.
            if (table->indexedNumber)
                values[0] = QStringLiteral("(SELECT MAX(%1) FROM \"%2\") + 1").arg(columns[0], m.captured(1));
            const bool pg = c->backend() == Backend::PostgreSQL;
            q.prepare(QStringLiteral("INSERT INTO \"%1\" (%2, \"row_id\", \"row_version\") %3SELECT %4, ?, ? FROM \"%1\" ORDER BY \"row_id\" DESC LIMIT 1")
                          .arg(m.captured(1), columns.join(QLatin1Char(',')), pg ? QStringLiteral("OVERRIDING SYSTEM VALUE ") : QString(),
                               values.join(QLatin1Char(','))));
            q.addBindValue(rowId);
            q.addBindValue(version);
        }
        if (!q.exec())
            throw StoreError(q.lastError().text());
    }
}

// Runs the recorded statements again, directly, and returns the milliseconds taken.
double replay(const QList<faultinjection::Statement> &statements, const QString &dataSource)
{
    // An action of no statement of the program's (a bare connection) has no baseline.
    if (statements.isEmpty())
        return 0;
    rewind(statements, dataSource);
    std::unique_ptr<Connection> c;
    std::map<QString, std::unique_ptr<QSqlQuery>> prepared;
    auto db = [&]() { return c->database(); };
    auto statement = [&](const QString &sql) -> QSqlQuery & {
        auto &q = prepared[sql];
        if (!q) {
            q = std::make_unique<QSqlQuery>(db());
            q->setForwardOnly(true);
            q->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
            q->prepare(sql);
        }
        return *q;
    };
    auto run = [](QSqlQuery &q, const QVariantList &values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        q.exec();
        while (q.next()) {
            const int n = q.record().count();
            for (int i = 0; i < n; ++i)
                (void)q.value(i);
        }
        q.finish();
    };
    // An action on a form already open runs on a connection that has run
    // these statements before (its driver and, on PostgreSQL, its server
    // process know the tables and types by then). The baseline opens its own
    // connection before the clock starts, prepares the statements there and
    // runs the reading ones once.
    if (statements.isEmpty() || statements.first().sql != QLatin1String("CONNECT")) {
        c = std::make_unique<Connection>(dataSource);
        c->open();
        for (const auto &s : statements) {
            if (s.sql == QLatin1String("CONNECT"))
                break;
            if (s.sql == QLatin1String("BEGIN") || s.sql == QLatin1String("COMMIT"))
                continue;
            QSqlQuery &q = statement(s.sql);
            if (s.sql.startsWith(QLatin1String("SELECT")))
                run(q, s.values);
        }
    }
    QElapsedTimer t;
    t.start();
    bool inTransaction = false;
    for (const auto &s : statements) {
        if (s.sql == QLatin1String("CONNECT")) {
            if (c && inTransaction)
                db().rollback();
            inTransaction = false;
            prepared.clear();
            c = std::make_unique<Connection>(dataSource);
            c->open();
            continue;
        }
        if (!c) {
            c = std::make_unique<Connection>(dataSource);
            c->open();
        }
        if (s.sql == QLatin1String("BEGIN")) {
            db().transaction();
            inTransaction = true;
            continue;
        }
        if (s.sql == QLatin1String("COMMIT")) {
            db().commit();
            inTransaction = false;
            continue;
        }
        run(statement(s.sql), s.values);
    }
    // The action leaves its form's connection open: closing this one is not timed.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    prepared.clear();
    // A reading snapshot ends with a rollback, which is not recorded: a
    // connection closed inside it would not let its handles go.
    if (c && inTransaction)
        db().rollback();
    c.reset();
    return ms;
}

// What an action is, for the round trips it may take a counter a network away.
enum class Kind {
    Load,        // a form's load, a prompt with the load it opens, a first screen, a report's first page
    Action,      // a button that writes
    FirstSearch, // Find Consumer's first search, on the connection its search thread opens
    Search,      // a later search of Find Consumer, on that same connection
    Other,       // not bounded (the process start)
};

int roundTripLimit(Kind kind)
{
    switch (kind) {
    case Kind::Load: return 3;
    case Kind::Action: return 4;
    case Kind::FirstSearch: return 5;
    case Kind::Search: return 2;
    case Kind::Other: break;
    }
    return -1;
}

struct Result
{
    QString action;
    double median = 0;
    double baseline = 0;
    int statements = 0;
    double roundTrips = -1; // -1: not counted; the median of the runs
    Kind kind = Kind::Other;
    int mostRoundTrips = -1; // the most any run took, without those of connecting
    double connecting = 0;   // of roundTrips, those of a new connection's start (the median of the runs)
    // The edit log's and stock register's part: its statements, and what
    // they cost (the time less the time without them).
    int ledgerStatements = 0;
    double ledgerMs = 0;
};

// A statement of a transaction's edit log and register lines.
bool isLedgerStatement(const QString &sql)
{
    return sql.startsWith(QLatin1String("INSERT INTO \"edit_log\"")) || sql.startsWith(QLatin1String("INSERT INTO \"stock_register\""))
           || sql.startsWith(QLatin1String("WITH \"lines\" AS"));
}

// Counts what the client sent through the proxy since the last call: each
// line of the proxy's log is one send of the client, after which it waits for
// the server's answer, except a lone Terminate ("X") at a connection's close.
// The sends that start a new connection are counted apart: the start-up and
// password messages (which the proxy logs as "..."), and the statements the
// driver sends itself before the program's first one (psqlODBC: SET
// DateStyle, the data source's ConnSettings, and the lookup of the large
// object type, which ends them). So are the driver's lookups of a table's
// columns, which it makes the first time a connection's result names the
// columns of that table ("select n.nspname, c.relname, a.attname, ..."):
// once per connection and table, they are counted with the connecting.
class RoundTripLog
{
public:
    explicit RoundTripLog(const QString &path) : m_file(path)
    {
        if (!path.isEmpty() && !m_file.open(QIODevice::ReadOnly))
            throw StoreError(QStringLiteral("cannot read the proxy log %1").arg(path));
    }
    bool counting() const { return m_file.isOpen(); }
    // Skips what was sent so far.
    void skip() { (void)take(); }
    int take()
    {
        if (!counting())
            return -1;
        m_pending += m_file.readAll();
        int sends = 0;
        m_connecting = 0;
        qsizetype lineEnd;
        while ((lineEnd = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(lineEnd).trimmed();
            m_pending.remove(0, lineEnd + 1);
            const qsizetype space = line.indexOf(' ');
            const QByteArray messages = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
            if (!messages.isEmpty() && messages != "X") {
                ++sends;
                m_lines << QString::fromUtf8(messages);
                if (messages.startsWith("...")) {
                    m_driverStatements = 3; // at most: SET DateStyle, ConnSettings, the large object type
                    ++m_connecting;
                } else if (messages.startsWith("Q:select n.nspname, c.relname, a.attname, a.atttypid")) {
                    ++m_connecting;
                } else if (m_driverStatements > 0) {
                    ++m_connecting;
                    --m_driverStatements;
                    if (messages.contains("typname = 'lo'"))
                        m_driverStatements = 0;
                }
            }
        }
        return sends;
    }
    // Of the sends the last take() counted, those of starting a connection
    // and the driver's lookups of a table's columns.
    int connecting() const { return m_connecting; }
    // What the client sent in the sends the last take() counted.
    QStringList lines() const { return m_lines; }
    void clearLines() { m_lines.clear(); }

private:
    QFile m_file;
    QByteArray m_pending;
    QStringList m_lines;
    int m_connecting = 0;
    int m_driverStatements = 0; // still to come of a connection's start
};

int splashMode(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScriptedInteraction ui;
    std::unique_ptr<MDIForm1> main;
    frmSplash splash(
        ui, [&]() -> MDIForm1 & { if (!main) main = std::make_unique<MDIForm1>(ui, [](int) {}); return *main; },
        [](const QString &) {});
    splash.show();
    QCoreApplication::processEvents();
    // Time since the process started, from the kernel's own start time.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    QFile stat(QStringLiteral("/proc/self/stat"));
    stat.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22: starttime
    const double started = startTicks / double(sysconf(_SC_CLK_TCK));
    const double elapsed = double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
    QTextStream(stdout) << elapsed * 1000.0 << '\n';
    return 0;
}

// Growth between two sizes, and the overhead over the baseline at the larger.
// Each side may name several runs (FILE,FILE,...), made in turns with the
// other side's so that a change in the machine's load weighs on both: each
// action's time is then the median of its runs' medians.
int compareMode(const QString &small, const QString &large)
{
    struct Figures
    {
        double ms = 0, baseline = 0, trips = -1;
    };
    auto read = [](const QString &paths) {
        struct Runs
        {
            std::vector<double> ms, baseline, trips;
        };
        std::map<QString, Runs> runs;
        for (const QString &path : paths.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            while (!f.atEnd()) {
                const QList<QByteArray> cols = f.readLine().trimmed().split('\t');
                if (cols.size() >= 4 && cols[0] != "action") {
                    Runs &r = runs[QString::fromUtf8(cols[0])];
                    r.ms.push_back(cols[2].toDouble());
                    r.baseline.push_back(cols[3].toDouble());
                    if (cols.size() >= 6 && !cols[5].isEmpty())
                        r.trips.push_back(cols[5].toDouble());
                }
            }
        }
        std::map<QString, Figures> m;
        for (const auto &[action, r] : runs)
            m[action] = {median(r.ms), median(r.baseline), r.trips.empty() ? -1 : median(r.trips)};
        return m;
    };
    const auto a = read(small), b = read(large);
    const bool trips = std::any_of(a.begin(), a.end(), [](const auto &f) { return f.second.trips >= 0; });
    out << QStringLiteral("%1 %2 %3 %4 %5").arg(QStringLiteral("action"), -36).arg(QStringLiteral("small ms"), 10)
               .arg(QStringLiteral("large ms"), 10).arg(QStringLiteral("growth"), 8).arg(QStringLiteral("overhead"), 9);
    if (trips)
        out << QStringLiteral(" %1 %2").arg(QStringLiteral("trips"), 6).arg(QStringLiteral("trips"), 6);
    out << '\n';
    const auto tripText = [](double t) { return t >= 0 ? QString::number(t) : QString(); };
    for (const auto &[action, f] : a) {
        if (!b.count(action))
            continue;
        const Figures &l = b.at(action);
        const double g = f.ms > 0 ? l.ms / f.ms : 0;
        const QString overhead = l.baseline > 0 ? QString::number(l.ms / l.baseline, 'f', 2) : QString();
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(action, -36).arg(f.ms, 10, 'f', 3).arg(l.ms, 10, 'f', 3).arg(g, 8, 'f', 2).arg(overhead, 9);
        if (trips)
            out << QStringLiteral(" %1 %2").arg(tripText(f.trips), 6).arg(tripText(l.trips), 6);
        out << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--splash")
        return splashMode(argc, argv);
    if (argc >= 4 && QByteArray(argv[1]) == "--compare") {
        QCoreApplication app(argc, argv);
        return compareMode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: cylidex-formbench CONSUMERS [--repeat R] [--tsv FILE]\n";
        return 2;
    }
    const int consumers = QString::fromLocal8Bit(argv[1]).toInt();
    int repeat = 15;
    QString tsv;
    bool prepareOnly = false;
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--prepare")
            prepareOnly = true;
        else if (QByteArray(argv[i]) == "--repeat" && i + 1 < argc)
            repeat = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (QByteArray(argv[i]) == "--tsv" && i + 1 < argc)
            tsv = QString::fromLocal8Bit(argv[++i]);
    }
    const bool pg = qEnvironmentVariableIsSet("CYLIDEX_BENCH_PG_PORT");
    const QString folder = QDir::tempPath() + QStringLiteral("/cylidex-formbench-%1%2").arg(pg ? QStringLiteral("pg-") : QString()).arg(consumers);
    QDir().mkpath(folder);
    QFile ini(folder + QStringLiteral("/odbc.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    if (pg) {
        const QString port = qEnvironmentVariable("CYLIDEX_BENCH_PG_PORT");
        const QString authority = qEnvironmentVariable("CYLIDEX_BENCH_PG_SSLROOTCERT");
        const QString tls = authority.isEmpty() ? QString() : QStringLiteral("SSLmode=verify-full\npqopt=sslrootcert=%1\n").arg(authority);
        QTextStream(&ini) << "[gas]\nDriver=PostgreSQL Unicode\nCommLog=0\nServername=127.0.0.1\nPort=" << port << "\nDatabase=bench_" << consumers
                          << "\nUsername=postgres\nConnSettings=SET search_path TO dbo\nProtocol=7.4-1\nUseServerSidePrepare=0\n" << tls
                          << "[pgadmin]\nDriver=PostgreSQL Unicode\nCommLog=0\nServername=127.0.0.1\nPort=" << port
                          << "\nDatabase=postgres\nUsername=postgres\n" << tls;
    } else {
        QTextStream(&ini) << "[gas]\nDriver=SQLite3\nDatabase=" << folder
                          << "/gas.db\nJournalMode=WAL\nSyncPragma=FULL\nStepAPI=1\nBigInt=1\nTimeout=5000\n";
    }
    ini.close();
    qputenv("ODBCINI", ini.fileName().toLocal8Bit());

    qlonglong lastActive = 0, commercial = 0;
    try {
        if (pg) {
            Connection admin(QStringLiteral("pgadmin"));
            admin.open();
            QSqlQuery &q = admin.prepared(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
            q.bindValue(0, QStringLiteral("bench_%1").arg(consumers));
            admin.exec(q);
            const bool exists = q.next();
            admin.finish(q);
            if (!exists)
                admin.execDirect(QStringLiteral("CREATE DATABASE bench_%1").arg(consumers));
        }
        Connection c;
        c.open();
        createMissingTables(c);
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong() != consumers) {
            emptyAllTables(c);
            generateData(c, consumers, out);
            out.flush();
        }
        // The last consumer the view can update: active, with both address lines.
        lastActive = c.scalar(QStringLiteral("SELECT \"con_no\" FROM \"consumer\" WHERE \"cstat\" = 'Active' AND \"aline2\" <> '' "
                                              "ORDER BY \"row_id\" DESC LIMIT 1")).toLongLong();
        commercial = c.scalar(QStringLiteral("SELECT \"con_no\" FROM \"consumer\" WHERE \"cstat\" = 'Active' AND \"ctype\" = 'Commercial' "
                                              "ORDER BY \"row_id\" DESC LIMIT 1")).toLongLong();
        c.execDirect(QStringLiteral("UPDATE \"stock\" SET \"domestic\" = 100000, \"commercial\" = 100000"));
        if (prepareOnly)
            return 0;
    } catch (const StoreError &e) {
        QTextStream(stderr) << e.text() << '\n';
        return 1;
    }

    ScriptedInteraction ui;
    int fatalStatus = 0;
    BenchMain main(ui, [&](int s) { fatalStatus = s; });
    main.setDataMenusEnabled(true);
    auto click = [&](FormId id, const char *name) {
        Form *f = main.openForm(id);
        auto *b = f ? f->findChild<QAbstractButton *>(QString::fromLatin1(name)) : nullptr;
        if (!b)
            throw StoreError(QStringLiteral("no button %1").arg(QLatin1String(name)));
        b->click();
    };
    auto trigger = [&](const char *item) { main.findChild<QAction *>(QString::fromLatin1(item))->trigger(); };
    auto lastNumber = [&](const char *table, const char *column) {
        Connection c;
        c.open();
        return c.scalar(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"row_id\" DESC LIMIT 1").arg(QLatin1String(column), QLatin1String(table))).toLongLong();
    };

    std::vector<Result> results;
    RoundTripLog sent(qEnvironmentVariable("CYLIDEX_BENCH_PROXY_LOG"));
    // Times `action` (after `before`, untimed) `repeat` times; `after` runs untimed.
    auto measure = [&](const QString &name, Kind kind, const std::function<void()> &before, const std::function<void()> &action,
                       const std::function<void()> &after) {
        // CYLIDEX_BENCH_ONLY=REGEX: only the actions whose names match.
        static const QRegularExpression only(qEnvironmentVariable("CYLIDEX_BENCH_ONLY"));
        if (!only.pattern().isEmpty() && !only.match(name).hasMatch())
            return;
        std::vector<double> times, baselines, trips, connecting, withoutLedger;
        int most = 0;
        QStringList mostLines; // what the client sent in the run of the most round trips
        int statements = 0, ledgerStatements = 0;
        // Every other run leaves the ledger's lines unwritten (once it is
        // known that the action writes some): the action timed with and
        // without them, on the same database, in turns.
        for (int r = 0; r < 2 * repeat + 1; ++r) {
            const bool off = ledgerStatements > 0 && r % 2 == 0;
            if (ledgerStatements == 0 && r > repeat)
                break;
            faultinjection::setLedgerOff(off);
            before();
            faultinjection::setRecording(true);
            sent.skip();
            sent.clearLines();
            QElapsedTimer t;
            t.start();
            action();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            // Every answer the action waited for has come back, so every
            // message it sent is in the log by now.
            const int roundTrips = sent.take();
            const auto recorded = faultinjection::takeRecorded();
            faultinjection::setRecording(false);
            faultinjection::setLedgerOff(false);
            after();
            // Between two user actions the event loop runs: closed windows go.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            // CYLIDEX_BENCH_TRACE: the statements of the warm-up run, and
            // what the client sent in the timed run of the most round trips.
            if (r == 0) {
                if (qEnvironmentVariableIsSet("CYLIDEX_BENCH_TRACE"))
                    for (const auto &st : recorded)
                        QTextStream(stderr) << name << ": " << st.sql.left(160) << '\n';
                ledgerStatements = int(std::count_if(recorded.begin(), recorded.end(), [](const auto &st) { return isLedgerStatement(st.sql); }));
                continue; // warm-up
            }
            if (off) {
                withoutLedger.push_back(ms);
                continue;
            }
            if (roundTrips - sent.connecting() > most || r == 1)
                mostLines = sent.lines();
            times.push_back(ms);
            trips.push_back(roundTrips);
            connecting.push_back(sent.connecting());
            most = std::max(most, roundTrips - sent.connecting());
            statements = int(recorded.size());
            // Find Consumer's search thread runs its statements outside the
            // store's recording: it has no baseline.
            baselines.push_back(recorded.isEmpty() ? 0.0 : replay(recorded, QStringLiteral("gas")));
        }
        if (qEnvironmentVariableIsSet("CYLIDEX_BENCH_TRACE"))
            for (const QString &line : std::as_const(mostLines))
                QTextStream(stderr) << name << " sent: " << line << '\n';
        if (!ui.boxes.isEmpty() && ui.boxes.last().title == appinfo::title() && fatalStatus)
            throw StoreError(ui.boxes.last().text);
        const double ledgerMs = withoutLedger.empty() ? 0 : std::max(0.0, median(times) - median(withoutLedger));
        results.push_back({name, median(times), median(baselines), statements, sent.counting() ? median(trips) : -1, kind,
                           sent.counting() ? most : -1, sent.counting() ? median(connecting) : 0, ledgerStatements, ledgerMs});
        ui.clear();
    };
    const auto nothing = [] {};

    try {
        // A connection the program does not hold yet: the driver's connect
        // (TCP, TLS where the entry asks for it, the password exchange, the
        // driver's own statements) and a first statement.
        measure(QStringLiteral("First connection (connect + SELECT 1)"), Kind::Other, nothing,
                [&] {
                    QSqlDatabase first = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("bench-first"));
                    first.setDatabaseName(QStringLiteral("gas"));
                    first.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
                    if (!first.open())
                        throw StoreError(first.lastError().text());
                    QSqlQuery q(first);
                    if (!q.exec(QStringLiteral("SELECT 1")) || !q.next())
                        throw StoreError(q.lastError().text());
                },
                [&] {
                    QSqlDatabase::database(QStringLiteral("bench-first"), false).close();
                    QSqlDatabase::removeDatabase(QStringLiteral("bench-first"));
                });
        measure(QStringLiteral("Book prompt + Booking load"), Kind::Load, nothing,
                [&] { ui.answer(QString::number(lastActive)); trigger("book"); },
                [&] { main.unloadForm(FormId::Booking); });
        measure(QStringLiteral("Book"), Kind::Action,
                [&] { ui.answer(QString::number(commercial)); trigger("book"); },
                [&] { click(FormId::Booking, "Command1"); }, nothing);
        qlonglong booking = 0;
        measure(QStringLiteral("Delivery prompt + Delivery load"), Kind::Load,
                [&] {
                    ui.answer(QString::number(commercial)); trigger("book"); click(FormId::Booking, "Command1");
                    booking = lastNumber("booking", "book_id");
                },
                [&] { ui.answer(QString::number(booking)); trigger("dlivery"); },
                [&] { main.unloadForm(FormId::Delivery); });
        measure(QStringLiteral("Deliver (invoice excluded)"), Kind::Action,
                [&] {
                    ui.answer(QString::number(commercial)); trigger("book"); click(FormId::Booking, "Command1");
                    ui.answer(QString::number(lastNumber("booking", "book_id"))); trigger("dlivery");
                },
                [&] { click(FormId::Delivery, "Command1"); },
                [&] { main.unloadForm(FormId::Delivery); });
        // The number to answer is looked up before the clock starts.
        qlonglong shown = 0;
        measure(QStringLiteral("View > Delivery load"), Kind::Load, [&] { shown = lastNumber("delivery", "del_id"); },
                [&] { ui.answer(QString::number(shown)); trigger("vdelivery"); },
                [&] { main.unloadForm(FormId::Deliveryv); });
        measure(QStringLiteral("Delete delivery"), Kind::Action,
                [&] {
                    ui.answer(QString::number(commercial)); trigger("book"); click(FormId::Booking, "Command1");
                    ui.answer(QString::number(lastNumber("booking", "book_id"))); trigger("dlivery");
                    click(FormId::Delivery, "Command1"); main.unloadForm(FormId::Delivery);
                    ui.answer(QString::number(lastNumber("delivery", "del_id"))); trigger("vdelivery");
                },
                [&] { click(FormId::Deliveryv, "Command4"); }, nothing);
        measure(QStringLiteral("View > Consumer load"), Kind::Load, nothing,
                [&] { ui.answer(QString::number(lastActive)); trigger("vconsumer"); },
                [&] { main.unloadForm(FormId::ConsumerV); });
        measure(QStringLiteral("Consumer Update"), Kind::Action,
                [&] { ui.answer(QString::number(lastActive)); trigger("vconsumer"); },
                [&] { click(FormId::ConsumerV, "Command1"); },
                [&] { main.unloadForm(FormId::ConsumerV); });
        measure(QStringLiteral("View > Booking load"), Kind::Load, [&] { shown = lastNumber("booking", "book_id"); },
                [&] { ui.answer(QString::number(shown)); trigger("vbooking"); },
                [&] { main.unloadForm(FormId::Vbook); });
        measure(QStringLiteral("Add > Consumer load"), Kind::Load, nothing, [&] { trigger("consumer"); },
                [&] { main.unloadForm(FormId::Consumers); });
        measure(QStringLiteral("Consumer report first page"), Kind::Load, nothing,
                [&] {
                    // Page 1 is laid out and painted before the window is returned;
                    // the page count fills in afterwards, between events.
                    if (QWidget *w = cylidex::showReport(ReportId::Conreport, main.formContext()))
                        w->repaint();
                },
                [&] { cylidex::closeAllReports(); QCoreApplication::processEvents(); });
        measure(QStringLiteral("Add consumer (Add clicked)"), Kind::Action,
                [&] {
                    trigger("consumer");
                    Form *f = main.openForm(FormId::Consumers);
                    const std::pair<const char *, const char *> fields[] = {
                        {"Text2", "Bench"}, {"Text3", "Counter"}, {"Text4", "1 Main Road"}, {"Text6", "560001"}, {"Text7", "9800000000"}};
                    for (const auto &[box, text] : fields)
                        f->findChild<QLineEdit *>(QString::fromLatin1(box))->setText(QString::fromLatin1(text));
                },
                [&] { click(FormId::Consumers, "Command1"); }, nothing);
        measure(QStringLiteral("Booking Update"), Kind::Action,
                [&] {
                    ui.answer(QString::number(lastNumber("booking", "book_id")));
                    trigger("vbooking");
                },
                [&] { click(FormId::Vbook, "Command1"); }, [&] { main.unloadForm(FormId::Vbook); });
        measure(QStringLiteral("Cancel booking"), Kind::Action,
                [&] {
                    ui.answer(QString::number(commercial)); trigger("book"); click(FormId::Booking, "Command1");
                    ui.answer(QString::number(lastNumber("booking", "book_id"))); trigger("vbooking");
                },
                [&] { click(FormId::Vbook, "Command3"); }, nothing);
        measure(QStringLiteral("View > Stock load"), Kind::Load, nothing, [&] { trigger("vstock"); },
                [&] { main.unloadForm(FormId::Stock); });
        measure(QStringLiteral("Stock Update"), Kind::Action, [&] { trigger("vstock"); }, [&] { click(FormId::Stock, "Command1"); },
                [&] { main.unloadForm(FormId::Stock); });
        measure(QStringLiteral("Stock Received"), Kind::Action,
                [&] {
                    trigger("stockreceived");
                    main.openForm(FormId::StockReceived)->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("1"));
                },
                [&] { click(FormId::StockReceived, "Command1"); }, [&] { main.unloadForm(FormId::StockReceived); });

        // The first screens of the reading forms.
        measure(QStringLiteral("View > Day Book load (today)"), Kind::Load, nothing, [&] { trigger("vdaybook"); },
                [&] { main.unloadForm(FormId::DayBook); });
        measure(QStringLiteral("Day Book Show (30 days)"), Kind::Load,
                [&] {
                    trigger("vdaybook");
                    main.openForm(FormId::DayBook)->findChild<QDateEdit *>(QStringLiteral("DTPicker1"))->setDate(QDate::currentDate().addDays(-29));
                },
                [&] { click(FormId::DayBook, "Command1"); }, [&] { main.unloadForm(FormId::DayBook); });
        measure(QStringLiteral("Pending Deliveries first screen"), Kind::Load, nothing, [&] { trigger("pending"); },
                [&] { main.unloadForm(FormId::Pending); });
        measure(QStringLiteral("Pending Deliveries next range"), Kind::Load, [&] { trigger("pending"); },
                [&] { click(FormId::Pending, "Command4"); }, [&] { main.unloadForm(FormId::Pending); });
        QString pin;
        {
            Connection c;
            c.open();
            pin = c.scalar(QStringLiteral("SELECT \"pin\" FROM \"consumer\" WHERE \"con_no\" = ?"), {lastActive}).toString();
        }
        measure(QStringLiteral("Pending Deliveries Show one pin"), Kind::Load,
                [&] {
                    trigger("pending");
                    main.openForm(FormId::Pending)->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(pin);
                },
                [&] { click(FormId::Pending, "Command1"); }, [&] { main.unloadForm(FormId::Pending); });

        // Find Consumer: its search thread opens a connection of its own when
        // the form opens, so the first list waits for that connection; the
        // action ends when the list shows the answer.
        const auto searchFor = [&](const QString &text) {
            auto *form = qobject_cast<FindConsumer *>(main.openForm(FormId::FindConsumer));
            if (!form)
                throw StoreError(QStringLiteral("Find Consumer did not open"));
            form->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(text);
            form->Timer1_Timer();
            QElapsedTimer waited;
            waited.start();
            while (!form->settled() && !fatalStatus) {
                if (waited.elapsed() > 60000)
                    throw StoreError(QStringLiteral("Find Consumer gave no answer for \"%1\"").arg(text));
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            if (fatalStatus)
                throw StoreError(ui.lastText());
        };
        measure(QStringLiteral("Find Consumer open + first search"), Kind::FirstSearch, nothing,
                [&] { trigger("vfind"); searchFor(QStringLiteral("zoya rastogi")); },
                [&] { main.unloadForm(FormId::FindConsumer); });
        const std::pair<const char *, QString> searches[] = {
            {"Find Consumer, two words", QStringLiteral("zoya rastogi")},
            {"Find Consumer, whole pin and a name", pin + QStringLiteral(" meena")},
            {"Find Consumer, whole number", QString::number(lastActive)},
        };
        for (const auto &[what, text] : searches)
            measure(QString::fromLatin1(what), Kind::Search, [&] { trigger("vfind"); searchFor(QStringLiteral("warm")); },
                    [&, text = text] { searchFor(text); }, [&] { main.unloadForm(FormId::FindConsumer); });
    } catch (const StoreError &e) {
        QTextStream(stderr) << "benchmark failed: " << e.text() << '\n';
        return 1;
    }

    // Process start to the splash shown, in fresh processes.
    std::vector<double> splash;
    for (int r = 0; r < std::max(5, repeat / 2); ++r) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--splash")});
        p.waitForFinished(30000);
        splash.push_back(p.readAllStandardOutput().trimmed().toDouble());
    }
    results.push_back({QStringLiteral("Process start to splash shown"), median(splash), 0, 0, -1, Kind::Other});

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << (pg ? "PostgreSQL" : "SQLite") << ", " << consumers << " consumers, median of " << repeat << " runs\n";
    out << QStringLiteral("%1 %2 %3 %4 %5").arg(QStringLiteral("action"), -40).arg(QStringLiteral("ms"), 9)
               .arg(QStringLiteral("baseline"), 9).arg(QStringLiteral("overhead"), 9).arg(QStringLiteral("stmts"), 6);
    if (sent.counting())
        out << QStringLiteral(" %1 %2 %3").arg(QStringLiteral("trips"), 6).arg(QStringLiteral("connect"), 8).arg(QStringLiteral("limit"), 6);
    out << QStringLiteral(" %1 %2 %3").arg(QStringLiteral("ledger"), 6).arg(QStringLiteral("ledger ms"), 9).arg(QStringLiteral("ledger %"), 8);
    out << '\n';
    QFile file(tsv);
    const bool writeTsv = !tsv.isEmpty() && file.open(QIODevice::WriteOnly);
    QTextStream t(&file);
    if (writeTsv)
        t << "action\tconsumers\tms\tbaseline_ms\tstatements\tround_trips\tconnecting\tledger_statements\tledger_ms\n";
    QStringList overLimit;
    for (const Result &r : results) {
        const double overhead = r.baseline > 0 ? r.median / r.baseline : 0;
        const QString trips = r.roundTrips >= 0 ? QString::number(r.roundTrips) : QString();
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(r.action, -40).arg(r.median, 9, 'f', 3).arg(r.baseline, 9, 'f', 3)
                   .arg(overhead, 9, 'f', 2).arg(r.statements, 6);
        const int limit = roundTripLimit(r.kind);
        if (sent.counting()) {
            // The median, and the most of any run (without connecting) where that was more.
            const QString shown = r.mostRoundTrips > r.roundTrips - r.connecting ? QStringLiteral("%1 (%2)").arg(trips).arg(r.mostRoundTrips) : trips;
            out << QStringLiteral(" %1 %2 %3").arg(shown, 6).arg(r.connecting, 8).arg(limit >= 0 ? QString::number(limit) : QString(), 6);
            if (limit >= 0 && r.mostRoundTrips > limit) {
                out << "  over";
                overLimit << QStringLiteral("%1 (%2 > %3)").arg(r.action).arg(r.mostRoundTrips).arg(limit);
            }
        }
        const QString ledgerShare = r.ledgerStatements > 0 && r.median > 0 ? QString::number(100 * r.ledgerMs / r.median, 'f', 1) : QString();
        out << QStringLiteral(" %1 %2 %3").arg(r.ledgerStatements, 6).arg(r.ledgerStatements > 0 ? QString::number(r.ledgerMs, 'f', 3) : QString(), 9)
                   .arg(ledgerShare, 8);
        out << '\n';
        if (writeTsv)
            t << r.action << '\t' << consumers << '\t' << r.median << '\t' << r.baseline << '\t' << r.statements << '\t' << trips
              << '\t' << (r.roundTrips >= 0 ? QString::number(r.connecting) : QString())
              << '\t' << r.ledgerStatements << '\t' << r.ledgerMs << '\n';
    }
    out << "peak memory (max RSS): " << usage.ru_maxrss / 1024.0 << " MiB\n";
    if (writeTsv)
        t << "peak_rss_mib\t" << consumers << '\t' << usage.ru_maxrss / 1024.0 << "\t0\t0\t\n";
    if (!overLimit.isEmpty()) {
        out << "round trips over the limit of their kind: " << overLimit.join(QStringLiteral(", ")) << '\n';
        out.flush();
        return 3;
    }
    return 0;
}
