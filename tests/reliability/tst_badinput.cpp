// Bad input everywhere a user types: every input is either stored exactly as
// the box holds it or refused with a message box and nothing written; nothing
// ends the program and the six tables stay intact.

#include "login/passwordhash.h"
#include "store/values.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QtTest>
#include <functional>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// Shared by boxes(), prompts() and loginBox(), which name their rows by position in this list: a
// new entry put anywhere but at the end renumbers the rows after it. "1e309" is beyond what a
// double holds, and 2147483648 is one above the largest 32-bit integer.
const QStringList &inputs()
{
    static const QStringList list{
        QString(), QStringLiteral(" "), QStringLiteral("   "), QStringLiteral("'"), QStringLiteral("\""),
        QStringLiteral("'; DROP TABLE consumer; --"), QStringLiteral("%s%n%d"), QStringLiteral("\t\n\r"),
        QStringLiteral("\u0001\u0007\u001b"), QString(10000, QLatin1Char('x')),
        QString::fromUtf8("\u0905\u0928\u093f\u0932"), QString::fromUtf8("\u0639\u0645\u0631\u0627\u0646"),
        QString::fromUtf8("\U0001F525\U0001F600"), QString::fromUtf8("\u00c4\u20b9\u65e5\u672c"),
        QStringLiteral("1e309"), QStringLiteral("-0"), QStringLiteral("2147483648"), QStringLiteral("  12abc"),
        QStringLiteral("12"), QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("1.5"), QStringLiteral("NULL"),
        QStringLiteral("\\"), QStringLiteral("9999999999999"), QString::fromUtf8("\u0663"), QStringLiteral("3"),
    };
    return list;
}

// The keys used here decide which rows the targets read back: the next consumer is number 3 and
// the next booking number 2. The two consumers also hold their dates in different notations.
void fixture()
{
    db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("11/11/2005"));
    db().addConsumer(2, QStringLiteral("Hotel"), QStringLiteral("Commercial"), QStringLiteral("2026-01-02"));
    db().addBooking(1, 2, QDate(2026, 1, 2), 2);
    db().addDelivery(1, 1, QDate(2026, 1, 3), 2, 2, 2600);
    // No input may equal a value stored here. Saving 20 again as the domestic stock would leave
    // the dump unchanged, and boxes() would take that for a refusal.
    db().setStock(20, 10);
    db().setRate(350, 1250);
}

// One place a user types into: how to reach it, and how to read back what a
// successful handler stored from it.
struct Target
{
    const char *name;
    // Brings the form up through its menu item, answering a prompt where there is one, and fills
    // the other boxes where the form needs it.
    std::function<void(TestApp &)> open;
    FormId form;
    const char *box;                 // a QLineEdit, or the QComboBox "Combo1"
    const char *button;
    QString column;                  // SQL giving the stored value
    // Chooses how boxes() compares: Text must be stored as it stands in the box, Number by its
    // value, Password only as a one-way form that matches.
    enum Kind { Text, Number, Password } kind;
};

// Puts an ordinary value into every box, so that a refusal can be put down to the one box that
// put() overwrites afterwards. A box the form does not have is passed over.
void fillConsumer(TestApp &app, FormId id)
{
    for (const char *b : {"Text2", "Text3", "Text4", "Text5", "Text6", "Text7"})
        if (auto *e = app.control<QLineEdit>(id, b))
            e->setText(QStringLiteral("5"));
}

// Built once and kept, so the references that boxes() takes into the list stay valid. The %1 in
// the two consumer queries is replaced by the column that belongs to the box.
const std::vector<Target> &targets()
{
    auto consumers = [](TestApp &app) { app.trigger("consumer"); fillConsumer(app, FormId::Consumers); };
    // The answer is queued before the item is triggered, because the prompt for the number comes
    // up during the trigger.
    auto consumerView = [](TestApp &app) { app.ui.answer(QStringLiteral("1")); app.trigger("vconsumer"); fillConsumer(app, FormId::ConsumerV); };
    const QString newConsumer = QStringLiteral("SELECT \"%1\" FROM \"consumer\" WHERE \"con_no\" = 3");
    const QString firstConsumer = QStringLiteral("SELECT \"%1\" FROM \"consumer\" WHERE \"con_no\" = 1");
    static const std::vector<Target> list{
        {"Consumers First Name", consumers, FormId::Consumers, "Text2", "Command1", newConsumer.arg(QStringLiteral("fname")), Target::Text},
        {"Consumers Last Name", consumers, FormId::Consumers, "Text3", "Command1", newConsumer.arg(QStringLiteral("lname")), Target::Text},
        {"Consumers Address Line1", consumers, FormId::Consumers, "Text4", "Command1", newConsumer.arg(QStringLiteral("aline1")), Target::Text},
        {"Consumers Address Line2", consumers, FormId::Consumers, "Text5", "Command1", newConsumer.arg(QStringLiteral("aline2")), Target::Text},
        {"Consumers Pin Code", consumers, FormId::Consumers, "Text6", "Command1", newConsumer.arg(QStringLiteral("pin")), Target::Text},
        {"Consumers Phone", consumers, FormId::Consumers, "Text7", "Command1", newConsumer.arg(QStringLiteral("phone")), Target::Text},
        {"ConsumerV First Name", consumerView, FormId::ConsumerV, "Text2", "Command1", firstConsumer.arg(QStringLiteral("fname")), Target::Text},
        {"ConsumerV Address Line2", consumerView, FormId::ConsumerV, "Text5", "Command1", firstConsumer.arg(QStringLiteral("aline2")), Target::Text},
        {"ConsumerV Phone", consumerView, FormId::ConsumerV, "Text7", "Command1", firstConsumer.arg(QStringLiteral("phone")), Target::Text},
        {"Booking cylinders", [](TestApp &app) { app.ui.answer(QStringLiteral("2")); app.trigger("book"); }, FormId::Booking, "Combo1",
         "Command1", QStringLiteral("SELECT \"noc\" FROM \"booking\" WHERE \"book_id\" = 2"), Target::Number},
        {"Vbook cylinders", [](TestApp &app) { app.ui.answer(QStringLiteral("1")); app.trigger("vbooking"); }, FormId::Vbook, "Combo1",
         "Command1", QStringLiteral("SELECT \"noc\" FROM \"booking\" WHERE \"book_id\" = 1"), Target::Number},
        {"Stock Domestic", [](TestApp &app) { app.trigger("stockupdate"); }, FormId::Stock, "Text1", "Command1",
         QStringLiteral("SELECT \"domestic\" FROM \"stock\""), Target::Number},
        {"Stock Comercial", [](TestApp &app) { app.trigger("stockupdate"); }, FormId::Stock, "Text2", "Command1",
         QStringLiteral("SELECT \"commercial\" FROM \"stock\""), Target::Number},
        {"Rate Domestic", [](TestApp &app) { app.trigger("rate"); }, FormId::Vrate, "Text1", "Command1",
         QStringLiteral("SELECT \"domestic\" FROM \"rate\""), Target::Number},
        {"Rate Comersial", [](TestApp &app) { app.trigger("rate"); }, FormId::Vrate, "Text2", "Command1",
         QStringLiteral("SELECT \"commercial\" FROM \"rate\""), Target::Number},
        {"Password new", [](TestApp &app) {
             // With the stored row gone the form asks for no current password, so the new one and
             // its confirmation are all it needs. This runs before boxes() takes its dump, so the
             // deletion does not count as a change.
             db().exec(QStringLiteral("DELETE FROM \"password\""));
             app.trigger("changepassword");
         }, FormId::Password, "Text2", "Command1", QStringLiteral("SELECT \"pwd\" FROM \"password\""), Target::Password},
    };
    return list;
}

// Returns what the box really holds, which may be less than what was put in, as a line edit cuts
// text at its maximum length.
QString boxText(TestApp &app, const Target &t)
{
    if (auto *combo = app.control<QComboBox>(t.form, t.box))
        return combo->currentText();
    return app.control<QLineEdit>(t.form, t.box)->text();
}

void put(TestApp &app, const Target &t, const QString &text)
{
    if (auto *combo = app.control<QComboBox>(t.form, t.box)) {
        // Sets the editable part of the combo box, so the text need not be one of its list items.
        combo->setEditText(text);
        return;
    }
    auto *edit = app.control<QLineEdit>(t.form, t.box);
    edit->setText(text);
    // The confirmation is copied from the box and not from the input, so the two agree even when
    // the first box has cut the text.
    if (t.kind == Target::Password)
        app.control<QLineEdit>(t.form, "Text3")->setText(edit->text());
}

bool tablesIntact()
{
    // COUNT(*) gives one row even for an empty table, so a result without rows means that the
    // query failed, as it would on a dropped table.
    for (const char *table : {"consumer", "booking", "delivery", "stock", "rate", "password"})
        if (db().rows(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table))).isEmpty())
            return false;
    return true;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Pairs every target with every input. The row name gives the target and the position of the
    // input: "Stock Domestic #18" puts "12" into the domestic stock box.
    void boxes_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("input");
        for (int t = 0; t < int(targets().size()); ++t)
            for (int i = 0; i < inputs().size(); ++i)
                QTest::addRow("%s #%d", targets()[t].name, i) << t << i;
    }
    void boxes()
    {
        QFETCH(int, target);
        QFETCH(int, input);
        const Target &t = targets()[target];
        db().reset();
        fixture();
        TestApp app;
        app.login();
        t.open(app);
        QVERIFY2(app.form(t.form), t.name);
        put(app, t, inputs()[input]);
        // Read back after put(), since the promise is about what the user sees in the box and not
        // about the raw input.
        const QString typed = boxText(app, t);
        // Drops the messages from login and opening, so that those looked at below come from the
        // click.
        app.ui.clear();
        const QString before = db().dump();
        app.click(t.form, t.button);
        QVERIFY2(!app.exitStatus, qPrintable(app.ui.lastText()));
        QVERIFY(tablesIntact());
        // An unchanged dump means the input was refused, and then the user must have been told:
        // the first box has to be titled "error", in whatever case.
        if (db().dump() == before) {
            QVERIFY2(!app.ui.boxes.isEmpty(), "nothing stored and nothing said");
            QCOMPARE(app.ui.boxes.first().title.toLower(), QStringLiteral("error"));
            return;
        }
        const QVariant stored = db().scalar(t.column);
        switch (t.kind) {
        case Target::Text:
            QCOMPARE(stored.toString(), typed);
            break;
        case Target::Number: {
            // Whatever was stored must come from a text that is a number as a whole. "  12abc"
            // therefore has to be refused, not saved as 12.
            const auto number = parseNumber(typed);
            QVERIFY2(number.has_value(), qPrintable(typed.left(40)));
            QCOMPARE(stored.toDouble(), *number);
            break;
        }
        case Target::Password:
            QVERIFY(stored.toString().startsWith(QStringLiteral("$argon2id$")));
            QVERIFY(passwordMatches(stored, typed));
            // A short text can occur in the salt or hash by chance; a longer one cannot.
            if (typed.size() >= 8)
                QVERIFY(!stored.toString().contains(typed));
            break;
        }
    }

    void prompts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("input");
        for (const char *item : {"book", "dlivery", "vconsumer", "vbooking", "vdelivery"})
            for (int i = 0; i < inputs().size(); ++i)
                QTest::addRow("%s #%d", item, i) << QString::fromLatin1(item) << i;
    }
    // Gives each input as the answer to the prompt of a menu item. Some inputs are valid numbers
    // and may open a form, which is allowed as long as nothing is written.
    void prompts()
    {
        QFETCH(QString, item);
        QFETCH(int, input);
        db().reset();
        fixture();
        const QString before = db().dump();
        TestApp app;
        app.login();
        app.ui.answer(inputs()[input]);
        app.trigger(item.toLatin1().constData());
        QVERIFY(!app.exitStatus);
        QCOMPARE(db().dump(), before); // a prompt never writes
        QCOMPARE(app.ui.unansweredPrompts, 0);
    }

    void loginBox_data()
    {
        QTest::addColumn<int>("input");
        for (int i = 0; i < inputs().size(); ++i)
            QTest::addRow("#%d", i) << i;
    }
    // None of the inputs is the stored password, so every row must end with exactly one message,
    // the menus off and the table untouched. Adding that word to inputs() would break this test.
    void loginBox()
    {
        QFETCH(int, input);
        db().reset();
        db().setPassword(hashPassword(QStringLiteral("gas")));
        const QString before = db().dump();
        TestApp app;
        app.main().showForm(FormId::Login);
        app.control<QLineEdit>(FormId::Login, "Text1")->setText(inputs()[input]);
        app.click(FormId::Login, "Command1");
        QVERIFY(!app.exitStatus);
        QVERIFY(!app.isMenuEnabled("add"));
        QCOMPARE(db().dump(), before);
        QCOMPARE(app.ui.boxes.size(), 1);
    }

    void datesAtThePickersLimits_data()
    {
        QTest::addColumn<bool>("maximum");
        QTest::newRow("earliest") << false;
        QTest::newRow("latest") << true;
    }
    void datesAtThePickersLimits()
    {
        QFETCH(bool, maximum);
        db().reset();
        fixture();
        TestApp app;
        app.login();
        app.trigger("consumer");
        fillConsumer(app, FormId::Consumers);
        auto *picker = app.control<QDateEdit>(FormId::Consumers, "DTPicker1");
        // Takes the limits from the picker itself, so the test follows them if the form sets
        // others.
        picker->setDate(maximum ? picker->maximumDate() : picker->minimumDate());
        const QDate chosen = picker->date();
        const QString before = db().dump();
        app.click(FormId::Consumers, "Command1");
        QVERIFY(!app.exitStatus);
        // Either outcome is allowed, but not a silent one: the date is stored exactly or a box
        // says why not. Only the first ten characters are compared, the length of yyyy-MM-dd, so a
        // time after the date does not matter.
        if (db().dump() != before)
            QCOMPARE(db().scalar(QStringLiteral("SELECT \"doc\" FROM \"consumer\" WHERE \"con_no\" = 3")).toString().left(10),
                     chosen.toString(QStringLiteral("yyyy-MM-dd")));
        else
            QVERIFY(!app.ui.boxes.isEmpty());
    }
};

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
