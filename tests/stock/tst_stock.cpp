/*
 * Checks the two forms that each edit a single row of domestic and commercial figures, one for
 * stock counts and one for rates. Most tests are written once and run for both forms: a FormId in
 * the data row picks a SingleRowForm, which supplies the menu item, table, limits and messages to
 * expect. A test usually puts a row in the shared database, logs in through a TestApp, opens the
 * form from the menu, fills Text1 and Text2 and presses Command1 or Command2. It then compares the
 * message boxes recorded in app.ui and the table's contents with what it expects. The order
 * matters: the database is reset before each case, and rows the form should show must be stored
 * before it is opened.
 */
#include "shell/characterlimit.h"
#include "shell/scriptedinteraction.h"
#include "store/faultinjection.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

// QtTest keeps data cells by metatype, so the enum is declared before the first addColumn<FormId>.
// The macro specialises a Qt template and has to stay at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(cylidex::FormId)

namespace {
// One instance serves every test in the program, so nothing but the reset in init() separates one
// case from the next.
TestDatabase &db()
{
    return TestDatabase::instance();
}

// What differs between the two single-row forms.
struct SingleRowForm
{
    // Also selects between setStock() and setRate() in setRow().
    FormId id;
    // The name handed to app.trigger() to open the form.
    const char *menuItem;
    // Spliced into SQL text as an identifier, since a table name cannot be a bound parameter.
    const char *table;
    const char *heading;
    // Object name of the label that carries the heading; it differs between the forms, Label1 on
    // one and Label3 on the other.
    const char *headingLabel;
    const char *caption;
    // Expected typing limits of Text1 and Text2. They bound what is typed, not what is stored: a
    // stock of 1001 is still shown whole in a box limited to 3.
    int max1, max2;
    // Expected for every refused value, not only an empty one: "12a" and "-1" bring up the same
    // text.
    const char *emptyMessage;
    // Compared letter for letter, so its spelling has to stay the same as the form's.
    const char *doneMessage;
    // Title of the box after a successful update; refusals are titled "Error" on both forms.
    const char *doneTitle;
};

// Initialised by position, so a field added to or moved in SingleRowForm must be changed here and
// in rateForm together.
const SingleRowForm stockForm{FormId::Stock, "stockupdate", "stock", "Stock Status", "Label1", "Stock", 3, 3,
                              "Enter stock", "Stock updated Succesfully", "Stock"};
const SingleRowForm rateForm{FormId::Vrate, "rate", "rate", "Current Rates", "Label3", "Cylinder Rates", 6, 7,
                             "Enter Rate", "Rate updated Succesfully", "Rate"};

// Any id other than Stock yields the rate form, so a third form would need its own branch here
// before being used in a data row.
const SingleRowForm &formOf(FormId id)
{
    return id == FormId::Stock ? stockForm : rateForm;
}

// QFETCH looks a column up by the name of its variable, so the tests that use this must fetch into
// a variable called form.
void addFormColumn()
{
    QTest::addColumn<FormId>("form");
}

// Sorted by row_id so that the result has a fixed order: firstRowOnly() relies on index 0 being
// the row the form edits.
QList<QVariantList> tableRows(const SingleRowForm &f)
{
    return db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"%1\" ORDER BY \"row_id\"").arg(QLatin1String(f.table)));
}

// Takes variants so that whole numbers and decimals go through the same call for either table.
void setRow(const SingleRowForm &f, const QVariant &d, const QVariant &c)
{
    if (f.id == FormId::Stock)
        db().setStock(d, c);
    else
        db().setRate(d, c);
}
} // namespace

// QtTest runs each private slot as a test and, where a slot with the same name plus _data exists,
// runs the test once for each row that slot adds. Tests therefore build their own TestApp and
// share no members.
class TestStock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before every test and before every data row, so each case starts from the
    // reset database. It does not run between the passes of a loop inside one test.
    void init() { db().reset(); }

    // Never run as a test itself because of its _data ending; the _data slots of the shared tests
    // call it to get one row for each form.
    void bothForms_data()
    {
        addFormColumn();
        QTest::newRow("Stock") << FormId::Stock;
        QTest::newRow("Vrate") << FormId::Vrate;
    }

    // Caption, heading, box limits and tab order as the form is drawn.
    void layout_data() { bothForms_data(); }
    void layout()
    {
        QFETCH(FormId, form);
        const SingleRowForm &f = formOf(form);
        TestApp app;
        app.login();
        app.trigger(f.menuItem);
        QVERIFY(app.form(form));
        QCOMPARE(app.form(form)->windowTitle(), QString::fromLatin1(f.caption));
        // The form and the MDI window around it have separate titles, and both must carry the
        // caption.
        QCOMPARE(app.main().subWindow(form)->windowTitle(), QString::fromLatin1(f.caption));
        // The mask covers both hints, so the check fails if even one of the two buttons is
        // offered.
        QVERIFY(!(app.main().subWindow(form)->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto *heading = app.control<QLabel>(form, f.headingLabel);
        QCOMPARE(heading->text(), QString::fromLatin1(f.heading));
        QVERIFY(heading->font().bold() && heading->font().underline());
        QCOMPARE(heading->font().pointSize(), 18);
        QCOMPARE(typingLimit(app.control<QLineEdit>(form, "Text1")), f.max1);
        QCOMPARE(typingLimit(app.control<QLineEdit>(form, "Text2")), f.max2);
        QCOMPARE(app.control<QPushButton>(form, "Command1")->text(), QStringLiteral("Update"));
        QCOMPARE(app.control<QPushButton>(form, "Command2")->text(), QStringLiteral("Cancel"));
        QStringList order;
        QWidget *w = app.control<QWidget>(form, "Text1");
        // Walks the focus chain from Text1 and records four stops. Widgets that refuse the focus,
        // such as plain labels, are also links in that chain and are skipped, so only what the Tab
        // key could reach is compared.
        for (int i = 0; i < 4; ++i, w = w->nextInFocusChain()) {
            while (w->focusPolicy() == Qt::NoFocus)
                w = w->nextInFocusChain();
            order << w->objectName();
        }
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        QCOMPARE(order, (QStringList{"Text1", "Text2", "Command1", "Command2"}));
    }

    void menusOpenTheForms()
    {
        TestApp app;
        app.login();
        app.trigger("stockupdate");
        // Kept as a pointer so that the second menu item can be shown to return the very same
        // object, not merely another form with the same id.
        Form *first = app.form(FormId::Stock);
        QVERIFY(first);
        app.trigger("vstock"); // the same form, not a second one
        QCOMPARE(app.form(FormId::Stock), first);
        app.trigger("rate");
        QVERIFY(app.form(FormId::Vrate));
    }

    // The delivery prompt sends the user to the form whose table is still empty.
    void deliveryPromptOpensThem()
    {
        TestApp app;
        app.login();
        app.trigger("dlivery");
        QVERIFY(app.form(FormId::Stock));
        QVERIFY(!app.form(FormId::Vrate));
        // Both tables are empty at first and only the stock form opens, so stock is asked for
        // before rates. With 5 and 5 in stock, the next attempt gets as far as the empty rate
        // table.
        db().setStock(5, 5);
        app.trigger("dlivery");
        QVERIFY(app.form(FormId::Vrate));
    }

    void emptyTableFirstUpdateAddsTheRow_data() { bothForms_data(); }
    void emptyTableFirstUpdateAddsTheRow()
    {
        QFETCH(FormId, form);
        const SingleRowForm &f = formOf(form);
        TestApp app;
        app.login();
        app.trigger(f.menuItem);
        auto *t1 = app.control<QLineEdit>(form, "Text1");
        auto *t2 = app.control<QLineEdit>(form, "Text2");
        QCOMPARE(t1->text(), QString());
        QCOMPARE(t2->text(), QString());
        TestApp::type(t1, QStringLiteral("12"));
        TestApp::type(t2, QStringLiteral("7"));
        app.click(form, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), QString::fromLatin1(f.doneMessage));
        QCOMPARE(app.ui.lastTitle(), QString::fromLatin1(f.doneTitle));
        QCOMPARE(tableRows(f), (QList<QVariantList>{{12, 7}}));
        // A second update rewrites the same row: the table never holds two.
        // A count may be 0; a rate must be a price.
        const int second = form == FormId::Stock ? 0 : 25;
        // setText replaces the whole content and sends no key events, so the typing filter plays
        // no part in this second update.
        t1->setText(QStringLiteral("40"));
        t2->setText(QString::number(second));
        app.click(form, "Command1");
        QCOMPARE(app.ui.lastText(), QString::fromLatin1(f.doneMessage));
        // Stock goes from 12 and 7 to 40 and 0, rates to 40 and 25. A second insert would show up
        // as an extra row in this list.
        QCOMPARE(tableRows(f), (QList<QVariantList>{{40, second}}));
        QVERIFY(app.form(form)); // the form stays open
        QVERIFY(!app.exitStatus);
    }

    // Rows made outside the program: the form shows and rewrites the first only.
    void firstRowOnly_data() { bothForms_data(); }
    void firstRowOnly()
    {
        QFETCH(FormId, form);
        const SingleRowForm &f = formOf(form);
        setRow(f, 9, 4);
        // Inserted after setRow(), with figures found nowhere else in the test, so any change to
        // this row is visible in the final comparison.
        db().exec(QStringLiteral("INSERT INTO \"%1\" (\"domestic\",\"commercial\") VALUES (?,?)").arg(QLatin1String(f.table)),
                  {88, 77});
        TestApp app;
        app.login();
        app.trigger(f.menuItem);
        QCOMPARE(app.control<QLineEdit>(form, "Text1")->text(), QStringLiteral("9"));
        QCOMPARE(app.control<QLineEdit>(form, "Text2")->text(), QStringLiteral("4"));
        app.control<QLineEdit>(form, "Text1")->setText(QStringLiteral("10"));
        app.click(form, "Command1");
        // Only Text1 was changed, so 9 becomes 10, the 4 stays, and the second row is still 88 and
        // 77.
        QCOMPARE(tableRows(f), (QList<QVariantList>{{10, 4}, {88, 77}}));
    }

    // An empty count (null) opens as an empty box.
    void nullColumnShowsEmpty()
    {
        // Only the domestic count is null; the 3 beside it shows that one null column does not
        // blank the other box.
        db().setStock(QVariant(), 3);
        TestApp app;
        app.login();
        app.trigger("vstock");
        QCOMPARE(app.control<QLineEdit>(FormId::Stock, "Text1")->text(), QString());
        QCOMPARE(app.control<QLineEdit>(FormId::Stock, "Text2")->text(), QStringLiteral("3"));
    }

    // Counts and rates must be whole numbers of at least 0: anything else is
    // refused with the form's message and nothing is written.
    void refusals_data()
    {
        addFormColumn();
        QTest::addColumn<QString>("domestic");
        QTest::addColumn<QString>("commercial");
        // These rows are wrong for both forms. In most of them one box is valid, so a form that
        // checked only the other box would be caught.
        for (FormId id : {FormId::Stock, FormId::Vrate}) {
            const char *n = id == FormId::Stock ? "stock" : "rate";
            QTest::addRow("%s: empty domestic", n) << id << "" << "5";
            QTest::addRow("%s: empty commercial", n) << id << "5" << "";
            QTest::addRow("%s: both empty", n) << id << "" << "";
            QTest::addRow("%s: pasted letters", n) << id << "12a" << "3";
            QTest::addRow("%s: a space", n) << id << "3" << " ";
            QTest::addRow("%s: blank inside", n) << id << "1 2" << "3";
            QTest::addRow("%s: symbols", n) << id << "!!" << "1";
            QTest::addRow("%s: negative", n) << id << "4" << "-1";
            // A floating-point parser would read this as 100, so the row fails if the form relies
            // on number conversion alone.
            QTest::addRow("%s: exponent", n) << id << "1e2" << "2";
            // Arabic-Indic digits one and two. Unicode classes them as digits, so a check that
            // accepts any Unicode digit would let them through.
            QTest::addRow("%s: other digits", n) << id << QString::fromUtf8("\u0661\u0662") << "2";
            QTest::addRow("%s: decimal comma", n) << id << "1,5" << "2";
            QTest::addRow("%s: trailing point", n) << id << "15." << "2";
            QTest::addRow("%s: leading point", n) << id << ".5" << "2";
        }
        // Refused for stock only: a rate may have decimals, as ratesTakeDecimals() shows with
        // 333.5.
        QTest::addRow("stock: decimal") << FormId::Stock << "1.5" << "2";
        // A rate is money greater than 0, with at most two decimal places.
        QTest::addRow("rate: zero domestic") << FormId::Vrate << "0" << "2";
        QTest::addRow("rate: zero commercial") << FormId::Vrate << "350" << "0";
        // Zero has to be judged by value here, as the text is not simply "0".
        QTest::addRow("rate: zero with decimals") << FormId::Vrate << "0.00" << "2";
        QTest::addRow("rate: three decimals") << FormId::Vrate << "33.333" << "2";
        QTest::addRow("rate: negative decimal") << FormId::Vrate << "-33.33" << "2";
    }
    // Seeds 50 and 60, which no row enters, and compares a dump of the database taken after the
    // form is open with one taken after the click. Any write made by the refused update shows as a
    // difference.
    void refusals()
    {
        QFETCH(FormId, form);
        QFETCH(QString, domestic);
        QFETCH(QString, commercial);
        const SingleRowForm &f = formOf(form);
        setRow(f, 50, 60);
        TestApp app;
        app.login();
        app.trigger(f.menuItem);
        const QString before = db().dump();
        // Pasted, not typed: a rejected key empties the box at once, as digitsFilter() shows, so
        // typed letters would never reach the check made by Update.
        TestApp::paste(app.control<QLineEdit>(form, "Text1"), domestic);
        TestApp::paste(app.control<QLineEdit>(form, "Text2"), commercial);
        app.click(form, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastText(), QString::fromLatin1(f.emptyMessage));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
        QVERIFY(app.form(form));
        // The box keeps what was typed, to be corrected.
        QCOMPARE(app.control<QLineEdit>(form, "Text1")->text(), domestic);
    }

    // Values the boxes accept, as stored.
    void accepted_data()
    {
        addFormColumn();
        QTest::addColumn<QString>("domestic");
        QTest::addColumn<QString>("commercial");
        QTest::addColumn<int>("storedDomestic");
        QTest::addColumn<int>("storedCommercial");
        QTest::newRow("stock zeros") << FormId::Stock << "0" << "0" << 0 << 0;
        // 999 is the largest count that fits three characters, and "007" shows that leading zeros
        // are dropped in storage, leaving 7.
        QTest::newRow("stock three digits") << FormId::Stock << "999" << "007" << 999 << 7;
        // Six and seven digits, exactly the limits max1 and max2 of the rate form.
        QTest::newRow("rate longest") << FormId::Vrate << "123456" << "1234567" << 123456 << 1234567;
    }
    void accepted()
    {
        QFETCH(FormId, form);
        QFETCH(QString, domestic);
        QFETCH(QString, commercial);
        QFETCH(int, storedDomestic);
        QFETCH(int, storedCommercial);
        const SingleRowForm &f = formOf(form);
        TestApp app;
        app.login();
        app.trigger(f.menuItem);
        TestApp::type(app.control<QLineEdit>(form, "Text1"), domestic);
        TestApp::type(app.control<QLineEdit>(form, "Text2"), commercial);
        app.click(form, "Command1");
        QCOMPARE(app.ui.lastText(), QString::fromLatin1(f.doneMessage));
        const auto rows = tableRows(f);
        QCOMPARE(rows.size(), 1);
        // Compared as doubles so that the result does not depend on the type in which the backend
        // returns the column.
        QCOMPARE(rows[0][0].toDouble(), double(storedDomestic));
        QCOMPARE(rows[0][1].toDouble(), double(storedCommercial));
    }

    // The digits filter on both boxes: a rejected key shows its message and
    // empties the box; digits pass.
    void digitsFilter_data()
    {
        addFormColumn();
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("rejected");
        for (FormId id : {FormId::Stock, FormId::Vrate}) {
            const char *n = id == FormId::Stock ? "stock" : "rate";
            // Each key is tried in both boxes, so a filter attached to only one of them fails. The
            // leading "1" in the rejected cases proves that earlier input is cleared as well.
            for (const char *box : {"Text1", "Text2"}) {
                QTest::addRow("%s %s digits", n, box) << id << QByteArray(box) << "12" << false;
                QTest::addRow("%s %s letter", n, box) << id << QByteArray(box) << "1a" << true;
                // Counts and rates are whole numbers: neither period key passes.
                QTest::addRow("%s %s period", n, box) << id << QByteArray(box) << "1." << true;
                QTest::addRow("%s %s keypad decimal point", n, box) << id << QByteArray(box) << "1\x01" << true;
            }
        }
    }
    // Rates are money: the form stores a price with up to two decimal places
    // as that number, and shows a stored one so that it can be updated again.
    void ratesTakeDecimals_data()
    {
        QTest::addColumn<QString>("domestic");
        QTest::addColumn<QString>("commercial");
        QTest::addColumn<double>("storedDomestic");
        QTest::addColumn<double>("storedCommercial");
        QTest::newRow("whole") << "350" << "1200" << 350.0 << 1200.0;
        QTest::newRow("two decimals") << "333.33" << "1199.99" << 333.33 << 1199.99;
        QTest::newRow("one decimal") << "333.5" << "0.5" << 333.5 << 0.5;
        QTest::newRow("leading zeros") << "0350" << "007.25" << 350.0 << 7.25;
    }
    // Starts from a stored 333.33, first updates without touching the boxes, then enters the
    // prices of the data row. Both updates must succeed and leave one row. Typed "0350" is stored
    // as 350 and "007.25" as 7.25.
    void ratesTakeDecimals()
    {
        QFETCH(QString, domestic);
        QFETCH(QString, commercial);
        QFETCH(double, storedDomestic);
        QFETCH(double, storedCommercial);
        db().setRate(333.33, 1000.0);
        TestApp app;
        app.login();
        app.trigger("rate");
        QCOMPARE(app.control<QLineEdit>(FormId::Vrate, "Text1")->text(), QStringLiteral("333.33"));
        // The stored decimal rate goes back unchanged.
        app.click(FormId::Vrate, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Rate updated Succesfully"));
        // Pasted because the filter rejects a typed period, so a price with decimals cannot be
        // keyed in here.
        TestApp::paste(app.control<QLineEdit>(FormId::Vrate, "Text1"), domestic);
        TestApp::paste(app.control<QLineEdit>(FormId::Vrate, "Text2"), commercial);
        app.click(FormId::Vrate, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Rate updated Succesfully"));
        const auto rows = db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"rate\""));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toDouble(), storedDomestic);
        QCOMPARE(rows[0][1].toDouble(), storedCommercial);
    }

    // Types the text, sends the keypad key if the row asks for it, and then expects either one
    // error box and an empty field, or no box and the text unchanged.
    void digitsFilter()
    {
        QFETCH(FormId, form);
        QFETCH(QByteArray, box);
        QFETCH(QString, typed);
        QFETCH(bool, rejected);
        TestApp app;
        app.login();
        app.trigger(formOf(form).menuItem);
        auto *edit = app.control<QLineEdit>(form, box.constData());
        // "\x01" stands for the keypad's decimal point.
        const qsizetype keypad = typed.indexOf(QChar(1));
        // Without the marker indexOf gives -1, and left(-1) returns the whole string. For "1\x01"
        // the index is 1, so only "1" is typed and the keypad key follows separately.
        TestApp::type(edit, typed.left(keypad));
        if (keypad >= 0)
            QTest::keyClick(edit, Qt::Key_Period, Qt::KeypadModifier);
        if (rejected) {
            QCOMPARE(app.ui.boxes.size(), 1);
            QCOMPARE(app.ui.lastText(), QStringLiteral("Invalid entry, field support only numbers"));
            QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
            QCOMPARE(edit->text(), QString());
        } else {
            QCOMPARE(app.ui.boxes.size(), 0);
            QCOMPARE(edit->text(), typed);
        }
    }

    // A stored value longer than its box is shown whole, and a box the clerk
    // leaves as shown keeps the stored value exactly (it is not written again
    // from its text): a stock of 1001 (a deleted delivery takes it past three
    // digits) or a rate of 1103.25.
    void storedValuesShownWholeAndKept_data()
    {
        addFormColumn();
        QTest::addColumn<QVariant>("storedDomestic");
        QTest::addColumn<QVariant>("storedCommercial");
        QTest::addColumn<QString>("shown1");
        QTest::addColumn<QString>("shown2");
        QTest::addColumn<QByteArray>("edited"); // the box the clerk retypes, or none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("written"); // what the retyped box stores
        QTest::newRow("stock 1001, commercial changed") << FormId::Stock << QVariant(1001) << QVariant(5) << "1001" << "5"
                                                        << QByteArray("Text2") << "7" << 7.0;
        QTest::newRow("stock 1001, domestic retyped") << FormId::Stock << QVariant(1001) << QVariant(5) << "1001" << "5"
                                                      << QByteArray("Text1") << "999" << 999.0;
        // With no box named, nothing is retyped and both stored values must survive Update; the
        // 0.0 in the last column is then not looked at.
        QTest::newRow("stock 1001 and 12345, nothing changed") << FormId::Stock << QVariant(1001) << QVariant(12345) << "1001"
                                                               << "12345" << QByteArray() << "" << 0.0;
        QTest::newRow("rate 1103.25, commercial changed") << FormId::Vrate << QVariant(1103.25) << QVariant(500) << "1103.25"
                                                          << "500" << QByteArray("Text2") << "520" << 520.0;
        QTest::newRow("rate 333.33 and 11030.25, domestic changed")
            << FormId::Vrate << QVariant(333.33) << QVariant(11030.25) << "333.33" << "11030.25" << QByteArray("Text1") << "360"
            << 360.0;
    }
    // Stores the values, checks how they are shown, retypes at most one box and presses Update.
    // The retyped column must hold the new number and the other exactly the old one. With 1001 and
    // 5 stored and Text1 retyped as 999, the row ends as 999 and 5.
    void storedValuesShownWholeAndKept()
    {
        QFETCH(FormId, form);
        QFETCH(QVariant, storedDomestic);
        QFETCH(QVariant, storedCommercial);
        QFETCH(QString, shown1);
        QFETCH(QString, shown2);
        QFETCH(QByteArray, edited);
        QFETCH(QString, typed);
        QFETCH(double, written);
        const SingleRowForm &f = formOf(form);
        setRow(f, storedDomestic, storedCommercial);
        // Read back from the table instead of using the fetched variants, so that before and after
        // have passed through the same backend conversion. value(0) gives an empty list if there
        // is no row, which the size check further down catches.
        const QVariantList before = tableRows(f).value(0);
        TestApp app;
        app.login();
        app.trigger(f.menuItem);
        auto *t1 = app.control<QLineEdit>(form, "Text1");
        auto *t2 = app.control<QLineEdit>(form, "Text2");
        QCOMPARE(t1->text(), shown1);
        QCOMPARE(t2->text(), shown2);
        // Whole on the screen too, not only in the box's text.
        for (QLineEdit *box : {t1, t2})
            QVERIFY2(box->fontMetrics().horizontalAdvance(box->text()) < box->width() - 4, qPrintable(box->text()));
        // Optional pictures for looking at: the variable names a directory, and each data row
        // saves one image under its own tag.
        if (qEnvironmentVariableIsSet("CYLIDEX_KEEP_FORMS"))
            app.form(form)->grab().save(QStringLiteral("%1/%2.png")
                                            .arg(qEnvironmentVariable("CYLIDEX_KEEP_FORMS"), QString::fromLatin1(QTest::currentDataTag())));
        if (!edited.isEmpty()) {
            auto *box = app.control<QLineEdit>(form, edited.constData());
            box->clear();
            TestApp::type(box, typed);
            QCOMPARE(box->text(), typed);
        }
        app.click(form, "Command1");
        // Comparing the whole list rules out an additional error box, which a stock of 1001 would
        // cause if an untouched box were checked against its three-character limit.
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{QString::fromLatin1(f.doneMessage), QString::fromLatin1(f.doneTitle)}}));
        const QVariantList after = tableRows(f).value(0);
        QCOMPARE(after.size(), 2);
        for (int column = 0; column < 2; ++column) {
            // Column 0 belongs to Text1 and column 1 to Text2. QByteArray compares by content
            // here, so an empty name matches neither and both columns take the exact comparison.
            if (edited == (column == 0 ? "Text1" : "Text2"))
                QCOMPARE(after[column].toDouble(), written);
            else // exactly as stored: QCOMPARE on numbers would allow a rounding
                QVERIFY2(after[column].isNull() == before[column].isNull()
                             && after[column].toDouble() == before[column].toDouble(),
                         qPrintable(QString::number(after[column].toDouble(), 'g', 17)));
        }
        // Pressed again, the form still shows and keeps the values whole.
        app.click(form, "Command1");
        QCOMPARE(tableRows(f).value(0), after);
        QVERIFY(!app.exitStatus);
    }

    // A rate whose stored value no 15-digit text gives back (SQLite's
    // 0.1 + 0.2, a PostgreSQL numeric of 18 digits) is kept to the last digit
    // when the clerk changes only the other rate.
    void untouchedRateKeptExactly()
    {
        const bool pg = db().isPostgres();
        // Creates the row that the UPDATE below then changes; on an empty table that statement
        // would affect nothing.
        db().setRate(1, 500);
        // The value is produced inside the database, because a double passed as a parameter cannot
        // carry the 18 digits of the PostgreSQL case.
        db().exec(pg ? QStringLiteral("UPDATE \"rate\" SET \"domestic\" = CAST('333.333333333333333' AS numeric)")
                     : QStringLiteral("UPDATE \"rate\" SET \"domestic\" = 0.1 + 0.2"));
        // The database turns the value into text itself, so no conversion to double on the way can
        // hide a lost digit. In SQLite 17 significant digits tell any two doubles apart, and the
        // "!" lifts its usual limit of 16.
        const QString exact = pg ? QStringLiteral("SELECT CAST(\"domestic\" AS text) FROM \"rate\"")
                                 : QStringLiteral("SELECT printf('%!.17g', \"domestic\") FROM \"rate\"");
        const QString before = db().scalar(exact).toString();
        QCOMPARE(before, pg ? QStringLiteral("333.333333333333333") : QStringLiteral("0.30000000000000004"));
        TestApp app;
        app.login();
        app.trigger("rate");
        // The box shows 15 significant digits, so its text is already a different number: writing
        // 0.3 back would replace 0.30000000000000004, and the comparison after Update would fail.
        QCOMPARE(app.control<QLineEdit>(FormId::Vrate, "Text1")->text(), pg ? QStringLiteral("333.333333333333") : QStringLiteral("0.3"));
        auto *t2 = app.control<QLineEdit>(FormId::Vrate, "Text2");
        t2->clear();
        TestApp::type(t2, QStringLiteral("510"));
        app.click(FormId::Vrate, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Rate updated Succesfully"));
        QCOMPARE(db().scalar(exact).toString(), before);
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"commercial\" FROM \"rate\"")).toDouble(), 510.0);
    }

    void cancelWritesNothing_data() { bothForms_data(); }
    // The typed values are ones Update would accept, so an unchanged table is due to Cancel and
    // not to a refusal. Cancel also closes the form and shows no message.
    void cancelWritesNothing()
    {
        QFETCH(FormId, form);
        TestApp app;
        app.login();
        app.trigger(formOf(form).menuItem);
        const QString before = db().dump();
        TestApp::type(app.control<QLineEdit>(form, "Text1"), QStringLiteral("5"));
        TestApp::type(app.control<QLineEdit>(form, "Text2"), QStringLiteral("5"));
        app.click(form, "Command2");
        QVERIFY(!app.form(form));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // A failure of the data source at any statement of Update, on an empty
    // table and on a table with its row: the program ends and nothing is stored.
    void failureLeavesTableAsItWas_data()
    {
        addFormColumn();
        QTest::addColumn<bool>("hasRow");
        for (FormId id : {FormId::Stock, FormId::Vrate})
            for (bool hasRow : {false, true})
                QTest::addRow("%s, %s", id == FormId::Stock ? "stock" : "rate", hasRow ? "row present" : "empty table")
                    << id << hasRow;
    }
    // Runs one undisturbed update to learn how many statements it executes, then repeats it that
    // many times, failing the first statement, then the second, and so on. New statements in
    // Update are covered without changing the test.
    void failureLeavesTableAsItWas()
    {
        QFETCH(FormId, form);
        QFETCH(bool, hasRow);
        const SingleRowForm &f = formOf(form);
        if (hasRow)
            setRow(f, 1, 2);
        // Count the statements of one successful update first.
        int statements = 0;
        {
            // Lives in its own block so that this TestApp is gone before the loop resets the
            // database and creates others.
            TestApp app;
            app.login();
            app.trigger(f.menuItem);
            app.control<QLineEdit>(form, "Text1")->setText(QStringLiteral("30"));
            app.control<QLineEdit>(form, "Text2")->setText(QStringLiteral("31"));
            // Reset right before the click, so the statements of login and of opening the form are
            // not counted.
            faultinjection::resetCount();
            app.click(form, "Command1");
            statements = faultinjection::executedStatements();
            QVERIFY(!app.exitStatus);
        }
        // With a count of 0 the loop below would not run at all and the test would pass without
        // checking anything.
        QVERIFY(statements >= 1);
        for (int k = 1; k <= statements; ++k) {
            // init() does not run between passes, so each one restores the starting state itself;
            // the counting run has also left 30 and 31 in the table.
            db().reset();
            if (hasRow)
                setRow(f, 1, 2);
            TestApp app;
            app.login();
            app.trigger(f.menuItem);
            const QString before = db().dump();
            app.control<QLineEdit>(form, "Text1")->setText(QStringLiteral("30"));
            app.control<QLineEdit>(form, "Text2")->setText(QStringLiteral("31"));
            faultinjection::resetCount();
            // Set only after login, opening and the dump, so that k counts from the first
            // statement of Update.
            faultinjection::failStatement(k);
            app.click(form, "Command1");
            // Switched off before the dump below reads the database; 0 lies outside the range of
            // k.
            faultinjection::failStatement(0);
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QCOMPARE(db().dump(), before);
            QVERIFY(!app.ui.boxes.isEmpty());
            // Ties the exit to the injected failure: a different error ending the program would
            // not carry this word.
            QVERIFY2(app.ui.boxes.last().text.contains(QStringLiteral("injected"), Qt::CaseInsensitive),
                     qPrintable(app.ui.boxes.last().text));
            // Looks at every box, not just the last, since a success message followed by the error
            // would still mislead the clerk.
            for (const auto &b : std::as_const(app.ui.boxes))
                QVERIFY(b.text != QLatin1String(f.doneMessage));
        }
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestStock)
#include "tst_stock.moc"
