// Cylidex: the office program of an LPG cylinder agency. Starting it shows the
// splash, which hands over to the main window.

#include "shell/appinfo.h"
#include "app/frmsplash.h"
#include "app/mdiform1.h"
#include "shell/qtinteraction.h"

#include <QApplication>
#include <QIcon>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(cylidex::appinfo::title());
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(cylidex::appinfo::versionMajor())
                                            .arg(cylidex::appinfo::versionMinor())
                                            .arg(cylidex::appinfo::versionRevision()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo.png")));

    cylidex::QtInteraction ui;
    std::unique_ptr<cylidex::MDIForm1> mainWindow;
    const auto exitProgram = [](int status) { QCoreApplication::exit(status); };
    cylidex::frmSplash splash(
        ui,
        [&]() -> cylidex::MDIForm1 & {
            if (!mainWindow) {
                mainWindow = std::make_unique<cylidex::MDIForm1>(ui, exitProgram);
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
