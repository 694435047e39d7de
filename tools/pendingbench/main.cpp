// Times Bookings > Pending Deliveries at the size of a data source prepared
// with `cylidex-setup --generate N DSN`, on the real form: its first screen
// (every pin, from the menu to the list and its counts shown), the first
// screen of one pin code (Show pressed), the next range, and the first page
// of the run sheet report shown in its preview; then the process's peak
// memory. Run by hand, and once at 1,000 consumers by scripts/test; not a test.
//
//   ODBCINI=FILE cylidex-pendingbench gas [--repeat R] [--all-pages]
// --all-pages also counts every page of the run sheet once (every open
// booking read), with its time and the process's peak memory after it.
// (the forms connect to "gas": FILE names the database as "gas")

#include "app/mdiform1.h"
#include "bookings/pending.h"
#include "reports/engine/previewwindow.h"
#include "reports/engine/reportdocument.h"
#include "shell/scriptedinteraction.h"
#include "tools/median.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextStream>
#include <QTreeWidget>
#include <sys/resource.h>

using namespace cylidex;
using cylidex::bench::median;

namespace {

QTextStream out(stdout);

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        out << "usage: cylidex-pendingbench DSN [--repeat R]\n";
        return 2;
    }
    int repeat = 25;
    const int r = int(args.indexOf(QStringLiteral("--repeat")));
    if (r > 0 && r + 1 < args.size())
        repeat = std::max(1, args[r + 1].toInt());

    ScriptedInteraction ui;
    int exitStatus = -1;
    MDIForm1 main(ui, [&](int status) { exitStatus = status; });
    main.formContext().dataSource = args[1];
    auto fail = [&](const char *what) {
        out << "failed: " << what << " (" << ui.lastText() << ")\n";
        out.flush();
        return 1;
    };

    std::vector<double> first, pinned, next, sheet;
    QString pin, counts, pinCounts;
    int listed = 0;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        main.showForm(FormId::Pending);
        auto *form = qobject_cast<Pending *>(main.openForm(FormId::Pending));
        first.push_back(msSince(t));
        if (!form || exitStatus >= 0)
            return fail("first screen");
        auto *list = form->findChild<QTreeWidget *>(QStringLiteral("List1"));
        listed = list->topLevelItemCount();
        counts = form->findChild<QLabel *>(QStringLiteral("Label3"))->text();
        if (listed == 0)
            return fail("no open booking");
        // The pin code of the middle row of the first screen.
        pin = list->topLevelItem(listed / 2)->text(7);

        t.restart();
        form->Command4_Click();
        next.push_back(msSince(t));

        form->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(pin);
        t.restart();
        form->Command1_Click();
        pinned.push_back(msSince(t));
        pinCounts = form->findChild<QLabel *>(QStringLiteral("Label3"))->text();

        form->findChild<QLineEdit *>(QStringLiteral("Text1"))->clear();
        form->Command1_Click();
        t.restart();
        form->Command2_Click();
        const QList<QWidget *> windows = main.reportWindows();
        auto *preview = windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
        if (!preview || exitStatus >= 0)
            return fail("run sheet");
        const PageLayout page = preview->document().layoutPage(0);
        sheet.push_back(msSince(t));
        if (page.rowCount == 0)
            return fail("run sheet first page");
        preview->close();
        main.unloadForm(FormId::Pending);
        settle();
    }
    double allPagesMs = -1;
    int pages = 0;
    if (args.contains(QStringLiteral("--all-pages"))) {
        main.showForm(FormId::Pending);
        auto *form = qobject_cast<Pending *>(main.openForm(FormId::Pending));
        if (!form)
            return fail("first screen");
        form->Command2_Click();
        const QList<QWidget *> windows = main.reportWindows();
        auto *preview = windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
        if (!preview)
            return fail("run sheet");
        QElapsedTimer t;
        t.start();
        pages = preview->document().pageCount();
        allPagesMs = msSince(t);
        if (exitStatus >= 0)
            return fail("run sheet pages");
        preview->close();
        main.unloadForm(FormId::Pending);
        settle();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "open bookings, every pin: " << counts << "\n";
    out << "pin code " << pin << ": " << pinCounts << "\n";
    out << QStringLiteral("medians of %1 runs (ms)\n").arg(repeat);
    auto line = [](const QString &what, double ms) { out << QStringLiteral("%1 %2\n").arg(what, -52).arg(ms, 9, 'f', 2); };
    line(QStringLiteral("first screen, every pin (menu to list and counts)"), median(first));
    line(QStringLiteral("next range, every pin"), median(next));
    line(QStringLiteral("first screen of one pin code (Show)"), median(pinned));
    line(QStringLiteral("run sheet: preview with its first page"), median(sheet));
    if (allPagesMs >= 0)
        line(QStringLiteral("run sheet: every page counted (%1 pages)").arg(pages), allPagesMs);
    out << QStringLiteral("%1 %2\n").arg(QStringLiteral("peak memory of the process (MiB)"), -52).arg(usage.ru_maxrss / 1024.0, 9, 'f', 1);
    return 0;
}
