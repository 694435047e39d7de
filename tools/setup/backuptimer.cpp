/*
 * Sets up a daily backup through the user's own systemd manager. scheduleUserBackups builds the
 * text of a service and a timer unit, writes both into the user's configuration folder, has
 * systemd-analyze check them, and then tries to enable the timer or prints the commands for it.
 * The order matters: units that fail the check are not enabled, and the manager has to reload
 * before it sees new text. unitName and quotedForUnit bring the data source name and the arguments
 * into a form that fits unit files.
 */
#include "tools/setup/backuptimer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace cylidex::backuptimer {

namespace {

// Writes `text` into `path` when it holds something else; true when written.
bool writeIfChanged(const QString &path, const QByteArray &text, QString &error)
{
    // False stands for both unchanged and failed, so the caller has to look at `error`, which is
    // set only on a failure.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        error = QStringLiteral("Cannot write \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// `output` holds what the program printed on both channels, or the reason it could not be started,
// so a caller can show it either way.
struct Ran
{
    bool ok = false;
    QString output;
};

Ran run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Ran r;
    if (!p.waitForStarted(10000)) {
        r.output = p.errorString();
        return r;
    }
    p.waitForFinished(60000);
    r.output = QString::fromLocal8Bit(p.readAll()).trimmed();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

} // namespace

// Gives an empty string for a name with other characters, such as a space or a slash, since the
// result becomes a file name. At the longest, 15 characters of prefix, 200 of name and 8 of
// ".service" make 223, within the 255 that Linux file systems commonly allow.
QString unitName(const QString &dataSource)
{
    static const QRegularExpression fit(QStringLiteral("^[A-Za-z0-9_.-]{1,200}$"));
    return fit.match(dataSource).hasMatch() ? QStringLiteral("cylidex-backup-") + dataSource : QString();
}

// The outer quotes keep spaces inside one argument: /srv/50% "a" becomes "/srv/50%% \"a\"".
QString quotedForUnit(const QString &argument)
{
    QString s = argument;
    // Backslashes go first: done after the quotes, this step would double the backslash added
    // before a quote, and that quote would then end the string early.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    // Specifiers (%h) and variables ($HOME) are expanded in a command line.
    s.replace(QLatin1Char('%'), QLatin1String("%%"));
    s.replace(QLatin1Char('$'), QLatin1String("$$"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Returns 1 when a folder or unit cannot be made or the check does not pass, and 0 once both units
// are in place, even if the timer could not be enabled. The tool and the folder go into the unit
// as given and need to be absolute, because the service does not run in the caller's working
// directory.
int scheduleUserBackups(const Schedule &schedule, const QString &tool, QTextStream &out, QTextStream &err)
{
    const QString name = unitName(schedule.dataSource);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/systemd/user");
    if (!QDir().mkpath(folder)) {
        err << "cylidex-setup: cannot make the folder \"" << folder << "\" for the timer\n";
        return 1;
    }
    QString description = QStringLiteral("Cylidex backup of the data source \"%1\" into %2").arg(schedule.dataSource, schedule.folder);
    // Description= expands specifiers too, and both units carry this text.
    description.replace(QLatin1Char('%'), QLatin1String("%%"));
    QString service = QStringLiteral("[Unit]\nDescription=%1\n\n[Service]\nType=oneshot\n"
                                     "# The backups and their status file are the user's own.\nUMask=0077\n")
                          .arg(description);
    // The data source as the user's programs see it now.
    for (const char *variable : {"ODBCINI", "ODBCSYSINI", "PGPASSFILE"}) {
        // The user's manager need not know the variables of the calling shell, so their present
        // values are fixed in the unit and a later change needs a new run. Paths are made
        // absolute: ODBCINI=my.ini set in /srv is stored as /srv/my.ini.
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            service += QStringLiteral("Environment=%1\n").arg(quotedForUnit(QLatin1String(variable) + QLatin1Char('=') + QFileInfo(value).absoluteFilePath()));
    }
    // One arg call with four values fills the places in a single pass; chained calls would also
    // replace a %3 that came in with a folder name.
    service += QStringLiteral("ExecStart=%1 --backup-into %2 --keep %3 %4\n")
                   .arg(quotedForUnit(tool), quotedForUnit(schedule.folder), QString::number(schedule.keep),
                        quotedForUnit(schedule.dataSource));
    // `at` has to be hours and minutes, as the seconds are added here: 02:30 gives
    // OnCalendar=*-*-* 02:30:00.
    const QString timer = QStringLiteral("[Unit]\nDescription=%1, every day at %2\n\n[Timer]\nOnCalendar=*-*-* %2:00\n"
                                         "# A day the computer was off at that time is made up for when it starts.\nPersistent=true\n\n"
                                         "[Install]\nWantedBy=timers.target\n")
                              .arg(description, schedule.at);

    const QString servicePath = folder + QLatin1Char('/') + name + QStringLiteral(".service");
    const QString timerPath = folder + QLatin1Char('/') + name + QStringLiteral(".timer");
    QString error;
    // The single | evaluates both calls; with || a rewritten service file would keep the timer
    // file from being written.
    const bool changed = writeIfChanged(servicePath, service.toUtf8(), error) | writeIfChanged(timerPath, timer.toUtf8(), error);
    if (!error.isEmpty()) {
        err << "cylidex-setup: " << error << '\n';
        return 1;
    }
    if (!QDir().mkpath(schedule.folder)) {
        err << "cylidex-setup: cannot make the backup folder \"" << schedule.folder << "\"\n";
        return 1;
    }
    // Unlike backupInto, this also narrows a folder that already existed.
    QFile::setPermissions(schedule.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The check reads the units as the user's manager would; without a
    // session it needs a runtime folder of its own.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) {
        err << "cylidex-setup: systemd-analyze is missing, so " << servicePath << " and " << timerPath
            << " could not be checked; install the package systemd\n";
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Has to outlive the check below, since its destructor deletes the folder.
    QTemporaryDir runtime;
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")) || !QFileInfo(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).isDir())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The check reads files, so the units are on the disk before it runs; when it fails they stay
    // there, but this call does not enable them.
    const Ran verified = run(analyze, {QStringLiteral("--user"), QStringLiteral("verify"), servicePath, timerPath}, env);
    if (!verified.ok) {
        err << "cylidex-setup: systemd-analyze verify found faults in " << servicePath << " or " << timerPath << ":\n" << verified.output << '\n';
        return 1;
    }
    out << (changed ? "wrote " : "unchanged: ") << servicePath << " and " << timerPath << " (checked with systemd-analyze verify): a backup of \""
        << schedule.dataSource << "\" into " << schedule.folder << " every day at " << schedule.at << ", the newest " << schedule.keep
        << " kept\n";

    const QString enable = QStringLiteral("systemctl --user enable --now %1.timer").arg(name);
    // Without USER the text $USER itself is printed, for the shell to fill in when the command is
    // pasted.
    const QString linger = QStringLiteral("sudo loginctl enable-linger %1").arg(qEnvironmentVariable("USER", QStringLiteral("$USER")));
    // This folder exists only where systemd is the running init system.
    if (QFileInfo(QStringLiteral("/run/systemd/system")).isDir()) {
        // Runs with the real environment and not with `env`, since it must reach the user's
        // running manager. If the reload fails, enabling is skipped and the reload's output is the
        // one shown.
        const Ran reload = run(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("daemon-reload")});
        const Ran enabled = reload.ok ? run(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"),
                                                                           name + QStringLiteral(".timer")})
                                      : reload;
        if (enabled.ok) {
            out << "enabled " << name << ".timer; so that it also runs while nobody is logged in: " << linger << '\n';
            return 0;
        }
        out << "the timer could not be enabled here (" << enabled.output << "); enable it in the user's session with:\n";
    } else {
        out << "systemd is not running here, so the timer is not enabled; where it runs, enable it with:\n";
    }
    out << "  systemctl --user daemon-reload\n  " << enable << "\nand, so that it also runs while nobody is logged in:\n  " << linger << '\n';
    return 0;
}

} // namespace cylidex::backuptimer
