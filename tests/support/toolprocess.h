#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>

namespace cylidex::test {

// What a run of a command-line tool left: its exit status (128 + the signal
// for one that was killed, -1 for one that did not end in two minutes) and
// what it printed.
struct Run
{
    int exitCode = -1;
    QString out, err;
    QString all() const { return out + err; }
};

// Waits for `p` (killing it after two minutes) and collects its run.
inline Run finished(QProcess &p)
{
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    Run r;
    r.exitCode = p.exitStatus() == QProcess::CrashExit ? 128 + SIGKILL : p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    // With the channels merged, all of it is in out.
    if (p.processChannelMode() != QProcess::MergedChannels)
        r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs `program` with `args` in `env` to its end.
inline Run runProgram(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    return finished(p);
}

} // namespace cylidex::test
