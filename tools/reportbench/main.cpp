// cylidex-reportbench: measures the consumer report at several table sizes.
//
//   cylidex-reportbench [sizes...]     runs the whole benchmark (default 100 10000 100000)
//   cylidex-reportbench --export FILE [Conreport|Bookreport|Delreport]
//                                      exports one report of the data source "gas" to PDF
//   cylidex-reportbench --preview-png FILE [page]
//                                      saves the consumer report's preview page as shown
//
// For each size it writes a data source "gas" of its own (a temporary ODBCINI
// and SQLite file), fills it with generated consumers in a child process, and
// measures in fresh child processes: the time from asking for the report to
// its first page drawn, and the time, pages and peak memory of a full PDF export.

#include "reports/bookreport.h"
#include "reports/conreport.h"
#include "reports/dataenvironment.h"
#include "reports/delreport.h"
#include "reports/reportdocument.h"
#include "reports/reportfactory.h"
#include "reports/previewwindow.h"
#include "shell/scriptedinteraction.h"
#include "store/connection.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tools/setup/generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace cylidex;

namespace {

class NoHost : public FormHost
{
public:
    void showForm(FormId) override {}
    void showFormFor(FormId, qint32) override {}
    void unloadForm(FormId) override {}
    bool isFormOpen(FormId) const override { return false; }
    void showReport(ReportId) override {}
    void setDataMenusEnabled(bool) override {}
    void closeMainWindow() override {}
};

long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeak()
{
    // Writing 5 to clear_refs resets the peak resident size to the current one.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

int generate(int consumers)
{
    QTextStream log(stderr);
    try {
        Connection c;
        c.open();
        createMissingTables(c);
        generateData(c, consumers, log);
    } catch (const StoreError &e) {
        std::fprintf(stderr, "generate: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}

int firstPage()
{
    ScriptedInteraction ui;
    NoHost host;
    int failures = 0;
    FormContext context{ui, host, [&](const QString &text) {
                            std::fprintf(stderr, "data source failure: %s\n", qPrintable(text));
                            ++failures;
                        }};
    QElapsedTimer clock;
    clock.start();
    QWidget *w = showReport(ReportId::Conreport, context);
    auto *preview = qobject_cast<PreviewWindow *>(w);
    if (!preview || failures)
        return 1;
    // Until page 1 has been painted on screen.
    bool shown = false;
    QObject::connect(preview, &PreviewWindow::firstPageShown, [&] { shown = true; });
    while (!shown && clock.elapsed() < 10000)
        QCoreApplication::processEvents();
    const double shownMs = clock.nsecsElapsed() / 1e6;
    while (!preview->isPaginated())
        QCoreApplication::processEvents();
    const double countedMs = clock.nsecsElapsed() / 1e6;
    std::printf("first_page_ms=%.1f page_count_ms=%.1f pages=%d\n", shownMs, countedMs, preview->document().knownPageCount());
    delete w;
    return 0;
}

// Saves the preview window's page as shown (fit width, default window size).
int previewPng(const QString &path, int page)
{
    ScriptedInteraction ui;
    NoHost host;
    FormContext context{ui, host, [](const QString &text) { std::fprintf(stderr, "data source failure: %s\n", qPrintable(text)); }};
    auto *preview = qobject_cast<PreviewWindow *>(showReport(ReportId::Conreport, context));
    if (!preview)
        return 1;
    preview->goToPage(page);
    const bool saved = preview->pageImage().save(path);
    delete preview;
    return saved ? 0 : 1;
}

// Counts the consumer report's pages with no window: reading and weighing every row.
int countPages()
{
    try {
        DataEnvironment environment;
        environment.open();
        ReportDocument doc(conreportDefinition(), environment.command(QStringLiteral("Consumer")));
        QElapsedTimer clock;
        clock.start();
        doc.fill();
        doc.ensurePage(0);
        const double firstMs = clock.nsecsElapsed() / 1e6;
        const int pages = doc.pageCount();
        std::printf("page1_known_ms=%.1f count_ms=%.1f pages=%d\n", firstMs, clock.nsecsElapsed() / 1e6, pages);
    } catch (const StoreError &e) {
        std::fprintf(stderr, "count: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}

int exportPdf(const QString &path, const QString &report)
{
    try {
        DataEnvironment environment;
        environment.open();
        const bool bookings = report == QLatin1String("Bookreport");
        const bool deliveries = report == QLatin1String("Delreport");
        ReportDocument doc(bookings     ? bookreportDefinition()
                           : deliveries ? delreportDefinition()
                                        : conreportDefinition(),
                           environment.command(bookings     ? QStringLiteral("Booking")
                                               : deliveries ? QStringLiteral("Delivery")
                                                            : QStringLiteral("Consumer")));
        const long before = statusKb("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        doc.fill();
        QString error;
        if (!doc.exportPdf(path, &error)) {
            std::fprintf(stderr, "export: %s\n", qPrintable(error));
            return 1;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        const long peak = statusKb("VmHWM:");
        const int pages = doc.pageCount();
        std::printf("export_s=%.3f pages=%d pages_per_s=%.0f peak_rss_kb=%ld growth_kb=%ld pdf_bytes=%lld\n", seconds, pages,
                    pages / seconds, peak, peak - before, QFile(path).size());
    } catch (const StoreError &e) {
        std::fprintf(stderr, "export: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}

QString child(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return QStringLiteral("(failed)");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int driver(QStringList sizes)
{
    if (sizes.isEmpty())
        sizes = {QStringLiteral("100"), QStringLiteral("10000"), QStringLiteral("100000")};
    for (const QString &size : sizes) {
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("odbc.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        QTextStream(&ini) << "[gas]\nDriver=SQLite3\nDatabase=" << dir.filePath(QStringLiteral("gas.db"))
                          << "\nJournalMode=WAL\nSyncPragma=NORMAL\nStepAPI=1\nBigInt=1\nTimeout=3000\n";
        ini.close();
        qputenv("ODBCINI", ini.fileName().toLocal8Bit());
        std::printf("consumers=%s\n", qPrintable(size));
        std::fflush(stdout);
        if (child({QStringLiteral("--generate"), size}) == QStringLiteral("(failed)"))
            return 1;
        for (int run = 0; run < 3; ++run)
            std::printf("  %s\n", qPrintable(child({QStringLiteral("--first-page")})));
        std::printf("  %s\n", qPrintable(child({QStringLiteral("--count")})));
        std::printf("  %s\n", qPrintable(child({QStringLiteral("--export"), dir.filePath(QStringLiteral("report.pdf"))})));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--generate"))
        return generate(args.value(1).toInt());
    if (args.value(0) == QLatin1String("--first-page"))
        return firstPage();
    if (args.value(0) == QLatin1String("--preview-png"))
        return previewPng(args.value(1), std::max(1, args.value(2).toInt()));
    if (args.value(0) == QLatin1String("--count"))
        return countPages();
    if (args.value(0) == QLatin1String("--export"))
        return exportPdf(args.value(1), args.value(2));
    return driver(args);
}
