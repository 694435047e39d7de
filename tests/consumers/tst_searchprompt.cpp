/*
 * Drives the five menu commands that ask for a record number and checks which message, form and
 * searchNo come out. Small helpers derive the expected table, prompt, title and form from the
 * command name, and family() compares them with the program's own table. Tests through the main
 * window store rows, queue an answer, trigger the command and read back boxes, prompts and
 * handOff().searchNo, while targets() calls runSearch() directly with a recording host. Within a
 * command the table checks come before the prompt, and the typed number is kept in searchNo even
 * if the record is then missing or refused.
 */
#include "shell/appinfo.h"
#include "shell/searchprompt.h"
#include "store/faultinjection.h"
#include "store/handoff.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"
#include "store/tablesession.h"

#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// Menu command names, spelled as the program has them. entries_data() and targets_data() make rows
// for each name here, and family() looks each one up.
const char *const members[] = {"book", "dlivery", "vconsumer", "vbooking", "vdelivery"};

// dlivery and vbooking both reach the last line, since a delivery is entered by booking number,
// while vdelivery searches the delivery table. An unknown name would also give booking, so a new
// member needs a line here unless it works on bookings.
QString tableOf(const QString &member)
{
    if (member == QLatin1String("book") || member == QLatin1String("vconsumer"))
        return QStringLiteral("consumer");
    if (member == QLatin1String("vdelivery"))
        return QStringLiteral("delivery");
    return QStringLiteral("booking");
}

QString promptOf(const QString &member)
{
    const QString table = tableOf(member);
    return table == QLatin1String("consumer") ? QStringLiteral("Enter the Consumer number")
           : table == QLatin1String("booking") ? QStringLiteral("Enter the booking number")
                                               : QStringLiteral("Enter the delivery number");
}

QString notFoundTitle(const QString &member)
{
    return member == QLatin1String("book") ? QStringLiteral("Search") : QStringLiteral("Error");
}

// The last return is the one for vdelivery; a name not listed above it would end there as well.
FormId targetOf(const QString &member)
{
    if (member == QLatin1String("book")) return FormId::Booking;
    if (member == QLatin1String("dlivery")) return FormId::Delivery;
    if (member == QLatin1String("vconsumer")) return FormId::ConsumerV;
    if (member == QLatin1String("vbooking")) return FormId::Vbook;
    return FormId::Deliveryv;
}

// One record numbered `number` in the member's table, with `status` in its
// status column where the table has one.
void addRecord(const QString &member, int number, const QString &status = QString())
{
    // An empty status selects a default that the prompts let through: Active for a consumer, Not
    // delivered for a booking. For a delivery the argument is ignored, and a delivered booking
    // with the same number is stored before it.
    const QString table = tableOf(member);
    if (table == QLatin1String("consumer"))
        db().addConsumer(number, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"),
                         status.isEmpty() ? QStringLiteral("Active") : status);
    else if (table == QLatin1String("booking"))
        db().addBooking(number, 1, QDate(2024, 1, 10), 1, status.isEmpty() ? QStringLiteral("Not delivered") : status);
    else {
        db().addBooking(number, 1, QDate(2024, 1, 10), 1, QStringLiteral("Delivered"));
        db().addDelivery(number, number, QDate(2024, 1, 12), 1, 1, 1040);
    }
}

// The records 2, 4, 7 and 12 of the member's table (and stock and rate rows,
// which Bookings > Delivery checks first).
void seed(const QString &member)
{
    db().setStock(qlonglong(10), qlonglong(5));
    db().setRate(800.0, 1500.0);
    if (tableOf(member) != QLatin1String("consumer"))
        db().addConsumer(1);
    // The gaps matter to the tests: 3, 13 and 99 are misses, while 2 and 4 are both present, so
    // that 2.5 and 3.5 each find a record after rounding.
    for (int n : {2, 4, 7, 12})
        addRecord(member, n);
}

using Box = ScriptedInteraction::Box;

// Whether any box shown is one of the search prompts' own messages.
bool hasFamilyMessage(const ScriptedInteraction &ui)
{
    // Three texts are written out here; the empty-table and status messages come from
    // searchMembers(), so new ones are covered without a change. Titles are not compared. This
    // serves cases where a target form may show boxes of its own and an empty list of boxes cannot
    // be demanded.
    QStringList texts{QStringLiteral("No record found"), QStringLiteral("No stock"), QStringLiteral("Price not set")};
    for (const SearchMember &m : searchMembers()) {
        texts << m.emptyMessage;
        for (const SearchMember::StatusTest &t : m.statusTests)
            texts << t.message;
    }
    for (const Box &b : ui.boxes)
        if (texts.contains(b.text))
            return true;
    return false;
}

// The window layer's form calls, recorded instead of performed.
class RecordingHost : public FormHost
{
public:
    QList<QPair<FormId, qint32>> shown; // -1: showForm without a number
    void showForm(FormId id) override { shown << qMakePair(id, -1); }
    void showFormFor(FormId id, qint32 number) override { shown << qMakePair(id, number); }
    void unloadForm(FormId) override {}
    // Answers false even after a form was recorded, as the host keeps no window state.
    bool isFormOpen(FormId) const override { return false; }
    void showReport(ReportId) override {}
    void showRunSheet(const QString &) override {}
    void setDataMenusEnabled(bool) override {}
    void closeMainWindow() override {}
};

} // namespace

class TestSearchPrompt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        db().reset();
        faultinjection::failStatement(0);
        // The tests do not type 55, so finding it afterwards shows that a command left searchNo
        // alone, while 0 shows that it was set by Cancel or by an entry without a usable number.
        // It survives the building of a TestApp, which happens later.
        handOff().searchNo = 55;
    }

    // The family table as the main window holds it.
    void family()
    {
        QCOMPARE(int(searchMembers().size()), 5);
        // With the size checked first, finding these five different names means the table holds no
        // other member.
        for (const char *name : members) {
            const SearchMember *m = searchMember(QString::fromLatin1(name));
            QVERIFY2(m, name);
            QCOMPARE(m->table, tableOf(m->menuItem));
            QCOMPARE(m->promptText, promptOf(m->menuItem));
            QCOMPARE(m->notFoundTitle, notFoundTitle(m->menuItem));
            QCOMPARE(int(m->target), int(targetOf(m->menuItem)));
        }
    }

    // An empty table: its message, no prompt, searchNo untouched.
    void emptyTable_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        // The texts are compared letter for letter, so they are spelled here as the program shows
        // them. book takes its title from the application, the other four use Error.
        QTest::newRow("book") << "book" << "No consumer exits" << appinfo::title();
        QTest::newRow("dlivery") << "dlivery" << "No booking exits" << "Error";
        QTest::newRow("vconsumer") << "vconsumer" << "No records" << "Error";
        QTest::newRow("vbooking") << "vbooking" << "No records" << "Error";
        QTest::newRow("vdelivery") << "vdelivery" << "No delivery exits" << "Error";
    }
    void emptyTable()
    {
        QFETCH(QString, member);
        QFETCH(QString, message);
        QFETCH(QString, title);
        // Stock and rate are filled so that dlivery gets past its first checks and reaches the
        // test for bookings.
        db().setStock(qlonglong(10), qlonglong(5));
        db().setRate(800.0, 1500.0);
        // Rows in the other tables do not count.
        if (tableOf(member) != QLatin1String("consumer"))
            db().addConsumer(1);
        // For vdelivery both a consumer and a booking exist by now, and it must still report an
        // empty table. For book the booking alone is added, as its own table is consumer.
        if (tableOf(member) != QLatin1String("booking"))
            db().addBooking(1, 1, QDate(2024, 1, 1));
        const QString before = db().dump();
        TestApp app;
        app.login();
        // This answer must stay unused: the empty prompts list below shows that the command ended
        // before asking.
        app.ui.answer(QStringLiteral("1"));
        app.trigger(member.toLatin1().constData());
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (Box{message, title}));
        QVERIFY(app.ui.prompts.isEmpty());
        QCOMPARE(handOff().searchNo, 55);
        QVERIFY(!app.main().isFormOpen(targetOf(member)));
        QCOMPARE(db().dump(), before);
    }

    // What the typed text selects, for every member.
    void entries_data()
    {
        // An outcome of open means the record was found, quiet that the command ended without box
        // or form, and not found that the message appeared. searchNo is the number that must be
        // left in handOff().
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("searchNo");
        QTest::addColumn<QString>("outcome"); // "open", "quiet" or "not found"
        struct Case
        {
            const char *name;
            bool cancel;
            const char *entry;
            int searchNo;
            const char *outcome;
        };
        // The entries show how text becomes a number. Blanks are dropped, so "1 2" gives 12, and
        // reading stops at a character that does not fit, so 12abc gives 12 and no12 gives 0.
        // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. A number outside 32
        // bits leaves 0 in searchNo as Cancel does, but it is reported as not found, whereas a
        // typed 0 ends quietly.
        const Case cases[] = {
            {"exact", false, "7", 7, "open"},
            {"12abc", false, "12abc", 12, "open"},
            {"leading blanks", false, "   7", 7, "open"},
            {"blanks inside", false, "1 2", 12, "open"},
            {"plus sign", false, "+4", 4, "open"},
            {"2.5 rounds to 2", false, "2.5", 2, "open"},
            {"3.5 rounds to 4", false, "3.5", 4, "open"},
            {"2.6 rounds to 3, a miss", false, "2.6", 3, "not found"},
            {"exponent", false, "0.7e1", 7, "open"},
            {"a miss", false, "99", 99, "not found"},
            {"negative", false, "-4", -4, "not found"},
            {"largest 32-bit number", false, "2147483647", 2147483647, "not found"},
            {"beyond 32 bits", false, "99999999999", 0, "not found"},
            {"just beyond 32 bits", false, "2147483648", 0, "not found"},
            {"beyond 32 bits, negative", false, "-99999999999", 0, "not found"},
            {"beyond a double", false, "1e999", 0, "not found"},
            {"Cancel", true, "", 0, "quiet"},
            {"OK on an empty entry", false, "", 0, "quiet"},
            {"letters", false, "abc", 0, "quiet"},
            {"zero", false, "0", 0, "quiet"},
            {"rounds to zero", false, "-0.4", 0, "quiet"},
            {"letters before digits", false, "no12", 0, "quiet"},
        };
        // Crosses 5 members with 22 cases into 110 rows, with names such as "book: exact".
        for (const char *member : members)
            for (const Case &c : cases)
                QTest::addRow("%s: %s", member, c.name)
                    << QString::fromLatin1(member) << c.cancel << QString::fromLatin1(c.entry) << c.searchNo
                    << QString::fromLatin1(c.outcome);
    }
    void entries()
    {
        QFETCH(QString, member);
        QFETCH(bool, cancel);
        QFETCH(QString, entry);
        QFETCH(int, searchNo);
        QFETCH(QString, outcome);
        seed(member);
        const QString before = db().dump();
        TestApp app;
        app.login();
        // Cancel is played by queueing no answer, which is counted in unansweredPrompts. OK on an
        // empty entry queues an empty text instead, so the two are told apart although both leave
        // 0.
        if (!cancel)
            app.ui.answer(entry);
        app.trigger(member.toLatin1().constData());
        QCOMPARE(app.ui.prompts.size(), 1);
        QCOMPARE(app.ui.prompts[0].message, promptOf(member));
        QCOMPARE(app.ui.prompts[0].title, QStringLiteral("Search"));
        QCOMPARE(app.ui.unansweredPrompts, cancel ? 1 : 0);
        QCOMPARE(handOff().searchNo, searchNo);
        const FormId target = targetOf(member);
        if (outcome == QLatin1String("not found")) {
            QCOMPARE(app.ui.boxes.size(), 1);
            QVERIFY(app.ui.boxes[0] == (Box{QStringLiteral("No record found"), notFoundTitle(member)}));
            QVERIFY(!app.main().isFormOpen(target));
        } else if (outcome == QLatin1String("quiet")) {
            QVERIFY(app.ui.boxes.isEmpty());
            QVERIFY(!app.main().isFormOpen(target));
        } else {
            // Found and allowed: no message from the prompt (the target form's own
            // load is its own business), and the form for that record opens.
            QVERIFY(!hasFamilyMessage(app.ui));
            // ConsumerV is the target checked in full: its Text1 shows the number, so an entry of
            // 2.5 must appear there as 2. For the other forms it is enough that the prompt showed
            // no message of its own.
            if (target == FormId::ConsumerV) {
                QVERIFY(app.ui.boxes.isEmpty());
                QVERIFY(app.main().isFormOpen(FormId::ConsumerV));
                QCOMPARE(app.control<QLineEdit>(FormId::ConsumerV, "Text1")->text(), QString::number(searchNo));
            }
        }
        // Left out when one of the other forms was asked for, since the test makes no claim about
        // what those write while loading.
        if (outcome != QLatin1String("open") || target == FormId::ConsumerV)
            QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
    }

    // The status tests on the first row found, exactly as the words are written.
    void statuses_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("statuses"); // of the rows numbered 7, in reading order; "<null>" for none
        QTest::addColumn<QString>("message");      // "" when the form opens
        QTest::addColumn<QString>("title");
        const QString null = QStringLiteral("<null>");
        // Statuses are compared as exact text, so "deleted" in small letters or "Deleted" with a
        // trailing blank does not refuse the record, and neither does null. Where two rows are
        // numbered 7, the one added first decides: Deleted then Active is refused, Active then
        // Deleted opens.
        for (const char *member : {"book", "vconsumer"}) {
            QTest::addRow("%s: deleted", member) << member << QStringList{"Deleted"} << "Consumer already deleted" << "error";
            QTest::addRow("%s: active", member) << member << QStringList{"Active"} << "" << "";
            QTest::addRow("%s: other case", member) << member << QStringList{"deleted"} << "" << "";
            QTest::addRow("%s: trailing blank", member) << member << QStringList{"Deleted "} << "" << "";
            QTest::addRow("%s: null", member) << member << QStringList{null} << "" << "";
            QTest::addRow("%s: first row decides, refused", member)
                << member << QStringList{"Deleted", "Active"} << "Consumer already deleted" << "error";
            QTest::addRow("%s: first row decides, opens", member) << member << QStringList{"Active", "Deleted"} << "" << "";
        }
        // dlivery refuses both Delivered and Canceled, while vbooking refuses Canceled and opens a
        // delivered booking. Cancelled with a double l is a different word to the comparison and
        // opens too.
        QTest::newRow("dlivery: delivered") << "dlivery" << QStringList{"Delivered"} << "Booking already Delivered" << "Error";
        QTest::newRow("dlivery: cancelled") << "dlivery" << QStringList{"Canceled"} << "Booking already cancled" << "Cancel";
        QTest::newRow("dlivery: not delivered") << "dlivery" << QStringList{"Not delivered"} << "" << "";
        QTest::newRow("dlivery: Not Delivered") << "dlivery" << QStringList{"Not Delivered"} << "" << "";
        QTest::newRow("dlivery: other case") << "dlivery" << QStringList{"delivered"} << "" << "";
        QTest::newRow("dlivery: null") << "dlivery" << QStringList{null} << "" << "";
        QTest::newRow("dlivery: first row decides")
            << "dlivery" << QStringList{"Canceled", "Delivered"} << "Booking already cancled" << "Cancel";
        QTest::newRow("vbooking: cancelled") << "vbooking" << QStringList{"Canceled"} << "Booking already canceled" << "Cancel";
        QTest::newRow("vbooking: delivered opens") << "vbooking" << QStringList{"Delivered"} << "" << "";
        QTest::newRow("vbooking: cancelled, other spelling") << "vbooking" << QStringList{"Cancelled"} << "" << "";
        QTest::newRow("vbooking: null") << "vbooking" << QStringList{null} << "" << "";
        QTest::newRow("vdelivery: no status test") << "vdelivery" << QStringList{QString()} << "" << "";
    }
    void statuses()
    {
        // Has to come before the rows are added, as a unique index would reject the second 7.
        TestDatabase::instance().dropUniqueIndexes(); // some rows hold one number twice
        QFETCH(QString, member);
        QFETCH(QStringList, statuses);
        QFETCH(QString, message);
        QFETCH(QString, title);
        db().setStock(qlonglong(0), qlonglong(0));
        db().setRate(800.0, 1500.0);
        if (tableOf(member) != QLatin1String("consumer"))
            db().addConsumer(1);
        // Number 3 comes first in the table with a status that passes, so a command that judged
        // the table's first row instead of the first row numbered 7 would wrongly let a deleted
        // record through.
        addRecord(member, 3);
        // addRecord() takes an empty status as its default and cannot store null. Null rows are
        // therefore added with the word placeholder, which the UPDATE below turns into NULL, in
        // cstat for consumers and in stat for bookings.
        for (const QString &s : statuses)
            addRecord(member, 7, s == QLatin1String("<null>") ? QStringLiteral("placeholder") : s);
        if (statuses.contains(QStringLiteral("<null>"))) {
            const QString column = tableOf(member) == QLatin1String("consumer") ? QStringLiteral("cstat") : QStringLiteral("stat");
            db().exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = NULL WHERE \"%2\" = 'placeholder'").arg(tableOf(member), column));
        }
        const QString before = db().dump();
        TestApp app;
        app.login();
        app.ui.answer(QStringLiteral("7"));
        app.trigger(member.toLatin1().constData());
        QCOMPARE(app.ui.prompts.size(), 1);
        QCOMPARE(handOff().searchNo, 7);
        if (message.isEmpty()) {
            QVERIFY2(!hasFamilyMessage(app.ui), qPrintable(app.ui.lastText()));
            if (member == QLatin1String("vconsumer")) {
                QVERIFY(app.ui.boxes.isEmpty());
                QVERIFY(app.main().isFormOpen(FormId::ConsumerV));
                QCOMPARE(app.control<QLineEdit>(FormId::ConsumerV, "Text1")->text(), QStringLiteral("7"));
            }
        } else {
            QCOMPARE(app.ui.boxes.size(), 1);
            QVERIFY(app.ui.boxes[0] == (Box{message, title}));
            QVERIFY(!app.main().isFormOpen(targetOf(member)));
            QCOMPARE(db().dump(), before);
        }
        QVERIFY(!app.exitStatus);
    }

    // Bookings > Delivery first checks that stock and rate have a row.
    void deliveryPreChecks_data()
    {
        QTest::addColumn<bool>("stock");
        QTest::addColumn<bool>("rate");
        QTest::addColumn<bool>("booking");
        QTest::addColumn<QString>("message"); // "" when the prompt is shown
        QTest::addColumn<QString>("title");
        // The rows fix the order of the checks: stock, then rate, then bookings. With all three
        // missing the message is No stock; once the stock row is there it becomes Price not set.
        QTest::newRow("no stock") << false << true << true << "No stock" << "Stock";
        QTest::newRow("no stock, no rate, no booking") << false << false << false << "No stock" << "Stock";
        QTest::newRow("stock, no rate") << true << false << true << "Price not set" << "Price";
        QTest::newRow("stock, no rate, no booking") << true << false << false << "Price not set" << "Price";
        QTest::newRow("stock and rate, no booking") << true << true << false << "No booking exits" << "Error";
        QTest::newRow("stock of zero cylinders passes") << true << true << true << "" << "";
    }
    void deliveryPreChecks()
    {
        QFETCH(bool, stock);
        QFETCH(bool, rate);
        QFETCH(bool, booking);
        QFETCH(QString, message);
        QFETCH(QString, title);
        // Zero stock and null rates are stored because the checks ask whether a row exists and not
        // what it holds.
        if (stock)
            db().setStock(qlonglong(0), qlonglong(0));
        if (rate)
            db().setRate(QVariant(), QVariant());
        db().addConsumer(1);
        if (booking)
            db().addBooking(7, 1, QDate(2024, 1, 10));
        const QString before = db().dump();
        TestApp app;
        app.login();
        // 999 matches no booking, so a command that passes the checks ends at No record found and
        // does not open the delivery form.
        app.ui.answer(QStringLiteral("999"));
        app.trigger("dlivery");
        if (message.isEmpty()) {
            QCOMPARE(app.ui.prompts.size(), 1);
            QCOMPARE(app.ui.prompts[0].message, QStringLiteral("Enter the booking number"));
            QCOMPARE(handOff().searchNo, 999);
            QVERIFY(app.ui.boxes[0] == (Box{QStringLiteral("No record found"), QStringLiteral("Error")}));
        } else {
            // The Stock and Vrate forms that open afterwards are not this command's concern.
            QVERIFY(!app.ui.boxes.isEmpty());
            // The command's own box comes first. Forms that open afterwards may add more, so the
            // number of boxes is not checked.
            QVERIFY(app.ui.boxes[0] == (Box{message, title}));
            QVERIFY(app.ui.prompts.isEmpty());
            QCOMPARE(handOff().searchNo, 55);
            QVERIFY(!app.main().isFormOpen(FormId::Delivery));
            // After No stock the Vrate form must not be open, and after Price not set the Stock
            // form must not be: one missing row leads to one form.
            if (message != QLatin1String("No booking exits"))
                QVERIFY(!app.main().isFormOpen(title == QLatin1String("Stock") ? FormId::Vrate : FormId::Stock));
        }
        // The dump is compared in the cases that do not lead to the Stock or Vrate form.
        if (message.isEmpty() || message == QLatin1String("No booking exits"))
            QCOMPARE(db().dump(), before);
    }

    // searchNo keeps the last typed number after any outcome, across members.
    void searchNoAcrossCommands()
    {
        // Stores consumer 1 and bookings 2, 4, 7 and 12 but no delivery, so that vdelivery finds
        // an empty table further down. searchNo then goes 4, 31, 31 and 0: a refusal and a miss
        // keep the typed number, an empty table leaves the old one, and Cancel sets 0.
        seed(QStringLiteral("vbooking"));
        db().addConsumer(4, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"), QStringLiteral("Deleted"));
        TestApp app;
        app.login();
        app.ui.answer(QStringLiteral("4"));
        app.trigger("vconsumer");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer already deleted"));
        QCOMPARE(handOff().searchNo, 4);
        app.ui.answer(QStringLiteral("31"));
        app.trigger("vbooking");
        QCOMPARE(app.ui.lastText(), QStringLiteral("No record found"));
        QCOMPARE(handOff().searchNo, 31);
        app.trigger("vdelivery"); // empty table: searchNo stays
        QCOMPARE(app.ui.lastText(), QStringLiteral("No delivery exits"));
        QCOMPARE(handOff().searchNo, 31);
        app.trigger("vbooking"); // Cancel
        QCOMPARE(handOff().searchNo, 0);
        // Four commands ran, and the cancelled one added no box.
        QCOMPARE(app.ui.boxes.size(), 3);
    }

    // The form each member shows, and for which number; the delivery pre-checks
    // show the Stock and Vrate forms. Recorded at the window layer, since most
    // target forms belong to other parts of the program.
    void targets_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("stock");
        QTest::addColumn<bool>("rate");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("form");   // -1: no form
        QTest::addColumn<int>("number"); // -1: shown without a number
        // Three rows per member: 12abc finds record 12, 13 is a miss, and an empty text ends
        // quietly. In the last two form is -1, and the number column is then not looked at.
        for (const char *member : members) {
            QTest::addRow("%s: found", member) << member << true << true << "12abc" << int(targetOf(QString::fromLatin1(member))) << 12;
            QTest::addRow("%s: miss", member) << member << true << true << "13" << -1 << 0;
            QTest::addRow("%s: cancel", member) << member << true << true << "" << -1 << 0;
        }
        // Entry 7 would find a booking, but the missing row is noticed first and the form for it
        // is shown without a number. book has no such checks and opens for 7 with both tables
        // empty.
        QTest::newRow("dlivery: no stock") << "dlivery" << false << true << "7" << int(FormId::Stock) << -1;
        QTest::newRow("dlivery: no rate") << "dlivery" << true << false << "7" << int(FormId::Vrate) << -1;
        QTest::newRow("book: stock and rate not looked at") << "book" << false << false << "7" << int(FormId::Booking) << 7;
    }
    void targets()
    {
        QFETCH(QString, member);
        QFETCH(bool, stock);
        QFETCH(bool, rate);
        QFETCH(QString, entry);
        QFETCH(int, form);
        QFETCH(int, number);
        seed(member);
        // seed() has stored both rows, so the cases without them delete them again.
        if (!stock)
            db().exec(QStringLiteral("DELETE FROM \"stock\""));
        if (!rate)
            db().exec(QStringLiteral("DELETE FROM \"rate\""));
        ScriptedInteraction ui;
        ui.answer(entry);
        RecordingHost host;
        TableSession session;
        // Runs the search without menu or main window. searchMember() returns a pointer, which is
        // dereferenced here because the data rows use names that family() finds.
        runSearch(*searchMember(member), session, ui, host);
        // The session must be closed on each way out, whether a form was shown, the number was
        // missed, the entry was empty or a first check failed.
        QVERIFY(!session.isOpen());
        if (form < 0) {
            QVERIFY(host.shown.isEmpty());
        } else {
            QCOMPARE(host.shown.size(), 1);
            QCOMPARE(int(host.shown[0].first), form);
            QCOMPARE(host.shown[0].second, number);
        }
    }

    // A failure of the data source during a prompt ends the program with its text.
    void dataSourceFailure()
    {
        seed(QStringLiteral("vconsumer"));
        TestApp app;
        app.login();
        app.ui.answer(QStringLiteral("7"));
        // Counting starts after login, so the failing statement is the second one that the command
        // itself executes; the first still succeeds.
        faultinjection::resetCount();
        faultinjection::failStatement(2);
        app.trigger("vconsumer");
        faultinjection::failStatement(0);
        // The program must end with status 1 after showing the driver's text under the application
        // title, and the form must not open on a search that broke off.
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QVERIFY(!app.ui.boxes.isEmpty());
        QVERIFY2(app.ui.lastText().startsWith(QStringLiteral("Injected fault")), qPrintable(app.ui.lastText()));
        QCOMPARE(app.ui.lastTitle(), appinfo::title());
        QVERIFY(!app.main().isFormOpen(FormId::ConsumerV));
    }
};

QTEST_MAIN(TestSearchPrompt)
#include "tst_searchprompt.moc"
