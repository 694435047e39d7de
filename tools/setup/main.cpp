// cylidex-setup: creates the six tables on an ODBC data source ("gas" unless
// another is named), and optionally fills them with demo or generated data.

#include "store/connection.h"
#include "store/networkfile.h"
#include "store/schemasetup.h"
#include "store/searchindex.h"
#include "store/storeerror.h"
#include "tools/setup/backup.h"
#include "tools/setup/backupfolder.h"
#include "tools/setup/backuptimer.h"
#include "tools/setup/copy.h"
#include "tools/setup/demodata.h"
#include "tools/setup/generator.h"
#include "tools/setup/privatefiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <optional>

using namespace cylidex;

namespace {

// A failure's message with the state it leaves said, once: a backup's
// "nothing was written" (of the file) is said as "no backup was written".
QString stated(const QString &text, const QString &state)
{
    const QLatin1String written("nothing was written");
    if (text.contains(state))
        return text;
    if (text.contains(written)) {
        if (state == QLatin1String("nothing was copied"))
            return text;
        QString said = text;
        return said.replace(written, state);
    }
    return text + QStringLiteral("; ") + state;
}

// After a copy or a restore into a SQLite file failed: the rolled-back
// transaction left the file's write-ahead log as long as what it wrote (on a
// full disk, all the space there was); it is emptied, and a file this run
// made that holds nothing is removed with its log.
void tidyTarget(const QString &dsn, const PrivateFiles &files)
{
    const QString file = files.databaseFile();
    if (file.isEmpty())
        return;
    try {
        bool empty = false;
        {
            Connection c(dsn);
            c.open();
            if (c.backend() != Backend::SQLite)
                return;
            empty = c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toLongLong() == 0;
            if (!empty || files.existedBefore())
                c.execDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        if (empty && !files.existedBefore())
            for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(file + QLatin1String(suffix));
    } catch (const StoreError &) {
        // The message of the failure itself is what the user needs.
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cylidex-setup"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3").arg(CYLIDEX_VERSION_MAJOR).arg(CYLIDEX_VERSION_MINOR).arg(CYLIDEX_VERSION_PATCH));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates the Cylidex tables on an ODBC data source."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("dsn"), QStringLiteral("ODBC data source name (default: gas)"), QStringLiteral("[dsn]"));
    QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Fill an empty database with a small demo agency."));
    QCommandLineOption generate(QStringLiteral("generate"), QStringLiteral("Generate N consumers with their bookings and deliveries."),
                                QStringLiteral("N"));
    parser.addOption(demo);
    parser.addOption(generate);
    QCommandLineOption copyFrom(QStringLiteral("copy-from"), QStringLiteral("Copy every table of the data source SOURCE into the empty dsn."),
                                QStringLiteral("SOURCE"));
    QCommandLineOption backup(QStringLiteral("backup"), QStringLiteral("Write a snapshot of dsn into the new SQLite file FILE."),
                              QStringLiteral("FILE"));
    QCommandLineOption restore(QStringLiteral("restore"), QStringLiteral("Copy the backup FILE into the empty dsn."), QStringLiteral("FILE"));
    parser.addOption(copyFrom);
    parser.addOption(backup);
    QCommandLineOption unverified(QStringLiteral("unverified"),
                                  QStringLiteral("With --restore: restore a file that carries no completion mark (one made by hand)."));
    parser.addOption(restore);
    parser.addOption(unverified);
    QCommandLineOption verify(QStringLiteral("verify"), QStringLiteral("Check the backup FILE as a restore would, without restoring it."),
                              QStringLiteral("FILE"));
    QCommandLineOption backupInto(QStringLiteral("backup-into"),
                                  QStringLiteral("Write a backup of dsn into the folder DIR as cylidex-YYYY-MM-DD.db, verify it, then remove "
                                                 "the oldest beyond --keep."),
                                  QStringLiteral("DIR"));
    QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("With --backup-into or --schedule-backups: the newest N backups are kept (default 14)."),
                            QStringLiteral("N"), QStringLiteral("14"));
    QCommandLineOption backupStatus(QStringLiteral("backup-status"),
                                    QStringLiteral("Show the newest verified backup of DIR and the last run; exit status 1 when the last run "
                                                   "failed or the backup is older than two days."),
                                    QStringLiteral("DIR"));
    QCommandLineOption scheduleBackups(QStringLiteral("schedule-backups"),
                                       QStringLiteral("Back dsn up into DIR every day with --backup-into, by a systemd timer of this user."),
                                       QStringLiteral("DIR"));
    QCommandLineOption at(QStringLiteral("at"), QStringLiteral("With --schedule-backups: the time of day (default 22:30)."), QStringLiteral("HH:MM"),
                          QStringLiteral("22:30"));
    for (const QCommandLineOption *o : {&verify, &backupInto, &keep, &backupStatus, &scheduleBackups, &at})
        parser.addOption(*o);
    QTextStream usage(stderr);
    // A command line the tool cannot take is a usage error: status 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        usage << "cylidex-setup: " << parser.errorText() << " (see --help)\n";
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << "cylidex-setup " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    if (parser.positionalArguments().size() > 1) {
        usage << "cylidex-setup: one data source at most (got " << parser.positionalArguments().join(QLatin1Char(' ')) << ")\n";
        return 2;
    }
    // Every failure reaches the user once, as the tool's own message; the
    // driver's lines that Qt logs beside it would only repeat it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtWarningMsg && (message.startsWith(QLatin1String("QODBC")) || message.contains(QLatin1String("QODBCResult"))))
            return;
        QTextStream(stderr) << message << '\n';
    });

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    const QString dsn = args.isEmpty() ? QStringLiteral("gas") : args.first();
    int generateCount = 0;
    if (parser.isSet(generate)) {
        bool ok = false;
        generateCount = parser.value(generate).toInt(&ok);
        if (!ok || generateCount < 1) {
            err << "cylidex-setup: --generate takes a whole number of at least 1\n";
            return 2;
        }
    }
    if (int(parser.isSet(copyFrom)) + int(parser.isSet(backup)) + int(parser.isSet(restore)) + int(parser.isSet(demo) || generateCount > 0) +
            int(parser.isSet(verify)) + int(parser.isSet(backupInto)) + int(parser.isSet(backupStatus)) + int(parser.isSet(scheduleBackups)) >
        1) {
        err << "cylidex-setup: --copy-from, --backup, --restore, --demo/--generate, --verify, --backup-into, --backup-status and "
               "--schedule-backups go one at a time\n";
        return 2;
    }
    int keepCount = 14;
    if (parser.isSet(keep)) {
        bool ok = false;
        keepCount = parser.value(keep).toInt(&ok);
        if (!ok || keepCount < 1 || keepCount > 10000) {
            err << "cylidex-setup: --keep takes a whole number from 1 to 10000\n";
            return 2;
        }
        if (!parser.isSet(backupInto) && !parser.isSet(scheduleBackups)) {
            err << "cylidex-setup: --keep goes with --backup-into DIR or --schedule-backups DIR\n";
            return 2;
        }
    }
    static const QRegularExpression timeOfDay(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    if (parser.isSet(at) && (!parser.isSet(scheduleBackups) || !timeOfDay.match(parser.value(at)).hasMatch())) {
        err << "cylidex-setup: --at takes a time of day as HH:MM (00:00 to 23:59) and goes with --schedule-backups DIR\n";
        return 2;
    }
    for (const QCommandLineOption *o : {&backupInto, &backupStatus, &scheduleBackups, &verify})
        if (parser.isSet(*o) && (parser.value(*o).isEmpty() || parser.value(*o).contains(QLatin1Char('\n')))) {
            err << "cylidex-setup: --" << o->names().constFirst() << " takes a file or folder name without line breaks\n";
            return 2;
        }
    if (parser.isSet(scheduleBackups) && backuptimer::unitName(dsn).isEmpty()) {
        err << "cylidex-setup: --schedule-backups: the data source name \"" << dsn
            << "\" cannot name a timer; give the data source a name of letters, digits and _ . - only\n";
        return 2;
    }
    // A backup's file and folder only: no data source is opened.
    if (parser.isSet(verify)) {
        try {
            verifyBackup(parser.value(verify), out);
        } catch (const StoreError &e) {
            out.flush();
            err << "cylidex-setup: " << e.text() << '\n';
            return 1;
        }
        return 0;
    }
    if (parser.isSet(backupStatus)) {
        const int rc = backupfolder::printStatus(parser.value(backupStatus), out);
        return rc;
    }
    if (parser.isSet(unverified) && !parser.isSet(restore)) {
        err << "cylidex-setup: --unverified goes with --restore FILE\n";
        return 2;
    }
    // A name with no entry is said as such before anything is opened.
    QStringList named{dsn};
    if (parser.isSet(copyFrom))
        named << parser.value(copyFrom);
    for (const QString &name : named) {
        if (!hasDataSourceEntry(name)) {
            err << "cylidex-setup: There is no data source named \"" << name
                << "\" (the entries are in ~/.odbc.ini and /etc/odbc.ini)\n";
            return 1;
        }
    }
    if (parser.isSet(scheduleBackups)) {
        const backuptimer::Schedule schedule{dsn, QFileInfo(parser.value(scheduleBackups)).absoluteFilePath(), parser.value(at), keepCount};
        return backuptimer::scheduleUserBackups(schedule, QCoreApplication::applicationFilePath(), out, err);
    }
    const bool copying = parser.isSet(copyFrom) || parser.isSet(backup) || parser.isSet(restore) || parser.isSet(backupInto);
    if (copying)
        installInterruptHandlers();
    // An interruption: the copy's one transaction was rolled back (or the
    // unfinished backup file removed).
    auto interrupted = [&](const Interrupted &e, const char *what) {
        out.flush();
        // Off the line of the progress, or of the ^C the terminal echoed.
        if (progressLineOpen() || (standardErrorIsTerminal() && !progressLineShown()))
            err << '\n';
        err << "cylidex-setup: interrupted; " << what << '\n';
        err.flush();
        return 128 + e.signal();
    };
    if (parser.isSet(backup) || parser.isSet(backupInto)) {
        // A backup only reads its data source.
        try {
            if (parser.isSet(backup))
                backupDatabase(dsn, parser.value(backup), out, err, standardErrorIsTerminal());
            else
                backupfolder::backupInto(dsn, parser.value(backupInto), keepCount, out, err, standardErrorIsTerminal());
        } catch (const Interrupted &e) {
            return interrupted(e, "no backup was written");
        } catch (const StoreError &e) {
            if (progressLineOpen())
                err << '\n';
            out.flush();
            // Whatever failed (the file, the source, a server lost midway), no file was left.
            err << "cylidex-setup: " << stated(e.text(), QStringLiteral("no backup was written")) << '\n';
            return 1;
        }
        return 0;
    }
    std::optional<PrivateFiles> privateFiles;
    try {
        const PrivateFiles &files = privateFiles.emplace(dsn);
        for (const QString &w : files.warnings())
            out << w << '\n';
        Connection connection(dsn);
        connection.open();
        const QString warning = networkFileWarning(connection);
        if (!warning.isEmpty())
            err << "cylidex-setup: warning: " << warning << '\n';
        if (parser.isSet(restore)) {
            // The restore makes the tables itself, in its one transaction:
            // refused or failing, it leaves the target as it was.
            restoreDatabase(parser.value(restore), dsn, parser.isSet(unverified), out, err, standardErrorIsTerminal());
            useWriteAheadLog(connection);
            out << "data source \"" << dsn << "\" is ready\n";
            return 0;
        }
        // Write-ahead logging once the tables are made or adopted: a refused
        // adoption leaves the file as it was, its journal mode included.
        const SetupResult result = createMissingTables(connection);
        useWriteAheadLog(connection);
        for (const QString &t : result.created)
            out << "created " << t << '\n';
        for (const QString &t : result.present)
            out << "present " << t << '\n';
        for (const QString &line : result.report)
            out << line << '\n';
        // Before the progress lines on standard error.
        out.flush();
        if (parser.isSet(demo)) {
            writeDemoData(connection);
            out << "demo data written\n";
        }
        if (generateCount > 0) {
            generateData(connection, generateCount, out, 100000, &err, standardErrorIsTerminal());
            searchindex::optimize(connection);
        }
        if (parser.isSet(copyFrom)) {
            CopyOptions options;
            // The source by its data source name; a connection string may hold
            // a password, which the edit log never keeps.
            const QString source = parser.value(copyFrom);
            options.logAction = source.contains(QLatin1Char('=')) ? QStringLiteral("Copy from a data source given by its connection string")
                                                                  : QStringLiteral("Copy from %1").arg(source);
            options.startRegister = true;
            copyDatabase(source, dsn, out, err, standardErrorIsTerminal(), options);
        }
        out << "data source \"" << dsn << "\" is ready\n";
    } catch (const Interrupted &e) {
        if (copying && privateFiles)
            tidyTarget(dsn, *privateFiles);
        return interrupted(e, "nothing was copied");
    } catch (const StoreError &e) {
        if (copying && privateFiles)
            tidyTarget(dsn, *privateFiles);
        if (progressLineOpen())
            err << '\n';
        out.flush();
        // A data source that has no entry is named, not given as the driver
        // manager's text; the target of a copy or a restore is named as such.
        const QString label = copying ? QStringLiteral("The data source \"%1\" (target)").arg(dsn)
                                      : QStringLiteral("The data source \"%1\"").arg(dsn);
        QString text = e.text().contains(QLatin1String("Data source name not found")) ? openFailure(label, dsn, e.text()) : e.text();
        // The driver switches the file to the journal mode its entry names as
        // it connects; a refusal that changed nothing else says so.
        if (!copying && privateFiles && !privateFiles->usedWriteAheadLog() && privateFiles->usesWriteAheadLog())
            text += QStringLiteral("\n(the data source entry's JournalMode=WAL switched the database file to write-ahead logging as the "
                                   "set-up tool connected; no table or row was changed)");
        // Whatever failed (the source, the target, a server lost midway),
        // the copy's one transaction was rolled back.
        if (copying)
            text = stated(text, QStringLiteral("nothing was copied"));
        err << "cylidex-setup: " << text << '\n';
        return 1;
    }
    return 0;
}
