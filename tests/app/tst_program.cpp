// The program as a terminal and a desktop see it: its command line, run as a
// separate process with no display (--help and --version answer on standard
// output before any window system is needed; every other command line starts
// the program as before), and its window icon.

#include "app/programicon.h"
#include "shell/appinfo.h"

#include <QProcess>
#include <QtTest>
#include <sys/resource.h>

namespace {

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// Runs the program with no display of any kind: no X or Wayland display and
// no platform chosen, as on a server's terminal or over ssh without X.
Run runProgram(const QStringList &args, const QString &stdoutFile = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    // A start that aborts for want of a display leaves no core file behind.
    p.setChildProcessModifier([] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    });
    p.start(QStringLiteral(CYLIDEX_PROGRAM), args);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not start or did not end");
        return r;
    }
    r.exitCode = p.exitCode();
    r.exitStatus = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString versionLine()
{
    return QStringLiteral("cylidex %1.%2.%3\n")
        .arg(cylidex::appinfo::versionMajor())
        .arg(cylidex::appinfo::versionMinor())
        .arg(cylidex::appinfo::versionRevision());
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("help"); // else the version
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << true;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << true;
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << false;
        QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << false;
        QTest::newRow("after a Qt option") << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--help")} << true;
        QTest::newRow("the first of the two") << QStringList{QStringLiteral("--version"), QStringLiteral("--help")} << false;
    }
    void answersWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, help);
        const Run r = runProgram(args);
        QCOMPARE(r.exitStatus, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        if (help) {
            QVERIFY2(r.out.startsWith(QStringLiteral("Usage: cylidex [--help | --version]\n")), qPrintable(r.out));
            // Every option the program takes is listed, for the manual page made from it.
            QVERIFY(r.out.contains(QStringLiteral("  -h, --help ")));
            QVERIFY(r.out.contains(QStringLiteral("  -v, --version ")));
        } else {
            QCOMPARE(r.out, versionLine());
        }
    }

    // An answer that cannot be written is a failure, not a success.
    void unwritableOutputFails()
    {
        QVERIFY(QFile::exists(QStringLiteral("/dev/full")));
        for (const char *arg : {"--help", "--version"}) {
            const Run r = runProgram({QString::fromLatin1(arg)}, QStringLiteral("/dev/full"));
            QCOMPARE(r.exitStatus, QProcess::NormalExit);
            QCOMPARE(r.exitCode, 1);
        }
    }

    // Anything else starts the program as before: with no display that is
    // Qt's own refusal to start, not an answer of ours.
    void anythingElseStartsTheProgram_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("an unknown option") << QStringList{QStringLiteral("--bogus")};
        QTest::newRow("a longer option") << QStringList{QStringLiteral("--helpful")};
        QTest::newRow("a word") << QStringList{QStringLiteral("help")};
        QTest::newRow("an option with a value") << QStringList{QStringLiteral("--version=2")};
    }
    void anythingElseStartsTheProgram()
    {
        QFETCH(QStringList, args);
        const Run r = runProgram(args);
        QVERIFY(r.exitStatus == QProcess::CrashExit || r.exitCode != 0);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(QStringLiteral("no Qt platform plugin could be initialized")), qPrintable(r.err));
    }

    // The window icon is the square one in every size drawn, each picture as
    // large as it says, from the 16 pixels of a title bar to 256.
    void windowIconIsSquareInEverySize()
    {
        const QIcon icon = cylidex::programIcon();
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY2(sizes.size() >= 4, qPrintable(QString::number(sizes.size())));
        for (const QSize &size : sizes) {
            QCOMPARE(size.width(), size.height());
            const QImage picture = icon.pixmap(size).toImage();
            QCOMPARE(picture.size(), size);
            // Drawn, not empty: the badge's middle is opaque.
            QCOMPARE(qAlpha(picture.pixel(size.width() / 2, size.height() / 2)), 255);
        }
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(256, 256)));
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
