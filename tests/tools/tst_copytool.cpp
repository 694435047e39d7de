// The set-up tool's copy, backup and restore, run as the real process against
// "gas" (SQLite, or PostgreSQL in the PostgreSQL pass) and SQLite files:
// every value arrives exactly, extra columns travel, an interrupted or killed
// copy or backup leaves nothing behind, and restore checks a backup file
// before it writes a row.

#include "store/connection.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/faultinjection.h"
#include "store/schema.h"
#include "store/storeerror.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"
#include "tests/support/toolprocess.h"
#include "tools/setup/backup.h"
#include "tools/setup/copy.h"

#include <QDir>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>
#include <cmath>
#include <functional>
#include <csignal>
#include <limits>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::Run;
using cylidex::test::TestDatabase;
using cylidex::test::runProgram;
using cylidex::test::finished;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

Run tool(const QStringList &args)
{
    return runProgram(QStringLiteral(CYLIDEX_SETUP_TOOL), args);
}

// Starts the tool, sends `signal` after `delayMs`, and waits for its end.
Run toolSignalled(const QStringList &args, int delayMs, int signal)
{
    QProcess p;
    p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), args);
    if (!p.waitForStarted())
        return {};
    QTest::qWait(delayMs);
    if (p.state() == QProcess::Running)
        ::kill(pid_t(p.processId()), signal);
    if (!p.waitForFinished(120000))
        return {};
    Run r;
    r.exitCode = p.exitStatus() == QProcess::CrashExit ? 128 + signal : p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString sqliteEntry(const QString &name, const QString &file)
{
    return QStringLiteral("[%1]\nDriver=SQLite3\nDatabase=%2\nJournalMode=WAL\nStepAPI=1\nBigInt=1\nTimeout=5000\n").arg(name, file);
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

// The SQLite entries src, dst and dst2 beside "gas" (reset() rewrites the
// ini file without them).
void addEntries()
{
    QFile ini(db().odbcIniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QString contents = QString::fromUtf8(ini.readAll());
    ini.close();
    for (const char *name : {"src", "dst", "dst2"})
        contents += sqliteEntry(QLatin1String(name), filePath(QLatin1String(name) + QStringLiteral(".db")));
    db().writeOdbcIni(contents);
}

// "gas" emptied, the SQLite entries beside it with their files removed.
void resetAll()
{
    db().reset();
    for (const char *name : {"src", "dst", "dst2"})
        removeDatabaseFile(filePath(QLatin1String(name) + QStringLiteral(".db")));
    addEntries();
    for (const QString &f : QDir(db().folder()).entryList({QStringLiteral("*backup*"), QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden))
        QFile::remove(filePath(f));
}

// Makes the six tables in a SQLite entry.
void createTables(const QString &dsn)
{
    const Run r = tool({dsn});
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
}

QString shown(const QVariant &v, ColumnKind kind)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    if (kind == ColumnKind::Real) {
        // Read as the double the program reads; numeric text from PostgreSQL
        // is converted exactly.
        bool ok = false;
        const double d = v.typeId() == QMetaType::QString ? v.toString().toDouble(&ok) : v.toDouble(&ok);
        return ok ? QString::number(d, 'g', 17) : QStringLiteral("?") + v.toString();
    }
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

// Every value of the six tables (and the extra columns named), doubles with
// 17 digits, in natural order, with row_id and row_version.
QString contents(const QString &dataSource, const QStringList &extraConsumerColumns = {})
{
    Connection c(dataSource);
    c.open();
    QString out;
    for (const TableDef *t : allTables()) {
        QStringList columns;
        QList<ColumnKind> kinds;
        for (const ColumnDef &col : t->columns) {
            const QString x = Connection::quoted(col.name);
            if (col.kind != ColumnKind::Real)
                columns << x;
            else if (c.backend() == Backend::PostgreSQL)
                columns << QStringLiteral("CAST(%1 AS text)").arg(x);
            else
                // SQLite's driver hands a double over as 15 digits of text;
                // 20 digits made in long double read back as the same double.
                columns << QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE printf('%!.20g', %1) END").arg(x);
            kinds << col.kind;
        }
        if (QLatin1String(t->name) == QLatin1String("consumer"))
            for (const QString &x : extraConsumerColumns) {
                columns << QLatin1Char('"') + x + QLatin1Char('"');
                kinds << ColumnKind::Text;
            }
        columns << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
        kinds << ColumnKind::Integer << ColumnKind::Integer;
        const QString table = c.backend() == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") + Connection::quoted(t->name) : Connection::quoted(t->name);
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT %1 FROM %2 ORDER BY \"row_id\"").arg(columns.join(QLatin1Char(',')), table));
        c.exec(q);
        out += QLatin1String(t->name) + QStringLiteral(":\n");
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < columns.size(); ++i)
                cells << shown(q.value(i), kinds[i]);
            out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
        c.finish(q);
    }
    return out;
}

// Every line of the stock register and the edit log, all columns, in the
// order of writing; `skipLast` leaves out the last lines of the log (those
// the copy or restore itself wrote into its target).
QString ledgerContents(const QString &dataSource, int skipLast = 0)
{
    Connection c(dataSource);
    c.open();
    QString out;
    for (const TableDef *t : ledgerTables()) {
        QStringList columns;
        for (const ColumnDef &col : t->columns)
            columns << Connection::quoted(col.name);
        columns << QStringLiteral("\"row_id\"") << QStringLiteral("\"row_version\"");
        const QString table = c.backend() == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") + Connection::quoted(t->name) : Connection::quoted(t->name);
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT %1 FROM %2 ORDER BY \"row_id\"").arg(columns.join(QLatin1Char(',')), table));
        c.exec(q);
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < columns.size(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            rows << cells.join(QLatin1Char('|'));
        }
        c.finish(q);
        if (t == &tables::editLog)
            rows = rows.mid(0, rows.size() - skipLast);
        out += QLatin1String(t->name) + QStringLiteral(":\n") + rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    return out;
}

// The actions of the edit log's last `n` lines of a data source.
QStringList lastActions(const QString &dataSource, int n)
{
    Connection c(dataSource);
    c.open();
    QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"action\" FROM %1 ORDER BY \"row_id\" DESC LIMIT %2")
                                  .arg(c.backend() == Backend::PostgreSQL ? QStringLiteral("\"dbo\".\"edit_log\"") : QStringLiteral("\"edit_log\""))
                                  .arg(n));
    c.exec(q);
    QStringList out;
    while (q.next())
        out.prepend(q.value(0).toString());
    c.finish(q);
    return out;
}

qlonglong rowsIn(const QString &dataSource)
{
    Connection c(dataSource);
    c.open();
    qlonglong n = 0;
    for (const TableDef *t : allTables())
        n += c.scalar(QStringLiteral("SELECT count(*) FROM %1%2")
                          .arg(c.backend() == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") : QString(), Connection::quoted(t->name)))
                 .toLongLong();
    return n;
}

// Every index of the six tables, each as the statement that makes it.
QStringList indexDefinitions(const QString &dataSource)
{
    Connection c(dataSource);
    c.open();
    const QString sql = c.backend() == Backend::PostgreSQL
                            ? QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = 'dbo' ORDER BY indexname")
                            : QStringLiteral("SELECT coalesce(sql, name) FROM sqlite_master WHERE type = 'index' ORDER BY name");
    QStringList out;
    QSqlQuery &q = c.prepared(sql);
    c.exec(q);
    while (q.next())
        out << q.value(0).toString();
    c.finish(q);
    return out;
}

// Doubles that a decimal round trip or a scaled checksum gets wrong.
const QList<double> &awkwardDoubles()
{
    static const QList<double> values{838434.5978384879,
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(),
                                      1e-310,
                                      0.1 + 0.2,
                                      -1234.5678901234567,
                                      8589934592.0 + 0.25,
                                      8589934593.123456,
                                      9.6e24 + 2e9,
                                      1.2345678901234567e200,
                                      4503599627370497.0,
                                      1e300,
                                      0.0,
                                      364.0};
    return values;
}

// A small agency with values that are easy to get wrong: scripts, quotes,
// control characters, nulls, the awkward doubles, a gap at the end of the
// consumers' row identities.
void writeAwkwardAgency()
{
    db().addConsumer(1, QStringLiteral("नमस्ते दुनिया"));
    db().addConsumer(2, QStringLiteral("O'Brien \"quoted\" \\ back | ; T3:x"));
    db().addConsumer(3, QStringLiteral("😀 👍🏽 مرحبا"), QStringLiteral("Commercial"));
    db().addConsumer(4, QString::fromUtf8("tab\there\nnew line"));
    db().addBooking(1, 1, QDate(2026, 2, 28));
    const QList<double> &prices = awkwardDoubles();
    for (int i = 0; i < prices.size(); ++i) {
        db().addDelivery(i + 1, 1, QDate(2026, 3, 1).addDays(i), 1, 1, prices[i]);
        // psqlODBC sends a bound double with 15 digits; the server reads 17 exactly.
        if (db().isPostgres())
            db().exec(QStringLiteral("UPDATE delivery SET price = CAST(? AS numeric) WHERE del_id = ?"), {QString::number(prices[i], 'g', 17), i + 1});
    }
    db().setStock(12, 34);
    db().setRate(838434.5978384879, 12345678901.25);
    db().setPassword(QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"));
    db().exec(QStringLiteral("DELETE FROM consumer WHERE con_no = 4"));
}

// Fills the SQLite entry src with generated consumers, large enough that a
// copy of it takes a few seconds.
// The consumers of a source that a signal is to interrupt at a random
// moment: under the sanitizers the tool runs several times slower, so fewer
// rows give a copy of about the same length (and the test its usual time).
#ifdef CYLIDEX_SANITIZED
constexpr int interruptedConsumers = 4000;
constexpr int checkedConsumers = 800;
#else
constexpr int interruptedConsumers = 15000;
constexpr int checkedConsumers = 3000;
#endif

void generateSource(int consumers)
{
    const Run r = tool({QStringLiteral("--generate"), QString::number(consumers), QStringLiteral("src")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
}

bool noDriverNoise(const QString &text)
{
    return !text.contains(QLatin1String("QODBC")) && !text.contains(QLatin1String("DRIVER=")) && !text.contains(QLatin1String("[unixODBC]")) &&
           !text.contains(QLatin1String("Driver Manager"));
}

QStringList partialFiles()
{
    return QDir(db().folder()).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden);
}

// The values of some columns of a table of a SQLite data source or file,
// each with its storage class, doubles with 20 digits, in natural order.
QStringList sqliteValues(const QString &dataSource, const char *table, const QStringList &columns)
{
    Connection c(dataSource);
    c.open();
    QStringList cells;
    for (const QString &column : columns)
        cells << QStringLiteral("CASE typeof(\"%1\") WHEN 'real' THEN printf('%!.20g', \"%1\") ELSE quote(\"%1\") END || ':' || typeof(\"%1\")").arg(column);
    QStringList out;
    QSqlQuery &q = c.prepared(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY \"row_id\"").arg(cells.join(QStringLiteral(" || '|' || ")), QLatin1String(table)));
    c.exec(q);
    while (q.next())
        out << q.value(0).toString();
    c.finish(q);
    return out;
}

// The values of some columns of a table of "gas" on the server, each as
// the given SQL makes it its text, in natural order.
QStringList serverValues(const char *table, const QStringList &expressions)
{
    QStringList out;
    for (const QVariantList &row : db().rows(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY \"row_id\"")
                                                 .arg(QStringList(expressions).replaceInStrings(QRegularExpression(QStringLiteral("^(.*)$")),
                                                                                                QStringLiteral("COALESCE(CAST(\\1 AS text), 'NULL')"))
                                                          .join(QStringLiteral(" || '|' || ")),
                                                      QLatin1String(table)))) {
        out << row.value(0).toString();
    }
    return out;
}

// The declared type of a column of "gas" on the server.
QString serverType(const char *table, const char *column)
{
    return db().scalar(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = to_regclass(?) AND attname = ?"),
                       {QStringLiteral("dbo.") + QLatin1String(table), QLatin1String(column)})
        .toString();
}

// Drops the six tables of "gas" (a restore then makes them); the guard
// makes them again as the set-up tool does.
auto withoutTables()
{
    for (const TableDef *t : copiedTables())
        db().exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(t->name)));
    return qScopeGuard([] { db().rebuildTables(); });
}

bool hasTables(const QString &dataSource)
{
    Connection c(dataSource);
    c.open();
    return c.scalar(c.backend() == Backend::PostgreSQL ? QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'dbo'")
                                                       : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"))
               .toLongLong()
           > 0;
}

// The tables of a SQLite entry made as another program made them, then
// taken over by the set-up tool, which reports what it keeps.
QString adoptHandMade(const QString &dataSource, const QString &consumerNumberType, const QString &dateType)
{
    {
        Connection c(dataSource);
        c.open();
        const bool pg = c.backend() == Backend::PostgreSQL;
        for (const TableDef *t : allTables())
            c.execDirect(QStringLiteral("DROP TABLE IF EXISTS %1\"%2\"").arg(pg ? QStringLiteral("\"dbo\".") : QString(), QLatin1String(t->name)));
        const QString prefix = pg ? QStringLiteral("\"dbo\".") : QString();
        const QString real = pg ? QStringLiteral("numeric") : QStringLiteral("REAL");
        for (const QString &sql : {QStringLiteral("consumer (con_no %1, fname text, lname text, aline1 text, aline2 text, pin text, phone text, doc %2, "
                                                  "lastbook text, ctype text, cstat text)")
                                       .arg(consumerNumberType, dateType),
                                   QStringLiteral("booking (book_id integer, con_no integer, dob %1, noc integer, stat text)").arg(dateType),
                                   QStringLiteral("delivery (del_id integer, book_id integer, dod %1, con_no integer, noc integer, price %2)").arg(dateType, real),
                                   QStringLiteral("stock (domestic integer, commercial integer)"),
                                   QStringLiteral("rate (domestic %1, commercial %1)").arg(real), QStringLiteral("password (pwd text)")})
            c.execDirect(QStringLiteral("CREATE TABLE ") + prefix + sql);
        c.execDirect(QStringLiteral("INSERT INTO %1consumer VALUES (1, 'Asha', 'Verma', '12 Gandhi Nagar', NULL, '244901', '9412345678', '05/04/2021', "
                                    "'No', 'Domestic', 'Active'), (1, 'Ravi', 'Kumar', 'x', 'y', '1', '2', 'yesterday', 'No', 'Commercial', 'Active'), "
                                    "(2147483648, 'Mira', 'Das', 'x', 'y', '1', '2', '2021-04-05', 'No', 'Domestic', 'Active')")
                         .arg(prefix));
        c.execDirect(QStringLiteral("INSERT INTO %1booking VALUES (1, 1, '2021-04-05', -3, 'Not delivered'), (2, 1, '05/04/2021', 1, 'Delivered')").arg(prefix));
        if (!pg)
            // What SQLite let the other program keep in a column of a number type.
            c.execDirect(QStringLiteral("INSERT INTO booking VALUES (3, 1, '2021-04-05', 2.5, 'Delivered'), (4, 1, x'00ff', 'abc', 'Delivered')"));
    }
    const Run r = tool({dataSource});
    return r.exitCode == 0 ? r.all() : QStringLiteral("FAILED: ") + r.all();
}

// A run of the tool with its two output streams as one, in the order written.
Run toolMerged(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), args);
    return finished(p);
}

// Starts the tool and runs `act` once its standard error shows `cue` (a
// progress line of the copy), then waits for its end.
Run toolWhen(const QStringList &args, const QString &cue, const std::function<void(QProcess &)> &act)
{
    QProcess p;
    p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), args);
    if (!p.waitForStarted())
        return {};
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while (p.state() == QProcess::Running && !QString::fromUtf8(err).contains(cue) && waited.elapsed() < 60000) {
        p.waitForReadyRead(20);
        err += p.readAllStandardError();
    }
    if (p.state() == QProcess::Running)
        act(p);
    Run r = finished(p);
    r.err = QString::fromUtf8(err) + r.err;
    return r;
}

} // namespace

class TestCopyTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetAll(); }
    void cleanupTestCase() { db().reset(); }

    // SQLite and the server (in the PostgreSQL pass) both ways, and a backup
    // restored: every value as it was, the awkward doubles bit for bit.
    void everyValueArrivesExactly()
    {
        writeAwkwardAgency();
        // The fixture itself holds the doubles exactly.
        const QString original = contents(QStringLiteral("gas"));
        QStringList prices;
        for (double d : awkwardDoubles())
            prices << QString::number(d, 'g', 17);
        for (int i = 0; i < prices.size(); ++i)
            QVERIFY2(original.contains(QStringLiteral("|1|1|%1|").arg(prices[i])), qPrintable(prices[i] + QLatin1Char('\n') + original));

        createTables(QStringLiteral("dst"));
        Run r = tool({QStringLiteral("--copy-from"), QStringLiteral("gas"), QStringLiteral("dst")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QVERIFY2(r.out.contains(QLatin1String("checked delivery: 16 rows on both sides, every value compared exactly")), qPrintable(r.out));
        QCOMPARE(contents(QStringLiteral("dst")), original);

        // And back into the emptied "gas".
        db().reset();
        addEntries();
        r = tool({QStringLiteral("--copy-from"), QStringLiteral("dst"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(contents(QStringLiteral("gas")), original);

        // A backup of "gas", restored into a new SQLite file.
        const QString file = filePath(QStringLiteral("gas-backup.db"));
        r = tool({QStringLiteral("--backup"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(contents(sqliteFileConnection(file)), original);
        QVERIFY(partialFiles().isEmpty());
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("dst2")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QVERIFY2(r.out.contains(QLatin1String("undamaged, complete")), qPrintable(r.out));
        QCOMPARE(contents(QStringLiteral("dst2")), original);
    }

    // The stock register and the edit log travel exactly too, every line
    // with its time, counter and identity, through a copy both ways, a
    // backup and its restore; each copy and restore is one more line of its
    // target's log, with the rows of each table, and the next write there
    // follows the lines carried.
    void ledgerTravelsExactly()
    {
        db().setStock(10, 4);
        {
            TestApp app;
            app.login();
            app.trigger("stockreceived");
            app.control<QLineEdit>(FormId::StockReceived, "Text1")->setText(QStringLiteral("5"));
            app.control<QLineEdit>(FormId::StockReceived, "Text3")->setText(QStringLiteral("DN \"7\" 😀"));
            app.click(FormId::StockReceived, "Command1");
            QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));
        }
        // Lines the program would not write: text with quotes, a line break
        // and a tab, a change past 32 bits, no counter.
        db().exec(QStringLiteral("INSERT INTO \"stock_register\" (\"at\", \"host\", \"ctype\", \"change\", \"count_after\", \"why\", \"reference\") "
                                 "VALUES ('2026-12-31T23:59:59.999Z', NULL, 'Domestic', 4294967295, 4294967310, 'by hand', ?)"),
                  {QStringLiteral("a\"b'c\nd\te")});
        db().exec(QStringLiteral("INSERT INTO \"edit_log\" (\"at\", \"host\", \"login\", \"action\", \"con_no\", \"changes\") "
                                 "VALUES ('2026-12-31T23:59:59.999Z', 'नमस्ते', 'r', 'Odd | line', 2147483647, 'not json at all')"));
        const QString original = ledgerContents(QStringLiteral("gas"));
        QVERIFY2(original.count(QLatin1Char('\n')) > 6, qPrintable(original));

        createTables(QStringLiteral("dst"));
        Run r = tool({QStringLiteral("--copy-from"), QStringLiteral("gas"), QStringLiteral("dst")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QVERIFY2(r.out.contains(QLatin1String("checked edit_log: 2 rows on both sides")), qPrintable(r.out));
        QCOMPARE(ledgerContents(QStringLiteral("dst"), 1), original);
        QCOMPARE(lastActions(QStringLiteral("dst"), 1), QStringList{QStringLiteral("Copy from gas")});
        const QString copied = ledgerContents(QStringLiteral("dst"));
        QVERIFY2(copied.contains(QStringLiteral("\"t\":\"stock_register\"")) && copied.contains(QStringLiteral("[\"rows\",null,\"4\"]")), qPrintable(copied));

        // Back into the emptied "gas": the copy's line travels too.
        db().reset();
        addEntries();
        r = tool({QStringLiteral("--copy-from"), QStringLiteral("dst"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(ledgerContents(QStringLiteral("gas"), 1), copied);
        QCOMPARE(lastActions(QStringLiteral("gas"), 2), (QStringList{QStringLiteral("Copy from gas"), QStringLiteral("Copy from dst")}));

        // A backup holds them exactly; its restore carries them and adds its line.
        const QString file = filePath(QStringLiteral("ledger-backup.db"));
        const QString beforeBackup = ledgerContents(QStringLiteral("gas"));
        r = tool({QStringLiteral("--backup"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(ledgerContents(sqliteFileConnection(file)), beforeBackup);
        QCOMPARE(ledgerContents(QStringLiteral("gas")), beforeBackup); // a backup writes nothing into its source
        // Restored into the emptied "gas", whose forms go on from there.
        db().reset();
        addEntries();
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(ledgerContents(QStringLiteral("gas"), 1), beforeBackup);
        QCOMPARE(lastActions(QStringLiteral("gas"), 1), QStringList{QStringLiteral("Restore from ") + QFileInfo(file).absoluteFilePath()});

        // The restored register goes on from its last lines: a receipt there
        // follows them (the line by hand left the domestic count at 4294967310,
        // which the stock row does not hold: found changed).
        {
            TestApp app;
            app.login();
            app.trigger("stockreceived");
            app.control<QLineEdit>(FormId::StockReceived, "Text2")->setText(QStringLiteral("1"));
            app.click(FormId::StockReceived, "Command1");
            QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));
        }
        const QList<QVariantList> lines = db().registerLines();
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[4].mid(0, 4), (QVariantList{QStringLiteral("Domestic"), qlonglong(15) - qlonglong(4294967310), 15, why::foundChanged}));
        QCOMPARE(lines[5].mid(0, 4), (QVariantList{QStringLiteral("Commercial"), 1, 5, why::received}));
    }

    // A backup made before the register and the log (a file without their
    // tables) is restored into a database set up before them too (the six
    // tables alone): the two tables are made, the register starts with the
    // stock restored, and the restore is the one line of the log.
    void olderBackupRestores()
    {
        db().addConsumer(1);
        db().setStock(3, 4);
        const QString file = filePath(QStringLiteral("older-backup.db"));
        Run r = tool({QStringLiteral("--backup"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        const QStringList dropLedger{QStringLiteral("DROP TABLE \"stock_register\""), QStringLiteral("DROP TABLE \"edit_log\"")};
        {
            Connection c(sqliteFileConnection(file));
            c.open();
            for (const QString &sql : dropLedger)
                c.execDirect(sql);
            c.execDirect(QStringLiteral("DELETE FROM \"backup_mark\" WHERE \"table_name\" IN ('stock_register', 'edit_log')"));
        }
        createTables(QStringLiteral("dst"));
        {
            Connection c(QStringLiteral("dst"));
            c.open();
            for (const QString &sql : dropLedger)
                c.execDirect(sql);
        }
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("dst")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QVERIFY2(r.out.contains(QLatin1String("has no table stock_register")), qPrintable(r.out));
        Connection c(QStringLiteral("dst"));
        c.open();
        QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong(), 1);
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"ctype\", \"change\", \"count_after\", \"why\" FROM \"stock_register\" ORDER BY \"row_id\""));
        c.exec(q);
        QStringList lines;
        while (q.next())
            lines << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
        c.finish(q);
        QCOMPARE(lines, (QStringList{QStringLiteral("Domestic 0 3 ") + why::started, QStringLiteral("Commercial 0 4 ") + why::started}));
        QCOMPARE(lastActions(QStringLiteral("dst"), 5), QStringList{QStringLiteral("Restore from ") + QFileInfo(file).absoluteFilePath()});
    }

    // A value that cannot travel (an infinity that SQLite holds) is refused,
    // with the table, the row in natural order and the column; nothing is
    // written.
    void aMismatchNamesTableRowAndColumn()
    {
        createTables(QStringLiteral("src"));
        {
            Connection c(QStringLiteral("src"));
            c.open();
            for (int i = 1; i <= 3; ++i)
                c.execDirect(QStringLiteral("INSERT INTO delivery (del_id, book_id, dod, con_no, noc, price) VALUES (%1, 1, '2026-01-01', 1, 1, %2)")
                                 .arg(i)
                                 .arg(i == 2 ? QStringLiteral("9e999") : QStringLiteral("364")));
        }
        const Run r = tool({QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 1, qPrintable(r.all()));
        QVERIFY2(r.err.contains(QLatin1String("table delivery")) && r.err.contains(QLatin1String("row 2 (in natural order), column price")) &&
                     r.err.contains(QLatin1String("nothing was written")),
                 qPrintable(r.err));
        QCOMPARE(rowsIn(QStringLiteral("gas")), 0);
    }

    // SIGTERM or SIGINT at a random moment of a copy: exit 143 or 130, the
    // message, nothing committed; kill -9: nothing committed either. The
    // next copy then runs as into an empty target.
    void anInterruptedCopyLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("expectedExit");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGKILL") << int(SIGKILL) << 128 + SIGKILL;
    }
    void anInterruptedCopyLeavesNothing()
    {
        QFETCH(int, signal);
        QFETCH(int, expectedExit);
        generateSource(interruptedConsumers);
        const QString source = contents(QStringLiteral("src"));
        // The copy builds the reading indexes again at its end: the target
        // keeps every one of them, interrupted or not.
        const QStringList indexes = indexDefinitions(QStringLiteral("gas"));
        QVERIFY(indexes.size() >= 10);
        const QStringList args{QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")};
        const int delay = 150 + int(QRandomGenerator::global()->bounded(700));
        const Run r = toolSignalled(args, delay, signal);
        QVERIFY2(r.exitCode == expectedExit, qPrintable(QStringLiteral("after %1 ms: exit %2: %3").arg(delay).arg(r.exitCode).arg(r.all())));
        if (signal != SIGKILL) {
            // On a line of its own.
            const QString message = QStringLiteral("cylidex-setup: interrupted; nothing was copied\n");
            QVERIFY2(r.err.startsWith(message) || r.err.contains(QLatin1Char('\n') + message), qPrintable(r.err));
            QVERIFY2(noDriverNoise(r.all()), qPrintable(r.all()));
        }
        QCOMPARE(rowsIn(QStringLiteral("gas")), 0);
        QCOMPARE(indexDefinitions(QStringLiteral("gas")), indexes);
        const Run again = tool(args);
        QVERIFY2(again.exitCode == 0, qPrintable(again.all()));
        QCOMPARE(contents(QStringLiteral("gas")), source);
        QCOMPARE(indexDefinitions(QStringLiteral("gas")), indexes);
    }

    // SIGTERM or kill -9 at a random moment of a backup: FILE does not
    // exist; a signal removes the temporary file at once, the next backup
    // removes a killed one's. The next backup restores to the same values.
    void anInterruptedBackupLeavesNoFile_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void anInterruptedBackupLeavesNoFile()
    {
        QFETCH(int, signal);
        generateSource(interruptedConsumers);
        createTables(QStringLiteral("dst"));
        QVERIFY(tool({QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")}).exitCode == 0);
        const QString original = contents(QStringLiteral("gas"));
        const QString file = filePath(QStringLiteral("nightly-backup.db"));
        const QStringList args{QStringLiteral("--backup"), file, QStringLiteral("gas")};
        const int delay = 150 + int(QRandomGenerator::global()->bounded(600));
        const Run r = toolSignalled(args, delay, signal);
        QVERIFY2(r.exitCode == 128 + signal, qPrintable(QStringLiteral("after %1 ms: exit %2: %3").arg(delay).arg(r.exitCode).arg(r.all())));
        QVERIFY(!QFileInfo::exists(file));
        if (signal != SIGKILL) {
            QVERIFY2(r.err.contains(QLatin1String("interrupted; no backup was written")), qPrintable(r.err));
            QVERIFY2(partialFiles().isEmpty(), qPrintable(partialFiles().join(QLatin1Char(' '))));
        }
        const Run again = tool(args);
        QVERIFY2(again.exitCode == 0, qPrintable(again.all()));
        QVERIFY2(partialFiles().isEmpty(), qPrintable(partialFiles().join(QLatin1Char(' '))));
        const Run restored = tool({QStringLiteral("--restore"), file, QStringLiteral("dst")});
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.all()));
        QCOMPARE(contents(QStringLiteral("dst")), original);
    }

    // A backup file that is not whole is refused before a row is written,
    // with the file named and what is wrong.
    void restoreChecksTheFileFirst_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cut short") << "truncate" << "is damaged (";
        QTest::newRow("a page overwritten") << "overwrite" << "is damaged (";
        QTest::newRow("no completion mark") << "DROP TABLE backup_mark" << "carries no completion mark";
        QTest::newRow("a row count that differs") << "UPDATE backup_mark SET row_count = row_count + 1 WHERE table_name = 'booking'"
                                                  << "is damaged (table booking holds";
        QTest::newRow("a table missing from the mark") << "DELETE FROM backup_mark WHERE table_name = 'rate'" << "its completion mark lacks table rate";
        QTest::newRow("a value changed") << "UPDATE delivery SET price = price + 1 WHERE row_id = 7" << "the values of table delivery";
        QTest::newRow("empty") << "empty" << "is empty";
        QTest::newRow("not a database") << "text" << "is damaged (file is not a database";
    }
    void restoreChecksTheFileFirst()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        generateSource(checkedConsumers);
        const QString backup = filePath(QStringLiteral("good-backup.db"));
        QVERIFY(tool({QStringLiteral("--backup"), backup, QStringLiteral("src")}).exitCode == 0);
        const QString file = filePath(QStringLiteral("bad-backup.db"));
        QVERIFY(QFile::copy(backup, file));
        QFile f(file);
        if (damage == QLatin1String("truncate")) {
            QVERIFY(f.resize(f.size() / 2));
        } else if (damage == QLatin1String("overwrite")) {
            QVERIFY(f.open(QIODevice::ReadWrite));
            // A whole page in the middle of the file.
            QVERIFY(f.seek(f.size() / 4096 / 2 * 4096));
            f.write(QByteArray(4096, 'x'));
            f.close();
        } else if (damage == QLatin1String("empty")) {
            QVERIFY(f.resize(0));
        } else if (damage == QLatin1String("text")) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("consumer,booking\n1,2\n").repeated(100));
            f.close();
        } else {
            Connection c(sqliteFileConnection(file));
            c.open();
            c.execDirect(damage);
        }
        const QString before = db().dump();
        const Run r = tool({QStringLiteral("--restore"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 1, qPrintable(r.all()));
        QVERIFY2(r.err.contains(QStringLiteral("The backup file \"%1\" ").arg(file)) && r.err.contains(expected) &&
                     r.err.contains(QLatin1String("nothing was written")),
                 qPrintable(r.err));
        QVERIFY2(noDriverNoise(r.all()), qPrintable(r.all()));
        QCOMPARE(db().dump(), before);
        QCOMPARE(rowsIn(QStringLiteral("gas")), 0);
    }

    // A file made by hand (the six tables, no mark) goes in only with
    // --unverified, which says what it could not check.
    void aHandMadeFileNeedsUnverified()
    {
        generateSource(500);
        const QString file = filePath(QStringLiteral("src.db"));
        Run r = tool({QStringLiteral("--restore"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("--restore FILE --unverified); nothing was written")), qPrintable(r.all()));
        QCOMPARE(rowsIn(QStringLiteral("gas")), 0);
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("--unverified"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QVERIFY2(r.out.contains(QLatin1String("carries no completion mark")) && r.out.contains(QLatin1String("could not be checked")), qPrintable(r.out));
        QCOMPARE(contents(QStringLiteral("gas")), contents(QStringLiteral("src")));
        r = tool({QStringLiteral("--unverified"), QStringLiteral("gas")});
        QCOMPARE(r.exitCode, 2);
    }

    // A column that a taken-over table keeps beyond the program's travels
    // through backup, restore and copy; a target without it is refused with
    // the column named.
    void extraColumnsTravel()
    {
        const bool pg = db().isPostgres();
        db().exec(QStringLiteral("ALTER TABLE consumer ADD COLUMN email %1").arg(pg ? QStringLiteral("varchar(80)") : QStringLiteral("TEXT")));
        const auto rebuild = qScopeGuard([] { db().rebuildTables(); });
        db().addConsumer(1);
        db().addConsumer(2, QStringLiteral("Ravi"));
        db().exec(QStringLiteral("UPDATE consumer SET email = 'ravi@example.com' WHERE con_no = 2"));
        const QStringList email{QStringLiteral("email")};
        const QString original = contents(QStringLiteral("gas"), email);

        const QString file = filePath(QStringLiteral("email-backup.db"));
        Run r = tool({QStringLiteral("--backup"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(contents(sqliteFileConnection(file), email), original);

        for (const QStringList &args : {QStringList{QStringLiteral("--restore"), file, QStringLiteral("dst")},
                                        QStringList{QStringLiteral("--copy-from"), QStringLiteral("gas"), QStringLiteral("dst")}}) {
            createTables(QStringLiteral("dst"));
            r = tool(args);
            QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("The data source \"dst\" (target) lacks the column consumer.email")),
                     qPrintable(r.all()));
            QCOMPARE(rowsIn(QStringLiteral("dst")), 0);
            {
                Connection c(QStringLiteral("dst"));
                c.open();
                c.execDirect(QStringLiteral("ALTER TABLE consumer ADD COLUMN email TEXT"));
            }
            r = tool(args);
            QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
            QCOMPARE(contents(QStringLiteral("dst"), email), original);
            removeDatabaseFile(filePath(QStringLiteral("dst.db")));
        }
    }

    // The columns a taken-over table keeps beyond the program's keep their
    // types through a backup, a restore and a copy: a numeric(30,10) as its
    // exact decimal text (not as a double), a timestamp with time zone as
    // the same instant, a date before the common era, bytes as bytes. What a
    // target cannot hold exactly is refused before anything is written.
    void extraColumnsKeepTheirTypes()
    {
        if (!db().isPostgres())
            QSKIP("the types of a PostgreSQL server");
        const auto rebuild = qScopeGuard([] { db().rebuildTables(); });
        // A consumer table another program made, with columns of its own
        // among the documented ones' end, taken over by the set-up tool.
        db().exec(QStringLiteral("DROP TABLE consumer"));
        db().exec(QStringLiteral("CREATE TABLE consumer (con_no integer, fname text, lname text, aline1 text, aline2 text, pin text, phone text, "
                                 "doc date, lastbook text, ctype text, cstat text, note numeric(30,10), seen timestamptz, born date, photo bytea, "
                                 "remark text)"));
        for (int n : {1, 2, 3})
            db().addConsumer(n);
        const Run adopted = tool({QStringLiteral("gas")});
        QVERIFY2(adopted.exitCode == 0 && adopted.out.contains(QLatin1String("adopted consumer")), qPrintable(adopted.all()));
        const QString set = QStringLiteral("UPDATE consumer SET note = CAST(? AS numeric), seen = CAST(? AS timestamptz), born = CAST(? AS date), "
                                           "photo = decode(?, 'hex'), remark = ? WHERE con_no = ?");
        db().exec(set, {QStringLiteral("12345678901234567890.1234567890"), QStringLiteral("2026-01-02 10:30:00.123456+05:30"),
                        QStringLiteral("0044-03-15 BC"), QStringLiteral("00ff41"), QString::fromUtf8("h\u00e9llo \U0001F600"), 1});
        db().exec(set, {QStringLiteral("1.5"), QStringLiteral("infinity"), QStringLiteral("-infinity"), QString(QLatin1String("")), QString(QLatin1String("")), 2});
        const QStringList extras{QStringLiteral("note"), QStringLiteral("seen"), QStringLiteral("born"), QStringLiteral("photo"), QStringLiteral("remark")};
        const QStringList onServer{QStringLiteral("note"),
                                   QStringLiteral("CASE WHEN isfinite(seen) THEN to_char(seen AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US') ELSE CAST(seen AS text) END"),
                                   QStringLiteral("to_char(born, 'YYYY-MM-DD BC')"), QStringLiteral("encode(photo, 'hex')"), QStringLiteral("remark")};
        const QStringList original = serverValues("consumer", onServer);
        QCOMPARE(original.first(), QString::fromUtf8("12345678901234567890.1234567890|2026-01-02 05:00:00.123456|0044-03-15 BC|00ff41|h\u00e9llo \U0001F600"));

        const QString file = filePath(QStringLiteral("extras-backup.db"));
        Run r = tool({QStringLiteral("--backup"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        const QStringList inFile{QString::fromUtf8("'12345678901234567890.1234567890':text|'2026-01-02T05:00:00.123456+00:00':text|'0044-03-15 BC':text|"
                                                   "X'00FF41':blob|'h\u00e9llo \U0001F600':text"),
                                 QStringLiteral("'1.5000000000':text|'infinity':text|'-infinity':text|X'':blob|'':text"),
                                 QStringLiteral("NULL:null|NULL:null|NULL:null|NULL:null|NULL:null")};
        QCOMPARE(sqliteValues(sqliteFileConnection(file), "consumer", extras), inFile);

        // Into a new SQLite file, and onto a server database that has no tables.
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("dst2")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(sqliteValues(QStringLiteral("dst2"), "consumer", extras), inFile);
        {
            const auto tablesBack = withoutTables();
            r = tool({QStringLiteral("--restore"), file, QStringLiteral("gas")});
            QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
            QCOMPARE(serverValues("consumer", onServer), original);
            QCOMPARE(serverType("consumer", "note"), QStringLiteral("numeric(30,10)"));
            QCOMPARE(serverType("consumer", "seen"), QStringLiteral("timestamp with time zone"));
            QCOMPARE(serverType("consumer", "photo"), QStringLiteral("bytea"));
            // And copied from there into SQLite columns that hold them exactly.
            createTables(QStringLiteral("dst"));
            {
                Connection c(QStringLiteral("dst"));
                c.open();
                for (const char *x : {"note TEXT", "seen TEXT", "born TEXT", "photo BLOB", "remark TEXT"})
                    c.execDirect(QStringLiteral("ALTER TABLE consumer ADD COLUMN %1").arg(QLatin1String(x)));
            }
            r = tool({QStringLiteral("--copy-from"), QStringLiteral("gas"), QStringLiteral("dst")});
            QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
            QCOMPARE(sqliteValues(QStringLiteral("dst"), "consumer", extras), inFile);

            // A SQLite column of a number type would keep a double of the numeric: refused up front.
            removeDatabaseFile(filePath(QStringLiteral("dst.db")));
            {
                Connection c(QStringLiteral("dst"));
                c.open();
                c.execDirect(QStringLiteral("CREATE TABLE consumer (con_no integer, fname text, lname text, aline1 text, aline2 text, pin text, "
                                            "phone text, doc date, lastbook text, ctype text, cstat text, note NUMERIC(30,10), seen TEXT, born TEXT, "
                                            "photo BLOB, remark TEXT)"));
            }
            QVERIFY(tool({QStringLiteral("dst")}).exitCode == 0);
            r = tool({QStringLiteral("--copy-from"), QStringLiteral("gas"), QStringLiteral("dst")});
            QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("consumer.note numeric(30,10) cannot be carried to SQLite exactly")) &&
                         r.err.contains(QLatin1String("nothing was written")),
                     qPrintable(r.all()));
            QCOMPARE(rowsIn(QStringLiteral("dst")), 0);
        }

        // A server column that would round the numeric: the row and the column are named, nothing is written.
        db().exec(QStringLiteral("ALTER TABLE consumer ADD COLUMN note numeric(12,2), ADD COLUMN seen timestamptz, ADD COLUMN born date, "
                                 "ADD COLUMN photo bytea, ADD COLUMN remark text"));
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("row 1 (in natural order)")) && r.err.contains(QLatin1String("note")) &&
                     r.err.contains(QLatin1String("nothing was written")),
                 qPrintable(r.all()));
        QCOMPARE(rowsIn(QStringLiteral("gas")), 0);

        // A type the tools do not carry exactly is named before anything is written.
        db().exec(QStringLiteral("ALTER TABLE consumer ADD COLUMN span interval"));
        db().addConsumer(1);
        const QString refused = filePath(QStringLiteral("interval-backup.db"));
        r = tool({QStringLiteral("--backup"), refused, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("consumer.span interval cannot be carried exactly; no backup was written")),
                 qPrintable(r.all()));
        QVERIFY(!QFileInfo::exists(refused));
        QVERIFY(partialFiles().isEmpty());
    }

    // A SQLite column may hold values of any storage class (ANY, or any
    // column of a table another program made): each travels as what it is,
    // into a backup and back, and bytes onto the server as bytea.
    void valuesOfEveryStorageClassTravel()
    {
        createTables(QStringLiteral("src"));
        const QStringList columns{QStringLiteral("anything"), QStringLiteral("photo")};
        {
            Connection c(QStringLiteral("src"));
            c.open();
            c.execDirect(QStringLiteral("ALTER TABLE consumer ADD COLUMN anything ANY"));
            c.execDirect(QStringLiteral("ALTER TABLE consumer ADD COLUMN photo BLOB"));
            for (int n : {1, 2, 3, 4, 5})
                c.execDirect(QStringLiteral("INSERT INTO consumer (con_no, fname, anything, photo) VALUES (%1, 'Asha', %2, %3)")
                                 .arg(n)
                                 .arg(QStringList{"5", "'5'", "2.5", "x'00ff'", "NULL"}[n - 1], QStringList{"x'000102ff'", "x''", "NULL", "NULL", "NULL"}[n - 1]));
        }
        const QStringList original = sqliteValues(QStringLiteral("src"), "consumer", columns);
        QCOMPARE(original, (QStringList{"5:integer|X'000102FF':blob", "'5':text|X'':blob", "2.5:real|NULL:null", "X'00FF':blob|NULL:null",
                                        "NULL:null|NULL:null"}));
        const QString file = filePath(QStringLiteral("classes-backup.db"));
        Run r = tool({QStringLiteral("--backup"), file, QStringLiteral("src")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(sqliteValues(sqliteFileConnection(file), "consumer", columns), original);
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("dst2")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(sqliteValues(QStringLiteral("dst2"), "consumer", columns), original);
        QCOMPARE(contents(QStringLiteral("dst2")), contents(QStringLiteral("src")));
        if (!db().isPostgres())
            return;
        // Onto the server: bytes into bytea as they are; a column that
        // holds numbers and texts alike cannot go into one of text.
        const auto rebuild = qScopeGuard([] { db().rebuildTables(); });
        db().exec(QStringLiteral("ALTER TABLE consumer ADD COLUMN anything text, ADD COLUMN photo bytea"));
        r = tool({QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("row 1 (in natural order), column anything")), qPrintable(r.all()));
        QCOMPARE(rowsIn(QStringLiteral("gas")), 0);
        {
            Connection c(QStringLiteral("src"));
            c.open();
            c.execDirect(QStringLiteral("UPDATE consumer SET anything = 'text ' || con_no"));
        }
        r = tool({QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(serverValues("consumer", {QStringLiteral("anything"), QStringLiteral("encode(photo, 'hex')")}),
                 (QStringList{"text 1|000102ff", "text 2|", "text 3|NULL", "text 4|NULL", "text 5|NULL"}));
    }

    // A counter that writes into the target after the copy found it empty
    // and before the copy holds the write lock: the copy refuses, and the
    // counter's row is all the target holds, never mixed with the source's.
    void aCounterWritingMeanwhileIsNotMixedIn()
    {
        generateSource(50);
        faultinjection::onceBefore([](const QString &what) { return what == QLatin1String("begin transaction"); },
                                   [] {
                                       Connection counter(QStringLiteral("gas"));
                                       counter.open();
                                       counter.execDirect(QStringLiteral("INSERT INTO stock (domestic, commercial) VALUES (7, 8)"));
                                   });
        QString log;
        QTextStream out(&log);
        QString refusal;
        try {
            copyDatabase(QStringLiteral("src"), QStringLiteral("gas"), out, out, false);
        } catch (const StoreError &e) {
            refusal = e.text();
        }
        faultinjection::onceBefore({}, {});
        QVERIFY2(refusal.contains(QLatin1String("The data source \"gas\" (target) already holds rows (in stock); nothing was written")),
                 qPrintable(refusal + log));
        QCOMPARE(rowsIn(QStringLiteral("gas")), 1);
        QCOMPARE(db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\"")), (QList<QVariantList>{{7, 8}}));
    }

    // A backup made by the tool before values travelled in the forms of
    // their types verifies and restores as it did.
    void earlierBackupsStillRestore()
    {
        const QString file = filePath(QStringLiteral("earlier-backup.db"));
        QVERIFY(QFile::copy(QStringLiteral(CYLIDEX_FIXTURES "/earlier-backup.db"), file));
        for (const QString &target : {QStringLiteral("dst"), QStringLiteral("gas")}) {
            const auto rebuild = qScopeGuard([] { db().rebuildTables(); });
            if (target == QLatin1String("gas"))
                db().exec(QStringLiteral("ALTER TABLE consumer ADD COLUMN email %1").arg(db().isPostgres() ? QStringLiteral("text") : QStringLiteral("TEXT")));
            const Run r = tool({QStringLiteral("--restore"), file, target});
            QVERIFY2(r.exitCode == 0 && r.out.contains(QLatin1String("undamaged, complete")), qPrintable(r.all()));
            const QString restored = contents(target, {QStringLiteral("email")});
            QVERIFY2(restored.contains(QString::fromUtf8("1|नमस्ते 😀|")) && restored.contains(QLatin1String("|ravi@example.com|")) &&
                         restored.contains(QLatin1String("|0.30000000000000004|")) && restored.contains(QLatin1String("|4.9406564584124654e-324|")),
                     qPrintable(restored));
            QCOMPARE(rowsIn(target), 12 + 27 + 17 + 1 + 1 + 1);
        }
    }

    // What the set-up tool reported and kept in taken-over tables (an odd
    // date, a number beyond 32 bits, a number held twice, a count below 1,
    // on SQLite a fraction or a word in a number column) goes into the
    // backup and comes back in a target that can hold it; a target that
    // cannot is refused with the table, the row and the column named.
    void oddValuesGoIntoTheBackupAndComeBack()
    {
        const bool pg = db().isPostgres();
        const auto rebuild = qScopeGuard([] { db().rebuildTables(); });
        const QString adopted = adoptHandMade(QStringLiteral("gas"), QStringLiteral("bigint"), pg ? QStringLiteral("text") : QStringLiteral("date"));
        QVERIFY2(!adopted.startsWith(QLatin1String("FAILED")), qPrintable(adopted));
        QVERIFY2(adopted.contains(QLatin1String("consumer.doc holds '05/04/2021'")) && adopted.contains(QLatin1String("no unique index added")),
                 qPrintable(adopted));
        const QStringList consumerColumns{QStringLiteral("con_no"), QStringLiteral("doc"), QStringLiteral("fname")};
        const QStringList bookingColumns{QStringLiteral("book_id"), QStringLiteral("dob"), QStringLiteral("noc")};
        const QStringList onServerConsumer{QStringLiteral("con_no"), QStringLiteral("doc"), QStringLiteral("fname")};
        const QStringList onServerBooking{QStringLiteral("book_id"), QStringLiteral("dob"), QStringLiteral("noc")};
        const QStringList before = pg ? serverValues("consumer", onServerConsumer) + serverValues("booking", onServerBooking)
                                      : sqliteValues(QStringLiteral("gas"), "consumer", consumerColumns) +
                                            sqliteValues(QStringLiteral("gas"), "booking", bookingColumns);

        const QString file = filePath(QStringLiteral("odd-backup.db"));
        Run r = tool({QStringLiteral("--backup"), file, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        const QStringList inFile = sqliteValues(sqliteFileConnection(file), "consumer", consumerColumns) +
                                   sqliteValues(sqliteFileConnection(file), "booking", bookingColumns);
        QCOMPARE(inFile.first(), QStringLiteral("1:integer|'05/04/2021':text|'Asha':text"));
        QCOMPARE(inFile.at(2), QStringLiteral("2147483648:integer|'2021-04-05':text|'Mira':text"));
        QVERIFY2(inFile.contains(QStringLiteral("1:integer|'2021-04-05':text|-3:integer")), qPrintable(inFile.join(QLatin1Char('\n'))));
        if (!pg) {
            QCOMPARE(inFile, before);
            QVERIFY2(inFile.contains(QStringLiteral("4:integer|X'00FF':blob|'abc':text")), qPrintable(inFile.join(QLatin1Char('\n'))));
        }

        // Back into a new file, the same values of the same storage classes.
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("dst2")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(sqliteValues(QStringLiteral("dst2"), "consumer", consumerColumns) + sqliteValues(QStringLiteral("dst2"), "booking", bookingColumns),
                 inFile);
        // Into tables of the program's own types, which hold no such date: named, nothing written.
        createTables(QStringLiteral("dst"));
        r = tool({QStringLiteral("--restore"), file, QStringLiteral("dst")});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("row 1 (in natural order) of table consumer, column doc")) &&
                     r.err.contains(QLatin1String("nothing was written")),
                 qPrintable(r.all()));
        QCOMPARE(rowsIn(QStringLiteral("dst")), 0);
        if (pg) {
            // Onto the server again, into tables it makes like the source's.
            const auto tablesBack = withoutTables();
            r = tool({QStringLiteral("--restore"), file, QStringLiteral("gas")});
            QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
            QCOMPARE(serverValues("consumer", onServerConsumer) + serverValues("booking", onServerBooking), before);
            QCOMPARE(serverType("consumer", "doc"), QStringLiteral("text"));
            QCOMPARE(serverType("consumer", "con_no"), QStringLiteral("bigint"));
        }
    }

    // A backup killed outright leaves its temporary file; the next backup
    // into the same folder removes it, whatever file it was for, once the
    // process that made it is gone. A running backup's file, and files
    // that are not a backup's, stay.
    void deadRunsLeaveNothing()
    {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
        QVERIFY(shell.waitForFinished());
        const qint64 dead = QString::fromLatin1(shell.readAllStandardOutput()).trimmed().toLongLong();
        QVERIFY(dead > 0);
        QVERIFY(::kill(pid_t(dead), 0) != 0);
        const QString own = QString::number(QCoreApplication::applicationPid());
        const QStringList gone{QStringLiteral(".gas-2026-12-20.db.partial-%1-aB3dE9").arg(dead),
                               QStringLiteral(".gas-2026-12-20.db.partial-%1-aB3dE9-wal").arg(dead),
                               QStringLiteral(".gas-2026-12-19.db.partial-%1-Zz0000-journal").arg(dead)};
        const QStringList kept{QStringLiteral(".gas-2026-12-20.db.partial-%1-Qw3rty").arg(own), QStringLiteral(".notes.partial-keep"),
                               QStringLiteral("gas-2026-12-20.db.partial-%1-aB3dE9").arg(dead)};
        for (const QString &name : gone + kept) {
            QFile f(filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("SQLite format 3");
        }
        db().addConsumer(1);
        const Run r = tool({QStringLiteral("--backup"), filePath(QStringLiteral("gas-2026-12-21.db")), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        for (const QString &name : gone)
            QVERIFY2(!QFileInfo::exists(filePath(name)), qPrintable(name));
        for (const QString &name : kept) {
            QVERIFY2(QFileInfo::exists(filePath(name)), qPrintable(name));
            QFile::remove(filePath(name));
        }
    }

    // A restore looks at the target before it checks the file (a moment
    // against minutes), and a refused or failed restore leaves the target
    // as it was: no tables made, no file made, no write-ahead log full of
    // what was rolled back.
    void aRefusedRestoreLeavesTheTargetAsItWas()
    {
        generateSource(interruptedConsumers);
        const QString good = filePath(QStringLiteral("whole-backup.db"));
        QVERIFY(tool({QStringLiteral("--backup"), good, QStringLiteral("src")}).exitCode == 0);
        const QString cut = filePath(QStringLiteral("cut-backup.db"));
        QVERIFY(QFile::copy(good, cut));
        QVERIFY(QFile(cut).resize(QFileInfo(cut).size() / 2));

        // A target with rows is refused at once, whatever the file is.
        createTables(QStringLiteral("dst"));
        {
            Connection c(QStringLiteral("dst"));
            c.open();
            c.execDirect(QStringLiteral("INSERT INTO stock (domestic, commercial) VALUES (1, 2)"));
        }
        Run r = tool({QStringLiteral("--restore"), cut, QStringLiteral("dst")});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("The data source \"dst\" (target) already holds rows (in stock)")) &&
                     !r.all().contains(QLatin1String("damaged")) && !r.all().contains(QLatin1String("checking")),
                 qPrintable(r.all()));

        // A new file refused: no file is left.
        const QString fresh = filePath(QStringLiteral("dst2.db"));
        QVERIFY(!QFileInfo::exists(fresh));
        r = tool({QStringLiteral("--restore"), cut, QStringLiteral("dst2")});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("is damaged")), qPrintable(r.all()));
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY2(!QFileInfo::exists(fresh + QLatin1String(suffix)), suffix);

        // Stopped in the middle of the rows: the tables it made are gone,
        // and an existing file keeps no write-ahead log of the rows.
        const auto stopWhenCopying = [](QProcess &p) { ::kill(pid_t(p.processId()), SIGTERM); };
        if (db().isPostgres()) {
            const auto tablesBack = withoutTables();
            r = toolWhen({QStringLiteral("--restore"), good, QStringLiteral("gas")}, QStringLiteral("copying consumer"), stopWhenCopying);
            QVERIFY2(r.exitCode == 143 && r.err.contains(QLatin1String("interrupted; nothing was copied")), qPrintable(r.all()));
            QVERIFY(!hasTables(QStringLiteral("gas")));
        }
        removeDatabaseFile(fresh);
        r = toolWhen({QStringLiteral("--restore"), good, QStringLiteral("dst2")}, QStringLiteral("copying consumer"), stopWhenCopying);
        QVERIFY2(r.exitCode == 143, qPrintable(r.all()));
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY2(!QFileInfo::exists(fresh + QLatin1String(suffix)), suffix);
        createTables(QStringLiteral("dst2"));
        {
            // A counter has the file open meanwhile, so its log stays a file.
            Connection counter(QStringLiteral("dst2"));
            counter.open();
            QCOMPARE(counter.scalar(QStringLiteral("SELECT count(*) FROM consumer")).toInt(), 0);
            r = toolWhen({QStringLiteral("--restore"), good, QStringLiteral("dst2")}, QStringLiteral("copying booking"), stopWhenCopying);
            QVERIFY2(r.exitCode == 143, qPrintable(r.all()));
            QCOMPARE(rowsIn(QStringLiteral("dst2")), 0);
            QCOMPARE(QFileInfo(fresh + QStringLiteral("-wal")).size(), 0);
        }
        // And the next restore goes in whole.
        r = tool({QStringLiteral("--restore"), good, QStringLiteral("dst2")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QCOMPARE(contents(QStringLiteral("dst2")), contents(QStringLiteral("src")));
    }

    // A restore says what it does in the order it does it: the file's pages,
    // the file's rows with their progress, the file found whole, then the copy.
    void restorePrintsItsLinesInOrder()
    {
        generateSource(checkedConsumers);
        const QString file = filePath(QStringLiteral("ordered-backup.db"));
        QVERIFY(tool({QStringLiteral("--backup"), file, QStringLiteral("src")}).exitCode == 0);
        const Run r = toolMerged({QStringLiteral("--restore"), file, QStringLiteral("dst")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        qsizetype at = -1;
        for (const QString &line : {QStringLiteral("checking every page of %1").arg(file), QStringLiteral("checking consumer: "),
                                    QStringLiteral("checking password: "), QStringLiteral("checked %1: undamaged, complete").arg(file),
                                    QStringLiteral("copying consumer: "), QStringLiteral("checked consumer: "),
                                    QStringLiteral("restored %1 into \"dst\"").arg(file), QStringLiteral("data source \"dst\" is ready")}) {
            const qsizetype found = r.out.indexOf(line, at + 1);
            QVERIFY2(found > at, qPrintable(line + QStringLiteral("\n--\n") + r.out));
            at = found;
        }
        QVERIFY2(r.out.contains(QLatin1String("checked stock: 1 row on both sides")), qPrintable(r.out));
    }

    // A server lost in the middle of a copy or of a backup: the message says
    // what the state is, as for any other failure.
    void aLostServerSaysNothingWasWritten()
    {
        if (!db().isPostgres())
            QSKIP("a server's session");
        generateSource(interruptedConsumers);
        // Ends the tool's sessions that are in a transaction (the copy's),
        // as a server that went away would.
        const auto loseServer = [](QProcess &) {
            for (int i = 0; i < 100; ++i) {
                const QVariant ended = db().scalar(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                                                  "current_database() AND pid <> pg_backend_pid() AND xact_start IS NOT NULL"));
                if (ended.toInt() > 0)
                    return;
                QTest::qWait(20);
            }
        };
        Run r = toolWhen({QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")}, QStringLiteral("copying"), loseServer);
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("nothing was copied")), qPrintable(r.all()));
        QCOMPARE(rowsIn(QStringLiteral("gas")), 0);
        QVERIFY(tool({QStringLiteral("--copy-from"), QStringLiteral("src"), QStringLiteral("gas")}).exitCode == 0);
        const QString file = filePath(QStringLiteral("lost-backup.db"));
        r = toolWhen({QStringLiteral("--backup"), file, QStringLiteral("gas")}, QStringLiteral("copying"), loseServer);
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("no backup was written")), qPrintable(r.all()));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(partialFiles().isEmpty());
    }

    // Bad names and files: one clear message each, naming the side or the
    // file, no driver's line, and nothing written.
    void messagesNameTheSideAndTheFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString folder = db().folder();
        QTest::newRow("unknown source") << QStringList{"--copy-from", "nosuch", "gas"} << "There is no data source named \"nosuch\"";
        QTest::newRow("unknown target") << QStringList{"--copy-from", "src", "nosuch"} << "There is no data source named \"nosuch\"";
        QTest::newRow("unknown restore target") << QStringList{"--restore", folder + "/src.db", "nosuch"} << "There is no data source named \"nosuch\"";
        QTest::newRow("unknown backup source") << QStringList{"--backup", folder + "/x-backup.db", "nosuch"} << "There is no data source named \"nosuch\"";
        QTest::newRow("a folder as backup file") << QStringList{"--backup", folder, "gas"} << QStringLiteral("The backup file \"%1\" is a folder").arg(folder);
        QTest::newRow("a folder to restore") << QStringList{"--restore", folder, "gas"} << QStringLiteral("The backup file \"%1\" is a folder").arg(folder);
        QTest::newRow("a missing file") << QStringList{"--restore", folder + "/none-backup.db", "gas"}
                                        << QStringLiteral("The backup file \"%1/none-backup.db\" does not exist").arg(folder);
        QTest::newRow("an existing file") << QStringList{"--backup", db().odbcIniPath(), "gas"}
                                          << QStringLiteral("The backup file \"%1\" already exists").arg(db().odbcIniPath());
        QTest::newRow("a target with rows") << QStringList{"--copy-from", "gas", "src"} << "The data source \"src\" (target) already holds rows";
    }
    void messagesNameTheSideAndTheFile()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        generateSource(10);
        db().addConsumer(1);
        const QString before = contents(QStringLiteral("src"));
        const Run r = tool(args);
        QVERIFY2(r.exitCode == 1, qPrintable(r.all()));
        QVERIFY2(r.err.contains(QStringLiteral("cylidex-setup: ") + expected), qPrintable(r.err));
        QVERIFY2(noDriverNoise(r.all()), qPrintable(r.all()));
        QCOMPARE(contents(QStringLiteral("src")), before);
        QVERIFY(!QFileInfo::exists(db().folder() + QStringLiteral("/x-backup.db")));
    }
};

QTEST_MAIN(TestCopyTool)
#include "tst_copytool.moc"
