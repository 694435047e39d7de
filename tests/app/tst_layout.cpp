// Every form fits the screen it is used on: the main window on a first start
// and as it was last closed, each child form inside the client area however
// many are open, the wide lists within a 1000 x 700 client area and taking
// the room of a larger one, the previews within the screen's free area. Run
// on two screens side by side, an office's 1024 x 768 and a 1920 x 1080.
// With CYLIDEX_SCREENSHOTS set to a folder, every form is saved there as a
// picture at both sizes, for looking at.

#include "app/frmsplash.h"
#include "reports/engine/previewwindow.h"
#include "store/handoff.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTreeWidget>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

QScreen *screenNamed(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// Puts the main window on the screen as a first start there does.
void startOn(TestApp &app, QScreen *screen)
{
    app.main().setScreen(screen);
    app.main().move(screen->availableGeometry().topLeft());
    app.main().fitScreen();
}

void fixture()
{
    db().addConsumer(1, QStringLiteral("Asha"));
    db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Commercial"));
    db().addBooking(1, 1, QDate(2026, 3, 2), 1);
    db().addBooking(2, 2, QDate(2026, 3, 2), 3);
    db().addBooking(3, 2, QDate(2026, 3, 1), 2, QStringLiteral("Delivered"));
    db().addDelivery(1, 3, QDate(2026, 3, 9), 2, 2, 1040);
    db().setStock(10, 10);
    db().setRate(350, 500);
    db().setPassword(QStringLiteral("abc"));
}

void save(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("CYLIDEX_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Layouts that wait for the event loop (a list's scroll bars) settle first.
    QTest::qWait(20);
    QVERIFY(w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// Whether the child window lies wholly inside the area's visible part, and
// its form has at least the room its layout needs.
QString misfit(const MDIForm1 &main, const QMdiSubWindow *sub)
{
    const QRect room(QPoint(0, 0), main.mdiArea()->viewport()->size());
    if (!room.contains(sub->geometry()))
        return QStringLiteral("%1 at %2,%3 %4x%5 is not inside %6x%7")
            .arg(sub->objectName())
            .arg(sub->x())
            .arg(sub->y())
            .arg(sub->width())
            .arg(sub->height())
            .arg(room.width())
            .arg(room.height());
    const QWidget *form = sub->widget();
    const QSize need = form->minimumSizeHint();
    if (form->width() < need.width() || form->height() < need.height())
        return QStringLiteral("%1 is %2x%3, smaller than the %4x%5 its layout needs")
            .arg(form->objectName())
            .arg(form->width())
            .arg(form->height())
            .arg(need.width())
            .arg(need.height());
    return QString();
}

struct Opening
{
    FormId id;
    const char *menuItem; // or null: shown by the host
    const char *answer;   // the search prompt's answer
};

const Opening openings[] = {
    {FormId::Login, nullptr, nullptr},
    {FormId::Password, "changepassword", nullptr},
    {FormId::Consumers, "consumer", nullptr},
    {FormId::ConsumerV, "vconsumer", "1"},
    {FormId::Stock, "stockupdate", nullptr},
    {FormId::Booking, "book", "2"},
    {FormId::Vbook, "vbooking", "1"},
    {FormId::Delivery, "dlivery", "2"},
    {FormId::Deliveryv, "vdelivery", "1"},
    {FormId::Vrate, "rate", nullptr},
    {FormId::Report, "vreport", nullptr},
    {FormId::FindConsumer, "vfind", nullptr},
    {FormId::DayBook, "vdaybook", nullptr},
    {FormId::Pending, "pending", nullptr},
};

void open(TestApp &app, const Opening &o)
{
    if (o.answer)
        app.ui.answer(QString::fromLatin1(o.answer));
    if (o.menuItem)
        app.trigger(o.menuItem);
    else
        app.main().showForm(o.id);
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("small"));
        QVERIFY(screenNamed(QStringLiteral("wide")));
    }
    void init()
    {
        db().reset();
        fixture();
    }

    void screens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1024x768") << QStringLiteral("small");
        QTest::newRow("1920x1080") << QStringLiteral("wide");
    }

    // On a first start the main window fits the screen's free area: 1000 x
    // 760 where there is room for it, the whole area on a 1024 x 768 screen.
    void firstStart_data() { screens_data(); }
    void firstStart()
    {
        QFETCH(QString, screen);
        QScreen *s = screenNamed(screen);
        TestApp app;
        startOn(app, s);
        app.main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.main()));
        const QRect free = s->availableGeometry();
        QVERIFY2(free.contains(app.main().frameGeometry()), qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                                                           .arg(app.main().frameGeometry().width())
                                                                           .arg(app.main().frameGeometry().height())
                                                                           .arg(app.main().frameGeometry().x())
                                                                           .arg(app.main().frameGeometry().y())));
        if (free.width() >= 1100)
            QCOMPARE(app.main().size(), QSize(1000, 760));
        else
            QVERIFY(app.main().isMaximized());
    }

    // The window opens at the size and place it was closed at; a place kept
    // from a larger screen is brought onto a smaller one.
    void placeKept()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cylidex.conf"));
        QScreen *large = screenNamed(QStringLiteral("wide"));
        QScreen *small = screenNamed(QStringLiteral("small"));
        const QRect at(large->geometry().topLeft() + QPoint(100, 80), QSize(1500, 900));
        {
            TestApp app;
            app.main().keepPlaceIn(std::make_unique<QSettings>(file, QSettings::IniFormat));
            startOn(app, large);
            app.main().setGeometry(at);
            app.main().show();
            QVERIFY(QTest::qWaitForWindowExposed(&app.main()));
            QTRY_COMPARE(app.main().geometry(), at);
            app.main().close();
        }
        QVERIFY(QSettings(file, QSettings::IniFormat).contains(QStringLiteral("mainWindow/geometry")));
        {
            TestApp app;
            app.main().keepPlaceIn(std::make_unique<QSettings>(file, QSettings::IniFormat));
            app.main().show();
            QVERIFY(QTest::qWaitForWindowExposed(&app.main()));
            QCOMPARE(app.main().geometry(), at);
            // Closed small on the small screen, it opens small there.
            app.main().setScreen(small);
            app.main().setGeometry(QRect(small->geometry().topLeft() + QPoint(20, 30), QSize(700, 500)));
            QTRY_COMPARE(app.main().size(), QSize(700, 500));
            app.main().close();
        }
        {
            TestApp app;
            app.main().keepPlaceIn(std::make_unique<QSettings>(file, QSettings::IniFormat));
            app.main().show();
            QVERIFY(QTest::qWaitForWindowExposed(&app.main()));
            QCOMPARE(app.main().size(), QSize(700, 500));
            QVERIFY(small->availableGeometry().contains(app.main().frameGeometry()));
        }
        // A setting that holds no place is passed over: the first start's size.
        QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("mainWindow/geometry"), QByteArray("not a place"));
        TestApp app;
        app.main().setScreen(large);
        app.main().keepPlaceIn(std::make_unique<QSettings>(file, QSettings::IniFormat));
        QCOMPARE(app.main().size(), QSize(1000, 760));
    }

    // Every form opens inside the client area, with the room its layout
    // needs, also with all the others already open.
    void everyFormInside_data() { screens_data(); }
    void everyFormInside()
    {
        QFETCH(QString, screen);
        QScreen *s = screenNamed(screen);
        TestApp app;
        startOn(app, s);
        app.login();
        const QString size = QStringLiteral("%1x%2").arg(s->size().width()).arg(s->size().height());
        for (const Opening &o : openings) {
            open(app, o);
            QMdiSubWindow *sub = app.main().subWindow(o.id);
            QVERIFY2(sub, qPrintable(QStringLiteral("form %1 did not open").arg(int(o.id))));
            const QString wrong = misfit(app.main(), sub);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            save(sub, QStringLiteral("%1-%2").arg(size, sub->widget()->objectName()));
        }
        save(&app.main(), QStringLiteral("%1-all").arg(size));
        QVERIFY(!app.exitStatus);
    }

    // Pending Deliveries, the Day Book and Find Consumer fit a 1000 x 700
    // client area, and their lists take the spare width of a larger one.
    void wideFormsAt1000x700_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("list");
        QTest::newRow("Pending Deliveries") << int(FormId::Pending) << QStringLiteral("pending") << QStringLiteral("List1");
        QTest::newRow("Day Book") << int(FormId::DayBook) << QStringLiteral("vdaybook") << QStringLiteral("Grid1");
        QTest::newRow("Find Consumer") << int(FormId::FindConsumer) << QStringLiteral("vfind") << QStringLiteral("List1");
    }
    void wideFormsAt1000x700()
    {
        QFETCH(int, form);
        QFETCH(QString, menuItem);
        QFETCH(QString, list);
        const FormId id = FormId(form);
        int widths[2] = {};
        const QSize rooms[2] = {QSize(1000, 700), QSize(1800, 950)};
        for (int i = 0; i < 2; ++i) {
            TestApp app;
            app.main().setScreen(screenNamed(QStringLiteral("wide")));
            app.main().show();
            QVERIFY(QTest::qWaitForWindowExposed(&app.main()));
            // The main window sized so that its client area is the room.
            const QSize area = app.main().mdiArea()->viewport()->size();
            app.main().resize(app.main().size() + rooms[i] - area);
            QTRY_COMPARE(app.main().mdiArea()->viewport()->size(), rooms[i]);
            app.login();
            app.trigger(menuItem.toLatin1().constData());
            QMdiSubWindow *sub = app.main().subWindow(id);
            QVERIFY(sub);
            const QString wrong = misfit(app.main(), sub);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            auto *view = app.form(id)->findChild<QAbstractItemView *>(list);
            QVERIFY(view);
            widths[i] = view->width();
            // Every column of the list shows: it does not scroll sideways.
            QTRY_COMPARE(view->horizontalScrollBar()->maximum(), 0);
            save(sub, QStringLiteral("room-%1x%2-%3").arg(rooms[i].width()).arg(rooms[i].height()).arg(sub->widget()->objectName()));
        }
        QVERIFY2(widths[1] > widths[0] + 300, qPrintable(QStringLiteral("%1 then %2").arg(widths[0]).arg(widths[1])));
    }

    // A form brought to the front again, after the main window became
    // smaller, is moved back inside.
    void broughtBackInside()
    {
        TestApp app;
        startOn(app, screenNamed(QStringLiteral("wide")));
        app.main().setWindowState(Qt::WindowNoState);
        app.main().resize(1400, 900);
        app.login();
        app.trigger("vreport");
        QMdiSubWindow *sub = app.main().subWindow(FormId::Report);
        sub->move(1100, 600);
        app.main().resize(900, 700);
        QTRY_VERIFY(app.main().mdiArea()->viewport()->width() < 1100);
        app.trigger("vreport");
        const QString wrong = misfit(app.main(), sub);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The splash opens centred inside the free area of a 1024 x 768 screen.
    void splashInside()
    {
        TestApp app;
        frmSplash splash(app.ui, [&]() -> MDIForm1 & { return app.main(); }, [](const QString &) {});
        splash.timer().stop();
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QVERIFY(screenNamed(QStringLiteral("small"))->availableGeometry().contains(splash.frameGeometry()));
        save(&splash, QStringLiteral("splash"));
    }

    // The previews open within the free area of the screen the program is on.
    void previewsInside_data() { screens_data(); }
    void previewsInside()
    {
        QFETCH(QString, screen);
        QScreen *s = screenNamed(screen);
        TestApp app;
        startOn(app, s);
        app.main().show();
        QVERIFY(QTest::qWaitForWindowActive(&app.main()));
        app.login();
        app.main().showReport(ReportId::Conreport);
        app.main().showRunSheet(QString());
        app.ui.answer(QStringLiteral("1"));
        app.trigger("vdelivery");
        app.click(FormId::Deliveryv, "Command1"); // Print: the invoice
        app.trigger("vdaybook");
        app.click(FormId::DayBook, "Command2"); // Preview
        const QList<QWidget *> windows = app.main().reportWindows();
        QCOMPARE(windows.size(), 4);
        const QString size = QStringLiteral("%1x%2").arg(s->size().width()).arg(s->size().height());
        for (QWidget *w : windows) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY2(s->availableGeometry().contains(w->frameGeometry()),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(w->objectName()).arg(w->frameGeometry().x())
                                    .arg(w->frameGeometry().y()).arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
            save(w, QStringLiteral("%1-preview-%2").arg(size, w->objectName()));
        }
    }
};

int main(int argc, char **argv)
{
    // Two screens side by side for Qt's offscreen platform.
    // The platform takes the screens in the order of their names, the first
    // as the primary one: the office's small screen.
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/cylidex-screens-XXXXXX.json"));
    if (!config.open())
        return 2;
    config.write(R"({"screens": [
        {"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "wide", "x": 1024, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout.moc"
