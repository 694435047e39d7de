// While a write waits for another counter's lock the program stays alive:
// its windows repaint and its timers fire, after about a second a note says
// "Waiting for another counter..." with a Cancel button, and Cancel gives the
// write up with nothing saved and the form as it was.

#include "shell/qtinteraction.h"
#include "shell/waitnote.h"
#include "tests/reliability/heldwritelock.h"
#include "tests/reliability/writers.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace cylidex;
using namespace cylidex::test;
using namespace cylidex::test::writers;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void waitBound(int ms)
{
    qputenv("CYLIDEX_WRITE_WAIT_MS", QByteArray::number(ms));
}

} // namespace

class TestWaitNote : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }
    void cleanup() { qunsetenv("CYLIDEX_WRITE_WAIT_MS"); }

    // Another counter holds the write lock for 2.5 s: the note shows after
    // about a second, the form repaints and a timer fires all along, and the
    // write stores once the lock is free, the note closed.
    void noteShowsAndTheWindowLivesOn()
    {
        standardFixture();
        waitBound(10000);
        TestApp app;
        app.login();
        viaPrompt(app, "dlivery", 1);
        QWidget *form = app.form(FormId::Delivery);
        QVERIFY(form);
        PaintCounter painted(form);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, form, [&] {
            ++ticks;
            form->update(); // as a clock or a busy bar would
        });
        QElapsedTimer t;
        qint64 shownAt = -1;
        app.ui.onWait = [&](const ScriptedInteraction::Wait &w) {
            if (w.turns == 1)
                shownAt = t.elapsed();
            return true;
        };
        {
            HeldWriteLock other(2500, HeldWriteLock::Kind::LockOnly);
            QVERIFY(other.ok());
            timer.start();
            t.start();
            app.click(FormId::Delivery, "Command1");
        }
        const qint64 ms = t.elapsed();
        timer.stop();
        QVERIFY(!app.exitStatus);
        QCOMPARE(app.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QVERIFY2(ms >= 2300, qPrintable(QString::number(ms)));
        QCOMPARE(app.ui.waits.size(), 1);
        QCOMPARE(app.ui.waits.first().text, QStringLiteral("Waiting for another counter..."));
        QVERIFY2(shownAt >= 950 && shownAt < 1500, qPrintable(QString::number(shownAt)));
        QVERIFY(app.ui.waits.first().ended);
        QVERIFY(!app.ui.waits.first().cancelled);
        // Nothing held the window for long: the timer kept its pace.
        QVERIFY2(ticks >= 2300 / 50 / 2, qPrintable(QString::number(ticks)));
        QVERIFY2(painted.paints >= 10, qPrintable(QString::number(painted.paints)));
        QCOMPARE(db().count("delivery"), 2);
    }

    // A wait shorter than a second shows no note.
    void shortWaitShowsNoNote()
    {
        standardFixture();
        waitBound(10000);
        TestApp app;
        app.login();
        viaPrompt(app, "dlivery", 1);
        {
            HeldWriteLock other(400, HeldWriteLock::Kind::LockOnly);
            QVERIFY(other.ok());
            app.click(FormId::Delivery, "Command1");
        }
        QCOMPARE(app.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QVERIFY(app.ui.waits.isEmpty());
    }

    // Cancel on the note, for every writing handler: nothing is saved, no
    // message follows, the form is as it was, and the same press stores once
    // the other counter is done.
    void cancelLeavesNothingWritten_data()
    {
        QTest::addColumn<int>("handler");
        for (int i = 0; i < int(handlers().size()); ++i)
            QTest::newRow(handlers()[size_t(i)].name) << i;
    }
    void cancelLeavesNothingWritten()
    {
        QFETCH(int, handler);
        const Handler &h = handlers()[size_t(handler)];
        waitBound(10000);
        h.fixture();
        TestApp app;
        ready(h, app);
        Form *form = nullptr;
        for (FormId id : {FormId::Consumers, FormId::ConsumerV, FormId::Booking, FormId::Vbook, FormId::Stock, FormId::StockReceived, FormId::Vrate,
                          FormId::Delivery, FormId::Deliveryv, FormId::Password})
            if (app.form(id))
                form = app.form(id);
        QVERIFY(form);
        const auto shown = [&] {
            QStringList texts;
            for (const QLineEdit *box : form->findChildren<QLineEdit *>())
                texts << box->objectName() + QLatin1Char('=') + box->text();
            return texts;
        };
        const QStringList before = shown();
        const QString stored = dumpOf();
        app.ui.onWait = [](const ScriptedInteraction::Wait &) { return false; };
        QElapsedTimer t;
        {
            HeldWriteLock other(1800, HeldWriteLock::Kind::LockOnly);
            QVERIFY(other.ok());
            t.start();
            h.act(app);
            const qint64 ms = t.elapsed();
            QVERIFY2(ms >= 950 && ms < 1600, qPrintable(QString::number(ms)));
        }
        QVERIFY(!app.exitStatus);
        QVERIFY2(app.ui.boxes.isEmpty(), qPrintable(app.ui.lastText()));
        QCOMPARE(app.ui.waits.size(), 1);
        QVERIFY(app.ui.waits.first().cancelled);
        QVERIFY(app.ui.waits.first().ended);
        QCOMPARE(dumpOf(), stored);
        QVERIFY(app.form(form->id()) == form);
        QCOMPARE(shown(), before);
        app.ui.clear();
        h.act(app);
        QVERIFY2(!app.ui.boxes.isEmpty() && app.ui.boxes.first().text == h.success, qPrintable(app.ui.lastText()));
        QVERIFY(app.ui.waits.isEmpty());
    }

    // A second counter delivers the same booking while the first one's
    // Deliver waits for a third counter's lock (its press comes in while the
    // first one's note shows, and waits in turn). The booking is delivered
    // once: the second counter stores it when the lock is free, the first
    // one, deciding on what is stored when it gets the lock, refuses.
    void anotherCounterActsDuringTheWait()
    {
        standardFixture();
        waitBound(10000);
        TestApp a, b;
        a.login();
        b.login();
        viaPrompt(a, "dlivery", 1);
        viaPrompt(b, "dlivery", 1);
        bool pressed = false;
        a.ui.onWait = [&](const ScriptedInteraction::Wait &) {
            if (!pressed) {
                pressed = true;
                b.click(FormId::Delivery, "Command1");
            }
            return true;
        };
        {
            HeldWriteLock third(1500, HeldWriteLock::Kind::LockOnly);
            QVERIFY(third.ok());
            a.click(FormId::Delivery, "Command1");
        }
        QVERIFY(pressed);
        QVERIFY(!a.exitStatus && !b.exitStatus);
        QCOMPARE(b.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(a.ui.boxes.first().text, QStringLiteral("Booking already Delivered"));
        QCOMPARE(db().count("delivery"), 2); // the fixture's and this one
        QCOMPARE(db().rows(QStringLiteral("SELECT \"domestic\" FROM \"stock\"")), (QList<QVariantList>{{19}}));
    }

    // Closing the main window while a write waits does not pull the form
    // away from under its handler: the window stays, the write goes on.
    void windowStaysOpenWhileAWriteWaits()
    {
        standardFixture();
        waitBound(10000);
        TestApp app;
        app.login();
        viaPrompt(app, "dlivery", 1);
        bool closed = true;
        app.ui.onWait = [&](const ScriptedInteraction::Wait &w) {
            if (w.turns == 1)
                closed = app.main().close();
            return true;
        };
        {
            HeldWriteLock other(1500, HeldWriteLock::Kind::LockOnly);
            QVERIFY(other.ok());
            app.click(FormId::Delivery, "Command1");
        }
        QVERIFY(!closed);
        QVERIFY(app.form(FormId::Delivery));
        QCOMPARE(app.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        // Once the write is done the window closes as usual.
        QVERIFY(app.main().close());
    }

    // The note of the window layer itself, by keys: it opens over the main
    // window, modal, with the focus on Cancel; Escape and Space on Cancel
    // each give the wait up; it fits a small screen.
    void noteByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Space on Cancel") << int(Qt::Key_Space);
        QTest::newRow("Enter on Cancel") << int(Qt::Key_Return);
    }
    void noteByKeys()
    {
        QFETCH(int, key);
        QWidget window;
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtInteraction ui(&window);
        ui.beginWait(WaitNote::text());
        QVERIFY(ui.waitGoesOn(50));
        auto *note = window.findChild<QProgressDialog *>(QStringLiteral("waitNote"));
        QVERIFY(note);
        QVERIFY(note->isVisible());
        QVERIFY(note->isModal());
        QCOMPARE(note->windowTitle(), QStringLiteral("Cylidex"));
        QCOMPARE(note->labelText(), QStringLiteral("Waiting for another counter..."));
        QVERIFY(note->width() <= 600 && note->height() <= 300);
        auto *cancel = note->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(QApplication::focusWidget(), cancel);
        // Pictures to look at: the note, and (on a real display) the screen.
        if (const QByteArray dir = qgetenv("CYLIDEX_SHOT_DIR"); !dir.isEmpty() && key == Qt::Key_Escape) {
            note->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/waitnote.png"));
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + QStringLiteral("/waitnote-screen.png"));
        }
        QVERIFY(ui.waitGoesOn(20));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(!ui.waitGoesOn(20));
        ui.endWait();
        QVERIFY(!window.findChild<QProgressDialog *>(QStringLiteral("waitNote")));
    }
};

QTEST_MAIN(TestWaitNote)
#include "tst_waitnote.moc"
