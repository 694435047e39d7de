// Times the day book at the size of a data source prepared with
// `cylidex-setup --generate N DSN`: its figures (with the stock register and
// the day's notes) as read by the store for one day, a month and a year; the
// real Day Book form from Show clicked to the figures shown; and its
// printable report from Preview clicked to the first page laid out, also
// with the stock lines. Prints a table of medians and the peak memory. Run by hand,
// or once at 1,000 consumers by scripts/test as a smoke run; not a test.
//
//   ODBCINI=FILE cylidex-daybookbench gas [--repeat R]
// (the forms connect to "gas": FILE names the database as "gas")

#include "app/mdiform1.h"
#include "daybook/daybook.h"
#include "agency/daybookfigures.h"
#include "reports/daybookreport.h"
#include "reports/engine/previewwindow.h"
#include "shell/scriptedinteraction.h"
#include "store/storeerror.h"
#include "store/values.h"
#include "tools/median.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QTextStream>
#include <sys/resource.h>

using namespace cylidex;
using cylidex::bench::median;

namespace {

QTextStream out(stdout);

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct Range
{
    const char *what;
    QDate from, to;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: cylidex-daybookbench DSN [--repeat R]\n";
        return 2;
    }
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    int repeat = 25;
    for (int i = 2; i < argc; ++i)
        if (QByteArray(argv[i]) == "--repeat" && i + 1 < argc)
            repeat = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());

    try {
        Connection c(dsn);
        c.open();
        const qlonglong consumers = c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong();
        const qlonglong deliveries = c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\"")).toLongLong();
        // The ranges end 60 days before the last delivery, inside the busy
        // part of the generated years.
        const QVariant lastDod = c.scalar(QStringLiteral("SELECT MAX(\"dod\") FROM \"delivery\""));
        QDate end = lastDod.typeId() == QMetaType::QDate ? lastDod.toDate() : parseDateText(lastDod.toString());
        if (!end.isValid())
            throw StoreError(QStringLiteral("no deliveries: generate some first"));
        end = end.addDays(-60);
        const Range ranges[] = {{"one day", end, end}, {"a month", end.addDays(-29), end}, {"a year", end.addDays(-364), end}};
        out << "day book at " << consumers << " consumers, " << deliveries << " deliveries ("
            << (c.backend() == Backend::PostgreSQL ? "PostgreSQL" : "SQLite") << "), medians of " << repeat << " runs in ms\n";
        out << "what\trange\tdeliveries in range\tms\n";

        for (const Range &r : ranges) {
            std::vector<double> times;
            qint64 inRange = 0;
            for (int i = 0; i < repeat + 1; ++i) {
                QElapsedTimer t;
                t.start();
                const DayBookFigures f = readDayBookFigures(c, r.from, r.to);
                if (i > 0)
                    times.push_back(msSince(t));
                inRange = f.total().deliveries;
            }
            out << "figures, statements\t" << r.what << '\t' << inRange << '\t' << median(times) << '\n';
        }
        for (const Range &r : ranges) {
            DayBookRegisterLines lines(c, r.from, r.to);
            lines.snapshot();
            const qlonglong n = lines.firstId() < 0 ? 0
                                                    : c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"stock_register\" WHERE \"ctype\" IN ('Domestic', "
                                                                              "'Commercial') AND \"at\" >= ? AND \"at\" < ?"),
                                                               {dayStartText(r.from), dayStartText(r.to.addDays(1))})
                                                          .toLongLong();
            out << "register lines in range\t" << r.what << '\t' << n << "\t\n";
        }
        // The report's lines alone: the first page's rows, read as the report reads them.
        {
            auto shared = std::make_shared<Connection>(dsn);
            shared->open();
            for (const Range &r : ranges) {
                std::vector<double> times;
                for (int i = 0; i < repeat + 1; ++i) {
                    QElapsedTimer t;
                    t.start();
                    DayBookRows rows(shared, r.from, r.to);
                    rows.snapshot();
                    const auto page = rows.rows(RowSource::beforeFirst, RowSource::afterLast, 64);
                    if (i > 0)
                        times.push_back(msSince(t));
                    (void)page;
                }
                out << "report lines, first 64 rows\t" << r.what << "\t\t" << median(times) << '\n';
            }
        }
        c.close();

        ScriptedInteraction ui;
        int fatal = 0;
        MDIForm1 main(ui, [&](int s) { fatal = s; });
        main.setDataMenusEnabled(true);
        main.showForm(FormId::DayBook);
        auto *form = qobject_cast<DayBook *>(main.openForm(FormId::DayBook));
        if (!form || fatal)
            throw StoreError(ui.lastText());
        auto *from = form->findChild<QDateEdit *>(QStringLiteral("DTPicker1"));
        auto *to = form->findChild<QDateEdit *>(QStringLiteral("DTPicker2"));
        auto *show = form->findChild<QAbstractButton *>(QStringLiteral("Command1"));
        auto *preview = form->findChild<QAbstractButton *>(QStringLiteral("Command2"));
        for (const Range &r : ranges) {
            from->setDate(r.from);
            to->setDate(r.to);
            std::vector<double> times;
            for (int i = 0; i < repeat + 1; ++i) {
                QElapsedTimer t;
                t.start();
                show->click();
                QCoreApplication::processEvents();
                if (i > 0)
                    times.push_back(msSince(t));
            }
            if (fatal || !ui.boxes.isEmpty())
                throw StoreError(ui.lastText());
            out << "figures, form (Show)\t" << r.what << '\t' << form->shown()->total().deliveries << '\t' << median(times) << '\n';
        }
        const int reportRepeat = std::max(1, repeat / 3);
        auto *withLines = form->findChild<QAbstractButton *>(QStringLiteral("Check1"));
        // Preview clicked to the first page laid out, without and with the stock lines.
        for (const bool lines : {false, true}) {
            withLines->setChecked(lines);
            for (const Range &r : ranges) {
                from->setDate(r.from);
                to->setDate(r.to);
                std::vector<double> times;
                for (int i = 0; i < reportRepeat + 1; ++i) {
                    QElapsedTimer t;
                    t.start();
                    preview->click();
                    const auto windows = main.reportWindows();
                    auto *w = windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
                    if (!w || fatal)
                        throw StoreError(ui.lastText());
                    if (!w->document().layoutPage(0).isValid())
                        throw StoreError(QStringLiteral("no first page"));
                    QCoreApplication::processEvents();
                    if (i > 0)
                        times.push_back(msSince(t));
                    w->close();
                    delete w;
                }
                out << (lines ? "report first page with stock lines (Preview)\t" : "report first page (Preview)\t") << r.what << "\t\t"
                    << median(times) << '\n';
            }
        }
        withLines->setChecked(false);
        main.unloadForm(FormId::DayBook);
    } catch (const StoreError &e) {
        QTextStream(stderr) << "cylidex-daybookbench: " << e.text() << '\n';
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "peak memory of the process (MiB)\t\t\t" << double(usage.ru_maxrss) / 1024 << '\n';
    return 0;
}
