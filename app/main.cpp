// Cylidex: the office program of an LPG cylinder agency. Starting it shows the
// splash, which hands over to the main window. --help and --version are
// answered before any window system is needed, so that they work on a
// terminal without a display (and help2man can make the manual page from
// them at build time).

#include "shell/appinfo.h"
#include "app/frmsplash.h"
#include "app/mdiform1.h"
#include "app/programicon.h"
#include "shell/qtinteraction.h"

#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

QString versionNumber()
{
    return QStringLiteral("%1.%2.%3")
        .arg(cylidex::appinfo::versionMajor())
        .arg(cylidex::appinfo::versionMinor())
        .arg(cylidex::appinfo::versionRevision());
}

const char helpText[] = R"(Usage: cylidex [--help | --version]

The office program of an LPG cylinder agency: consumers, refill bookings,
deliveries with an invoice, stock, rates and list reports. It keeps its data
behind the ODBC data source "gas": an embedded SQLite file, or a PostgreSQL
server shared by several counters. cylidex-setup creates the tables.

Options:
  -h, --help     Show this help and exit.
  -v, --version  Show the version and exit.

Any other command line starts the program (Qt's own options, such as
-platform, are Qt's).
)";

// The first --help or --version on the command line is answered here, before
// the QApplication (which needs a display) is made. Returns false when the
// program is to start.
bool answeredCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("cylidex %s\n", qPrintable(versionNumber()));
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (answeredCommandLine(argc, argv))
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(cylidex::appinfo::title());
    QApplication::setApplicationVersion(versionNumber());
    QApplication::setWindowIcon(cylidex::programIcon());

    cylidex::QtInteraction ui;
    std::unique_ptr<cylidex::MDIForm1> mainWindow;
    const auto exitProgram = [](int status) { QCoreApplication::exit(status); };
    cylidex::frmSplash splash(
        ui,
        [&]() -> cylidex::MDIForm1 & {
            if (!mainWindow) {
                mainWindow = std::make_unique<cylidex::MDIForm1>(ui, exitProgram);
                // The program's one setting of its own: where its window was.
                mainWindow->keepPlaceIn(std::make_unique<QSettings>(QStringLiteral("cylidex"), QStringLiteral("cylidex")));
                ui.setParent(mainWindow.get());
            }
            return *mainWindow;
        },
        [&](const QString &text) {
            ui.message(text);
            exitProgram(1);
        });
    splash.show();
    const int status = QApplication::exec();
    // Forms close (and their sessions with them) before the application goes.
    mainWindow.reset();
    return status;
}
