// cylidex-reportbench: measures the consumer report at several table sizes.
//
//   cylidex-reportbench [sizes...]     runs the whole benchmark (default 100 10000 100000)
//   cylidex-reportbench --count       counts the consumer report's pages of "gas" with no window
//   cylidex-reportbench --export FILE [Conreport|Bookreport|Delreport]
//                                      exports one report of the data source "gas" to PDF
//   cylidex-reportbench --preview-png FILE [page]
//                                      saves the consumer report's preview page as shown
//   cylidex-reportbench --fill-limits N
//                                      writes N consumers, bookings and deliveries
//                                      whose values are at the field limits into "gas"
//   cylidex-reportbench --look DIR REPORT [page]
//                                      saves what a person sees of one report of "gas"
//                                      (Conreport, Bookreport, Delreport, or DataReport1
//                                      for delivery `page`): the preview window grabbed,
//                                      the page image, and the whole report as PDF
//
// For each size it writes a data source "gas" of its own (a temporary ODBCINI
// and SQLite file), fills it with generated consumers in a child process, and
// measures in fresh child processes: the time from asking for the report to
// its first page drawn (and to its page count filled in), the time to page 1
// and to the count with no window, and the time, pages and peak memory of a
// full PDF export.

#include "reports/bookreport.h"
#include "reports/conreport.h"
#include "reports/engine/dataenvironment.h"
#include "reports/delreport.h"
#include "reports/engine/reportdocument.h"
#include "reports/reportfactory.h"
#include "reports/engine/previewwindow.h"
#include "shell/scriptedinteraction.h"
#include "store/connection.h"
#include "store/handoff.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tools/setup/generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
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
    void showRunSheet(const QString &) override {}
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

// Rows whose values are at the field limits, in three kinds taking turns: long
// words, the widest letters, and ordinary short values.
int fillLimits(int n)
{
    try {
        Connection c;
        c.open();
        createMissingTables(c);
        c.begin();
        const QString consumer = QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\","
                                                "\"phone\",\"doc\",\"lastbook\",\"ctype\",\"cstat\") VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        const QString booking =
            QStringLiteral("INSERT INTO \"booking\" (\"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\") VALUES (?,?,?,?,?)");
        const QString delivery = QStringLiteral(
            "INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") VALUES (?,?,?,?,?,?)");
        const QStringList statuses{QStringLiteral("Not delivered"), QStringLiteral("Not Delivered"), QStringLiteral("Canceled"),
                                   QStringLiteral("Delivered")};
        const QList<double> prices{123456789012.345, 0.123456789012345, 103999989.6, 99999999999999.9, 364};
        const auto date = [](QDate d) { return QVariant(d.toString(Qt::ISODate)); };
        for (int i = 1; i <= n; ++i) {
            const int kind = (i - 1) % 3;
            QVariantList v{qlonglong(i)};
            if (kind == 0)
                v << QStringLiteral("Subrahmanyeswararao") << QStringLiteral("Venkatanarasimhaiah")
                  << QStringLiteral("Flat 12, Sri Venkateswara Residency, Anna Nagar W")
                  << QStringLiteral("Plot 4471, Third Cross Street, Kilpauk Garden Rd.") << QStringLiteral("600010")
                  << QStringLiteral("04426781234");
            else if (kind == 1)
                v << QString(19, QLatin1Char('W')) << QString(19, QLatin1Char('M')) << QString(49, QLatin1Char('W'))
                  << QStringLiteral("MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM MMMM") << QStringLiteral("999999")
                  << QStringLiteral("99999999999");
            else
                v << QStringLiteral("Asha") << QStringLiteral("Verma") << QStringLiteral("12 Gandhi Nagar") << QString()
                  << QStringLiteral("244901") << QStringLiteral("9412345678");
            v << date(QDate(1999, 12, 31).addDays(i % 9000))
              << (kind == 0 ? QStringLiteral("2026-12-30") : kind == 1 ? QStringLiteral("11/11/2005") : QStringLiteral("No"))
              << (kind == 1 ? QStringLiteral("Domestic") : QStringLiteral("Commercial")) << QStringLiteral("Active");
            QSqlQuery &qc = c.prepared(consumer);
            for (int k = 0; k < v.size(); ++k)
                qc.bindValue(k, v[k]);
            c.exec(qc);
            QSqlQuery &qb = c.prepared(booking);
            const QVariantList b{qlonglong(9999999 - n + i), qlonglong(i), date(QDate(2026, 12, 31)), qlonglong(10), statuses[i % 4]};
            for (int k = 0; k < b.size(); ++k)
                qb.bindValue(k, b[k]);
            c.exec(qb);
            QSqlQuery &qd = c.prepared(delivery);
            const QVariantList d{qlonglong(i), qlonglong(9999999 - n + i), date(QDate(2026, 12, 31)), qlonglong(i), qlonglong(10),
                                 prices[i % prices.size()]};
            for (int k = 0; k < d.size(); ++k)
                qd.bindValue(k, d[k]);
            c.exec(qd);
        }
        c.execDirect(QStringLiteral("DELETE FROM \"rate\""));
        QSqlQuery &qr = c.prepared(QStringLiteral("INSERT INTO \"rate\" (\"domestic\",\"commercial\") VALUES (?,?)"));
        qr.bindValue(0, qlonglong(999999));
        qr.bindValue(1, qlonglong(9999999));
        c.exec(qr);
        c.commit();
    } catch (const StoreError &e) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}

// What a person sees: the preview window grabbed at its usual size (fit
// width), the page image at that zoom, and the whole report as PDF.
int look(const QString &dir, const QString &report, int page)
{
    ScriptedInteraction ui;
    NoHost host;
    FormContext context{ui, host, [](const QString &text) { std::fprintf(stderr, "data source failure: %s\n", qPrintable(text)); }};
    const ReportId id = report == QLatin1String("Bookreport")    ? ReportId::Bookreport
                        : report == QLatin1String("Delreport")   ? ReportId::Delreport
                        : report == QLatin1String("DataReport1") ? ReportId::DataReport1
                                                                 : ReportId::Conreport;
    const QString stem = QStringLiteral("%1/%2-%3%4").arg(dir, report, id == ReportId::DataReport1 ? QStringLiteral("d") : QStringLiteral("p")).arg(page);
    if (id == ReportId::DataReport1) {
        // The invoice of delivery `page`, for its consumer, 10 cylinders.
        handOff().searchNo = page;
        handOff().conNo = page;
        handOff().cylQty = 10;
        page = 1;
    }
    auto *preview = qobject_cast<PreviewWindow *>(showReport(id, context));
    if (!preview)
        return 1;
    preview->show();
    preview->goToPage(page);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    bool ok = preview->grab().save(stem + QStringLiteral("-window.png"));
    ok = preview->pageImage().save(stem + QStringLiteral("-page.png")) && ok;
    ok = preview->exportPdf(stem.section(QLatin1Char('-'), 0, -2) + (id == ReportId::DataReport1 ? stem.mid(stem.lastIndexOf(QLatin1Char('-'))) : QString()) + QStringLiteral(".pdf")) && ok;
    std::printf("%s: %d pages\n", qPrintable(report), preview->document().pageCount());
    delete preview;
    return ok ? 0 : 1;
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
    if (args.value(0) == QLatin1String("--fill-limits"))
        return fillLimits(args.value(1).toInt());
    if (args.value(0) == QLatin1String("--look"))
        return look(args.value(1), args.value(2), std::max(1, args.value(3).toInt()));
    if (args.value(0) == QLatin1String("--count"))
        return countPages();
    if (args.value(0) == QLatin1String("--export"))
        return exportPdf(args.value(1), args.value(2));
    return driver(args);
}
