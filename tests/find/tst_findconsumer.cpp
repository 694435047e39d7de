/*
 * Drives the real Find Consumer form in a running application and checks what it lists, in which
 * order, and where it leads. A test fills the consumer table by SQL, opens the form through a
 * TestApp, types into the box and waits until the form has settled before it reads the list, so
 * the route from key press to query to list is covered. The database object and the hand-off
 * record outlive a single TestApp, so both are reset before each test. Rows must be in place
 * before the search that should find them. Where SQLite and PostgreSQL need different SQL, the
 * tests branch on the backend.
 */
#include "find/findconsumer.h"
#include "shell/formvalues.h"
#include "shell/scriptedinteraction.h"
#include "store/handoff.h"
#include "store/schemasetup.h"
#include "store/searchindex.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;
using Box = ScriptedInteraction::Box;

namespace {

// One shared database serves the whole run, so rows written by SQL here are what the forms opened
// through TestApp read. Its contents would carry over from test to test without the reset in
// init().
TestDatabase &db()
{
    return TestDatabase::instance();
}

// An aggregate, so a brace list fills it in member order and may stop early. A row that names
// seven values is an active consumer that was never booked; the eighth and ninth values override
// the status and the last booking.
struct Person
{
    // Chosen by the test rather than by the application, so expected lists can name consumers by
    // number.
    int conNo;
    QString fname, lname, aline1, aline2, pin, phone;
    QString cstat = QStringLiteral("Active");
    // Text, not a date: it holds either "No" or an ISO date such as "2024-03-05", and
    // rowContents() checks how the list shows both.
    QString lastbook = QStringLiteral("No");
};

// Writes straight to the table, past the forms and their checks, so a search finds the row only if
// the database itself keeps the index in step. The values are bound, so any character may stand in
// them. The connection date and the consumer type are the same for every row and cannot tell rows
// apart.
void add(const Person &p)
{
    db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\","
                             "\"lastbook\",\"ctype\",\"cstat\") VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
              {p.conNo, p.fname, p.lname, p.aline1, p.aline2, p.pin, p.phone, db().date(QDate(2020, 1, 15)), p.lastbook,
               QStringLiteral("Domestic"), p.cstat});
}

// A few consumers whose fields overlap in the ways a search must tell apart.
void seed()
{
    // The number 12 occurs here in the address, in the phones of 2 and 4, and as a consumer
    // number, while 244901 is the pin of this row and part of an address of consumer 12. Changing
    // any value can alter the expected lists of several tests.
    add({1, QStringLiteral("Ramesh"), QStringLiteral("Kumar"), QStringLiteral("12 Station Road"), QStringLiteral("Near Post Office"),
         QStringLiteral("244901"), QStringLiteral("9876543210")});
    add({2, QStringLiteral("Sita"), QStringLiteral("Verma"), QStringLiteral("5 Civil Lines"), QString(), QStringLiteral("244902"),
         QStringLiteral("9123456789"), QStringLiteral("Active"), QStringLiteral("2024-03-05")});
    // The name is राम in Devanagari, so the Latin search "ram" must not list this row;
    // closesCleanly() expects only 1 and 4 for it.
    add({3, QString::fromUtf8("राम"), QString::fromUtf8("शर्मा"), QStringLiteral("Gandhi Nagar"), QStringLiteral("Ward 11"),
         QStringLiteral("110001"), QStringLiteral("9988776655")});
    // Ramesh is the last name here and the first name of consumer 1, so one word has to be looked
    // for in both fields. The row is also the deleted one, which a search still lists.
    add({4, QStringLiteral("Kamal"), QStringLiteral("Ramesh"), QStringLiteral("Old Mandi"), QStringLiteral("Gali No 3"),
         QStringLiteral("250002"), QStringLiteral("1234512345"), QStringLiteral("Deleted")});
    // The number jumps to 12 so that a search for "12" has a whole consumer number to put ahead of
    // rows that merely contain the digits. "Sector 244901" makes another row's pin appear as
    // ordinary address text.
    add({12, QStringLiteral("Asha"), QStringLiteral("Kumari"), QStringLiteral("Block 3"), QStringLiteral("Sector 244901"),
         QStringLiteral("560001"), QStringLiteral("8000012000")});
}

// The Find Consumer form, opened from the View menu.
FindConsumer *openFind(TestApp &app)
{
    // The View menu is disabled until the login, so the order matters. If the form did not open,
    // the cast gives null, which callers can check.
    app.login();
    app.trigger("vfind");
    return qobject_cast<FindConsumer *>(app.form(FormId::FindConsumer));
}

QLineEdit *searchBox(TestApp &app)
{
    return app.control<QLineEdit>(FormId::FindConsumer, "Text1");
}

QTreeWidget *list(TestApp &app)
{
    return app.control<QTreeWidget>(FormId::FindConsumer, "List1");
}

QString note(TestApp &app)
{
    return app.control<QLabel>(FormId::FindConsumer, "Label3")->text();
}

// Types key by key, also characters beyond Latin-1 (an input method's keys).
void typeAny(QLineEdit *box, const QString &text)
{
    // Key events sent to the widget should meet it in the state a user would have, with the focus
    // in the box.
    box->setFocus();
    for (QChar ch : text) {
        // QTest::keyClick() takes a plain char, which cannot carry a Devanagari or Greek letter.
        // Such characters are sent as key events with an unknown key and the character as their
        // text, which is what a line edit inserts. The loop goes by UTF-16 units, so a combining
        // vowel sign counts as a key press of its own.
        if (ch.unicode() < 0x80) {
            QTest::keyClick(box, char(ch.unicode()));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box, &press);
            QApplication::sendEvent(box, &release);
        }
    }
}

// Types into the box as a user does and waits for the list to follow.
bool search(TestApp &app, const QString &text)
{
    // Find Consumer must be open already, as the form and its box are used directly. Clearing
    // first makes each call a fresh search instead of adding to the last text. qWaitFor() keeps
    // the event loop running, so timers and answers get through while settled() is polled; after
    // ten seconds without settling the result is false and the caller's QVERIFY fails.
    auto *form = qobject_cast<FindConsumer *>(app.form(FormId::FindConsumer));
    searchBox(app)->clear();
    typeAny(searchBox(app), text);
    return QTest::qWaitFor([form] { return form->settled(); }, 10000);
}

QList<int> numbers(TestApp &app)
{
    // The numbers are read from the first column from top to bottom, so comparing the result with
    // a list checks the order as well as the set of rows.
    QList<int> out;
    for (int i = 0; i < list(app)->topLevelItemCount(); ++i)
        out << list(app)->topLevelItem(i)->text(0).toInt();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows of a slot ending in _data as the
// input of the slot it is named after. Each test builds its own TestApp, after writing its rows
// where it needs any, and leaves no state that the next may count on.
class TestFindConsumer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Runs before every test and before every data row of one. Without the reset, a second
        // seed() would meet the rows of the first, and a consumer number handed over in an earlier
        // test could make a later check of searchNo pass by accident.
        db().reset();
        handOff() = HandOff{};
    }

    // The item of View after Report, with the View menu's state; the form exists once.
    void menuItem()
    {
        TestApp app;
        auto *action = app.main().findChild<QAction *>(QStringLiteral("vfind"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Find Consumer"));
        auto *view = app.main().findChild<QMenu *>(QStringLiteral("view"));
        const auto items = view->actions();
        const qsizetype at = items.indexOf(action);
        // Stronger than "found": position 0 would leave no item before it for the next check to
        // read.
        QVERIFY(at > 0);
        QCOMPARE(items[at - 1]->objectName(), QStringLiteral("vreport"));
        QVERIFY(!app.isMenuEnabled("view"));
        FindConsumer *form = openFind(app);
        QVERIFY(form);
        QVERIFY(app.main().subWindow(FormId::FindConsumer)->isVisible());
        QCOMPARE(form->windowTitle(), QStringLiteral("Find Consumer"));
        // The text serves as a marker. If the second trigger made a new form or cleared the old
        // one, "ab" would be gone from the box.
        TestApp::type(searchBox(app), QStringLiteral("ab"));
        app.trigger("vfind");
        QCOMPARE(app.form(FormId::FindConsumer), form); // only raised
        QCOMPARE(searchBox(app)->text(), QStringLiteral("ab"));
        // Turning the data menus off has to take View with it, although the login had enabled it.
        app.main().setDataMenusEnabled(false);
        QVERIFY(!app.isMenuEnabled("view"));
    }

    void matches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("name part") << "mesh" << QList<int>{1, 4};
        QTest::newRow("Latin case ignored") << "RAMESH" << QList<int>{1, 4};
        QTest::newRow("two letters") << "Ku" << QList<int>{1, 12};
        // A single letter is too short to count as part of a text, so the list stays empty
        // although "a" occurs in many names. One digit is different only as a whole consumer
        // number, as the row for "4" shows.
        QTest::newRow("one letter matches no part") << "a" << QList<int>{};
        QTest::newRow("last name") << "verma" << QList<int>{2};
        QTest::newRow("address line 1") << "station" << QList<int>{1};
        QTest::newRow("address line 2") << "gali" << QList<int>{4};
        // 2345 stands inside 9123456789 and twice inside 1234512345. Consumer 1 has 9876543210,
        // where the digits run the other way, and is not listed.
        QTest::newRow("phone part") << "2345" << QList<int>{2, 4};
        QTest::newRow("Devanagari") << QString::fromUtf8("राम") << QList<int>{3};
        QTest::newRow("Devanagari, two characters") << QString::fromUtf8("शर") << QList<int>{3};
        QTest::newRow("words in different fields") << "kumar station" << QList<int>{1};
        QTest::newRow("words in any order") << "road 98765" << QList<int>{1};
        QTest::newRow("every word must match") << "kumar verma" << QList<int>{};
        QTest::newRow("whole pin, or a part of an address") << "244901" << QList<int>{1, 12};
        // Consumer 1 has the pin 244901 but a pin counts only when typed in full. Consumer 12 is
        // found because the same digits stand in its address line, where any part will do.
        QTest::newRow("part of a pin is not a pin") << "4490" << QList<int>{12};
        // The pin belongs to consumer 2 and the name to 1 and 4. All words must be met by one and
        // the same row, so nothing is left.
        QTest::newRow("a pin of a row and a name of another") << "244902 ramesh" << QList<int>{};
        // Consumer 12 leads because its number is exactly 12. The others follow in natural order:
        // 1 for "12 Station Road", 2 for the phone 9123456789 and 4 for 1234512345. Consumer 123
        // is absent, as part of a consumer number does not count.
        QTest::newRow("number first, then natural order") << "12" << QList<int>{12, 1, 2, 4};
        QTest::newRow("whole number, one digit") << "4" << QList<int>{4};
        QTest::newRow("number with leading zeros") << "0004" << QList<int>{4};
        QTest::newRow("whole number of three digits, and phone parts") << "123" << QList<int>{123, 2, 4};
        QTest::newRow("three-digit number with a leading zero") << "0123" << QList<int>{123};
        QTest::newRow("whole pin of a row with no part of it elsewhere") << "303030" << QList<int>{123};
        QTest::newRow("a whole number and a name of that row") << "123 mohan" << QList<int>{123};
        QTest::newRow("number and a name") << "3 gandhi" << QList<int>{3};
        // Consumer 12 lives at "Block 3", but a lone digit is compared only with whole consumer
        // numbers, and consumer 3 has no "block" in its texts.
        QTest::newRow("a digit is no part") << "3 block" << QList<int>{};
        QTest::newRow("no match") << "zqx" << QList<int>{};
        QTest::newRow("blanks around") << "  sita  " << QList<int>{2};
        // As a wildcard, "ra%" would match both rows with Ramesh, and "r_m" in the next row would
        // match the "ram" in it. An empty list shows that the characters are taken literally.
        QTest::newRow("percent is a character") << "ra%" << QList<int>{};
        QTest::newRow("underscore is a character") << "r_m" << QList<int>{};
        QTest::newRow("quote") << "\"ram" << QList<int>{};
        QTest::newRow("SQL text") << "'; DROP TABLE consumer; --" << QList<int>{};
        // Read as a query expression, OR would bring up the rows of either name. Taken as four
        // plain words, no row has them all.
        QTest::newRow("FTS syntax") << "ram OR sita NOT" << QList<int>{};
    }

    // What matches, in which order, on the real form.
    void matches()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        seed();
        // A number and a pin that are no part of any searched text.
        add({123, QStringLiteral("Mohan"), QStringLiteral("Lal"), QStringLiteral("Hill View"), QString(), QStringLiteral("303030"),
             QStringLiteral("7000000000")});
        TestApp app;
        openFind(app);
        QVERIFY(search(app, text));
        QCOMPARE(numbers(app), expected);
        // The five seeded rows and consumer 123 are all still there, also after the row whose text
        // is a DROP TABLE statement.
        QCOMPARE(db().count("consumer"), qlonglong(6));
        QCOMPARE(app.ui.boxes.size(), 0);
    }

    // Letters beyond ASCII match in either case as the trigram search folds
    // them, also in a word of two letters (which the index cannot serve); the
    // pattern characters of the search stay literal.
    void caseBeyondAscii_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("two letters, capitals") << QString::fromUtf8("ÄN") << QList<int>{1};
        QTest::newRow("two letters, small") << QString::fromUtf8("än") << QList<int>{1};
        QTest::newRow("two letters, mixed") << QString::fromUtf8("nS") << QList<int>{1};
        QTest::newRow("three letters, capitals") << QString::fromUtf8("GÄNSE") << QList<int>{1};
        QTest::newRow("two letters in a first name") << QString::fromUtf8("ÜR") << QList<int>{1};
        QTest::newRow("Greek, two capitals") << QString::fromUtf8("ΣΟ") << QList<int>{2};
        QTest::newRow("Greek, two small") << QString::fromUtf8("σο") << QList<int>{2};
        QTest::newRow("Greek, three capitals") << QString::fromUtf8("ΣΟΦ") << QList<int>{2};
        QTest::newRow("two letters, no match") << QString::fromUtf8("ÄX") << QList<int>{};
        // Only "Hof ?ü" of consumer 3 has the question mark itself. Were it a wildcard for one
        // character, "?Ü" would also find the "Jü" of Jürgen, and "*Ü" in the next row would find
        // both instead of none.
        QTest::newRow("a question mark is a character") << QString::fromUtf8("?Ü") << QList<int>{3};
        QTest::newRow("an asterisk is a character") << QString::fromUtf8("*Ü") << QList<int>{};
        QTest::newRow("a bracket is a character") << QString::fromUtf8("[Ü") << QList<int>{};
        QTest::newRow("two words, one of two letters") << QString::fromUtf8("jürgen ÄN") << QList<int>{1};
    }
    void caseBeyondAscii()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        // The texts mix cases on purpose: "än" and "ns" both lie within Gänsemarkt, so capitals,
        // small letters and a mixed pair must all reach this one row.
        add({1, QString::fromUtf8("Jürgen"), QStringLiteral("Weber"), QString::fromUtf8("Gänsemarkt 5"), QStringLiteral("Hamburg"),
             QStringLiteral("200354"), QStringLiteral("4940123456")});
        add({2, QString::fromUtf8("Σοφία"), QString::fromUtf8("Παπαδοπούλου"), QStringLiteral("Odos 3"), QString(), QStringLiteral("105510"),
             QStringLiteral("3021012345")});
        add({3, QStringLiteral("Tarik"), QStringLiteral("Xu"), QString::fromUtf8("Hof ?ü"), QString(), QStringLiteral("244901"),
             QStringLiteral("9876501234")});
        TestApp app;
        openFind(app);
        QVERIFY(search(app, text));
        QCOMPARE(numbers(app), expected);
        QCOMPARE(app.ui.boxes.size(), 0);
    }

    // One case folding on both databases: Unicode's full folding (a final
    // sigma is a sigma, ß is ss, a ligature its letters), with the dotted and
    // dotless i one letter with i; accents stay what they are. Words of two
    // characters, which the index cannot serve, fold the same way.
    void caseFolding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");
        // Folded, νίκος and ΝΙΚΟΣ both end in "οσ", so the capitals find 1 and 2. Consumer 3 has
        // only "σο" in Σοφία, the other way round.
        QTest::newRow("final sigma found by capitals") << QString::fromUtf8("ΟΣ") << QList<int>{1, 2};
        QTest::newRow("three capitals, either case stored") << QString::fromUtf8("ΚΟΣ") << QList<int>{1, 2};
        QTest::newRow("small with a final sigma") << QString::fromUtf8("κος") << QList<int>{1, 2};
        QTest::newRow("a final sigma typed where a sigma stands") << QString::fromUtf8("ςο") << QList<int>{2, 3};
        QTest::newRow("sigma then omicron") << QString::fromUtf8("σο") << QList<int>{2, 3};
        QTest::newRow("sigma then omicron, capitals") << QString::fromUtf8("ΣΟ") << QList<int>{2, 3};
        // Folding evens out case but keeps accents: row 1 holds ί and row 2 a plain Ι, so the two
        // spellings each find one row. "ΚΟΣ" above finds both because it leaves that letter out.
        QTest::newRow("an accent is a letter of its own") << QString::fromUtf8("ΝΙΚΟΣ") << QList<int>{2};
        QTest::newRow("accent typed") << QString::fromUtf8("ΝΊΚΟΣ") << QList<int>{1};
        QTest::newRow("i finds the dotted capital I") << QStringLiteral("istanbul") << QList<int>{4, 5};
        QTest::newRow("dotted capital I finds i and I") << QString::fromUtf8("İSTANBUL") << QList<int>{4, 5};
        QTest::newRow("dotless i finds I") << QString::fromUtf8("ıstanbul") << QList<int>{4, 5};
        QTest::newRow("i finds the dotless i") << QStringLiteral("yilmaz") << QList<int>{4};
        QTest::newRow("capitals with a dotless i") << QString::fromUtf8("IŞIK") << QList<int>{5};
        QTest::newRow("two characters, dotless i") << QString::fromUtf8("ık") << QList<int>{5};
        QTest::newRow("ss finds sharp s") << QStringLiteral("strasse") << QList<int>{6, 7};
        QTest::newRow("capital sharp s") << QString::fromUtf8("STRAẞE") << QList<int>{6, 7};
        QTest::newRow("sharp s finds ss") << QString::fromUtf8("groß") << QList<int>{6};
        QTest::newRow("two characters ss") << QStringLiteral("ss") << QList<int>{6, 7};
        // A single ß folds to "ss" and so passes the two-letter minimum that rejects "a". The
        // length has to be judged after folding, not on the text as typed.
        QTest::newRow("one sharp s is two characters") << QString::fromUtf8("ß") << QList<int>{6, 7};
        QTest::newRow("letters find a ligature") << QStringLiteral("office") << QList<int>{8};
        QTest::newRow("a ligature finds itself") << QString::fromUtf8("ﬃ") << QList<int>{8};
        // Folding turns "Oﬃce" into "office". The "fi" then lies wholly inside the former
        // ligature, while "of" in the next row takes the O before it and the first letter out of
        // it.
        QTest::newRow("two letters within a ligature") << QStringLiteral("fi") << QList<int>{8};
        QTest::newRow("two letters across a ligature") << QStringLiteral("of") << QList<int>{8};
        QTest::newRow("no match") << QString::fromUtf8("σκ") << QList<int>{};
    }
    void caseFolding()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        // The position in this array plus one is the consumer number in the expected lists, so a
        // new row belongs at the end.
        const QStringList rows[] = {
            {QString::fromUtf8("νίκος"), QString::fromUtf8("Παππάς"), QStringLiteral("Odos 1")},
            {QString::fromUtf8("ΝΙΚΟΣ"), QString::fromUtf8("ΣΟΦΟΥ"), QStringLiteral("Odos 2")},
            {QString::fromUtf8("Σοφία"), QString::fromUtf8("Λάμπρου"), QStringLiteral("Odos 3")},
            {QString::fromUtf8("Ayşe"), QString::fromUtf8("Yılmaz"), QString::fromUtf8("İstanbul Cad. 5")},
            {QStringLiteral("Mehmet"), QString::fromUtf8("Işık"), QStringLiteral("ISTANBUL YOLU 9")},
            {QString::fromUtf8("Jürgen"), QString::fromUtf8("Groß"), QString::fromUtf8("Straße 5")},
            {QStringLiteral("Hans"), QStringLiteral("Weiss"), QStringLiteral("STRASSE 7")},
            {QStringLiteral("Emma"), QStringLiteral("Schmidt"), QString::fromUtf8("Oﬃce Lane 2")},
        };
        int n = 0;
        // A brace list is evaluated from left to right, so ++n takes effect before the pin and
        // phone use n. The first row becomes consumer 1 with pin 111111 and phone 9000000001.
        for (const QStringList &r : rows)
            add({++n, r[0], r[1], r[2], QString(), QStringLiteral("11111%1").arg(n), QStringLiteral("900000000%1").arg(n)});
        TestApp app;
        openFind(app);
        QVERIFY(search(app, text));
        QCOMPARE(numbers(app), expected);
        QCOMPARE(app.ui.boxes.size(), 0);
    }

    // An index made for another case folding (by an earlier set-up tool) is
    // made again by the next set-up run, and the search then finds by the
    // folding; a run after that changes nothing.
    void olderFoldingMadeAgain()
    {
        add({1, QString::fromUtf8("Jürgen"), QString::fromUtf8("Groß"), QString::fromUtf8("Straße 5"), QString(), QStringLiteral("200354"),
             QStringLiteral("4940123456")});
        add({2, QStringLiteral("Hans"), QStringLiteral("Weiss"), QString::fromUtf8("İstanbul Cad. 7"), QString(), QStringLiteral("200355"),
             QStringLiteral("4940123457")});
        const QString body = searchindex::bodyExpression(db().backend());
        // On PostgreSQL the order counts: the index goes first, then the folding function is
        // replaced, and only then is the index built, so its entries are made with the plain
        // lower(). That leaves ß as ß.
        if (db().isPostgres()) {
            // The index of an earlier set-up: the texts lowered as they are.
            db().exec(QStringLiteral("DROP INDEX \"dbo\".\"consumer_search\""));
            db().exec(QStringLiteral("CREATE OR REPLACE FUNCTION \"dbo\".\"search_fold\"(text) RETURNS text LANGUAGE sql IMMUTABLE "
                                     "AS 'SELECT lower($1)'"));
            db().exec(QStringLiteral("CREATE INDEX \"consumer_search\" ON \"dbo\".\"consumer\" USING gin ((%1), (%2) public.gin_trgm_ops)")
                          .arg(searchindex::bucketExpression(), body));
        } else {
            // The triggers and index of an earlier set-up: the texts as the trigram tokenizer folds them.
            for (const char *t : {"consumer_search_insert", "consumer_search_update", "consumer_search_delete",
                                  "consumer_search_insert_folded", "consumer_search_update_folded", "consumer_search_delete_folded"})
                db().exec(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(QLatin1String(t)));
            // The FTS5 command 'delete-all' empties the index without touching the consumer rows.
            // They are then entered again by the unfolded expression, with row_id as the rowid
            // that ties an entry to its consumer.
            db().exec(QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\") VALUES ('delete-all')"));
            db().exec(QStringLiteral("INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") SELECT \"row_id\", %1, %2 FROM \"consumer\"")
                          .arg(body, searchindex::keysetExpression()));
            db().exec(QStringLiteral("CREATE TRIGGER \"consumer_search_insert\" AFTER INSERT ON \"consumer\" BEGIN "
                                     "INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") VALUES (new.\"row_id\", %1, %2); END")
                          .arg(searchindex::bodyExpression(Backend::SQLite, QStringLiteral("new.")), searchindex::keysetExpression(QStringLiteral("new."))));
            // FTS5 removes an entry through a 'delete' command that repeats the indexed values, so
            // the trigger computes them from the old row with the same expressions that the insert
            // used.
            db().exec(QStringLiteral("CREATE TRIGGER \"consumer_search_delete\" AFTER DELETE ON \"consumer\" BEGIN "
                                     "INSERT INTO \"consumer_search\" (\"consumer_search\", rowid, \"body\", \"keyset\") "
                                     "VALUES ('delete', old.\"row_id\", %1, %2); END")
                          .arg(searchindex::bodyExpression(Backend::SQLite, QStringLiteral("old.")), searchindex::keysetExpression(QStringLiteral("old."))));
            // The body does nothing. No consumer is updated between here and the next set-up run,
            // so the index stays in step with the rows.
            db().exec(QStringLiteral("CREATE TRIGGER \"consumer_search_update\" AFTER UPDATE ON \"consumer\" BEGIN SELECT 1; END"));
        }
        {
            // The inner block ends the life of this TestApp before the set-up below makes the
            // index again, so no form is open on the old one.
            TestApp app;
            openFind(app);
            QVERIFY(search(app, QStringLiteral("strasse")));
            // The search itself raises no error on the older index; the typed "strasse" just meets
            // no such letters in it.
            QCOMPARE(numbers(app), QList<int>{}); // this index holds ß as ß
        }
        const QStringList made = createMissingTables(db().check()).created;
        QVERIFY2(made.contains(QStringLiteral("consumer_search (made again for the case folding)")), qPrintable(made.join(QLatin1Char(','))));
        // A second run straight afterwards must not list the index again, or every set-up would
        // rebuild it.
        QVERIFY(!createMissingTables(db().check()).created.join(QLatin1Char(' ')).contains(QStringLiteral("consumer_search")));
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("strasse")));
        QCOMPARE(numbers(app), QList<int>{1});
        QVERIFY(search(app, QStringLiteral("istanbul")));
        QCOMPARE(numbers(app), QList<int>{2});
        // The index follows the rows again.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"aline1\" = ? WHERE \"con_no\" = 1"), {QString::fromUtf8("Weißstraße 9")});
        // Weiß and straße fold to "weiss" and "strasse", which joined have three s in a row.
        // Consumer 2 has only "Weiss" and stays out. The new address being found shows that the
        // index takes in updates again.
        QVERIFY(search(app, QStringLiteral("weissstrasse")));
        QCOMPARE(numbers(app), QList<int>{1});
        db().exec(QStringLiteral("DELETE FROM \"consumer\" WHERE \"con_no\" = 1"));
        QVERIFY(search(app, QStringLiteral("strasse")));
        QCOMPARE(numbers(app), QList<int>{});
        // The command exists only in SQLite's FTS5, which answers with an error if the index
        // contradicts itself after the update and the delete above.
        if (!db().isPostgres())
            db().exec(QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\", rank) VALUES ('integrity-check', 0)"));
    }

    // What a row shows, and a deleted consumer greyed.
    void rowContents()
    {
        seed();
        // The expected date below is built from QLocale::system(), which setDefault() leaves
        // alone. Where the two differ, the column must follow the system's settings and not the
        // default locale.
        QLocale::setDefault(QLocale::c());
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("a")) && numbers(app).isEmpty());
        QVERIFY(search(app, QStringLiteral("ma")));
        // "ma" lies in Kumar, Verma, Kamal and Kumari. The list positions used below rest on this
        // order: item 1 is Sita and item 2 the deleted consumer.
        QCOMPARE(numbers(app), (QList<int>{1, 2, 4, 12}));
        QTreeWidgetItem *sita = list(app)->topLevelItem(1);
        QStringList shown;
        for (int c = 0; c < 8; ++c)
            shown << sita->text(c);
        QCOMPARE(shown, (QStringList{QStringLiteral("2"), QStringLiteral("Sita Verma"), QStringLiteral("5 Civil Lines"),
                                     QStringLiteral("244902"), QStringLiteral("9123456789"), QStringLiteral("Domestic"),
                                     QStringLiteral("Active"), QLocale::system().toString(QDate(2024, 3, 5), shortDateFormat())}));
        // The year is shown whole, as the date pickers show it.
        QVERIFY2(sita->text(7).contains(QStringLiteral("2024")), qPrintable(sita->text(7)));
        QTreeWidgetItem *deleted = list(app)->topLevelItem(2);
        QCOMPARE(deleted->text(6), QStringLiteral("Deleted"));
        QCOMPARE(deleted->text(7), QStringLiteral("No"));
        // The grey comes from the palette of the list and not from a fixed colour, so the check
        // holds under any desktop theme. The check on Sita's row after it rules out that every row
        // is grey.
        const QColor grey = list(app)->palette().color(QPalette::Disabled, QPalette::Text);
        QCOMPARE(deleted->foreground(1).color(), grey);
        QVERIFY(sita->foreground(1).color() != grey);
        // CYLIDEX_FIND_PNG=FILE: a picture of the main window with the form, to look at.
        if (qEnvironmentVariableIsSet("CYLIDEX_FIND_PNG")) {
            list(app)->setCurrentItem(sita);
            QVERIFY(app.main().grab().save(qEnvironmentVariable("CYLIDEX_FIND_PNG")));
            QVERIFY(search(app, QString::fromUtf8("र")));
            // A two-character word together with a whole pin, both of consumer 3, so that the
            // picture shows a row in Devanagari.
            QVERIFY(search(app, QString::fromUtf8("शर 110001")));
            QVERIFY(app.main().grab().save(qEnvironmentVariable("CYLIDEX_FIND_PNG") + QStringLiteral(".devanagari.png")));
        }
    }

    void cap_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("listed");
        QTest::addColumn<bool>("more");
        // The counts lie on both sides of the limit: exactly 100 matches fill the list without a
        // note, and 101 are the fewest that bring it up.
        QTest::newRow("99") << 99 << 99 << false;
        QTest::newRow("100") << 100 << 100 << false;
        QTest::newRow("101") << 101 << 100 << true;
        QTest::newRow("250") << 250 << 100 << true;
    }

    // At most 100 rows, the first 100 in natural order, and a note when more match.
    void cap()
    {
        QFETCH(int, count);
        QFETCH(int, listed);
        QFETCH(bool, more);
        // Numbers fall as rows are added: the first is 999, the hundredth 900. Natural order thus
        // shows itself as the order of entry, since sorting by consumer number would put the
        // lowest first.
        for (int i = 1; i <= count; ++i)
            add({1000 - i, QStringLiteral("Mohan"), QStringLiteral("Lal"), QStringLiteral("Ward %1").arg(i), QString(),
                 QStringLiteral("244901"), QStringLiteral("9000000000")});
        TestApp app;
        openFind(app);
        // Three kinds of search face the same limit: a long word, a long word with one of two
        // letters, and a whole pin that all rows share.
        for (const QString &text : {QStringLiteral("mohan"), QStringLiteral("lal mo"), QStringLiteral("244901")}) {
            QVERIFY(search(app, text));
            QVERIFY2(list(app)->topLevelItemCount() == listed, qPrintable(text));
            QCOMPARE(numbers(app).first(), 999);
            // With 99 rows the last one listed is 1000 - 99 = 901; with 100, 101 or 250 it is 900.
            QCOMPARE(numbers(app).last(), 1000 - listed);
            QCOMPARE(note(app), more ? QStringLiteral("more than 100 matches: type more") : QString());
        }
        // Every word must match: a number alone picks its consumer.
        QVERIFY(search(app, QStringLiteral("998 mohan")));
        QCOMPARE(numbers(app), QList<int>{998});
        // "900" is a part of every phone and consumer 900's number: that
        // consumer comes first, even from beyond the first hundred.
        QVERIFY(search(app, QStringLiteral("900 mohan")));
        // Consumer 900 is the hundredth row entered, so with 99 rows it does not exist and the
        // list starts with 999 as usual. From 100 rows on it moves from the end of the list to its
        // top.
        QCOMPARE(numbers(app).first(), count >= 100 ? 900 : 999);
        QCOMPARE(list(app)->topLevelItemCount(), listed);
        if (qEnvironmentVariableIsSet("CYLIDEX_FIND_PNG") && more) {
            QVERIFY(search(app, QString::fromUtf8("lal 244901")));
            QVERIFY(app.main().grab().save(qEnvironmentVariable("CYLIDEX_FIND_PNG") + QStringLiteral(".more.png")));
        }
        // A lone digit stands for a whole consumer number, and the lowest number made here is 750,
        // so "5" rules out every Mohan.
        QVERIFY(search(app, QStringLiteral("mohan 5")));
        QCOMPARE(note(app), QStringLiteral("No consumer matches"));
    }

    // Up and Down from the box move through the list; Escape clears the box.
    void keys()
    {
        seed();
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("12")));
        // After a search the first row is already the current one, which is why Enter works
        // without choosing a row first. From 12, two steps down the list 12, 1, 2, 4 reach 2, and
        // one step up returns to 1.
        QCOMPARE(list(app)->currentItem()->text(0), QStringLiteral("12"));
        QTest::keyClick(searchBox(app), Qt::Key_Down);
        QTest::keyClick(searchBox(app), Qt::Key_Down);
        QCOMPARE(list(app)->currentItem()->text(0), QStringLiteral("2"));
        QTest::keyClick(searchBox(app), Qt::Key_Up);
        QCOMPARE(list(app)->currentItem()->text(0), QStringLiteral("1"));
        QCOMPARE(searchBox(app)->text(), QStringLiteral("12"));
        // The key goes to the list and not to the box, yet it must clear the box and empty the
        // list in the same way.
        QTest::keyClick(list(app), Qt::Key_Escape);
        QCOMPARE(searchBox(app)->text(), QString());
        QCOMPARE(list(app)->topLevelItemCount(), 0);
        QVERIFY(search(app, QStringLiteral("sita")));
        QTest::keyClick(searchBox(app), Qt::Key_Escape);
        QCOMPARE(searchBox(app)->text(), QString());
        QCOMPARE(list(app)->topLevelItemCount(), 0);
        QCOMPARE(app.ui.boxes.size(), 0);
    }

    // An answer that arrives after newer typing is not shown.
    void staleAnswerDropped()
    {
        seed();
        TestApp app;
        FindConsumer *form = openFind(app);
        TestApp::type(searchBox(app), QStringLiteral("ramesh"));
        // Calling the timer's handler directly starts the search at a known moment, so the next
        // typing surely falls between question and answer instead of depending on timing.
        form->Timer1_Timer(); // the wait is over: the search of "ramesh" is asked for
        TestApp::type(searchBox(app), QStringLiteral(" x"));
        // Counting dropped answers proves that the one for "ramesh" did come back and was thrown
        // away. An empty list alone could also mean that it had not arrived yet.
        QVERIFY(QTest::qWaitFor([form] { return form->dropped() == 1; }, 10000));
        QCOMPARE(list(app)->topLevelItemCount(), 0);
        QVERIFY(QTest::qWaitFor([form] { return form->settled(); }, 10000));
        QCOMPARE(numbers(app), QList<int>{});
        QCOMPARE(note(app), QStringLiteral("No consumer matches"));
        // Two steps back remove "x" and the blank, which leaves "ramesh" again. The text whose
        // first answer was dropped must now be searched anew and give its rows.
        searchBox(app)->backspace();
        searchBox(app)->backspace();
        QVERIFY(QTest::qWaitFor([form] { return form->settled(); }, 10000));
        QCOMPARE(numbers(app), (QList<int>{1, 4}));
    }

    void openView_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter in the box") << "enter-box";
        QTest::newRow("Enter in the list") << "enter-list";
        QTest::newRow("double-click") << "double-click";
        QTest::newRow("View button") << "view";
    }

    // Consumer View for the chosen consumer, through the prompt's checks.
    void openView()
    {
        QFETCH(QString, how);
        seed();
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("12")));
        // The first row would be consumer 12. Moving on to the second shows that the form opens
        // the current row and not simply the top one.
        QTest::keyClick(searchBox(app), Qt::Key_Down); // consumer 1
        if (how == QLatin1String("enter-box")) {
            QTest::keyClick(searchBox(app), Qt::Key_Return);
        } else if (how == QLatin1String("enter-list")) {
            QTest::keyClick(list(app), Qt::Key_Enter);
        } else if (how == QLatin1String("double-click")) {
            QTreeWidget *l = list(app);
            const QRect r = l->visualItemRect(l->currentItem());
            // An item view accepts a double-click only on the item that was pressed before, so a
            // plain click goes first.
            QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, r.center());
        } else {
            app.click(FormId::FindConsumer, "Command1");
        }
        QVERIFY(app.form(FormId::ConsumerV));
        // The hand-off record carries the chosen number to the next form. With it already set,
        // Consumer View opens without asking for a number, which the last check confirms.
        QCOMPARE(handOff().searchNo, 1);
        QCOMPARE(app.control<QLineEdit>(FormId::ConsumerV, "Text2")->text(), QStringLiteral("Ramesh"));
        QCOMPARE(app.ui.boxes.size(), 0);
        QCOMPARE(app.ui.unansweredPrompts, 0); // no prompt was shown
    }

    // A deleted consumer is refused as View > Consumer and Bookings > Book refuse it.
    void deletedRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("View") << "Command1";
        QTest::newRow("Book") << "Command2";
    }
    void deletedRefused()
    {
        QFETCH(QString, button);
        seed();
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("kamal")));
        QCOMPARE(numbers(app), QList<int>{4});
        // Taken before the click, so that comparing the dumps shows the refusal wrote nothing to
        // the database.
        const QString before = db().dump();
        app.click(FormId::FindConsumer, button.toLatin1().constData());
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (Box{QStringLiteral("Consumer already deleted"), QStringLiteral("error")}));
        QVERIFY(!app.form(FormId::ConsumerV));
        QVERIFY(!app.form(FormId::Booking));
        // The number is handed over even though both forms refuse to open: the refusal comes after
        // the hand-off, not before it.
        QCOMPARE(handOff().searchNo, 4);
        QCOMPARE(db().dump(), before);
    }

    // Book opens the Booking form for the chosen consumer.
    void book()
    {
        seed();
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("sita")));
        app.click(FormId::FindConsumer, "Command2");
        QVERIFY(app.form(FormId::Booking));
        QCOMPARE(handOff().searchNo, 2);
        QCOMPARE(app.control<QLineEdit>(FormId::Booking, "Text5")->text(), QStringLiteral("2"));
        QCOMPARE(app.ui.boxes.size(), 0);
        // Nothing chosen: nothing happens.
        searchBox(app)->clear();
        app.main().unloadForm(FormId::Booking);
        app.click(FormId::FindConsumer, "Command2");
        QVERIFY(!app.form(FormId::Booking));
        QCOMPARE(app.ui.boxes.size(), 0);
    }

    // The index follows Add > Consumer, Update and Delete made on the forms.
    void indexFollowsTheForms()
    {
        seed();
        TestApp app;
        FindConsumer *form = openFind(app);
        QVERIFY(form);
        app.trigger("consumer");
        // Looks the control up at each call, so it can serve Add Consumer and Consumer View, which
        // come and go during the test.
        auto box = [&](FormId id, const char *name) { return app.control<QLineEdit>(id, name); };
        TestApp::type(box(FormId::Consumers, "Text2"), QStringLiteral("Zorawar"));
        TestApp::type(box(FormId::Consumers, "Text3"), QStringLiteral("Bhatt"));
        TestApp::type(box(FormId::Consumers, "Text4"), QStringLiteral("77 Lake View"));
        TestApp::type(box(FormId::Consumers, "Text5"), QStringLiteral("Sector 9"));
        TestApp::type(box(FormId::Consumers, "Text6"), QStringLiteral("303030"));
        TestApp::type(box(FormId::Consumers, "Text7"), QStringLiteral("7011223344"));
        app.click(FormId::Consumers, "Command1");
        QVERIFY(!app.ui.boxes.isEmpty());
        app.main().unloadForm(FormId::Consumers);
        app.ui.clear();

        QVERIFY(search(app, QStringLiteral("zoraw")));
        // The seeded numbers end at 12, so the consumer added through the form gets 13.
        QCOMPARE(numbers(app), QList<int>{13});
        QVERIFY(search(app, QStringLiteral("303030 lake")));
        QCOMPARE(numbers(app), QList<int>{13});
        QVERIFY(search(app, QStringLiteral("1122")));
        QCOMPARE(numbers(app), QList<int>{13});

        // Update from Consumer View, opened from the list.
        QVERIFY(search(app, QStringLiteral("13")));
        QTest::keyClick(searchBox(app), Qt::Key_Return);
        QVERIFY(app.form(FormId::ConsumerV));
        box(FormId::ConsumerV, "Text2")->clear();
        TestApp::type(box(FormId::ConsumerV, "Text2"), QStringLiteral("Yuvraj"));
        box(FormId::ConsumerV, "Text7")->clear();
        TestApp::type(box(FormId::ConsumerV, "Text7"), QStringLiteral("7099887766"));
        app.click(FormId::ConsumerV, "Command1");
        QVERIFY(app.ui.boxes.last() == (Box{QStringLiteral("Record updated Sucessfully"), QStringLiteral("Update")}));
        // The old name and the old phone digits must be gone from the index, not just joined by
        // the new ones.
        QVERIFY(search(app, QStringLiteral("zoraw")));
        QCOMPARE(numbers(app), QList<int>{});
        QVERIFY(search(app, QStringLiteral("1122")));
        QCOMPARE(numbers(app), QList<int>{});
        // Consumer 3 also has 9887 in its phone, 9988776655, so it takes the name words to narrow
        // the list to 13.
        QVERIFY(search(app, QStringLiteral("yuvraj bhatt 9887")));
        QCOMPARE(numbers(app), QList<int>{13});

        // Delete: still found, now greyed and refused.
        app.click(FormId::ConsumerV, "Command3");
        QVERIFY(app.ui.boxes.last() == (Box{QStringLiteral("Consumer deleted"), QStringLiteral("Delete")}));
        app.main().unloadForm(FormId::ConsumerV);
        app.ui.clear();
        QVERIFY(search(app, QStringLiteral("yuvraj")));
        QCOMPARE(numbers(app), QList<int>{13});
        QCOMPARE(list(app)->topLevelItem(0)->text(6), QStringLiteral("Deleted"));
        QTest::keyClick(searchBox(app), Qt::Key_Return);
        QVERIFY(app.ui.boxes.last() == (Box{QStringLiteral("Consumer already deleted"), QStringLiteral("error")}));
        QVERIFY(!app.form(FormId::ConsumerV));
        // The other consumers are found as before.
        QVERIFY(search(app, QStringLiteral("12")));
        QCOMPARE(numbers(app), (QList<int>{12, 1, 2, 4}));
    }

    // Rows removed from the table leave the index (as the tests' reset does),
    // and a set-up run on a database without the index fills it from the rows.
    void indexMadeForExistingRows()
    {
        seed();
        // Consumer 12 has 244901 in its address and would follow consumer 1 in the list if its
        // index entry outlived the row.
        db().exec(QStringLiteral("DELETE FROM \"consumer\" WHERE \"con_no\" = 12"));
        {
            TestApp app;
            openFind(app);
            QVERIFY(search(app, QStringLiteral("244901")));
            QCOMPARE(numbers(app), QList<int>{1});
        }
        if (db().isPostgres()) {
            db().exec(QStringLiteral("DROP INDEX \"dbo\".\"consumer_search\""));
        } else {
            for (const char *t : {"consumer_search_insert", "consumer_search_update", "consumer_search_delete"})
                db().exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(QLatin1String(t)));
            db().exec(QStringLiteral("DROP TABLE \"consumer_search\""));
        }
        {
            TestApp app;
            openFind(app);
            // The form learns of the missing index only after it has opened, so the test waits for
            // the box to be disabled. The application itself must keep running, hence the check of
            // exitStatus.
            QVERIFY(QTest::qWaitFor([&] { return !searchBox(app)->isEnabled(); }, 10000));
            QCOMPARE(note(app), QStringLiteral("The search index is missing: run cylidex-setup on this data source."));
            QVERIFY(!app.exitStatus);
        }
        // No rows are added after this point, so the matches below can only come from the set-up
        // run having entered the existing ones.
        createMissingTables(db().check());
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("ramesh")));
        QCOMPARE(numbers(app), (QList<int>{1, 4}));
        QVERIFY(search(app, QString::fromUtf8("राम")));
        QCOMPARE(numbers(app), QList<int>{3});
    }

    // PostgreSQL: an index of the trigrams alone, as made before the index
    // held the blocks of rows, is made again by the next set-up run.
    void olderIndexMadeAgain()
    {
        if (!db().isPostgres())
            QSKIP("the index of the blocks of rows is PostgreSQL's");
        seed();
        db().exec(QStringLiteral("DROP INDEX \"dbo\".\"consumer_search\""));
        db().exec(QStringLiteral("CREATE INDEX \"consumer_search\" ON \"dbo\".\"consumer\" USING gin ((%1) public.gin_trgm_ops)")
                      .arg(searchindex::bodyExpression(Backend::PostgreSQL)));
        // Reads back the index definition as PostgreSQL stores it. The expression row_id / 16384
        // in it is the block number of a row, and it tells the newer index from the older one.
        const QString definition = QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = 'consumer_search'");
        QVERIFY(!db().scalar(definition).toString().contains(QStringLiteral("row_id / 16384")));
        {
            // The older index still serves the search.
            TestApp app;
            openFind(app);
            QVERIFY(search(app, QStringLiteral("ramesh")));
            QCOMPARE(numbers(app), (QList<int>{1, 4}));
        }
        QVERIFY(createMissingTables(db().check()).created.contains(QStringLiteral("consumer_search (made again with row blocks)")));
        QVERIFY(db().scalar(definition).toString().contains(QStringLiteral("row_id / 16384")));
        QVERIFY(!createMissingTables(db().check()).created.join(QLatin1Char(' ')).contains(QStringLiteral("consumer_search")));
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("ramesh")));
        QCOMPARE(numbers(app), (QList<int>{1, 4}));
    }

    // A table larger than the first rows a search walks and than the first
    // range of a two-letter search: matches beyond them, in order.
    void largeTable()
    {
        // One recursive statement makes all 20000 rows, much faster than as many calls of add().
        // Numbers rise with the order of entry here, so natural order reads as rising numbers.
        db().exec(QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 20000) "
                                 "INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\","
                                 "\"doc\",\"lastbook\",\"ctype\",\"cstat\") "
                                 "SELECT i, 'Plain', 'Row', 'Street', '', '111111', '5550000000', '2020-01-15', 'No', 'Domestic', "
                                 "'Active' FROM seq"));
        for (int n : {10, 3000, 19000})
            db().exec(QStringLiteral("UPDATE \"consumer\" SET \"fname\" = ? WHERE \"con_no\" = ?"), {QStringLiteral("Zebediah"), n});
        for (int n : {10, 17000, 19500})
            db().exec(QStringLiteral("UPDATE \"consumer\" SET \"lname\" = ? WHERE \"con_no\" = ?"), {QStringLiteral("Aqyb"), n});
        TestApp app;
        openFind(app);
        QVERIFY(search(app, QStringLiteral("zebed")));
        QCOMPARE(numbers(app), (QList<int>{10, 3000, 19000}));
        // A two-letter word has no trigram to look up, so this search takes another way through
        // the rows than "zebed" and must still reach 17000 and 19500.
        QVERIFY(search(app, QStringLiteral("qy")));
        QCOMPARE(numbers(app), (QList<int>{10, 17000, 19500}));
        // 19000 is no part of the phone 5550000000 or of any other text here, so it can only match
        // as a consumer number.
        QVERIFY(search(app, QStringLiteral("19000 zebed")));
        QCOMPARE(numbers(app), QList<int>{19000});
        QVERIFY(search(app, QStringLiteral("000 zebed"))); // a part of every phone
        QCOMPARE(numbers(app), (QList<int>{10, 3000, 19000}));
        QVERIFY(search(app, QStringLiteral("qy zebediah")));
        QCOMPARE(numbers(app), QList<int>{10});
        QVERIFY(search(app, QStringLiteral("plain 111111")));
        QCOMPARE(list(app)->topLevelItemCount(), 100);
        QCOMPARE(note(app), QStringLiteral("more than 100 matches: type more"));
        QCOMPARE(numbers(app).first(), 1);
        // Consumer 10 no longer has the first name Plain, so the first hundred matches are 1 to
        // 101 without 10.
        QCOMPARE(numbers(app).last(), 101); // 10 is Zebediah
    }

    // A table of several thousand rows, where a word is found among the
    // first rows walked, in the first block of rows after them, in the next
    // blocks or only in the rest of the table: the list is always the first
    // matches in natural order.
    void blocksOfRows()
    {
        // More than four blocks of 16384 rows (65536), so there are matches to be found well past
        // the first blocks.
        const int rows = 70000;
        db().exec(QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < %1) "
                                 "INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\","
                                 "\"doc\",\"lastbook\",\"ctype\",\"cstat\") "
                                 "SELECT i, 'Plain', 'Row', 'Street', '', '111111', '5550000000', '2020-01-15', 'No', 'Domestic', "
                                 "'Active' FROM seq")
                      .arg(rows));
        // Evenly: every 400th row, 175 in all.
        QList<int> even;
        for (int n = 1; n <= rows; n += 400)
            even << n;
        // Rare: four rows far apart.
        const QList<int> rare{5, 20000, 40000, 69999};
        // Unevenly: every 300th row of the first 16,000, then none until a run of a hundred near the end.
        QList<int> uneven;
        // Gives 54 rows, from 7 to 15907. The list of 100 then needs another 46 from the run near
        // the end, 60001 to 60046, with a long stretch without matches in between.
        for (int n = 7; n <= 16000; n += 300)
            uneven << n;
        for (int n = 60001; n <= 60100; ++n)
            uneven << n;
        const QList<std::pair<QString, QList<int>>> words{{QStringLiteral("Quorra"), even},
                                                            {QStringLiteral("Tharn"), rare},
                                                            {QStringLiteral("Ysolde"), uneven}};
        // Row 60001 is in both the even and the uneven list, and the later update leaves it as
        // Ysolde. The hundred Quorra rows expected below end at 39601, so this does not touch
        // them. In this loop the name numbers hides the helper function, which is why the next
        // loop calls the same value expected.
        for (const auto &[word, numbers] : words) {
            QStringList list;
            for (int n : numbers)
                list << QString::number(n);
            db().exec(QStringLiteral("UPDATE \"consumer\" SET \"lname\" = ? WHERE \"con_no\" IN (%1)").arg(list.join(QLatin1Char(','))),
                      {word});
        }
        TestApp app;
        openFind(app);
        for (const auto &[word, expected] : words) {
            QVERIFY(search(app, word.toLower()));
            QCOMPARE(numbers(app), expected.mid(0, 100));
            QCOMPARE(note(app), expected.size() > 100 ? QStringLiteral("more than 100 matches: type more") : QString());
            // The same with a second word every row has.
            QVERIFY(search(app, QStringLiteral("street ") + word.mid(1, 4)));
            QCOMPARE(numbers(app), expected.mid(0, 100));
        }
        // A whole pin code with a name: rows of that pin code, and rows that
        // hold the digits in an address, far apart and in between each
        // other, come in natural order.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"pin\" = '222222' WHERE \"con_no\" IN (7, 8, 20007, 45001, 60050)"));
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"aline2\" = 'Plot 222222' WHERE \"con_no\" IN (307, 60010)"));
        QVERIFY(search(app, QStringLiteral("222222 ysolde")));
        // Rows 7 and 60050 match by pin, 307 and 60010 by address. Rows 8, 20007 and 45001 have
        // the pin but not the name Ysolde.
        QCOMPARE(numbers(app), (QList<int>{7, 307, 60010, 60050}));
        QVERIFY(search(app, QStringLiteral("plain 222222")));
        QCOMPARE(numbers(app), (QList<int>{7, 8, 307, 20007, 45001, 60010, 60050}));
        // More rows of the pin code than the list holds, with a row of the
        // digits in an address (and another pin code) among them.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"pin\" = '333333', \"aline2\" = 'Plot 111111' WHERE \"con_no\" = 50"));
        QVERIFY(search(app, QStringLiteral("111111 plain")));
        QList<int> first;
        // Rows 7 and 8 were given another pin above. Row 50 lost the pin too but has the digits in
        // its address, so it keeps its place, and the hundred rows end at 102.
        for (int n = 1; first.size() < 100; ++n)
            if (n != 7 && n != 8)
                first << n;
        QCOMPARE(numbers(app), first);
        QCOMPARE(note(app), QStringLiteral("more than 100 matches: type more"));
        // Rows of the pin code spread over many blocks, enough to fill the
        // list from the first statement, and rows of the digits in an
        // address among the blocks not read yet: those come in their place.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"pin\" = '444444' WHERE \"con_no\" % 300 = 100"));
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"aline2\" = 'Plot 444444' WHERE \"con_no\" IN (20001, 25001)"));
        // By pin alone the first hundred would be 100, 400 and so on up to 29800. The two address
        // rows sort in as the 68th and 86th, so the list ends at 29200, and 29500 and 29800 drop
        // out.
        QList<int> spread{20001, 25001};
        for (int n = 100; n <= rows; n += 300)
            spread << n;
        std::sort(spread.begin(), spread.end());
        QVERIFY(search(app, QStringLiteral("444444 plain")));
        QCOMPARE(numbers(app), spread.mid(0, 100));
        QCOMPARE(note(app), QStringLiteral("more than 100 matches: type more"));
    }

    // Closing the form while a search may run: it waits for it and closes its connection.
    void closesCleanly()
    {
        seed();
        for (int round = 0; round < 3; ++round) {
            TestApp app;
            openFind(app);
            // Only types and does not wait for the form to settle, so the form is unloaded with
            // its search still due or under way. Several rounds give the timing a chance to vary.
            TestApp::type(searchBox(app), QStringLiteral("ram"));
            app.main().unloadForm(FormId::FindConsumer);
            QVERIFY(!app.form(FormId::FindConsumer));
        }
        TestApp app;
        openFind(app);
        // An ordinary search afterwards shows that the closed forms left nothing behind that
        // blocks the database or ends the application.
        QVERIFY(search(app, QStringLiteral("ram")));
        QCOMPARE(numbers(app), (QList<int>{1, 4}));
        QVERIFY(!app.exitStatus);
    }
};

// Supplies main() with the application object that widgets need. The test class has Q_OBJECT
// inside a source file, so its moc output is included after it, where the class is fully defined.
QTEST_MAIN(TestFindConsumer)
#include "tst_findconsumer.moc"
