// Add > Stock Received: the counts of a plant's delivery note are added to
// the stock row under the write lock, and the stock register records them.
#include "shell/scriptedinteraction.h"
#include "store/faultinjection.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

constexpr FormId R = FormId::StockReceived;

TestDatabase &db()
{
    return TestDatabase::instance();
}

QVariantList stockRow()
{
    return db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\" ORDER BY \"row_id\"")).value(0);
}

bool open(TestApp &app)
{
    app.login();
    app.trigger("stockreceived");
    return app.form(R) != nullptr;
}

QLineEdit *box(TestApp &app, const char *name)
{
    return app.control<QLineEdit>(R, name);
}

// Fills the form by keys and presses Receive.
void receive(TestApp &app, const QString &domestic, const QString &commercial, const QString &reference = QString())
{
    for (const auto &[name, text] : {std::pair{"Text1", domestic}, std::pair{"Text2", commercial}, std::pair{"Text3", reference}}) {
        QLineEdit *b = box(app, name);
        b->clear();
        if (!text.isEmpty())
            TestApp::type(b, text);
    }
    app.click(R, "Command1");
}

// A register line as the tests compare it: type, change, count after, why.
QVariantList line(const char *type, qlonglong change, qlonglong after, const QString &why)
{
    return {QString::fromLatin1(type), change, after, why};
}

QList<QVariantList> registerHeads()
{
    QList<QVariantList> out;
    for (const QVariantList &l : db().registerLines())
        out << QVariantList{l[0].toString(), l[1].toLongLong(), l[2].toLongLong(), l[3].toString()};
    return out;
}

} // namespace

class TestStockReceived : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // The form as the menu opens it: after Stock Update, its caption,
    // heading and controls; the focus on the date; Tab walks every control
    // once, in order; it fits an ordinary screen's working area.
    void formByKeys()
    {
        TestApp app;
        app.login();
        QMenu *add = app.main().findChild<QMenu *>(QStringLiteral("add"));
        QStringList items;
        for (QAction *a : add->actions())
            items << a->objectName();
        QCOMPARE(items.mid(items.indexOf(QStringLiteral("stockupdate")), 2),
                 (QStringList{QStringLiteral("stockupdate"), QStringLiteral("stockreceived")}));
        QCOMPARE(add->actions().at(items.indexOf(QStringLiteral("stockreceived")))->text(), QStringLiteral("Stock Received"));
        app.main().show();
        QVERIFY(QTest::qWaitForWindowActive(&app.main()));
        QVERIFY(open(app));
        Form *form = app.form(R);
        QCOMPARE(form->windowTitle(), QStringLiteral("Stock Received"));
        QCOMPARE(app.control<QLabel>(R, "Label1")->text(), QStringLiteral("Stock Received"));
        const std::pair<const char *, const char *> labels[] = {
            {"Label2", "Date"}, {"Label3", "Domestic"}, {"Label4", "Commercial"}, {"Label5", "Reference"}};
        for (const auto &[name, text] : labels)
            QCOMPARE(app.control<QLabel>(R, name)->text(), QString::fromLatin1(text));
        QCOMPARE(app.control<QPushButton>(R, "Command1")->text(), QStringLiteral("Receive"));
        QCOMPARE(app.control<QPushButton>(R, "Command2")->text(), QStringLiteral("Cancel"));
        auto *date = app.control<QDateEdit>(R, "DTPicker1");
        QCOMPARE(date->date(), QDate::currentDate());
        QVERIFY2(date->displayFormat().contains(QStringLiteral("yyyy")), qPrintable(date->displayFormat()));
        QCOMPARE(date->maximumDate(), QDate::currentDate());
        QVERIFY(date->hasFocus());
        QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        QVERIFY(sub);
        QVERIFY2(sub->width() <= 1000 && sub->height() <= 700, qPrintable(QStringLiteral("%1x%2").arg(sub->width()).arg(sub->height())));
        if (qEnvironmentVariableIsSet("CYLIDEX_KEEP_FORMS"))
            form->grab().save(qEnvironmentVariable("CYLIDEX_KEEP_FORMS") + QStringLiteral("/stockreceived.png"));

        // Tab from the date (through its sections) to each box, the buttons and back.
        for (int i = 0; i < date->sectionCount(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QStringList walked;
        for (int i = 0; i < 5; ++i) {
            walked << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(walked, (QStringList{"Text1", "Text2", "Text3", "Command1", "Command2"}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(date));

        // Counts typed in, the receipt made with Space on Receive.
        db().setStock(10, 4);
        box(app, "Text1")->setFocus();
        QTest::keyClicks(box(app, "Text1"), QStringLiteral("12"));
        QTest::keyClick(box(app, "Text1"), Qt::Key_Tab);
        QTest::keyClicks(box(app, "Text2"), QStringLiteral("3"));
        QTest::keyClick(box(app, "Text2"), Qt::Key_Tab);
        QTest::keyClicks(box(app, "Text3"), QStringLiteral("DN 4471"));
        QTest::keyClick(box(app, "Text3"), Qt::Key_Tab);
        QVERIFY(app.control<QPushButton>(R, "Command1")->hasFocus());
        QTest::keyClick(app.control<QPushButton>(R, "Command1"), Qt::Key_Space);
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{QStringLiteral("Stock received"), QStringLiteral("Stock")}}));
        QCOMPARE(stockRow(), (QVariantList{22, 7}));
        for (const char *name : {"Text1", "Text2", "Text3"})
            QVERIFY2(box(app, name)->text().isEmpty(), name);
        QVERIFY(box(app, "Text1")->hasFocus());
        // Cancel closes the form, nothing more.
        app.click(R, "Command2");
        QVERIFY(!app.form(R));
    }

    // What Receive refuses, with nothing written: no count above 0, a count
    // with anything but digits (a paste), a count the stock column cannot hold.
    void refusals_data()
    {
        QTest::addColumn<QString>("domestic");
        QTest::addColumn<QString>("commercial");
        QTest::addColumn<QVariant>("stocked"); // the domestic count stored
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        const QString none = QStringLiteral("Enter the cylinders received");
        const QString digits = QStringLiteral("Invalid entry, field support only numbers");
        const QString full = QStringLiteral("The stock count cannot hold the cylinders received");
        QTest::newRow("both empty") << QString() << QString() << QVariant(10) << none << "Error";
        QTest::newRow("zero and empty") << "0" << QString() << QVariant(10) << none << "Error";
        QTest::newRow("zeros") << "000" << "0" << QVariant(10) << none << "Error";
        QTest::newRow("pasted sign") << "-5" << QString() << QVariant(10) << digits << "Error";
        QTest::newRow("pasted blank") << "5 " << QString() << QVariant(10) << digits << "Error";
        QTest::newRow("pasted letter") << QString() << "1a" << QVariant(10) << digits << "Error";
        QTest::newRow("past the column") << "10" << QString() << QVariant(2147483640) << full << "Stock";
        QTest::newRow("a count past 32 bits") << "99999999999" << QString() << QVariant(0) << full << "Stock";
    }
    void refusals()
    {
        QFETCH(QString, domestic);
        QFETCH(QString, commercial);
        QFETCH(QVariant, stocked);
        QFETCH(QString, message);
        QFETCH(QString, title);
        db().setStock(stocked, 5);
        TestApp app;
        QVERIFY(open(app));
        const QString before = db().dump();
        // The box's own limits lifted: the form's checks stand without them.
        box(app, "Text1")->setValidator(nullptr);
        box(app, "Text1")->setMaxLength(32767);
        box(app, "Text1")->setText(domestic);
        box(app, "Text2")->setText(commercial);
        box(app, "Text3")->setText(QStringLiteral("DN 1"));
        app.click(R, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{message, title}}));
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
        // The form stays for another try, with what was typed.
        QCOMPARE(box(app, "Text3")->text(), QStringLiteral("DN 1"));
    }

    // A receipt adds to what is stored at the press (not what was there when
    // the form opened): another counter's receipt and delivery in between
    // stay. The register has a line for each type received, with the
    // reference and the day; the log one line for the action.
    void addsToWhatIsStored()
    {
        db().setStock(10, 4);
        TestApp app, other;
        QVERIFY(open(app));
        QVERIFY(open(other));
        // The first receipt is the register's first line for each type: the
        // counts it follows were set outside the program.
        receive(other, QStringLiteral("5"), QString(), QStringLiteral("A-1"));
        QCOMPARE(other.ui.lastText(), QStringLiteral("Stock received"));
        app.control<QDateEdit>(R, "DTPicker1")->setDate(QDate::currentDate().addDays(-1));
        receive(app, QStringLiteral("7"), QStringLiteral("2"), QStringLiteral("B-2"));
        QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));
        QCOMPARE(stockRow(), (QVariantList{22, 6}));
        // Both counts were checked at the first receipt, also the one it left.
        QCOMPARE(registerHeads(), (QList<QVariantList>{line("Domestic", 10, 10, why::foundChanged), line("Commercial", 4, 4, why::foundChanged),
                                                       line("Domestic", 5, 15, why::received), line("Domestic", 7, 22, why::received),
                                                       line("Commercial", 2, 6, why::received)}));
        const QList<QVariantList> lines = db().registerLines();
        QCOMPARE(lines[2][5].toString(), QStringLiteral("A-1"));
        QCOMPARE(lines[2][6].toString(), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(lines[1][5].isNull());
        QCOMPARE(lines[3][5].toString(), QStringLiteral("B-2"));
        QCOMPARE(lines[3][6].toString(), QDate::currentDate().addDays(-1).toString(Qt::ISODate));
        const QList<QVariantList> log = db().logLines();
        QCOMPARE(log.size(), 2);
        for (const QVariantList &l : log)
            QCOMPARE(l[0].toString(), QStringLiteral("Stock Received"));
        const std::vector<LoggedRow> rows = changesFromText(log[1][6].toString());
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].tableName, QStringLiteral("stock"));
        QCOMPARE(rows[0].columns.size(), size_t(2));
        QCOMPARE(std::get<1>(rows[0].columns[0]), QVariant(QStringLiteral("15")));
        QCOMPARE(std::get<2>(rows[0].columns[0]), QVariant(QStringLiteral("22")));
    }

    // A receipt into an empty stock table makes its row, the type not
    // received at 0 with a line of its own, so that the register and the day
    // book know both types from then on; a stored count the program did not
    // write (a text, a null) counts as its number and the register notes
    // the difference.
    void emptyOrOddStock()
    {
        {
            TestApp app;
            QVERIFY(open(app));
            receive(app, QString(), QStringLiteral("8"));
            QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));
            QCOMPARE(db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\"")),
                     (QList<QVariantList>{{0, 8}}));
            QCOMPARE(registerHeads(),
                     (QList<QVariantList>{line("Domestic", 0, 0, why::received), line("Commercial", 8, 8, why::received)}));
            app.trigger("vdaybook");
            auto *grid = app.control<QTableWidget>(FormId::DayBook, "Grid2");
            QVERIFY(grid);
            QCOMPARE(grid->item(0, 5)->text(), QStringLiteral("0"));
            QCOMPARE(grid->item(1, 5)->text(), QStringLiteral("8"));
            QCOMPARE(app.control<QLabel>(FormId::DayBook, "Label8")->text(), QString());
        }
        db().reset();
        db().setStock(QVariant(), 3);
        TestApp app;
        QVERIFY(open(app));
        receive(app, QStringLiteral("4"), QString());
        QCOMPARE(stockRow(), (QVariantList{4, 3}));
        QCOMPARE(registerHeads(), (QList<QVariantList>{line("Commercial", 3, 3, why::foundChanged), line("Domestic", 4, 4, why::received)}));
    }

    // Half of a surrogate pair pasted into the reference has no UTF-8 form:
    // refused with nothing written, on either database, and the form goes on.
    void brokenReferenceRefused()
    {
        db().setStock(10, 5);
        TestApp app;
        QVERIFY(open(app));
        const QString before = db().dump();
        box(app, "Text1")->setText(QStringLiteral("5"));
        TestApp::paste(box(app, "Text3"), QStringLiteral("DN ") + QChar(0xD83D));
        app.click(R, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        QVERIFY2(app.ui.lastText().contains(QStringLiteral("Nothing was saved")), qPrintable(app.ui.lastText()));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.form(R));
        QVERIFY(!app.exitStatus);
    }

    // The reference takes 20 characters, counted as a reader counts them:
    // typing stops at the limit, an emoji at the limit stays whole, and a
    // paste past it is refused whole.
    void referenceLimit()
    {
        db().setStock(1, 1);
        TestApp app;
        QVERIFY(open(app));
        QLineEdit *ref = box(app, "Text3");
        TestApp::type(ref, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        QCOMPARE(ref->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        ref->clear();
        const QString emoji = QString::fromUtf8("\xF0\x9F\x9A\x9A"); // a lorry, two code units
        // As a keyboard's input method gives it: both code units in one key event.
        const auto typeEmoji = [&] { QTest::sendKeyEvent(QTest::Click, ref, Qt::Key_unknown, emoji, Qt::NoModifier); };
        TestApp::type(ref, QStringLiteral("Note no 123456789 "));
        typeEmoji();
        typeEmoji();
        QCOMPARE(ref->text(), QStringLiteral("Note no 123456789 ") + emoji + emoji);
        typeEmoji();
        QCOMPARE(ref->text(), QStringLiteral("Note no 123456789 ") + emoji + emoji);
        ref->clear();
        // A paste past the limit keeps what fits.
        ref->insert(QString(25, QLatin1Char('x')));
        QCOMPARE(ref->text(), QString(20, QLatin1Char('x')));
        ref->clear();
        TestApp::type(ref, QStringLiteral("DN "));
        typeEmoji();
        box(app, "Text1")->setText(QStringLiteral("1"));
        app.click(R, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));
        QString reference;
        for (const QVariantList &l : db().registerLines())
            if (l[3].toString() == why::received)
                reference = l[5].toString();
        QCOMPARE(reference, QStringLiteral("DN ") + emoji);
    }

    // A failure of the data source at any statement of Receive: the program
    // ends with the driver's text, and neither the stock, the register nor
    // the log holds anything of it.
    void failureLeavesEverything()
    {
        int statements = 0;
        {
            db().setStock(10, 4);
            TestApp app;
            QVERIFY(open(app));
            faultinjection::resetCount();
            receive(app, QStringLiteral("2"), QString());
            statements = faultinjection::executedStatements();
            QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));
        }
        QVERIFY(statements >= 4); // begin, read, write, ledger, commit
        for (int k = 1; k <= statements; ++k) {
            db().reset();
            db().setStock(10, 4);
            TestApp app;
            QVERIFY(open(app));
            const QString before = db().dump();
            box(app, "Text1")->setText(QStringLiteral("2"));
            app.ui.clear();
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            app.click(R, "Command1");
            faultinjection::failStatement(0);
            const QByteArray where = "statement " + QByteArray::number(k);
            QVERIFY2(app.exitStatus == std::optional<int>(1), where);
            QVERIFY2(db().dump() == before, where);
        }
    }
};

QTEST_MAIN(TestStockReceived)
#include "tst_stockreceived.moc"
