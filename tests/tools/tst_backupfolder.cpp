// The set-up tool's nightly backups, run as the real process against "gas"
// (SQLite, or PostgreSQL in the PostgreSQL pass): a dated backup into a
// folder, verified before older ones go; the status a monitor reads; a
// backup checked without restoring it; the user timer that runs it; and the
// command line's exit statuses.

#include "store/connection.h"
#include "tests/support/testdatabase.h"
#include "tests/support/toolprocess.h"
#include "tools/setup/backup.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/file.h>

using namespace cylidex;
using cylidex::test::Run;
using cylidex::test::TestDatabase;
using cylidex::test::runProgram;

namespace {

// The test and the tool's processes meet in this one database: rows added through it are what the
// tool finds under "gas" and backs up.
TestDatabase &db()
{
    return TestDatabase::instance();
}

// Blocks until the tool ends or is killed after two minutes, which gives exit code -1. The default
// environment is read anew at each call, so it holds the variables the test process has at that
// moment.
Run tool(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return runProgram(QStringLiteral(CYLIDEX_SETUP_TOOL), args, env);
}

// The form the tool puts into its file names, such as 2026-03-01, which sorts by name in the order
// of the days.
QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// Hidden files are included so that the lock file, whose name starts with a dot, and a temporary
// file left behind would show. Sorting by name lets a test compare the whole folder with a fixed
// list.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Reads the whole file into memory. A file that cannot be opened gives an empty array, which no
// SHA-256 digest equals.
QByteArray digest(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Opens the file as SQLite and names the table without a schema, because a backup is a SQLite file
// even when "gas" is on PostgreSQL.
qlonglong consumersIn(const QString &backup)
{
    Connection c(sqliteFileConnection(backup));
    c.open();
    return c.scalar(QStringLiteral("SELECT count(*) FROM consumer")).toLongLong();
}

// Moves the modification time into the past, from which --backup-status reckons the age of a
// backup. A QVERIFY that fails here ends this helper alone; the calling test is marked as failed
// but runs on.
void setAge(const QString &file, qint64 seconds)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// A small agency behind "gas".
void fillAgency()
{
    // The number of consumers matters to other tests: the damaged row count is expected as "5
    // rows" against "6 rows", and the consumer added later must make six.
    for (int i = 1; i <= 5; ++i)
        db().addConsumer(i, QStringLiteral("Consumer %1").arg(i));
    db().addBooking(1, 1, QDate(2026, 3, 1));
    db().setStock(10, 20);
    db().setRate(364.5, 1102.25);
}

// The words of a unit's command line as systemd reads them: double-quoted
// words with \\ and \" inside, %% for a percent sign, $$ for a dollar sign.
QStringList unitWords(const QString &line)
{
    QStringList words;
    // The first group takes the inside of a quoted word, consuming a backslash together with the
    // character after it, so that \" does not end the word. The second group takes a word without
    // quotes.
    static const QRegularExpression word(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\"|(\\S+)"));
    for (auto it = word.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A null capture means that the quoted form did not match at all; an empty one is a quoted
        // empty word and must stay a word of its own.
        QString w = m.captured(1).isNull() ? m.captured(2) : m.captured(1);
        // The quoting is undone first, then the doubled signs. The text 100%% \"safe\" inside
        // quotes becomes 100% "safe".
        w.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
        w.replace(QLatin1String("%%"), QLatin1String("%"));
        w.replace(QLatin1String("$$"), QLatin1String("$"));
        words << w;
    }
    return words;
}

// Gives the text after the first "key=" of the unit, or an empty string when the file or the key
// is absent. Matching the equals sign too keeps a longer key with the same beginning from being
// taken. For OnCalendar, ten letters long, the value starts at position 11.
QString unitLine(const QString &unit, const QString &key)
{
    QFile f(unit);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return {};
}

} // namespace

// Qt Test calls init() before every test function and again before every data row, so each starts
// with the same agency, an empty folder and a new seed, whatever the one before left behind. The
// tests check the tool from outside, by its exit status, its printed lines and the files it
// leaves.
class TestBackupFolder : public QObject
{
    Q_OBJECT

    QString m_folder;
    QString m_seed; // a real backup of the agency, copied in as older ones

    // The backup folder with backups of earlier days (copies of a real one).
    void olderBackups(const QStringList &days)
    {
        // The day is in the name alone: every copy holds the same five consumers. QFile::copy does
        // not overwrite, so a day can be given once per test.
        for (const QString &day : days)
            QVERIFY(QFile::copy(m_seed, m_folder + QStringLiteral("/cylidex-%1.db").arg(day)));
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: the agency must be filled before the seed is made from it, and the
        // tool must not run before "gas" has its tables emptied of the last test's rows.
        db().reset();
        fillAgency();
        m_folder = db().folder() + QStringLiteral("/nightly");
        // Backups, status and lock of the test before would otherwise be counted by --keep and
        // appear in the compared file lists.
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        m_seed = db().folder() + QStringLiteral("/seed-backup.db");
        // --backup refuses a file that already exists, so the last seed has to go first. The seed
        // lies beside the nightly folder, not in it, and so never shows in its listing.
        QFile::remove(m_seed);
        const Run r = tool({QStringLiteral("--backup"), m_seed, QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    }
    void cleanupTestCase() { db().reset(); }

    // The new backup is verified before the oldest beyond --keep go; files
    // that are no dated backup stay; a second run the same day gets a name
    // of its own.
    void keepsTheNewestAfterVerifying()
    {
        olderBackups({QStringLiteral("2020-01-01"), QStringLiteral("2020-01-02"), QStringLiteral("2020-01-03")});
        QFile notes(m_folder + QStringLiteral("/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        QVERIFY(QFile::copy(m_seed, m_folder + QStringLiteral("/cylidex-by-hand.db")));
        // Added after the seed was made, so a count of 6 in today's file shows that it was read
        // from "gas" now; the copied older ones hold 5.
        db().addConsumer(6, QStringLiteral("Added today"));

        // Three older backups and today's make four dated files, and --keep 3 leaves room for
        // three: 2020-01-01 goes. The file cylidex-by-hand.db shares the prefix but has no date,
        // so it is neither counted nor removed.
        Run r = tool({QStringLiteral("--backup-into"), m_folder, QStringLiteral("--keep"), QStringLiteral("3"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        const QString first = QStringLiteral("cylidex-%1.db").arg(today());
        QVERIFY2(r.out.contains(QStringLiteral("checked %1/%2: undamaged, complete").arg(m_folder, first)), qPrintable(r.out));
        // The line before has shown that the first text is there, so a missing removal line, found
        // at -1, fails this comparison as well.
        QVERIFY2(r.out.indexOf(QLatin1String("undamaged, complete")) < r.out.indexOf(QLatin1String("removed the old backup")), qPrintable(r.out));
        // The exact list also proves that no temporary file stayed behind.
        QCOMPARE(filesIn(m_folder), (QStringList{QStringLiteral(".cylidex-backup.lock"), QStringLiteral("cylidex-2020-01-02.db"),
                                                 QStringLiteral("cylidex-2020-01-03.db"), first, QStringLiteral("cylidex-backup.status"),
                                                 QStringLiteral("cylidex-by-hand.db"), QStringLiteral("notes.txt")}));
        QCOMPARE(consumersIn(m_folder + QLatin1Char('/') + first), 6);
        // The mask leaves out the owner's bits; what remains must be empty, so neither the group
        // nor others can read the consumers' data.
        QCOMPARE(QFileInfo(m_folder + QLatin1Char('/') + first).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        // Both of today's files count towards --keep: 01-02, 01-03, today and today-2 are four, so
        // 01-02 goes and today's first one stays.
        r = tool({QStringLiteral("--backup-into"), m_folder, QStringLiteral("--keep"), QStringLiteral("3"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        const QString second = QStringLiteral("cylidex-%1-2.db").arg(today());
        QVERIFY(QFileInfo::exists(m_folder + QLatin1Char('/') + second));
        QVERIFY(QFileInfo::exists(m_folder + QLatin1Char('/') + first));
        QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/cylidex-2020-01-02.db")));
        QVERIFY(QFileInfo::exists(m_folder + QStringLiteral("/cylidex-2020-01-03.db")));

        r = tool({QStringLiteral("--backup-status"), m_folder});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        QVERIFY2(r.out.startsWith(QStringLiteral("newest verified backup: %1/%2, ").arg(m_folder, second)), qPrintable(r.out));
        QVERIFY2(r.out.contains(QLatin1String(" kB, made ")) && r.out.contains(QLatin1String("(0 min ago)")) &&
                     r.out.contains(QLatin1String(", succeeded")),
                 qPrintable(r.out));
    }

    // A run that cannot back up removes nothing and says so in the status,
    // which a monitor then sees, with the last good backup still named.
    void aFailedRunRemovesNothing()
    {
        olderBackups({QStringLiteral("2020-01-01"), QStringLiteral("2020-01-02")});
        Run r = tool({QStringLiteral("--backup-into"), m_folder, QStringLiteral("--keep"), QStringLiteral("2"), QStringLiteral("gas")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        const QStringList before = filesIn(m_folder);
        // With --keep 2, the two older backups and the new one are three, so 2020-01-01 went and
        // 2020-01-02 and today's are left.
        QCOMPARE(before.size(), 4); // two backups, the status and the lock

        // With --keep 1 a successful run would remove 2020-01-02, so an unchanged folder shows
        // that the failed run skipped the removal.
        r = tool({QStringLiteral("--backup-into"), m_folder, QStringLiteral("--keep"), QStringLiteral("1"), QStringLiteral("gas-unopenable")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("The data source \"gas-unopenable\" (source) cannot be opened")), qPrintable(r.err));
        // Names are compared here, not contents: the status file is rewritten by the failed run,
        // which the next step reads.
        QCOMPARE(filesIn(m_folder), before);
        QVERIFY(filesIn(m_folder).filter(QLatin1String("partial")).isEmpty());

        // Exit status 1 although today's backup is good and recent: the failure of the last run is
        // enough to alarm a monitor.
        r = tool({QStringLiteral("--backup-status"), m_folder});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(QStringLiteral("newest verified backup: %1/cylidex-%2.db").arg(m_folder, today())), qPrintable(r.out));
        QVERIFY2(r.out.contains(QLatin1String("FAILED: The data source \"gas-unopenable\" (source) cannot be opened")) &&
                     r.out.contains(QLatin1String("no backup was written")),
                 qPrintable(r.out));
    }

    // A run while another one writes into the folder waits for it (and a
    // signal ends the wait with nothing written), so that each run names a
    // file of its own and records its own status.
    void runsIntoOneFolderTakeTurns_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("the other run ends") << false;
        QTest::newRow("stopped while it waits") << true;
    }
    void runsIntoOneFolderTakeTurns()
    {
        QFETCH(bool, interrupted);
        // This first run creates the lock file opened below and takes today's plain name, so the
        // waiting run has to end up with the name ending in -2.
        const Run made = tool({QStringLiteral("--backup-into"), m_folder, QStringLiteral("gas")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.all()));
        const QStringList before = filesIn(m_folder);
        QFile lock(m_folder + QStringLiteral("/.cylidex-backup.lock"));
        QVERIFY(lock.open(QIODevice::ReadWrite));
        // The test plays the other run by holding the lock itself. LOCK_NB makes it fail at once
        // instead of hanging if something else still holds the lock.
        QCOMPARE(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
        QProcess p;
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {QStringLiteral("--backup-into"), m_folder, QStringLiteral("gas")});
        QVERIFY(p.waitForStarted());
        // peek() leaves the text in the buffer, so finished() still collects the whole output
        // afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(p.peek(4096)).contains(QLatin1String("is running; waiting for it to end")), 10000);
        // The pause shows that the tool really stays waiting after its message, with nothing
        // written into the folder meanwhile.
        QTest::qWait(300);
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(filesIn(m_folder), before);
        // In the interrupted case the lock stays held until the tool has ended, so the signal is
        // what ends the wait, not a lock set free.
        if (interrupted)
            ::kill(pid_t(p.processId()), SIGTERM);
        else
            ::flock(lock.handle(), LOCK_UN);
        const Run r = cylidex::test::finished(p);
        lock.close();
        if (interrupted) {
            // finished() reports 128 + SIGKILL, 137, for a process ended by a signal, whichever it
            // was. The 143 expected here therefore means that the tool caught SIGTERM and exited
            // by itself.
            QVERIFY2(r.exitCode == 128 + SIGTERM && r.err.contains(QLatin1String("interrupted; no backup was written")), qPrintable(r.all()));
            QCOMPARE(filesIn(m_folder), before);
        } else {
            QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
            QVERIFY(QFileInfo::exists(m_folder + QStringLiteral("/cylidex-%1-2.db").arg(today())));
            const Run status = tool({QStringLiteral("--backup-status"), m_folder});
            QVERIFY2(status.exitCode == 0 && status.out.contains(QStringLiteral("cylidex-%1-2.db").arg(today())), qPrintable(status.all()));
        }
    }

    // What a monitor reads: exit status 1 for a stale, missing or absent backup.
    void statusForAMonitor_data()
    {
        // The column "change" is a small command for the test: "age" with a number of seconds,
        // "remove" with a thing to remove, or nothing.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("just made") << "" << 0 << "(0 min ago)";
        // 129600 seconds are 36 hours, below the limit of two days (172800 seconds); the 259200 of
        // the next row are 72 hours and beyond it.
        QTest::newRow("a day and a half old") << "age 129600" << 0 << "(36 h 0 min ago)";
        QTest::newRow("three days old") << "age 259200" << 1 << "is older than two days";
        QTest::newRow("the backup removed by hand") << "remove backup" << 1 << "is missing";
        QTest::newRow("no run recorded") << "remove status" << 1 << "No backup run is recorded";
        QTest::newRow("no such folder") << "remove folder" << 1 << "does not exist";
    }
    void statusForAMonitor()
    {
        QFETCH(QString, change);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const Run made = tool({QStringLiteral("--backup-into"), m_folder, QStringLiteral("gas")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.all()));
        const QString backup = m_folder + QStringLiteral("/cylidex-%1.db").arg(today());
        if (change.startsWith(QLatin1String("age ")))
            setAge(backup, change.mid(4).toLongLong());
        else if (change == QLatin1String("remove backup"))
            QVERIFY(QFile::remove(backup));
        else if (change == QLatin1String("remove status"))
            QVERIFY(QFile::remove(m_folder + QStringLiteral("/cylidex-backup.status")));
        else if (change == QLatin1String("remove folder"))
            QVERIFY(QDir(m_folder).removeRecursively());
        const Run r = tool({QStringLiteral("--backup-status"), m_folder});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.all()));
        QVERIFY2(r.all().contains(expected), qPrintable(r.all()));
    }

    // --verify checks a backup as a restore would and writes nothing.
    void verifyChecksWithoutRestoring_data()
    {
        // The column "damage" holds nothing, the word "truncate", or an SQL statement to run on
        // the copied backup.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << "" << 0 << "undamaged, complete";
        QTest::newRow("a row count that differs") << "UPDATE backup_mark SET row_count = row_count + 1 WHERE table_name = 'consumer'" << 1
                                                  << "is damaged (table consumer holds 5 rows, its completion mark says 6 rows)";
        // The number of rows stays right here, so a check that merely counted them would pass this
        // file.
        QTest::newRow("a value changed") << "UPDATE consumer SET fname = 'Changed' WHERE con_no = 2" << 1 << "the values of table consumer";
        QTest::newRow("no completion mark") << "DROP TABLE backup_mark" << 1 << "carries no completion mark";
        QTest::newRow("cut short") << "truncate" << 1 << "is damaged (";
    }
    void verifyChecksWithoutRestoring()
    {
        QFETCH(QString, damage);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const QString file = db().folder() + QStringLiteral("/checked-backup.db");
        QFile::remove(file);
        QVERIFY(QFile::copy(m_seed, file));
        // QFile::copy carries the permissions over too; setting them makes sure the copy can be
        // damaged.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (damage == QLatin1String("truncate")) {
            QFile f(file);
            QVERIFY(f.resize(f.size() / 2));
        } else if (!damage.isEmpty()) {
            Connection c(sqliteFileConnection(file));
            c.open();
            c.execDirect(damage);
        }
        // Taken after the damage and before the tool runs, so a later difference can come from
        // --verify alone.
        const QByteArray before = digest(file);
        const QString target = db().dump();
        const Run r = tool({QStringLiteral("--verify"), file});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.all()));
        QVERIFY2(r.all().contains(expected), qPrintable(r.all()));
        QVERIFY2(r.all().contains(QStringLiteral("\"%1\"").arg(file)) || r.all().contains(file), qPrintable(r.all()));
        // Those words belong to a refused restore, which has a target; a check has none and must
        // not speak of one.
        QVERIFY2(!r.all().contains(QLatin1String("nothing was written")), qPrintable(r.all()));
        QCOMPARE(digest(file), before);
        QCOMPARE(db().dump(), target);
    }

    // The user timer: units written once and checked, a command line that
    // systemd reads back as the tool's own words (a folder with a space, a
    // percent sign and a quote included), which then makes a backup.
    void scheduleWritesCheckedUnits()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The units go into a temporary folder instead of the configuration of the user who runs
        // the tests.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // systemctl --user finds the running user manager through this folder; without the
        // variable the tool is not led to the tester's own session.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString folder = db().folder() + QStringLiteral("/My backups 100% \"safe\"");
        // Removed beforehand so that the later check of the folder proves that the tool made it.
        QDir(folder).removeRecursively();
        Run r = tool({QStringLiteral("--schedule-backups"), folder, QStringLiteral("--at"), QStringLiteral("03:15"), QStringLiteral("--keep"),
                      QStringLiteral("5"), QStringLiteral("gas")},
                     env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        const QString service = config.path() + QStringLiteral("/systemd/user/cylidex-backup-gas.service");
        const QString timer = config.path() + QStringLiteral("/systemd/user/cylidex-backup-gas.timer");
        QVERIFY2(r.out.contains(QStringLiteral("wrote %1 and %2 (checked with systemd-analyze verify)").arg(service, timer)), qPrintable(r.out));
        // This folder exists where systemd is the running init system. Elsewhere the tool has to
        // print the command that enables the timer by hand.
        if (!QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
            QVERIFY2(r.out.contains(QLatin1String("systemctl --user enable --now cylidex-backup-gas.timer")), qPrintable(r.out));
        QCOMPARE(unitLine(timer, QStringLiteral("OnCalendar")), QStringLiteral("*-*-* 03:15:00"));
        QCOMPARE(unitLine(timer, QStringLiteral("Persistent")), QStringLiteral("true"));
        QVERIFY(QFileInfo(folder).isDir());

        const QStringList words = unitWords(unitLine(service, QStringLiteral("ExecStart")));
        // Comparing word by word catches a folder name split at its space or left with its
        // escapes. The program is expected by its absolute path, since the service does not start
        // in the caller's folder.
        QCOMPARE(words, (QStringList{QFileInfo(QStringLiteral(CYLIDEX_SETUP_TOOL)).absoluteFilePath(), QStringLiteral("--backup-into"), folder,
                                     QStringLiteral("--keep"), QStringLiteral("5"), QStringLiteral("gas")}));
        // A service does not inherit the variables of the shell that scheduled it, so the unit
        // must name the ODBCINI in which "gas" is defined.
        QCOMPARE(unitWords(unitLine(service, QStringLiteral("Environment"))),
                 QStringList{QStringLiteral("ODBCINI=") + QFileInfo(db().odbcIniPath()).absoluteFilePath()});

        const QDateTime written = QFileInfo(service).lastModified();
        // Longer than a second, so that a rewritten file would get a different modification time
        // even where times are kept in whole seconds.
        QTest::qWait(1100);
        r = tool({QStringLiteral("--schedule-backups"), folder, QStringLiteral("--at"), QStringLiteral("03:15"), QStringLiteral("--keep"),
                  QStringLiteral("5"), QStringLiteral("gas")},
                 env);
        QVERIFY2(r.exitCode == 0 && r.out.startsWith(QLatin1String("unchanged: ")), qPrintable(r.all()));
        QCOMPARE(QFileInfo(service).lastModified(), written);

        // The service's command, as systemd would run it.
        r = tool(words.mid(1));
        QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
        // The words read back from the unit, without the program's own path, must lead to a backup
        // in the very folder that was asked for.
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/cylidex-%1.db").arg(today())));
        QDir(folder).removeRecursively();
    }

    // Usage errors end with status 2 and touch nothing; --version answers.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("version") << QStringList{"--version"} << 0 << "cylidex-setup 1.";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--schedule-backups <DIR>";
        QTest::newRow("help with Qt's options") << QStringList{"--help-all"} << 0 << "--backup-status <DIR>";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "Unknown option 'bogus'";
        QTest::newRow("two data sources") << QStringList{"gas", "other"} << 2 << "one data source at most";
        QTest::newRow("two actions") << QStringList{"--backup-into", "/tmp/x", "--verify", "/tmp/y"} << 2 << "go one at a time";
        QTest::newRow("keep without a folder") << QStringList{"--keep", "3"} << 2 << "--keep goes with";
        QTest::newRow("keep of none") << QStringList{"--backup-into", "/tmp/x", "--keep", "0"} << 2 << "--keep takes a whole number";
        // One minute past 23:59, the last time of a day, so a check of the form alone would let it
        // through.
        QTest::newRow("a time of day that is none") << QStringList{"--schedule-backups", "/tmp/x", "--at", "24:00"} << 2 << "--at takes a time";
        // The data source's name becomes part of the unit's file name, as in
        // cylidex-backup-gas.timer, and this one contains a space.
        QTest::newRow("a name no timer can carry") << QStringList{"--schedule-backups", "/tmp/x", "my data"} << 2 << "cannot name a timer";
        QTest::newRow("a missing option value") << QStringList{"--verify"} << 2 << "Missing value after '--verify'";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        // The dump covers the rows of all tables with their hidden columns, so a command line that
        // wrote into "gas" before being refused would show.
        const QString before = db().dump();
        const Run r = tool(args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.all()));
        QVERIFY2(r.all().contains(expected), qPrintable(r.all()));
        // Nothing else was done: no data source was set up or written.
        QVERIFY2(!r.out.contains(QLatin1String("is ready")) && !r.out.contains(QLatin1String("present consumer")), qPrintable(r.out));
        QCOMPARE(db().dump(), before);
        // The refused rows name /tmp/x as their folder; it must not have been created before the
        // error was found.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/x")));
    }
};

// Runs without a graphical session, since the tests need the event loop for processes and waits
// but no windows.
QTEST_GUILESS_MAIN(TestBackupFolder)
#include "tst_backupfolder.moc"
