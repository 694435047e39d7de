// The stock register as the day book shows it: every change of the stock the
// forms make is a line of the register, a count changed outside the program
// is found and recorded, and the day book's register balances for any range.
#include "agency/daybookfigures.h"
#include "daybook/daybook.h"
#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "shell/formvalues.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "tests/deliveries/deliveryfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTableWidget>

using namespace cylidex;
using namespace cylidex::test;

namespace {

const QDate today = QDate::currentDate();
const QDate yesterday = today.addDays(-1);

// A register line written by hand at a given local time, as an earlier day's
// work (the program writes only the time of its own clock).
void registerLine(const QString &type, qlonglong change, qlonglong after, const QString &why, QDateTime at)
{
    db().exec(QStringLiteral("INSERT INTO \"stock_register\" (\"at\", \"host\", \"ctype\", \"change\", \"count_after\", \"why\") "
                             "VALUES (?, 'earlier', ?, ?, ?, ?)"),
              {ledgerTimeText(at), type, change, after, why});
}

// Yesterday: the register started at 20 domestic and 5 commercial cylinders
// and 10 domestic came in; the stock row holds what that left.
// Consumers 1 (domestic) and 2 (commercial) with a booking each (2 and 3
// cylinders), consumer 1 a second one to cancel; rates 350 and 500.
void fixture()
{
    standardFixture();
    db().addBooking(3, 1, bookedOn, 1);
    db().setStock(30, 5);
    registerLine(QStringLiteral("Domestic"), 0, 20, why::started, QDateTime(yesterday, QTime(9, 0)));
    registerLine(QStringLiteral("Commercial"), 0, 5, why::started, QDateTime(yesterday, QTime(9, 0)));
    registerLine(QStringLiteral("Domestic"), 10, 30, why::received, QDateTime(yesterday, QTime(15, 0)));
}

void typeInto(TestApp &app, FormId form, const char *name, const QString &text)
{
    QLineEdit *box = app.control<QLineEdit>(form, name);
    box->clear();
    TestApp::type(box, text);
}

QTableWidget *registerGrid(TestApp &app)
{
    return app.control<QTableWidget>(FormId::DayBook, "Grid2");
}

QStringList registerRowShown(TestApp &app, int row)
{
    QStringList out;
    for (int c = 0; c < 6; ++c)
        out << registerGrid(app)->item(row, c)->text();
    return out;
}

void showRange(TestApp &app, QDate from, QDate to)
{
    app.control<QDateEdit>(FormId::DayBook, "DTPicker1")->setDate(from);
    app.control<QDateEdit>(FormId::DayBook, "DTPicker2")->setDate(to);
    app.click(FormId::DayBook, "Command1");
}

// Opening + received - delivered + returned + adjusted = closing, for both rows shown.
bool balances(TestApp &app)
{
    for (int r = 0; r < 2; ++r) {
        const QStringList c = registerRowShown(app, r);
        if (c[0].toLongLong() + c[1].toLongLong() - c[2].toLongLong() + c[3].toLongLong() + c[4].toLongLong() != c[5].toLongLong())
            return false;
    }
    return true;
}

QString shownText(TestApp &app, const char *name)
{
    return app.control<QLineEdit>(FormId::DayBook, name)->text();
}

PreviewWindow *lastReport(TestApp &app)
{
    const auto windows = app.main().reportWindows();
    return windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
}

// The texts of a band's items on a page, in order, lines joined.
QStringList bandTexts(const PageLayout &page, const QString &band)
{
    QStringList out;
    for (const PlacedItem &i : page.items)
        if (i.band == band && !i.text.isEmpty()) {
            if (i.line > 0 && !out.isEmpty())
                out.last() += QLatin1Char(' ') + i.text;
            else
                out << i.text;
        }
    return out;
}

} // namespace

class TestStockRegister : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // A receipt, two deliveries, a deleted delivery, a hand edit of the
    // stock row, a Stock Update and a last hand edit, all through the forms
    // but the edits: the register has a line for each, the hand edit found
    // and recorded at the next write; the day book's register balances for
    // today, yesterday and both, and says where it starts for earlier days.
    void dayOfTheStock()
    {
        fixture();
        TestApp app;
        app.login();

        app.trigger("stockreceived");
        typeInto(app, FormId::StockReceived, "Text1", QStringLiteral("12"));
        typeInto(app, FormId::StockReceived, "Text2", QStringLiteral("4"));
        typeInto(app, FormId::StockReceived, "Text3", QStringLiteral("DN 77"));
        app.click(FormId::StockReceived, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Stock received"));
        app.click(FormId::StockReceived, "Command2");

        for (int booking : {1, 2}) {
            openThroughPrompt(app, "dlivery", booking);
            QVERIFY(app.form(FormId::Delivery));
            app.click(FormId::Delivery, "Command1");
            QCOMPARE(app.ui.lastText(), QStringLiteral("Delivery record entered. Wait for Invoice"));
            app.main().unloadForm(FormId::Delivery);
        }
        QCOMPARE(stockRow(), (QVariantList{40, 6}));
        openThroughPrompt(app, "vdelivery", 1);
        app.click(FormId::Deliveryv, "Command4");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Record Deleted"));
        QCOMPARE(stockRow(), (QVariantList{42, 6}));

        // By hand, outside the program: 7 commercial cylinders more.
        db().exec(QStringLiteral("UPDATE \"stock\" SET \"commercial\" = 13, \"row_version\" = \"row_version\" + 1"));
        app.trigger("stockupdate");
        typeInto(app, FormId::Stock, "Text1", QStringLiteral("50"));
        app.click(FormId::Stock, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Stock updated Succesfully"));
        app.main().unloadForm(FormId::Stock);
        // And once more, after the program's last write: one domestic less.
        db().exec(QStringLiteral("UPDATE \"stock\" SET \"domestic\" = 49, \"row_version\" = \"row_version\" + 1"));

        const auto head = [](const QVariantList &l) {
            return QVariantList{l[0].toString(), l[1].toLongLong(), l[2].toLongLong(), l[3].toString(), l[4].isNull() ? QVariant() : QVariant(l[4].toLongLong())};
        };
        QList<QVariantList> lines;
        for (const QVariantList &l : db().registerLines().mid(3))
            lines << head(l);
        const QVariant none;
        QCOMPARE(lines, (QList<QVariantList>{
                            {QStringLiteral("Domestic"), 12, 42, why::received, none},
                            {QStringLiteral("Commercial"), 4, 9, why::received, none},
                            {QStringLiteral("Domestic"), -2, 40, why::delivered, 1},
                            {QStringLiteral("Commercial"), -3, 6, why::delivered, 2},
                            {QStringLiteral("Domestic"), 2, 42, why::returned, 1},
                            {QStringLiteral("Commercial"), 7, 13, why::foundChanged, none},
                            {QStringLiteral("Domestic"), 8, 50, why::set, none},
                        }));
        QStringList actions;
        for (const QVariantList &l : db().logLines())
            actions << l[0].toString();
        QCOMPARE(actions, (QStringList{"Stock Received", "Deliver", "Deliver", "Delete delivery", "Stock Update"}));

        app.trigger("vdaybook");
        QVERIFY2(app.form(FormId::DayBook), qPrintable(app.ui.lastText()));
        // Today, as the form opens: the count at the end is the count now,
        // the last hand edit an adjustment the register has no line of yet.
        QCOMPARE(registerRowShown(app, 0), (QStringList{"30", "12", "2", "2", "+7", "49"}));
        QCOMPARE(registerRowShown(app, 1), (QStringList{"5", "4", "3", "0", "+7", "13"}));
        QVERIFY(balances(app));
        QVERIFY2(app.control<QLabel>(FormId::DayBook, "Label8")->text().contains(QStringLiteral("(Domestic -1): found changed outside Cylidex")),
                 qPrintable(app.control<QLabel>(FormId::DayBook, "Label8")->text()));
        QCOMPARE(shownText(app, "Text4"), QStringLiteral("2")); // delivery 1 was deleted

        showRange(app, yesterday, yesterday);
        QCOMPARE(registerRowShown(app, 0), (QStringList{"20", "10", "0", "0", "0", "30"}));
        QCOMPARE(registerRowShown(app, 1), (QStringList{"5", "0", "0", "0", "0", "5"}));
        QVERIFY(balances(app));
        QCOMPARE(app.control<QLabel>(FormId::DayBook, "Label8")->text(), QString());

        showRange(app, yesterday, today);
        QCOMPARE(registerRowShown(app, 0), (QStringList{"20", "22", "2", "2", "+7", "49"}));
        QVERIFY(balances(app));

        // Before the register's first line the cells stay empty.
        showRange(app, yesterday.addDays(-3), today);
        QCOMPARE(registerRowShown(app, 0), QStringList(6, QString()));
        QCOMPARE(registerRowShown(app, 1), QStringList(6, QString()));
        QVERIFY(app.control<QLabel>(FormId::DayBook, "Label8")->text().startsWith(
            QStringLiteral("The stock register starts on %1").arg(QLocale::c().toString(yesterday, QStringLiteral("d MMM yyyy")))));
        QVERIFY(!app.exitStatus);

        // The next write of the stock finds the last hand edit.
        app.trigger("stockreceived");
        typeInto(app, FormId::StockReceived, "Text2", QStringLiteral("1"));
        app.click(FormId::StockReceived, "Command1");
        const QVariantList last = head(db().registerLines().value(db().registerLines().size() - 2));
        QCOMPARE(last, (QVariantList{QStringLiteral("Domestic"), -1, 49, why::foundChanged, none}));
    }

    // Beneath the register: the bookings cancelled and consumers added in the
    // range (from the edit log), the rates in force at its end and each
    // change in it.
    void notesOfTheDay()
    {
        fixture();
        TestApp app;
        app.login();
        openThroughPrompt(app, "vbooking", 3);
        app.click(FormId::Vbook, "Command3");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Booking canceled"));
        app.trigger("consumer");
        app.fillConsumerEntry();
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
        app.trigger("rate");
        typeInto(app, FormId::Vrate, "Text1", QStringLiteral("360"));
        app.click(FormId::Vrate, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Rate updated Succesfully"));
        app.main().unloadForm(FormId::Vrate);

        app.trigger("vdaybook");
        QCOMPARE(shownText(app, "Text5"), QStringLiteral("1"));
        QCOMPARE(shownText(app, "Text6"), QStringLiteral("1"));
        QCOMPARE(shownText(app, "Text7"), QStringLiteral("Domestic 360, Commercial 500"));
        const QString changes = app.control<QPlainTextEdit>(FormId::DayBook, "Text8")->toPlainText();
        QVERIFY2(changes.contains(QStringLiteral("Domestic 350 to 360  (%1").arg(counterHost())), qPrintable(changes));
        QCOMPARE(shownText(app, "Text4"), QStringLiteral("none"));
        // Yesterday ended with the rates that the change found.
        showRange(app, yesterday, yesterday);
        QCOMPARE(shownText(app, "Text5"), QStringLiteral("0"));
        QCOMPARE(shownText(app, "Text6"), QStringLiteral("0"));
        QCOMPARE(shownText(app, "Text7"), QStringLiteral("Domestic 350, Commercial 500"));
        QCOMPARE(app.control<QPlainTextEdit>(FormId::DayBook, "Text8")->toPlainText(), QStringLiteral("No rate changed in the range"));
    }

    // The printed day book carries the register and the notes; with stock
    // lines each day's register lines follow on a page of their own, under
    // its heading and the register's captions, and the last page ends with
    // the difference the register has no line of yet.
    void printedDayBook()
    {
        fixture();
        TestApp app;
        app.login();
        openThroughPrompt(app, "dlivery", 1);
        app.click(FormId::Delivery, "Command1");
        app.main().unloadForm(FormId::Delivery);
        app.trigger("stockreceived");
        typeInto(app, FormId::StockReceived, "Text1", QStringLiteral("6"));
        typeInto(app, FormId::StockReceived, "Text3", QStringLiteral("DN 9"));
        app.click(FormId::StockReceived, "Command1");
        app.main().unloadForm(FormId::StockReceived);
        db().exec(QStringLiteral("UPDATE \"stock\" SET \"commercial\" = 8, \"row_version\" = \"row_version\" + 1"));
        const QString format = printedDateFormat();

        app.trigger("vdaybook");
        QCheckBox *withLines = app.control<QCheckBox>(FormId::DayBook, "Check1");
        QCOMPARE(withLines->text(), QStringLiteral("With stock lines"));
        QVERIFY(!withLines->isChecked());
        showRange(app, yesterday, today);
        app.click(FormId::DayBook, "Command2");
        PreviewWindow *plain = lastReport(app);
        QVERIFY(plain);
        QCOMPARE(plain->document().pageCount(), 1);
        const PageLayout first = plain->document().layoutPage(0);
        const QStringList header = bandTexts(first, QStringLiteral("Section4"));
        const auto after = [&](const QString &caption, int n) { return header.mid(header.lastIndexOf(caption) + 1, n); };
        QCOMPARE(after(QStringLiteral("Domestic"), 6), (QStringList{"20", "16", "2", "0", "0", "34"}));
        QCOMPARE(after(QStringLiteral("Commercial"), 6), (QStringList{"5", "0", "0", "0", "+3", "8"}));
        QCOMPARE(after(QStringLiteral("Invoices"), 1), QStringList{"1"});
        QCOMPARE(after(QStringLiteral("Rates"), 1), QStringList{"Domestic 350, Commercial 500"});
        QVERIFY(!header.contains(QStringLiteral("Stock now")));
        QVERIFY2(header.join(QLatin1Char(' ')).contains(QStringLiteral("(Commercial +3): found changed outside Cylidex")), qPrintable(header.join('|')));
        QCOMPARE(first.texts(QStringLiteral("txtdel_id")), QStringList{"1"});

        withLines->setChecked(true);
        app.click(FormId::DayBook, "Command2");
        PreviewWindow *w = lastReport(app);
        QVERIFY(w && w != plain);
        QCOMPARE(w->document().pageCount(), 3);
        // Page 1: the header and the delivery, under the delivery captions.
        const PageLayout p1 = w->document().layoutPage(0);
        QCOMPARE(p1.texts(QStringLiteral("txtdel_id")), QStringList{"1"});
        QVERIFY(bandTexts(p1, QStringLiteral("Section2")).startsWith(QStringLiteral("Invoice No")));
        // Yesterday's lines, then today's, each day on its own page.
        const PageLayout p2 = w->document().layoutPage(1), p3 = w->document().layoutPage(2);
        QCOMPARE(bandTexts(p2, QStringLiteral("Section2")),
                 (QStringList{"Time", "Counter", "Type", "Change", "Count after", "Why", "Delivery", "Reference"}));
        QCOMPARE(p2.texts(QStringLiteral("txts_heading")).first(), QStringLiteral("Stock register, %1").arg(printedDate(yesterday, format)));
        QCOMPARE(p2.texts(QStringLiteral("txts_why")).mid(1), (QStringList{why::started, why::started, why::received}));
        QCOMPARE(p2.texts(QStringLiteral("txts_after")).mid(1), (QStringList{"20", "5", "30"}));
        QCOMPARE(p3.texts(QStringLiteral("txts_heading")).first(), QStringLiteral("Stock register, %1").arg(printedDate(today, format)));
        const QStringList whys = p3.texts(QStringLiteral("txts_why")).mid(1);
        QCOMPARE(whys, (QStringList{why::delivered, why::received, why::foundChanged + QStringLiteral(" (not yet a line of the register)")}));
        QCOMPARE(p3.texts(QStringLiteral("txts_change")).mid(1), (QStringList{"-2", "+6", "+3"}));
        QCOMPARE(p3.texts(QStringLiteral("txts_delivery")).mid(1, 1), QStringList{"1"});
        QCOMPARE(p3.texts(QStringLiteral("txts_reference")).at(2), QStringLiteral("DN 9 %1").arg(printedDate(today, format)));
        QCOMPARE(p3.texts(QStringLiteral("txts_counter")).at(1), counterHost() + (db().isPostgres() ? QStringLiteral(" (postgres)") : QString()));

        if (qEnvironmentVariableIsSet("CYLIDEX_KEEP_FORMS"))
            QVERIFY(w->exportPdf(qEnvironmentVariable("CYLIDEX_KEEP_FORMS") + QStringLiteral("/daybook-lines.pdf")));
        // Its CSV holds the deliveries and the register's lines.
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("daybook.csv"));
        QVERIFY(w->exportCsv(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("del_id,dod,book_id,con_no,name,ctype,noc,price,s_time,s_counter,s_type,s_change,s_after,s_why,s_delivery,s_reference,s_heading\r\n"));
        QVERIFY(text.contains(",Domestic,-2,28,delivered,1,,\r\n"));
        QVERIFY(!app.exitStatus);
    }

    // A day with more register lines than a page holds goes on over the
    // next pages under the register's captions, its heading printed once;
    // every line is printed once, in the order written.
    void stockLinesAcrossPages()
    {
        db().setStock(200, 5);
        registerLine(QStringLiteral("Domestic"), 0, 0, why::started, QDateTime(yesterday, QTime(7, 0)));
        for (int i = 1; i <= 150; ++i)
            registerLine(QStringLiteral("Domestic"), 1, i, why::received, QDateTime(yesterday, QTime(8, 0)).addSecs(i));
        TestApp app;
        app.login();
        app.trigger("vdaybook");
        app.control<QCheckBox>(FormId::DayBook, "Check1")->setChecked(true);
        showRange(app, yesterday, yesterday);
        app.click(FormId::DayBook, "Command2");
        PreviewWindow *w = lastReport(app);
        QVERIFY(w);
        const int pages = w->document().pageCount();
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        QStringList after, headings, second;
        for (int p = 0; p < pages; ++p) {
            const PageLayout page = w->document().layoutPage(p);
            if (p == 1)
                second = page.texts(QStringLiteral("txts_after"));
            headings << page.texts(QStringLiteral("txts_heading")).filter(QStringLiteral("Stock register"));
            for (const QString &t : page.texts(QStringLiteral("txts_after")))
                if (!t.isEmpty())
                    after << t;
            if (p > 0)
                QCOMPARE(bandTexts(page, QStringLiteral("Section2")).first(), QStringLiteral("Time"));
        }
        QCOMPARE(headings.size(), 1);
        QCOMPARE(after.size(), 151);
        QCOMPARE(after.first(), QStringLiteral("0"));
        QCOMPARE(after.last(), QStringLiteral("150"));
        // The second page laid out again after the last one (read again from
        // the register, from its first line's key) is the same page.
        QVERIFY(w->document().layoutPage(pages - 1).isValid());
        QCOMPARE(w->document().layoutPage(1).texts(QStringLiteral("txts_after")), second);
        QVERIFY(!second.isEmpty() && !second.first().isEmpty());
    }

    // The form with its second table fits an ordinary screen, keeps its
    // controls' order and adds the new ones after them.
    void formLayout()
    {
        fixture();
        TestApp app;
        app.login();
        app.main().show();
        QVERIFY(QTest::qWaitForWindowActive(&app.main()));
        app.trigger("vdaybook");
        Form *form = app.form(FormId::DayBook);
        QVERIFY(form);
        QWidget *sub = form->parentWidget();
        if (qEnvironmentVariableIsSet("CYLIDEX_KEEP_FORMS"))
            form->grab().save(qEnvironmentVariable("CYLIDEX_KEEP_FORMS") + QStringLiteral("/daybook.png"));
        QVERIFY2(sub->width() <= 1000 && sub->height() <= 700, qPrintable(QStringLiteral("%1x%2").arg(sub->width()).arg(sub->height())));
        QCOMPARE(tabOrder(app.control<QWidget>(FormId::DayBook, "DTPicker1"),
                          {"DTPicker1", "DTPicker2", "Command1", "Grid1", "Grid2", "Text8", "Check1", "Command2", "Command3"}),
                 (QStringList{"DTPicker1", "DTPicker2", "Command1", "Grid1", "Grid2", "Text8", "Check1", "Command2", "Command3"}));
        // Tab leaves the register's table at once.
        QTableWidget *grid = registerGrid(app);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(app.control<QWidget>(FormId::DayBook, "Text8")->hasFocus());
        QTest::keyClick(app.control<QWidget>(FormId::DayBook, "Text8"), Qt::Key_Tab);
        QVERIFY(app.control<QWidget>(FormId::DayBook, "Check1")->hasFocus());
    }
};

QTEST_MAIN(TestStockRegister)
#include "tst_stockregister.moc"
