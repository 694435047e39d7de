// The set-up tool's copy, backup and restore, run as the real process against
// "gas" (SQLite, or PostgreSQL in the PostgreSQL pass) and SQLite files:
// every value arrives exactly, extra columns travel, an interrupted or killed
// copy or backup leaves nothing behind, and restore checks a backup file
// before it writes a row.

#include "store/connection.h"
#include "store/schema.h"
#include "store/storeerror.h"
#include "tests/support/testdatabase.h"
#include "tests/support/toolprocess.h"
#include "tools/setup/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <limits>

using namespace cylidex;
using cylidex::test::Run;
using cylidex::test::TestDatabase;
using cylidex::test::runProgram;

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
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("--restore --unverified")), qPrintable(r.all()));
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

QTEST_GUILESS_MAIN(TestCopyTool)
#include "tst_copytool.moc"
