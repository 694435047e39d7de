/*
 * Takes the splash window through each way a start can end and checks what is left on screen: the
 * password form when no password is stored, the login form when one is, nothing when the user
 * closes the splash early, a fatal message when the database fails. The splash decides in
 * Timer1_Timer, which tests either call directly or leave to the real timer. It reaches the rest
 * of the program through two callbacks, one handing over the main window and one reporting a
 * failure, and the tests watch both. All tests share one database, so rows and tables are arranged
 * before the splash decides.
 */
#include "app/frmsplash.h"
#include "app/mdiform1.h"
#include "shell/qtinteraction.h"
#include "shell/scriptedinteraction.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>
#include <QMdiArea>
#include "store/schemasetup.h"

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

// The splash with the main window made on first use, as the program does.
struct Start
{
    // Declared ahead of the splash, which takes app.ui in its constructor. Members are destroyed
    // in reverse order, so the splash goes while everything its callbacks point to still exists.
    TestApp app;
    int mainWindowMade = 0;
    QStringList fatalTexts;
    frmSplash splash;
    explicit Start(const QString &dataSource = QStringLiteral("gas"))
        : splash(
              app.ui,
              [this]() -> MDIForm1 & {
                  // Counts every request for the main window, so 0 proves that the splash never
                  // asked and 1 that it asked once.
                  ++mainWindowMade;
                  return app.main();
              },
              [this](const QString &text) {
                  // The text is kept as well as shown, so a test can check that the box carried
                  // the reported failure unchanged.
                  fatalTexts << text;
                  app.ui.message(text);
                  app.exitStatus = 1;
              },
              dataSource)
    {
        splash.show();
    }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and leaves the password table empty; a test that needs a stored
    // password adds it itself.
    void init() { TestDatabase::instance().reset(); }

    void labelsAtLoad()
    {
        Start s;
        QCOMPARE(s.splash.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Version 1.0.0"));
        QCOMPARE(s.splash.findChild<QLabel *>(QStringLiteral("lblProductName"))->text(), QStringLiteral("Cylidex"));
        QCOMPARE(s.splash.findChild<QLabel *>(QStringLiteral("lblCompanyProduct"))->text(), QStringLiteral("Brelto LPG"));
        QCOMPARE(s.splash.findChild<QLabel *>(QStringLiteral("Label3"))->text(), QStringLiteral("Loading Files......."));
        QVERIFY(!s.splash.findChild<QLabel *>(QStringLiteral("imgLogo"))->pixmap().isNull());
        QCOMPARE(s.splash.findChild<QLabel *>(QStringLiteral("imgLogo"))->pixmap().size(), QSize(180, 167));
        QCOMPARE(s.splash.palette().color(QPalette::Window), QColor(255, 224, 192));
        // The interval matters to other tests too: their waits of 1200 and 1300 ms are chosen to
        // outlast one tick of it.
        QVERIFY(s.splash.timer().isActive());
        QCOMPARE(s.splash.timer().interval(), 1000);
        QVERIFY(s.splash.windowFlags() & Qt::FramelessWindowHint);
        s.splash.grab().save(QDir::temp().filePath(QStringLiteral("cylidex-splash.png")));
    }

    // The frame fills the splash window: no strip of the window shows around it.
    void frameFillsTheWindow()
    {
        Start s;
        // The layout gives the frame its final size when the window is shown, so the comparison
        // waits for that. geometry() is relative to the parent and rect() starts at 0,0, so they
        // are equal only with no margin on any side.
        QVERIFY(QTest::qWaitForWindowExposed(&s.splash));
        const QFrame *frame = s.splash.findChild<QFrame *>(QStringLiteral("Frame1"));
        QCOMPARE(frame->geometry(), s.splash.rect());
    }

    void emptyPasswordTableOpensPasswordForm()
    {
        Start s;
        // The real one-second timer makes the decision.
        QTRY_VERIFY_WITH_TIMEOUT(s.splash.decided(), 3000);
        QCOMPARE(s.app.ui.boxes.size(), 1);
        QCOMPARE(s.app.ui.boxes.first(), (ScriptedInteraction::Box{QStringLiteral("Password not set"), QStringLiteral("Password")}));
        QCOMPARE(s.app.ui.boxes.first().over, &s.splash); // over the splash, not the hidden main window
        QVERIFY(s.app.form(FormId::Password));
        QVERIFY(!s.app.form(FormId::Login));
        QVERIFY(!s.splash.isVisible());
        QVERIFY(s.app.main().isVisible());
        // These three menus are disabled whichever form the decision opens; passwordRowOpensLogin
        // checks the same three.
        for (const char *m : {"add", "bookings", "view"})
            QVERIFY(!s.app.isMenuEnabled(m));
        QVERIFY(s.app.isMenuEnabled("file"));
        s.app.main().grab().save(QDir::temp().filePath(QStringLiteral("cylidex-main-password.png")));
    }

    // With the program's own window layer, whose boxes open over the main
    // window: the first-run box still opens centred over the splash, which is
    // where the user is looking while the main window is hidden.
    void firstRunBoxCentredOverSplash()
    {
        // Opens real message boxes, unlike the scripted layer in Start, so something has to close
        // them. Declared first because both the main window and the splash use it.
        QtInteraction ui;
        std::unique_ptr<MDIForm1> main;
        frmSplash splash(
            ui,
            [&]() -> MDIForm1 & {
                if (!main) {
                    main = std::make_unique<MDIForm1>(ui, [](int) {});
                    ui.setParent(main.get()); // as the program does
                    main->move(0, 0);
                }
                return *main;
            },
            [](const QString &) { QFAIL("no failure expected"); });
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QRect boxGeometry, splashGeometry;
        QString boxText;
        // The box is modal: look at it while it is open, then close it.
        QTimer poll;
        // Timer1_Timer does not return while the box is open, so only a timer running in the box's
        // own event loop can inspect it. Text and geometry are copied out because the box is gone
        // by the time they are compared.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                poll.stop();
                boxText = box->text();
                boxGeometry = box->frameGeometry();
                splashGeometry = splash.frameGeometry();
                QVERIFY(splash.isVisible());
                // The whole screen, to look at: the box over the splash.
                if (QScreen *screen = QGuiApplication::primaryScreen())
                    screen->grabWindow(0).save(QDir::temp().filePath(QStringLiteral("cylidex-firstrun-box.png")));
                box->accept();
            }
        });
        // Has to be started before the next call, which blocks until the poll accepts the box.
        poll.start(20);
        splash.Timer1_Timer();
        QCOMPARE(boxText, QStringLiteral("Password not set"));
        // Adds the horizontal and vertical distance between the centres: a box centre at 402,301
        // over a splash centre at 400,300 gives 2 + 1 = 3 and passes. The small allowance absorbs
        // rounding when a width or height is odd.
        const QPoint offset = boxGeometry.center() - splashGeometry.center();
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("box centre off by (%1, %2)").arg(offset.x()).arg(offset.y())));
        QVERIFY(main && main->openForm(FormId::Password));
        QVERIFY(!splash.isVisible());
        main->close();
    }

    // Designer keeps whole point sizes only; the labels with fractional sizes
    // get theirs exactly.
    void fractionalPointSizes()
    {
        Start s;
        const struct
        {
            const char *label;
            qreal points;
            bool bold;
        } expected[] = {
            {"lblProductName", 32.25, true}, {"lblCompanyProduct", 18, true}, {"lblVersion", 12, true},
            {"lblPlatform", 15.75, true},    {"Label3", 9.75, true},          {"lblLicenseTo", 8.25, false},
            {"lblCompany", 8.25, false},     {"lblCopyright", 8.25, false},
        };
        for (const auto &e : expected) {
            const QFont font = s.splash.findChild<QLabel *>(QString::fromLatin1(e.label))->font();
            // An exact comparison works because the sizes are all multiples of 0.25, which
            // floating point holds without rounding.
            QVERIFY2(font.pointSizeF() == e.points, e.label);
            QVERIFY2(font.bold() == e.bold, e.label);
        }
        // family() gives the family asked for, not the one found, so this holds on a machine
        // without that font.
        QCOMPARE(s.splash.findChild<QLabel *>(QStringLiteral("Label3"))->font().family(), QStringLiteral("Times New Roman"));
    }

    void passwordRowOpensLogin()
    {
        // Stored before the splash decides; the row alone turns the outcome from the password form
        // to the login form.
        TestDatabase::instance().setPassword(QStringLiteral("secret"));
        Start s;
        s.splash.Timer1_Timer();
        QVERIFY(s.app.ui.boxes.isEmpty());
        QVERIFY(s.app.form(FormId::Login));
        QVERIFY(!s.app.form(FormId::Password));
        for (const char *m : {"add", "bookings", "view"})
            QVERIFY(!s.app.isMenuEnabled(m));
        s.app.main().grab().save(QDir::temp().filePath(QStringLiteral("cylidex-main-login.png")));
    }

    void decisionTakenOnce()
    {
        Start s;
        // A tick that falls while "Password not set" is still open changes nothing.
        s.app.ui.onMessage = [&](const ScriptedInteraction::Box &) { s.splash.Timer1_Timer(); };
        s.splash.Timer1_Timer();
        // The handler has made its nested call by now. The wait that follows is longer than the
        // one-second interval, so a timer still running would add a second box or form.
        s.app.ui.onMessage = nullptr;
        QTest::qWait(1200);
        QCOMPARE(s.app.ui.boxes.size(), 1);
        QCOMPARE(s.app.main().mdiArea()->subWindowList().size(), 1);
        QCOMPARE(s.mainWindowMade, 1);
    }

    void earlyCloseEndsWithoutMainWindow_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("key press") << true;
        QTest::newRow("frame click") << false;
    }
    void earlyCloseEndsWithoutMainWindow()
    {
        QFETCH(bool, byKey);
        Start s;
        if (byKey) {
            QTest::keyClick(&s.splash, Qt::Key_A);
        } else {
            QFrame *frame = s.splash.findChild<QFrame *>(QStringLiteral("Frame1"));
            // A click on a label or the logo does nothing.
            QTest::mouseClick(s.splash.findChild<QLabel *>(QStringLiteral("imgLogo")), Qt::LeftButton);
            QTest::mouseClick(s.splash.findChild<QLabel *>(QStringLiteral("lblVersion")), Qt::LeftButton);
            QVERIFY(s.splash.isVisible());
            // Three pixels in from the lower left corner, so y is 297 in a frame 300 high. Without
            // a point the click would go to the frame's centre.
            QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(3, frame->height() - 3));
        }
        QVERIFY(!s.splash.isVisible());
        // Long enough for the one-second timer to have fired, had closing the splash left it
        // running.
        QTest::qWait(1300);
        QCOMPARE(s.mainWindowMade, 0);
        QVERIFY(!s.splash.decided());
        QVERIFY(s.app.ui.boxes.isEmpty());
    }

    void missingTableEndsTheProgram()
    {
        // The table is missing before the splash looks for it, so the query itself fails, which is
        // a different case from an empty table.
        TestDatabase::instance().exec(QStringLiteral("DROP TABLE \"password\""));
        Start s;
        s.splash.Timer1_Timer();
        QCOMPARE(s.app.exitStatus, std::optional<int>(1));
        QCOMPARE(s.fatalTexts.size(), 1);
        QCOMPARE(s.app.ui.boxes.size(), 1);
        QCOMPARE(s.app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QCOMPARE(s.app.ui.lastText(), s.fatalTexts.first());
        QCOMPARE(s.mainWindowMade, 0); // no window is left behind
        QVERIFY(!s.splash.isVisible());
        Connection c;
        c.open();
        // Puts the dropped table back for the tests that follow, since they use the same database.
        createMissingTables(c);
    }

    void missingDataSourceEndsTheProgram()
    {
        Start s(QStringLiteral("gas-that-is-not-defined"));
        s.splash.Timer1_Timer();
        QCOMPARE(s.app.exitStatus, std::optional<int>(1));
        // Only this phrase is looked for, in either case, so the wording around it may vary.
        QVERIFY2(s.app.ui.lastText().contains(QStringLiteral("Data source name not found"), Qt::CaseInsensitive),
                 qPrintable(s.app.ui.lastText()));
        QCOMPARE(s.mainWindowMade, 0);
        QVERIFY(!s.splash.isVisible());
    }

    void menusAndBackground()
    {
        TestApp app;
        QCOMPARE(app.main().windowTitle(), QStringLiteral("Cylidex"));
        // The two lists are matched by position: "consumer" and "vconsumer", at 3 and 7, both read
        // "Consumer". An item added to one needs its caption at the same place in the other.
        const QStringList items{"changepassword", "logout", "exit", "consumer", "stockupdate", "book", "dlivery",
                                "vconsumer", "vstock", "vbooking", "vdelivery", "rate", "vreport"};
        const QStringList captions{"Change Password", "Logout", "Exit", "Consumer", "Stock Update", "Book", "Delivery",
                                   "Consumer", "Stock", "Booking", "Delivery", "Cylinder Rate", "Report"};
        for (int i = 0; i < items.size(); ++i) {
            auto *a = app.main().findChild<QAction *>(items[i]);
            QVERIFY2(a, qPrintable(items[i]));
            QCOMPARE(a->text(), captions[i]);
            QVERIFY(a->shortcut().isEmpty());
        }
        QCOMPARE(app.main().mdiArea()->background().color(), QColor(224, 224, 224));
    }
};


QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
