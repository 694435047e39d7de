// Times View > Edit Log at the size of a data source prepared with
// `cylidex-setup --generate N DSN`: the real form from Show clicked to the
// list shown, for one day and for one consumer's number (its own lines and
// its bookings' and deliveries'), the next range of a day, a range as the
// store reads it alone, and the printed log from Preview clicked to its first
// page laid out. Prints a table of medians and the peak memory. Run by hand,
// or once at 1,000 consumers by scripts/test as a smoke run; not a test.
//
//   ODBCINI=FILE cylidex-editlogbench gas [--repeat R]
// (the forms connect to "gas": FILE names the database as "gas")

#include "app/mdiform1.h"
#include "editlog/editlog.h"
#include "reports/engine/previewwindow.h"
#include "shell/scriptedinteraction.h"
#include "store/editlogreads.h"
#include "store/ledger.h"
#include "store/storeerror.h"
#include "tools/median.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>
#include <QTreeWidget>
#include <sys/resource.h>

using namespace cylidex;
using cylidex::bench::median;

namespace {

// Results go through this one buffered stream; errors use short-lived stderr streams, so they
// never mix with the table.
QTextStream out(stdout);

// Nanoseconds are divided so that fractions survive: 1,500,000 ns gives 1.5.
double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when constructed. A platform set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication has taken Qt's own options out of argc and argv.
    if (argc < 2) {
        QTextStream(stderr) << "usage: cylidex-editlogbench DSN [--repeat R]\n";
        return 2;
    }
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    int repeat = 25;
    // A value that is not a number reads as 0 and becomes 1, so the medians have at least one time
    // to work on. A trailing --repeat without a value is ignored.
    for (int i = 2; i < argc; ++i)
        if (QByteArray(argv[i]) == "--repeat" && i + 1 < argc)
            repeat = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());

    try {
        QDate day, first;
        qlonglong number = 0, lines = 0, numberLines = 0, dayLines = 0;
        {
            // This connection lives only in the inner block and is gone before the forms are
            // timed; the dates and counts they need are declared outside it.
            Connection c(dsn);
            c.open();
            lines = c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"edit_log\"")).toLongLong();
            // The day 60 days before the last delivery, in the busy part of
            // the generated years; the consumer in the middle of the numbers.
            const QVariant lastDod = c.scalar(QStringLiteral("SELECT MAX(\"dod\") FROM \"delivery\""));
            // The date may arrive as a date or as text; the first ten characters drop a time part,
            // so "2024-03-05 00:00:00" reads as 2024-03-05. With no deliveries the result is
            // invalid and the next check stops the run.
            day = lastDod.typeId() == QMetaType::QDate ? lastDod.toDate() : QDate::fromString(lastDod.toString().left(10), Qt::ISODate);
            if (!day.isValid())
                throw StoreError(QStringLiteral("no deliveries: generate some first"));
            day = day.addDays(-60);
            // Half the highest number, so 1000 gives 500. The same value is later matched against
            // consumer, booking and delivery numbers.
            number = c.scalar(QStringLiteral("SELECT MAX(\"con_no\") / 2 FROM \"consumer\"")).toLongLong();
            first = ledgerTimeOf(c.scalar(QStringLiteral("SELECT MIN(\"at\") FROM \"edit_log\"")).toString()).toLocalTime().date();
            // Runs from local midnight up to, but not including, the next one. Adding a day to the
            // date, not 24 hours to the time, stays right when the clocks change.
            dayLines = c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"edit_log\" WHERE \"at\" >= ? AND \"at\" < ?"),
                                {ledgerTimeText(QDateTime(day, QTime(0, 0))), ledgerTimeText(QDateTime(day.addDays(1), QTime(0, 0)))})
                           .toLongLong();
            // One OR condition counts a line once even if the number matches in two columns. No
            // date limit applies.
            numberLines = c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"edit_log\" WHERE \"con_no\" = ? OR \"book_id\" = ? OR \"del_id\" = ?"),
                                   {number, number, number})
                              .toLongLong();
            out << "edit log of " << lines << " lines (" << (c.backend() == Backend::PostgreSQL ? "PostgreSQL" : "SQLite")
                << "), medians of " << repeat << " runs in ms\n";
            out << "what\tlines\tms\n";
            // A range as the store reads it alone.
            EditLogReads reads(c);
            for (const auto &[what, filter] : {std::pair{"store, one day", EditLogFilter{day, day, std::nullopt}},
                                              std::pair{"store, one number, every day", EditLogFilter{first, QDate::currentDate(), number}}}) {
                std::vector<double> times;
                int got = 0;
                // One run more than asked for: the first only warms up and is not kept, so 25
                // gives 26 runs and 25 times.
                for (int i = 0; i < repeat + 1; ++i) {
                    QElapsedTimer t;
                    t.start();
                    // The table shows the size of this one read, not the full count of matching
                    // lines.
                    got = int(reads.range(filter, std::nullopt, EditLog::rangeLines + 1).size());
                    if (i > 0)
                        times.push_back(msSince(t));
                }
                out << what << '\t' << got << '\t' << median(times) << '\n';
            }
        }

        ScriptedInteraction ui;
        // The callback only records the status, so each later step has to test it.
        int fatal = 0;
        MDIForm1 main(ui, [&](int s) { fatal = s; });
        main.setDataMenusEnabled(true);
        main.showForm(FormId::EditLog);
        auto *form = qobject_cast<EditLog *>(main.openForm(FormId::EditLog));
        if (!form || fatal)
            throw StoreError(ui.lastText());
        // Controls are looked up by object name, so renaming one in the form means renaming it
        // here.
        auto *from = form->findChild<QDateEdit *>(QStringLiteral("DTPicker1"));
        auto *to = form->findChild<QDateEdit *>(QStringLiteral("DTPicker2"));
        auto *box = form->findChild<QLineEdit *>(QStringLiteral("Text1"));
        auto *show = form->findChild<QAbstractButton *>(QStringLiteral("Command1"));
        auto *preview = form->findChild<QAbstractButton *>(QStringLiteral("Command2"));
        auto *next = form->findChild<QAbstractButton *>(QStringLiteral("Command4"));
        auto *list = form->findChild<QTreeWidget *>(QStringLiteral("List1"));
        // The preparation in `before` stays outside the clock. The action and the events it leaves
        // queued are inside, so the time covers handling them too.
        const auto timed = [&](const char *what, qlonglong inFilter, const std::function<void()> &before, const std::function<void()> &action) {
            std::vector<double> times;
            for (int i = 0; i < repeat + 1; ++i) {
                before();
                QElapsedTimer t;
                t.start();
                action();
                QCoreApplication::processEvents();
                if (i > 0)
                    times.push_back(msSince(t));
            }
            // A message box in any run, the warm-up included, spoils the whole measurement.
            if (fatal || !ui.boxes.isEmpty())
                throw StoreError(ui.lastText());
            out << what << " (" << inFilter << " lines, " << list->topLevelItemCount() << " rows shown)\t" << inFilter << '\t'
                << median(times) << '\n';
        };
        const auto chooseDay = [&] {
            from->setDate(day);
            to->setDate(day);
            box->clear();
        };
        timed("first screen, one day (Show)", dayLines, chooseDay, [&] { show->click(); });
        // Show is clicked again before each run, so Next always steps from the first range to the
        // second instead of walking on through the day.
        timed("next range, one day (Next)", dayLines, [&] { chooseDay(); show->click(); }, [&] { next->click(); });
        timed("first screen, one number, every day (Show)", numberLines,
              [&] {
                  from->setDate(first);
                  to->setDate(QDate::currentDate());
                  box->setText(QString::number(number));
              },
              [&] { show->click(); });
        timed("first screen, one number, one day (Show)", numberLines,
              [&] {
                  chooseDay();
                  box->setText(QString::number(number));
              },
              [&] { show->click(); });
        // Fewer runs for the report: 25 gives 8, and 2 still gives 1.
        const int reportRepeat = std::max(1, repeat / 3);
        // The last case left a number in the box, so the plain day is chosen and shown again
        // before printing.
        chooseDay();
        show->click();
        std::vector<double> times;
        for (int i = 0; i < reportRepeat + 1; ++i) {
            QElapsedTimer t;
            t.start();
            preview->click();
            const auto windows = main.reportWindows();
            auto *w = windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
            if (!w || fatal)
                throw StoreError(ui.lastText());
            // Asks for the first page only, inside the clock.
            if (!w->document().layoutPage(0).isValid())
                throw StoreError(QStringLiteral("no first page"));
            QCoreApplication::processEvents();
            if (i > 0)
                times.push_back(msSince(t));
            // Each window goes before the next click, so that reports do not pile up and raise the
            // peak memory.
            w->close();
            delete w;
        }
        out << "printed log first page, one day (Preview)\t" << dayLines << '\t' << median(times) << '\n';
        main.unloadForm(FormId::EditLog);
    } catch (const StoreError &e) {
        QTextStream(stderr) << "cylidex-editlogbench: " << e.text() << '\n';
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB, so 204800 prints as 200. The empty lines column keeps the table
    // at three columns.
    out << "peak memory of the process (MiB)\t\t" << double(usage.ru_maxrss) / 1024 << '\n';
    return 0;
}
