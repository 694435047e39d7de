// The report preview by keyboard: pages by PageDown, PageUp, Ctrl+Home and
// Ctrl+End, closed by Escape and Ctrl+W, print, page set-up and the exports
// reached by their keys and menus; an export with a wait cursor, its
// progress and what it saved on the status bar, under a name that says what
// the file holds; a failed export says why and leaves no file behind. Driven
// from the main window against the database behind "gas".

#include "reports/engine/previewwindow.h"
#include "store/values.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// Enough consumers for several pages of the consumer list.
void consumers(int n)
{
    db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\","
                             "\"lastbook\",\"ctype\",\"cstat\") "
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                             "SELECT i, 'Asha', 'Verma', 'Flat ' || i || ', Gandhi Nagar', 'Ward 2', '244901', '9412345678', ?, "
                             "'No', 'Domestic', 'Active' FROM n"),
              {n, db().date(QDate(2020, 1, 15))});
}

PreviewWindow *lastReport(TestApp &app)
{
    const QList<QWidget *> windows = app.main().reportWindows();
    return windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
}

// The preview shown and given the keyboard, as a clerk sees it.
PreviewWindow *showActive(TestApp &app, ReportId id)
{
    app.main().showReport(id);
    PreviewWindow *w = lastReport(app);
    if (!w)
        return nullptr;
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return nullptr;
    return w;
}

void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWidget *popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, key, modifiers);
    else
        QTest::keyClick(window->windowHandle(), key, modifiers);
}

// Closes the next modal dialog of type T that opens, and says whether one did.
template <typename T>
struct CloseNextDialog
{
    QTimer timer;
    bool seen = false;
    CloseNextDialog()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
                seen = true;
                d->reject();
            }
        });
        timer.start();
    }
};

QString statusOf(PreviewWindow *w)
{
    return w->statusBar()->currentMessage();
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // The pages by their keys, from the page shown; Escape and Ctrl+W close.
    void pagesAndClosingByKeys()
    {
        consumers(200);
        TestApp app;
        PreviewWindow *w = showActive(app, ReportId::Conreport);
        QVERIFY(w);
        QCOMPARE(w->currentPage(), 1);
        press(w, Qt::Key_PageDown);
        QCOMPARE(w->currentPage(), 2);
        press(w, Qt::Key_Down); // the arrows scroll the page, they do not turn it
        QCOMPARE(w->currentPage(), 2);
        press(w, Qt::Key_End, Qt::ControlModifier);
        const int last = w->document().pageCount();
        QVERIFY(last > 3);
        QCOMPARE(w->currentPage(), last);
        press(w, Qt::Key_PageDown);
        QCOMPARE(w->currentPage(), last);
        press(w, Qt::Key_PageUp);
        QCOMPARE(w->currentPage(), last - 1);
        press(w, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(w->currentPage(), 1);
        QPointer<PreviewWindow> first(w);
        press(w, Qt::Key_Escape);
        QTRY_VERIFY(!first);
        PreviewWindow *again = showActive(app, ReportId::Conreport);
        QVERIFY(again);
        QPointer<PreviewWindow> second(again);
        press(again, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!second);
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // Ctrl+P opens the print dialog; Page Setup is on the File menu (Alt+F);
    // the preview shows the page count it printed meanwhile.
    void printAndPageSetupByKeys()
    {
        consumers(100);
        TestApp app;
        PreviewWindow *w = showActive(app, ReportId::Conreport);
        QVERIFY(w);
        {
            CloseNextDialog<QPrintDialog> closer;
            press(w, Qt::Key_P, Qt::ControlModifier);
            QVERIFY(closer.seen);
        }
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        {
            CloseNextDialog<QPageSetupDialog> closer;
            press(w, Qt::Key_F, Qt::AltModifier);
            QVERIFY(QApplication::activePopupWidget());
            // Print..., then Page Setup...
            press(w, Qt::Key_Down);
            press(w, Qt::Key_Return);
            QVERIFY(closer.seen);
        }
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // Ctrl+E exports the PDF under the name the dialog offers ("Consumer
    // Report.pdf"), with a wait cursor and a progress line, and then says
    // what it saved; Ctrl+Shift+E the CSV; a cancelled dialog writes nothing.
    void exportsByKeys()
    {
        consumers(150);
        TestApp app;
        PreviewWindow *w = showActive(app, ReportId::Conreport);
        QVERIFY(w);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("consumers.pdf"));
        QStringList lines;
        bool waiting = true;
        QObject::connect(w->statusBar(), &QStatusBar::messageChanged, w, [&](const QString &text) {
            lines << text;
            if (text.startsWith(QLatin1String("Writing")))
                waiting = waiting && QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        app.ui.answerSave(pdf);
        press(w, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(app.ui.saves.size(), 1);
        QCOMPARE(QFileInfo(app.ui.saves.last().message).fileName(), QStringLiteral("Consumer Report.pdf"));
        QCOMPARE(app.ui.saves.last().title, QStringLiteral("Export to PDF"));
        const int pages = w->document().pageCount();
        QVERIFY(QFileInfo(pdf).size() > 0);
        QCOMPARE(statusOf(w), QStringLiteral("Saved %1 pages to %2").arg(pages).arg(QDir::toNativeSeparators(pdf)));
        QVERIFY2(lines.contains(QStringLiteral("Writing page 1 of %1...").arg(pages)), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(lines.contains(QStringLiteral("Writing page %1 of %1...").arg(pages)));
        QVERIFY(waiting);
        QVERIFY(!QApplication::overrideCursor());

        // The next export is offered in the folder of the last one.
        const QString csv = dir.filePath(QStringLiteral("consumers")); // the ending is added
        app.ui.answerSave(csv);
        press(w, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(app.ui.saves.size(), 2);
        QCOMPARE(app.ui.saves.last().message, QDir(dir.path()).filePath(QStringLiteral("Consumer Report.csv")));
        QFile f(csv + QStringLiteral(".csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), 151);
        QCOMPARE(statusOf(w), QStringLiteral("Saved 150 rows to %1").arg(QDir::toNativeSeparators(f.fileName())));

        // Cancelled: nothing written, nothing said.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        press(w, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(app.ui.saves.size(), 3);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // The names exports are offered under say what the file holds.
    void namesSayWhatTheyHold()
    {
        consumers(2);
        db().addBooking(1, 1, QDate(2026, 3, 1), 1);
        db().addBooking(2, 2, QDate(2026, 3, 1), 1, QStringLiteral("Delivered"));
        db().addDelivery(18, 2, QDate(2026, 3, 1), 2, 1, 364);
        db().setStock(10, 10);
        db().setRate(350, 500);
        TestApp app;
        app.login();
        const QString today = dateText(QDate::currentDate());
        QStringList offered;
        const auto offeredBy = [&](PreviewWindow *w, bool csv) {
            QVERIFY(w);
            const int before = int(app.ui.saves.size());
            if (csv)
                w->exportCsvWithDialog();
            else
                w->exportPdfWithDialog();
            QCOMPARE(app.ui.saves.size(), before + 1);
            offered << QFileInfo(app.ui.saves.last().message).fileName();
        };
        app.main().showReport(ReportId::Conreport);
        offeredBy(lastReport(app), true);
        app.main().showReport(ReportId::Bookreport);
        offeredBy(lastReport(app), true);
        app.main().showReport(ReportId::Delreport);
        offeredBy(lastReport(app), false);
        app.ui.answer(QStringLiteral("18"));
        app.trigger("vdelivery");
        app.click(FormId::Deliveryv, "Command1"); // Print: the invoice
        offeredBy(lastReport(app), false);
        app.trigger("vdaybook");
        app.click(FormId::DayBook, "Command2");
        offeredBy(lastReport(app), false);
        app.control<QDateEdit>(FormId::DayBook, "DTPicker1")->setDate(QDate(2026, 3, 1));
        app.control<QDateEdit>(FormId::DayBook, "DTPicker2")->setDate(QDate(2026, 3, 31));
        app.click(FormId::DayBook, "Command2");
        offeredBy(lastReport(app), false);
        app.main().showRunSheet(QString());
        offeredBy(lastReport(app), false);
        app.main().showRunSheet(QStringLiteral("244901"));
        offeredBy(lastReport(app), true);
        app.trigger("veditlog");
        // A number typed and not yet shown: Preview shows it first, and prints it.
        app.control<QLineEdit>(FormId::EditLog, "Text1")->setText(QStringLiteral("7"));
        app.click(FormId::EditLog, "Command2");
        offeredBy(lastReport(app), false);
        QCOMPARE(offered, (QStringList{QStringLiteral("Consumer Report.csv"), QStringLiteral("Booking Report.csv"),
                                       QStringLiteral("Delivery Report.pdf"), QStringLiteral("Invoice 18.pdf"),
                                       QStringLiteral("Day Book %1.pdf").arg(today),
                                       QStringLiteral("Day Book 2026-03-01 to 2026-03-31.pdf"),
                                       QStringLiteral("Run Sheet %1.pdf").arg(today),
                                       QStringLiteral("Run Sheet 244901 %1.csv").arg(today),
                                       QStringLiteral("Edit Log %1 number 7.pdf").arg(today)}));
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // A failed export says why, writes no file, and keeps a file of that
    // name that was there before whole.
    void failedExportsSayWhy()
    {
        consumers(120);
        TestApp app;
        PreviewWindow *w = showActive(app, ReportId::Conreport);
        QVERIFY(w);
        QTemporaryDir dir;

        // No such folder.
        const QString missing = dir.filePath(QStringLiteral("gone/consumers.pdf"));
        app.ui.answerSave(missing);
        w->exportPdfWithDialog();
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Export"));
        QCOMPARE(app.ui.lastText(), QStringLiteral("The file %1 could not be written: the folder %2 does not exist")
                                        .arg(QDir::toNativeSeparators(missing), QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone")))));
        QCOMPARE(statusOf(w), QStringLiteral("Not saved"));
        QVERIFY(!QFile::exists(missing));

        // A file where the folder should be.
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        app.ui.answerSave(dir.filePath(QStringLiteral("plain/consumers.csv")));
        w->exportCsvWithDialog();
        QCOMPARE(app.ui.boxes.size(), 2);
        QVERIFY2(app.ui.lastText().endsWith(QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(plain.fileName()))),
                 qPrintable(app.ui.lastText()));

        // The disk fills while the PDF is written: here the process may write
        // files of at most 8 kB, as a full disk allows no more.
        const QString path = dir.filePath(QStringLiteral("Consumer Report.pdf"));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the report printed yesterday");
        earlier.close();
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto *const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 8000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = w->exportPdf(path);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!written);
        QCOMPARE(app.ui.boxes.size(), 3);
        QVERIFY2(app.ui.lastText().startsWith(QStringLiteral("The file %1 could not be written: ").arg(QDir::toNativeSeparators(path))),
                 qPrintable(app.ui.lastText()));
        QVERIFY2(app.ui.lastText().contains(QStringLiteral("File too large")), qPrintable(app.ui.lastText()));
        QCOMPARE(statusOf(w), QStringLiteral("Not saved"));
        // No partial file, and the earlier one as it was.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("the report printed yesterday"));
        earlier.close();

        // With room again the same export goes through.
        QVERIFY(w->exportPdf(path));
        QVERIFY2(QFileInfo(path).size() > 8000, qPrintable(QString::number(QFileInfo(path).size())));
        QVERIFY(statusOf(w).startsWith(QStringLiteral("Saved ")));
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
