/*
 * Runs a table cursor, its transactions, its read ahead and the connections beneath them against a
 * test database that is either PostgreSQL or SQLite. Most tests put rows in through db(), act
 * through a TableSession or a Connection, and then check the outcome both through the cursor and
 * through db(), which sees just what has reached the database. The database and the count of
 * executed statements are shared by the whole run, so both are set back before a test starts.
 * Several tests use that count as evidence: to fail one chosen statement, or to show that an
 * answer cost no statement. Where the two databases differ, the tests branch on db().isPostgres().
 */
#include "store/faultinjection.h"
#include "store/readahead.h"
#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/tablesession.h"
#include "store/transaction.h"
#include "store/values.h"
#include "tests/support/testdatabase.h"

#include <QtTest>
#include <functional>
#include <limits>
#include <map>

using namespace cylidex;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// The row the cursor stands on, hidden columns and all, or "end".
QString here(TableSession &s)
{
    // Checked before any column is read, because get() throws a StoreError when the cursor stands
    // on no row.
    if (s.atEnd())
        return QStringLiteral("end");
    QStringList values;
    for (int i = 0; i < s.table()->columnCount(); ++i)
        values << s.get(i).toString();
    // The identity tells apart two rows that hold the same values. A null column prints as empty
    // text, so null and empty look alike here. The joined values go in last, so a percent sign in
    // one of them is not taken for a place marker.
    return QStringLiteral("%1: %2").arg(s.rowIdentity()).arg(values.join(QLatin1Char('|')));
}

// Rows read ahead against the cursor's own reads: a fixture, what is read
// ahead, the reads a handler makes, and whether read ahead answers all of them.
struct AheadCase
{
    // Called three times in a run, after a reset, and has to build the same rows with the same
    // identities, since here() prints the identity and the texts are compared.
    std::function<void()> fixture;
    std::vector<Lookup> lookups;
    // Gets an open session without a table, so it opens the tables it needs itself. What it
    // returns has to depend on nothing but the rows, because the runs with and without read ahead
    // are compared as lists.
    std::function<QStringList(TableSession &)> reads;
    // Checked on a server: true demands that the reads run no statement, false that they run at
    // least one. On SQLite it has no effect, as nothing is read ahead there.
    bool answersAll;
};

// Starts from the first row wherever the cursor stood, and leaves it at the end. A caller that
// wants to read a column afterwards has to move the cursor or find a row first. A null number
// would come out as 0.
QList<qlonglong> walkNumbers(TableSession &s)
{
    QList<qlonglong> out;
    s.moveFirst();
    while (!s.atEnd()) {
        out << s.get(numberColumn).toLongLong();
        s.moveNext();
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot whose name ends in
// _data supplies the rows for the slot named before that ending. createMissing() stands under a
// plain private section, so it is not run as a test.
class TestTableSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before a test function and again before each further data row of it, so a
    // row of typeErrors, say, starts from the same database as the one before. The _data functions
    // run ahead of it and should not depend on what it sets.
    void init() { db().reset(); faultinjection::resetCount(); }

    void emptyTableIsAtEnd()
    {
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("consumer"));
        QVERIFY(s.atEnd());
        QVERIFY_THROWS_EXCEPTION(StoreError, s.get(col::consumer::con_no));
        // On an empty table moving to the last row is no failure: the cursor just stays at the
        // end.
        s.moveLast();
        QVERIFY(s.atEnd());
        QVERIFY(!s.find(col::consumer::con_no, 1));
    }

    void naturalOrderAndNextNumberFromLastRow()
    {
        // The order is neither rising nor falling, and the largest number is not in the last
        // place. A cursor that sorted by con_no would start at 3, and a next number taken from the
        // largest would be 100 instead of 42.
        for (int n : {5, 99, 3, 41})
            db().addConsumer(n);
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("consumer"));
        QVERIFY(!s.atEnd());
        // No moveFirst() came before this: openTable() already puts the cursor on the first row.
        // Other tests lean on that when they call set() straight after openTable().
        QCOMPARE(s.get(col::consumer::con_no).toLongLong(), 5);
        QCOMPARE(walkNumbers(s), (QList<qlonglong>{5, 99, 3, 41}));
        s.moveLast();
        QCOMPARE(s.get(col::consumer::con_no).toLongLong() + 1, 42); // the last row's number, not the largest
    }

    // A number column that a table made by hand declares as text holds '9'
    // after '10': the next number is still the largest as a number, plus one.
    void nextNumberComparesNumbers_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QVariantList>("numbers");
        QTest::addColumn<qlonglong>("next");
        // Three ways to a next number give three results here. The largest as text is '9', which
        // would lead to 10; the last row holds 8, which would lead to 9, a number the first row
        // already has; the largest as a number is 10, which leads to the expected 11.
        const QVariantList texts{QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("8")};
        if (db().isPostgres()) {
            QTest::newRow("text") << QStringLiteral("text") << texts << 11LL;
            QTest::newRow("varchar") << QStringLiteral("varchar(12)") << texts << 11LL;
            // The word has no number and must be passed over without failing the query. Of the
            // rest, '99' is the largest as text and 100 as a number, so 101 is expected. The last
            // row's 98 plus one gives 99, which is taken.
            QTest::newRow("text, a word and a gap") << QStringLiteral("text")
                                                     << QVariantList{QStringLiteral("99"), QStringLiteral("x"), QStringLiteral("100"),
                                                                     QStringLiteral("98")}
                                                     << 101LL;
        } else {
            QTest::newRow("TEXT") << QStringLiteral("TEXT") << texts << 11LL;
            // The 10 is bound as an integer between two texts. SQLite gives a column whose
            // declared type contains CHAR text affinity, so it is stored as '10' like its
            // neighbours and has to be compared as a number again.
            QTest::newRow("VARCHAR, texts and numbers")
                << QStringLiteral("VARCHAR(12)") << QVariantList{QStringLiteral("9"), qlonglong(10), QStringLiteral("8")} << 11LL;
            QTest::newRow("TEXT, a word and a gap") << QStringLiteral("TEXT")
                                                     << QVariantList{QStringLiteral("99"), QStringLiteral("x"), QStringLiteral("100"),
                                                                     QStringLiteral("98")}
                                                     << 101LL;
        }
        // Here the last row also holds the largest number, so 10 plus one gives 11 by either road.
        // A comparison as text would still go wrong, as it would pick '9' and arrive at 10.
        QTest::newRow("in order") << (db().isPostgres() ? QStringLiteral("text") : QStringLiteral("TEXT"))
                                  << QVariantList{QStringLiteral("9"), QStringLiteral("10")} << 11LL;
    }

    void nextNumberComparesNumbers()
    {
        QFETCH(QString, declared);
        QFETCH(QVariantList, numbers);
        QFETCH(qlonglong, next);
        const bool pg = db().isPostgres();
        // The tables as the set-up tool makes them again afterwards, whatever happens here.
        struct Restore
        {
            // Runs however the test function is left, by a failed check or an exception as well.
            // The session further down lives in an inner block and is gone by then, so no cursor
            // is open on the tables while they are rebuilt. The remembered table checks are
            // dropped last, once the rebuilt tables are in place.
            ~Restore()
            {
                db().restoreOdbcIni();
                db().rebuildTables();
                forgetCheckedTables();
            }
        } restore;
        db().exec(QStringLiteral("DROP TABLE \"consumer\""));
        // The declared type of con_no is what the data rows vary. The rest follows the database in
        // use: doc is a date on PostgreSQL and TEXT on SQLite, and row_id is numbered by the
        // database itself in the syntax that each of them understands. The three markers are
        // filled in one call, in the order type, date type, identity column.
        db().exec(QStringLiteral("CREATE TABLE \"consumer\" (\"con_no\" %1, \"fname\" text, \"lname\" text, \"aline1\" text, "
                                 "\"aline2\" text, \"pin\" text, \"phone\" text, \"doc\" %2, \"lastbook\" text, \"ctype\" text, "
                                 "\"cstat\" text, %3, \"row_version\" integer NOT NULL DEFAULT 0)")
                      .arg(declared, pg ? QStringLiteral("date") : QStringLiteral("TEXT"),
                           pg ? QStringLiteral("\"row_id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                              : QStringLiteral("\"row_id\" INTEGER PRIMARY KEY AUTOINCREMENT")));
        // The table now has another shape than the one that may have been checked before, so what
        // is remembered about it has to go before a session opens it.
        forgetCheckedTables();
        for (const QVariant &n : numbers)
            db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\") VALUES (?, 'A')"), {n});
        // Connections to a server are kept with their prepared statements,
        // which a column of another type would break: the session uses a data
        // source of this case's own (the program never sees a table change).
        static int dataSources = 0;
        // The counter is static so that it goes on from one data row to the next: gas-types-1,
        // then gas-types-2. A name used twice could meet a connection kept from the row before,
        // with statements prepared for that row's column type.
        const QString source = QStringLiteral("gas-types-%1").arg(++dataSources);
        {
            QFile ini(db().odbcIniPath());
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QString contents = QString::fromUtf8(ini.readAll());
            // The header "[gas]" and its line break are 6 characters, so the settings of the
            // section start at from + 6 and run up to the next opening bracket. They are copied
            // below the new name, which therefore leads to the same database with the same
            // options.
            const qsizetype from = contents.indexOf(QStringLiteral("[gas]\n"));
            const qsizetype to = contents.indexOf(QLatin1Char('['), from + 1);
            contents += QStringLiteral("[%1]\n").arg(source) + contents.mid(from + 6, to - from - 6);
            db().writeOdbcIni(contents);
        }
        {
            // The block ends the transaction and then the session before the tables are restored,
            // also when the comparison fails and returns from the function. Nothing is written, so
            // the transaction is simply rolled back.
            TableSession s(source);
            s.open();
            s.openTable(QStringLiteral("consumer"));
            Transaction tx(s.connection());
            QCOMPARE(s.nextNumber(), next);
            tx.rollback();
        }
    }

    // A statement the connection keeps prepared gives the same answer every
    // time it runs, in or out of a transaction, written to or not in between.
    void repeatedStatementsKeepAnswering()
    {
        db().addConsumer(7);
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("consumer"));
        QList<qlonglong> seen;
        // Four rounds outside a transaction and three inside make the seven answers compared
        // below. The -1 stands for a cursor at the end, so that a repeated statement that came
        // back empty shows up in the list instead of throwing from get().
        for (int k = 0; k < 4; ++k) {
            s.moveLast();
            seen << (s.atEnd() ? -1 : s.get(col::consumer::con_no).toLongLong());
        }
        {
            Transaction tx(s.connection());
            for (int k = 0; k < 3; ++k) {
                s.moveLast();
                seen << (s.atEnd() ? -1 : s.get(col::consumer::con_no).toLongLong());
            }
            tx.commit();
        }
        QCOMPARE(seen, (QList<qlonglong>{7, 7, 7, 7, 7, 7, 7}));
        // A statement without parameters whose row is read and then let go
        // before the end of its result, as a single value is read.
        auto maxNumber = [&] {
            // The connection keeps this query and hands out a reference to it, so the next call
            // gets the same statement. The value is copied out before finish(), which lets the
            // result go although its end was not reached.
            QSqlQuery &q = s.connection().prepared(QStringLiteral("SELECT MAX(\"con_no\") FROM \"consumer\""));
            s.connection().exec(q);
            const qlonglong v = q.next() ? q.value(0).toLongLong() : -1;
            s.connection().finish(q);
            return v;
        };
        for (bool inTransaction : {false, true}) {
            // In the second pass the transaction lasts until the end of the loop body and is left
            // without a commit, which costs nothing since it has just read. It has to be over
            // before the writes through db() that follow.
            std::optional<Transaction> tx;
            if (inTransaction)
                tx.emplace(s.connection());
            QList<qlonglong> single;
            for (int k = 0; k < 4; ++k)
                single << maxNumber();
            QCOMPARE(single, (QList<qlonglong>{7, 7, 7, 7}));
        }
        // After such a read the connection still sees what another one
        // writes, and can make and drop a table of its own.
        QCOMPARE(maxNumber(), 7);
        // This write comes from another connection. A read that was still holding on to its result
        // could keep the old state in view, or on SQLite stand in the way of the writer; the 20
        // expected next shows that neither happened.
        db().addConsumer(20);
        QCOMPARE(maxNumber(), 20);
        QVERIFY(s.find(col::consumer::con_no, 20));
        maxNumber();
        // The read just above makes sure that a finished statement precedes the two table changes.
        // SQLite refuses to drop a table while a query on the same connection is still unfinished,
        // so this would fail if finish() had not released it.
        s.connection().execDirect(QStringLiteral("CREATE TEMP TABLE \"scratch\" (\"x\" INTEGER)"));
        s.connection().execDirect(QStringLiteral("DROP TABLE \"scratch\""));
        db().exec(QStringLiteral("DELETE FROM \"consumer\" WHERE \"con_no\" = 20"));
        // The cursor still stood on row 20, which was just deleted through another connection.
        // Opening the table again gives it a row that exists.
        s.openTable(QStringLiteral("consumer"));
        // Every new row reports its own identity, one insert after another,
        // the last of the table is found each time.
        QList<qlonglong> last;
        for (int n : {8, 9, 10}) {
            s.addNew();
            s.set(col::consumer::con_no, n);
            s.update();
            s.moveLast();
            last << s.get(col::consumer::con_no).toLongLong();
            // Asked a second time with no write in between, so the same statement answers once
            // right after an insert and once after itself. That gives the pairs 8, 8, 9, 9, 10,
            // 10.
            s.moveLast();
            last << s.get(col::consumer::con_no).toLongLong();
        }
        QCOMPARE(last, (QList<qlonglong>{8, 8, 9, 9, 10, 10}));
        // Several inserts inside one transaction of the caller's.
        {
            Transaction tx(s.connection());
            for (int n : {11, 12, 13}) {
                s.addNew();
                s.set(col::consumer::con_no, n);
                s.update();
                // After update() the cursor stays on the row it has just inserted, so the number
                // can be read and the row edited without a find().
                QCOMPARE(s.get(col::consumer::con_no).toLongLong(), n);
                s.set(col::consumer::fname, QStringLiteral("edited"));
                s.update(); // needs the new row's own identity
            }
            tx.commit();
        }
        QCOMPARE(walkNumbers(s), (QList<qlonglong>{7, 8, 9, 10, 11, 12, 13}));
        // walkNumbers() has left the cursor at the end, where get() would throw. The last row is
        // the one with 13, inserted and then edited within the same transaction.
        s.moveLast();
        QCOMPARE(s.get(col::consumer::fname).toString(), QStringLiteral("edited"));
    }

    void walkAcrossManyBlocks()
    {
        {
            Connection &c = db().check();
            Transaction tx(c);
            // The numbers fall from 3000 at i = 0 to 1 at i = 2999, so the order of insertion runs
            // against the order of the numbers and a sorted walk would not pass.
            for (int i = 0; i < 3000; ++i)
                db().exec(QStringLiteral("INSERT INTO \"booking\" (\"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\") VALUES (?,?,?,?,?)"),
                          {qlonglong(3000 - i), qlonglong(1), db().date(QDate(2026, 1, 1)), qlonglong(1), QStringLiteral("Not delivered")});
            tx.commit();
        }
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("booking"));
        const QList<qlonglong> numbers = walkNumbers(s);
        QCOMPARE(numbers.size(), 3000);
        QCOMPARE(numbers.first(), 3000);
        QCOMPARE(numbers.last(), 1);
        // The count and the two ends could still be right if one row came twice and another was
        // left out. Comparing neighbours catches that at any place in the walk, such as where one
        // fetch ends and the next begins.
        for (int i = 1; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], numbers[i - 1] - 1);
        QVERIFY_THROWS_EXCEPTION(StoreError, s.moveNext()); // moving past the end
    }

    void findMatchesTheWalk()
    {
        // With the unique indexes in place the second consumer 7 below would be refused.
        db().dropUniqueIndexes(); // numbers held twice, as tables made elsewhere may hold them
        db().addConsumer(7, QStringLiteral("First"));
        db().addConsumer(12, QStringLiteral("Twelve"));
        db().addConsumer(7, QStringLiteral("Second"));
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("consumer"));
        QVERIFY(s.find(col::consumer::con_no, 7));
        QCOMPARE(s.get(col::consumer::fname).toString(), QStringLiteral("First")); // first in natural order
        // Moves on through the table, not through the matches: the next row with number 7 would be
        // "Second", but the row after "First" is 12.
        s.moveNext();
        QCOMPARE(s.get(col::consumer::con_no).toLongLong(), 12); // the walk goes on from the found row
        QVERIFY(!s.find(col::consumer::con_no, 8));
        QVERIFY(s.atEnd());
        QVERIFY_THROWS_EXCEPTION(StoreError, s.get(col::consumer::con_no)); // reading at end is a failure
        QVERIFY(!s.find(col::consumer::con_no, 7.5));                        // no whole number equals 7.5
        QVERIFY(!s.find(col::consumer::con_no, 4294967303.0));               // 2^32 + 7 is not 7
        QVERIFY(!s.find(col::consumer::con_no, -7));
        QVERIFY(s.find(col::consumer::con_no, 12.0));
        QCOMPARE(s.get(col::consumer::fname).toString(), QStringLiteral("Twelve"));
    }

    void findIgnoresNull()
    {
        // The row without a number comes first. Converted to a number its null would read as 0, so
        // a search that compared converted values would stop here; the price of 364 checked below
        // belongs to the other row.
        db().exec(QStringLiteral("INSERT INTO \"delivery\" (\"del_id\") VALUES (NULL)"));
        db().addDelivery(0, 1, QDate(2026, 1, 1), 1, 1, 364);
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("delivery"));
        QVERIFY(s.find(col::delivery::del_id, 0));
        QCOMPARE(s.get(col::delivery::price).toDouble(), 364.0);
        // The row that find() passes over is still part of the walk, and its null stays
        // distinguishable from 0.
        s.moveFirst();
        QVERIFY(s.get(col::delivery::del_id).isNull());
        QVERIFY(!equalsNumber(s.get(col::delivery::del_id), 0));
    }

    void addNewUpdateAndDeleteSeenThroughCursor()
    {
        db().addDelivery(1, 1, QDate(2026, 3, 1), 1, 1, 364);
        db().addDelivery(2, 2, QDate(2026, 3, 2), 2, 1, 364);
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("delivery"));
        s.moveLast();
        // Gives 3 from the last row's 2. The later part of the test relies on the same sum after
        // row 3 has been deleted again.
        const qlonglong next = s.get(col::delivery::del_id).toLongLong() + 1;
        s.addNew();
        // With a new row begun the cursor no longer counts as being at the end, although nothing
        // has been stored yet.
        QVERIFY(!s.atEnd());
        // Most values are handed over as text, the way a form has them, and come back as numbers
        // after the store has converted them: "692.64" is read below as the number 692.64.
        s.set(col::delivery::del_id, QString::number(next));
        s.set(col::delivery::book_id, QStringLiteral("3"));
        s.set(col::delivery::dod, QDate(2026, 3, 4));
        s.set(col::delivery::con_no, QStringLiteral("9"));
        s.set(col::delivery::noc, QStringLiteral("2"));
        s.set(col::delivery::price, QStringLiteral("692.64"));
        s.update();
        // The cursor stands on the new row and the walk sees it.
        QCOMPARE(s.get(col::delivery::del_id).toLongLong(), 3);
        QCOMPARE(s.get(col::delivery::dod).toDate(), QDate(2026, 3, 4));
        QCOMPARE(s.get(col::delivery::price).toDouble(), 692.64);
        QCOMPARE(walkNumbers(s), (QList<qlonglong>{1, 2, 3}));
        // A change is seen by the cursor and by another connection.
        QVERIFY(s.find(col::delivery::del_id, 2));
        s.set(col::delivery::noc, QStringLiteral("5"));
        // A pending value is visible to the cursor that set it even before update() writes it.
        QCOMPARE(s.get(col::delivery::noc).toLongLong(), 5);
        s.update();
        s.update(); // nothing pending: no write
        // Read through the connection of db(), so the 5 must be in the database and not just in
        // the cursor.
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"noc\" FROM \"delivery\" WHERE \"del_id\" = 2")).toLongLong(), 5);
        QVERIFY(s.find(col::delivery::del_id, 2));
        QCOMPARE(s.get(col::delivery::noc).toLongLong(), 5);
        // Deleting the last row makes its number the next again.
        s.moveLast();
        // Deleting leaves the cursor without a row instead of moving it to a neighbour, so the
        // get() that follows throws until the cursor is moved. The last row is then number 2,
        // which makes 3 free to be given out again.
        s.deleteRow();
        QVERIFY_THROWS_EXCEPTION(StoreError, s.get(col::delivery::del_id));
        s.moveLast();
        QCOMPARE(s.get(col::delivery::del_id).toLongLong() + 1, 3);
        QCOMPARE(db().count("delivery"), 2);
    }

    void singleRowWrite()
    {
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("stock"));
        // The first round finds an empty table and adds the row with 12. After that update() the
        // cursor stands on the row, so the second round takes the other branch and overwrites it
        // with 7. One row holding 7 must remain.
        for (const char *count : {"12", "7"}) {
            if (s.atEnd())
                s.addNew();
            else
                s.moveFirst();
            s.set(col::stock::domestic, QString::fromLatin1(count));
            s.set(col::stock::commercial, QStringLiteral("3"));
            s.update();
        }
        QCOMPARE(db().count("stock"), 1);
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"domestic\" FROM \"stock\"")).toLongLong(), 7);
    }

    void optimisticConflict()
    {
        db().addConsumer(1, QStringLiteral("Asha"));
        TableSession mine;
        mine.open();
        mine.openTable(QStringLiteral("consumer"));
        // This session has read the row before the other one changes it, which is what makes its
        // copy stale.
        QVERIFY(mine.find(col::consumer::con_no, 1));
        {
            TableSession other;
            other.open();
            other.openTable(QStringLiteral("consumer"));
            QVERIFY(other.find(col::consumer::con_no, 1));
            other.set(col::consumer::fname, QStringLiteral("Changed"));
            other.update();
        }
        // Setting a value on the stale row still succeeds; the conflict comes to light when
        // update() tries to store it.
        mine.set(col::consumer::fname, QStringLiteral("Mine"));
        try {
            mine.update();
            QFAIL("a stale row was stored");
        } catch (const StoreError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("changed or deleted")), qPrintable(e.text()));
        }
        // The refused update must leave the other session's value in place. Had the later write
        // simply won, this would read "Mine".
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"fname\" FROM \"consumer\"")).toString(), QStringLiteral("Changed"));
        // A row deleted by another connection cannot be deleted or stored either.
        QVERIFY(mine.find(col::consumer::con_no, 1));
        // Deleted behind the back of the session, whose cursor has just found the row again and
        // still stands on it.
        db().exec(QStringLiteral("DELETE FROM \"consumer\""));
        QVERIFY_THROWS_EXCEPTION(StoreError, mine.deleteRow());
    }

    void failedTransactionRollsBack()
    {
        db().addConsumer(1);
        db().setStock(10, 5);
        const QString before = db().dump();
        TableSession s;
        s.open();
        try {
            // Declared inside the try block, so the exception destroys the uncommitted transaction
            // before the catch block runs. By the time the dump is compared, the rollback has
            // therefore taken place.
            Transaction tx(s);
            s.openTable(QStringLiteral("stock"));
            s.moveFirst();
            s.set(col::stock::domestic, QStringLiteral("9"));
            // This first write succeeds. The failure comes later and in another table, so the
            // rollback has a finished change to undo and not just a refused one.
            s.update();
            s.openTable(QStringLiteral("consumer"));
            QVERIFY(s.find(col::consumer::con_no, 1));
            s.set(col::consumer::con_no, QStringLiteral("not a number")); // the store refuses the value
            s.update();
            tx.commit();
            QFAIL("a wrong value was stored");
        } catch (const StoreError &e) {
            // The message has to name the table and the column, so that whoever sees it knows
            // which value was refused.
            QVERIFY(e.text().contains(QStringLiteral("consumer.con_no")));
        }
        QCOMPARE(db().dump(), before);
        // The session stays usable after the rollback.
        s.openTable(QStringLiteral("stock"));
        // Opening the table anew reads the row from the database again: 10 as before the
        // transaction, not the 9 that was rolled back.
        QCOMPARE(s.get(col::stock::domestic).toLongLong(), 10);
    }

    void injectedFaultRollsBackEveryWrite()
    {
        db().setStock(10, 5);
        db().addBooking(1, 1, QDate(2026, 1, 1));
        const QString before = db().dump();
        // Changes two tables in one transaction. The transaction is declared after the session and
        // so is destroyed before it, which means that a failure rolls back while the connection is
        // still there. The lambda opens a session of its own, so it can be run over and over.
        auto handler = [] {
            TableSession s;
            s.open();
            Transaction tx(s);
            s.openTable(QStringLiteral("stock"));
            s.set(col::stock::domestic, QStringLiteral("9"));
            s.update();
            s.openTable(QStringLiteral("booking"));
            QVERIFY(s.find(col::booking::book_id, 1));
            s.set(col::booking::stat, QStringLiteral("Delivered"));
            s.update();
            tx.commit();
        };
        faultinjection::resetCount();
        handler();
        const int statements = faultinjection::executedStatements();
        // Guards the loop below. If the counter stood still, the loop would run zero times and the
        // test would pass without having failed a single statement.
        QVERIFY(statements >= 6);
        // The counting run has committed its changes. The starting rows are made again so that the
        // dump taken before it is once more the state to compare with.
        db().reset();
        db().setStock(10, 5);
        db().addBooking(1, 1, QDate(2026, 1, 1));
        for (int k = 2; k <= statements; ++k) { // statement 1 is the connect
            // The count starts again at zero before the fault is set, so that k is counted from
            // the start of this run of the handler. With k going up to the count of the successful
            // run, the failure arrives one statement later in each round, and the earlier writes
            // have to vanish with it.
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            QVERIFY_THROWS_EXCEPTION(StoreError, handler());
            QCOMPARE(db().dump(), before);
        }
        faultinjection::resetCount();
    }

    void typeErrors_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<QVariant>("value");
        // The casts matter: Qt Test insists that a value has exactly the type its column was
        // declared with, here int for the ordinal and QVariant for the value.
        QTest::newRow("text in number") << "consumer" << int(col::consumer::con_no) << QVariant(QStringLiteral("abc"));
        // An empty text is refused for a number; it does not become null. To store null a caller
        // passes a QVariant without a value, as nullsAndNumbers does.
        QTest::newRow("empty in number") << "stock" << int(col::stock::commercial) << QVariant(QString());
        QTest::newRow("blank in number") << "stock" << int(col::stock::commercial) << QVariant(QStringLiteral(" "));
        // Refused instead of being rounded or cut to 2.
        QTest::newRow("decimal in whole number") << "booking" << int(col::booking::noc) << QVariant(QStringLiteral("2.5"));
        // One more than 2147483647, the largest signed 32-bit number, so a column of that width
        // has no room for it.
        QTest::newRow("beyond 32 bits") << "booking" << int(col::booking::book_id) << QVariant(QStringLiteral("2147483648"));
        QTest::newRow("trailing letters") << "rate" << int(col::rate::domestic) << QVariant(QStringLiteral("12a"));
        QTest::newRow("impossible date text") << "booking" << int(col::booking::dob) << QVariant(QStringLiteral("2026-02-30"));
        QTest::newRow("invalid date") << "booking" << int(col::booking::dob) << QVariant(QDate());
        QTest::newRow("date in number") << "booking" << int(col::booking::noc) << QVariant(QDate(2026, 1, 1));
    }
    void typeErrors()
    {
        QFETCH(QString, table);
        QFETCH(int, ordinal);
        QFETCH(QVariant, value);
        TableSession s;
        s.open();
        s.openTable(table);
        s.addNew();
        // The wrong value is refused by set() itself, before update() could send anything to the
        // database.
        QVERIFY_THROWS_EXCEPTION(StoreError, s.set(ordinal, value));
        QVERIFY_THROWS_EXCEPTION(StoreError, s.get(tables::consumer.columnCount() + 88)); // no such column
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote") << "O'Brien";
        QTest::newRow("sql") << "'; DROP TABLE consumer; --";
        QTest::newRow("percent") << "%s%n%d";
        QTest::newRow("devanagari") << QString::fromUtf8("\u0905\u0928\u093f\u0932 \u0936\u0930\u094d\u092e\u093e");
        QTest::newRow("mixed") << QString::fromUtf8("\u00c4\u20b9\u65e5\u672c");
        // This character lies outside the basic plane: two UTF-16 units in a QString and four
        // bytes in UTF-8. Code that counts or cuts by single units would damage it.
        QTest::newRow("emoji") << QString::fromUtf8("\U0001F525 gas");
        QTest::newRow("arabic") << QString::fromUtf8("\u0639\u0645\u0631\u0627\u0646");
        QTest::newRow("control") << QStringLiteral("a\tb\nc");
        QTest::newRow("long") << QString(10000, QLatin1Char('x'));
        QTest::newRow("blanks kept") << "  spaced  ";
        // The text that comes back must be empty and still of type QString, which the test checks
        // separately, as a comparison of toString() alone would also accept a null.
        QTest::newRow("empty") << "";
        QTest::newRow("backslashes") << "C:\\gas\\ \\' \\\\''";
        // Question marks, $1 and :name are the ways in which Qt and PostgreSQL write a statement's
        // parameters. Inside a bound value they are plain text and must not shift the other
        // parameters.
        QTest::newRow("placeholders and dollars") << "? $1 $$ :name E'\\x41'";
        // U+0000 is not among them: a PostgreSQL text cannot hold it.
        QTest::newRow("control characters") << QStringLiteral("\u0001\u0007\u001b\u001f\u007f");
        // In Shift-JIS their second byte is a backslash.
        QTest::newRow("shift-jis traps") << QString::fromUtf8("\u30bd\u8868\u80fd");
    }
    void valuesRoundTrip()
    {
        QFETCH(QString, text);
        {
            // The row is written by a session that ends with this block and read by a new one, so
            // the values compared below come from the database and not from what the first cursor
            // still held.
            TableSession s;
            s.open();
            s.openTable(QStringLiteral("consumer"));
            s.addNew();
            s.set(col::consumer::con_no, QStringLiteral("1"));
            s.set(col::consumer::fname, text);
            s.set(col::consumer::doc, QDate(2024, 2, 29));
            s.set(col::consumer::lastbook, QDate(2026, 12, 1)); // a date into the text column lastbook
            s.update();
        }
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("consumer"));
        QCOMPARE(s.get(col::consumer::fname).toString(), text);
        QCOMPARE(s.get(col::consumer::fname).typeId(), int(QMetaType::QString));
        QCOMPARE(s.get(col::consumer::doc).toDate(), QDate(2024, 2, 29));
        // Compared as a date after parsing, so the test does not fix the form in which a date is
        // written into a text column.
        QCOMPARE(parseDateText(s.get(col::consumer::lastbook).toString()), QDate(2026, 12, 1));
        // A column that was not set when the row was added is stored as null, not as empty text.
        QVERIFY(s.get(col::consumer::lname).isNull());
        QCOMPARE(db().count("consumer"), 1);
    }

    // With one simple-query message a statement the driver quotes the bound
    // values into the statement itself: every text arrives exactly also when
    // the database's defaults are the dangerous ones for quoting (backslashes
    // as escapes, an encoding whose characters hold a backslash byte). The
    // driver's connection is UTF-8 whatever the database says.
    void textsArriveExactlyWhateverTheDatabasesDefaults_data() { valuesRoundTrip_data(); }
    void textsArriveExactlyWhateverTheDatabasesDefaults()
    {
        if (!db().isPostgres())
            QSKIP("the server's quoting settings");
        QFETCH(QString, text);
        const QString database = db().scalar(QStringLiteral("SELECT current_database()")).toString();
        // A setting made with ALTER DATABASE takes effect in sessions that start afterwards, not
        // in those already running. This is why the test goes on to use a data source of its own.
        db().exec(QStringLiteral("ALTER DATABASE \"%1\" SET standard_conforming_strings = off").arg(database));
        db().exec(QStringLiteral("ALTER DATABASE \"%1\" SET client_encoding = 'SJIS'").arg(database));
        // Takes back whatever is set for this database as a whole, on any way out of the test. The
        // session below is declared later, so it is closed before this runs.
        const auto restore = qScopeGuard([&] { db().exec(QStringLiteral("ALTER DATABASE \"%1\" RESET ALL").arg(database)); });
        // A data source of its own, so that its connections are new ones.
        QFile ini(db().odbcIniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QString contents = QString::fromUtf8(ini.readAll());
        const qsizetype gas = contents.indexOf(QStringLiteral("[gas]\n"));
        QVERIFY(gas >= 0);
        // Points at the line break before the next section header, and the + 1 takes that break
        // along. Without a further section the search gives -1, and the copy runs to the end of
        // the file. The break put before the new header keeps it on a line of its own even if the
        // file does not end with one.
        const qsizetype end = contents.indexOf(QStringLiteral("\n["), gas);
        contents += contents.mid(gas, end < 0 ? -1 : end - gas + 1).replace(QStringLiteral("[gas]"), QStringLiteral("\n[gas-odd]"));
        db().writeOdbcIni(contents);
        TableSession s(QStringLiteral("gas-odd"));
        s.open();
        // Proves that the dangerous default is really in force on this connection. Were it still
        // on, the texts would arrive whole without showing anything about backslashes.
        QCOMPARE(s.connection().scalar(QStringLiteral("SHOW standard_conforming_strings")).toString(), QStringLiteral("off"));
        QCOMPARE(s.connection().scalar(QStringLiteral("SHOW client_encoding")).toString(), QStringLiteral("UTF8"));
        s.openTable(QStringLiteral("consumer"));
        s.addNew();
        s.set(col::consumer::con_no, 1);
        s.set(col::consumer::fname, text);
        s.update();
        s.set(col::consumer::lname, text); // an update binds it too
        s.update();
        // Read back through another connection. If the session misquoted a text when writing and
        // misread it the same way, its own answer would look right; this one would not. fname was
        // bound by the insert and lname by the update.
        QCOMPARE(db().rows(QStringLiteral("SELECT \"fname\", \"lname\" FROM \"consumer\"")), (QList<QVariantList>{{text, text}}));
        QCOMPARE(db().count("consumer"), 1);
        QVERIFY(s.find(col::consumer::con_no, 1));
        QCOMPARE(s.get(col::consumer::fname).toString(), text);
    }

    void nullsAndNumbers()
    {
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("rate"));
        s.addNew();
        s.set(col::rate::domestic, QStringLiteral("333.33"));
        // A QVariant without a value stores null in a number column, where an empty text would be
        // refused.
        s.set(col::rate::commercial, QVariant());
        s.update();
        s.moveFirst();
        QCOMPARE(s.get(col::rate::domestic).toDouble(), 333.33);
        // Shows the digits that were entered, although a double can hold 333.33 only
        // approximately.
        QCOMPARE(displayText(s.get(col::rate::domestic)), QStringLiteral("333.33"));
        QVERIFY(s.get(col::rate::commercial).isNull());
        QCOMPARE(displayText(s.get(col::rate::commercial)), QString());
        s.set(col::rate::commercial, qlonglong(1250));
        s.update();
        QCOMPARE(displayText(s.get(col::rate::commercial)), QStringLiteral("1250"));
    }

    void unknownTableAndClosedSession()
    {
        TableSession s;
        QVERIFY_THROWS_EXCEPTION(StoreError, s.openTable(QStringLiteral("consumer")));
        s.open();
        // The name is refused by openTable() itself, before anything is read, since no table goes
        // by that name.
        QVERIFY_THROWS_EXCEPTION(StoreError, s.openTable(QStringLiteral("consumer; DROP TABLE rate")));
        // After the refused openTable() the session is open but has no table, so even asking for
        // the end is a failure.
        QVERIFY_THROWS_EXCEPTION(StoreError, s.atEnd());
        s.close();
        s.close(); // closing twice is harmless
    }

    // Connections to a server are kept for the next Connection: what a kept
    // one sees and holds is as if it were new. SQLite connections are not kept.
    void keptConnections()
    {
        db().addConsumer(1);
        // The statement is prepared and has a parameter, so a connection that is handed out again
        // has to run it with its kept state and still count anew. The numbers used here are above
        // 0, so the count covers each row added; -1 would mean no answer.
        auto count = [](Connection &c) {
            QSqlQuery &q = c.prepared(QStringLiteral("SELECT COUNT(*) FROM \"consumer\" WHERE \"con_no\" > ?"));
            q.bindValue(0, 0);
            c.exec(q);
            const qlonglong n = q.next() ? q.value(0).toLongLong() : -1;
            c.finish(q);
            return n;
        };
        const bool server = db().isPostgres();
        int idle = 0;
        {
            Connection a;
            a.open();
            // Taken while the connection is open, because opening may have taken one from the idle
            // ones. Letting it go must then raise the count by one on a server and leave it
            // unchanged on SQLite.
            idle = Connection::idleConnectionCount();
            QCOMPARE(count(a), 1);
            // An unfinished transaction goes when the connection is let go.
            a.begin();
            a.execDirect(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\") VALUES (2)"));
        }
        QCOMPARE(Connection::idleConnectionCount(), idle + (server ? 1 : 0));
        QCOMPARE(db().count("consumer"), 1);
        db().addConsumer(3); // written by another connection meanwhile
        {
            Connection b;
            b.open();
            QCOMPARE(Connection::idleConnectionCount(), idle);
            // Consumers 1 and 3. The 2 was part of the unfinished transaction and must not
            // reappear with the kept connection, while the 3 shows that no old view of the table
            // was kept either.
            QCOMPARE(count(b), 2);
            // Not inside a transaction: its write is there for others at once.
            b.execDirect(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\") VALUES (4)"));
            QCOMPARE(db().count("consumer"), 3);
            // A connection that failed is closed, not kept.
            QVERIFY_THROWS_EXCEPTION(StoreError, b.execDirect(QStringLiteral("SELECT * FROM \"no_such_table\"")));
        }
        // The connection came from the idle ones and was not returned after its failed statement,
        // so the count stays where it was while it was open.
        QCOMPARE(Connection::idleConnectionCount(), idle);
        if (!server)
            return;
        // A kept connection whose session the server ended is replaced by a new one.
        {
            Connection c;
            c.open();
            idle = Connection::idleConnectionCount();
        }
        QCOMPARE(Connection::idleConnectionCount(), idle + 1);
        // Ends the other server sessions on this database, the idle one included. Leaving out the
        // own process keeps the connection of db() alive for the rest of the test.
        db().exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        Connection d;
        d.open();
        // Consumers 1, 3 and 4, counted without an error, although the session that was kept no
        // longer exists.
        QCOMPARE(count(d), 3);
    }

    void readAheadAnswersAsTheCursorWould_data()
    {
        QTest::addColumn<QString>("name");
        // These names are the keys of the map in the test below, which looks them up with at(). A
        // name without an entry there throws, and an entry without a name here is not run, so a
        // new case needs both.
        for (const char *name : {"first rows, one table empty", "walk on from a first row read ahead", "last row",
                                 "rows by identity, one gone", "number held twice: the first in natural order",
                                 "numbers no row holds or no column can hold", "number held by another row read ahead",
                                 "another row's number is null", "next number", "next number already held",
                                 "next number past the 32-bit range", "a write forgets what was read of its table"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void readAheadAnswersAsTheCursorWould()
    {
        QFETCH(QString, name);
        // Returns a fixture that holds its own copy of the numbers. The array behind an
        // initializer list is gone once the call is over, so capturing the list itself would leave
        // the fixture reading dead memory.
        const auto consumers = [](std::initializer_list<int> list) {
            return [numbers = std::vector<int>(list)] {
                for (int n : numbers)
                    db().addConsumer(n);
            };
        };
        // Returns a pointer to the session, so that a case can open a table and go on with a move
        // or a read in the same expression.
        const auto open = [](TableSession &s, const char *table) {
            s.openTable(QString::fromLatin1(table));
            return &s;
        };
        // Booking 1, then the consumer whose number it holds (an empty number
        // reads as 0, as in a form's box).
        const std::vector<Lookup> bookingAndItsConsumer{Lookup::number(tables::booking, col::booking::book_id, 1),
                                                        Lookup::numberIn(tables::consumer, col::consumer::con_no, 0, col::booking::con_no)};
        // Reads the booking's con_no as a number and looks for the consumer with it, so the second
        // search depends on the result of the first. A null con_no turns into 0 here.
        const auto bookingThenItsConsumer = [&](TableSession &s) {
            open(s, "booking");
            QStringList out{QString::number(s.find(col::booking::book_id, 1)), here(s)};
            const double conNo = s.get(col::booking::con_no).toDouble();
            open(s, "consumer");
            out << QString::number(s.find(col::consumer::con_no, conNo)) << here(s);
            return out;
        };
        // An entry gives the fixture, the lookups, the reads and whether the lookups answer those
        // reads, in the order of the fields of AheadCase. The functions refer to the helpers
        // above, which outlive the map.
        const std::map<QString, AheadCase> cases{
            {"first rows, one table empty",
             {[] { db().setStock(10, 20); }, {Lookup::first(tables::stock), Lookup::first(tables::rate)},
              [&](TableSession &s) { return QStringList{here(*open(s, "stock")), here(*open(s, "rate"))}; }, true}},
            {"walk on from a first row read ahead",
             {consumers({5, 9, 3}), {Lookup::first(tables::consumer)},
              [&](TableSession &s) {
                  QStringList out{here(*open(s, "consumer"))};
                  // The first row was read ahead, but the rows after it were not, so the walk has
                  // to go to the database and the case expects statements.
                  for (qlonglong n : walkNumbers(s))
                      out << QString::number(n);
                  return out;
              },
              false}},
            {"last row",
             {consumers({5, 9, 3}), {Lookup::last(tables::consumer)},
              [&](TableSession &s) {
                  open(s, "consumer")->moveLast();
                  return QStringList{here(s)};
              },
              true}},
            {"rows by identity, one gone",
             {consumers({5, 9}), {Lookup::row(tables::consumer, 2), Lookup::row(tables::consumer, 99)},
              [&](TableSession &s) {
                  open(s, "consumer");
                  // Identity 2 belongs to the second consumer added, which relies on the
                  // identities starting at 1 again after a reset. Nobody has 99, and that absence
                  // is an answer too: it must be known without another statement.
                  QStringList out{QString::number(s.findRow(2)), here(s)};
                  out << QString::number(s.findRow(99)) << here(s);
                  return out;
              },
              true}},
            {"number held twice: the first in natural order",
             {[] {
                  // Without this the second consumer 5 would be refused. Consumer 7 comes first so
                  // that the row looked for is not also the first of the table.
                  db().dropUniqueIndexes();
                  db().addConsumer(7);
                  db().addConsumer(5, QStringLiteral("First"));
                  db().addConsumer(5, QStringLiteral("Second"));
              },
              {Lookup::number(tables::consumer, col::consumer::con_no, 5)},
              [&](TableSession &s) {
                  open(s, "consumer");
                  return QStringList{QString::number(s.find(col::consumer::con_no, 5)), here(s)};
              },
              true}},
            {"numbers no row holds or no column can hold",
             {consumers({5}),
              {Lookup::number(tables::consumer, col::consumer::con_no, 6), Lookup::number(tables::consumer, col::consumer::con_no, 2.5),
               Lookup::number(tables::consumer, col::consumer::fname, 5)},
              [&](TableSession &s) {
                  open(s, "consumer");
                  QStringList out{QString::number(s.find(col::consumer::con_no, 6)), here(s)};
                  // No whole number equals 2.5 and fname is a text column, so both searches come
                  // back empty, with read ahead as without it.
                  out << QString::number(s.find(col::consumer::con_no, 2.5)) << QString::number(s.find(col::consumer::fname, 5));
                  return out;
              },
              true}},
            {"number held by another row read ahead",
             {[] {
                  // Consumer 5 is not wanted and comes first; the booking names 9. The number to
                  // look for is known only from the booking's row, yet a server has to deliver
                  // both rows with one statement.
                  db().addConsumer(5);
                  db().addConsumer(9, QStringLiteral("Nine"));
                  db().addBooking(1, 9, QDate(2026, 3, 1));
              },
              bookingAndItsConsumer, bookingThenItsConsumer, true}},
            // The form looks for consumer 0 when the booking names none: that
            // is no number the statement compared with, so the cursor reads it.
            {"another row's number is null",
             {[] {
                  // This consumer exists, so the plain search for 0 finds it. Taking "not found"
                  // over from the read ahead would be wrong here.
                  db().addConsumer(0);
                  db().exec(QStringLiteral("INSERT INTO \"booking\" (\"book_id\", \"stat\") VALUES (1, 'Not delivered')"));
              },
              bookingAndItsConsumer, bookingThenItsConsumer, false}},
            {"next number",
             {consumers({5, 9}), {Lookup::nextNumber(tables::consumer)},
              [&](TableSession &s) { return QStringList{QString::number(open(s, "consumer")->nextNumber())}; }, true}},
            {"next number already held",
             {consumers({6, 5}), {Lookup::nextNumber(tables::consumer)},
              [&](TableSession &s) { return QStringList{QString::number(open(s, "consumer")->nextNumber())}; }, false}},
            {"next number past the 32-bit range",
             {consumers({std::numeric_limits<qint32>::max()}), {Lookup::nextNumber(tables::consumer)},
              [&](TableSession &s) { return QStringList{QString::number(open(s, "consumer")->nextNumber())}; }, true}},
            {"a write forgets what was read of its table",
             {[] {
                  db().setStock(10, 20);
                  db().setRate(350, 1250);
              },
              {Lookup::first(tables::stock), Lookup::first(tables::rate)},
              [&](TableSession &s) {
                  open(s, "stock")->set(col::stock::domestic, 11);
                  s.update();
                  // The stock row read ahead still says 10. If the write had not discarded it,
                  // moving to the first row would bring the old number back instead of 11.
                  s.moveFirst();
                  return QStringList{here(s), here(*open(s, "rate"))};
              },
              false}},
        };
        const AheadCase &c = cases.at(name);
        c.fixture();
        QStringList plain;
        {
            TableSession s;
            s.open();
            // The reads without read ahead give the answer that the runs below are measured
            // against.
            plain = c.reads(s);
        }
        // Building the rows afresh undoes what the reads may have written, as in the stock case,
        // and gives the rows the same identities as in the first run.
        db().reset();
        c.fixture();
        TableSession s;
        s.open();
        // Counting starts after open(), so that connecting is not charged to the read ahead.
        faultinjection::resetCount();
        s.readAhead(c.lookups);
        // One statement on a server; SQLite reads as it always did.
        QCOMPARE(faultinjection::executedStatements(), db().isPostgres() ? 1 : 0);
        // The statement of the read ahead itself must not count among those of the cursor.
        faultinjection::resetCount();
        QCOMPARE(c.reads(s), plain);
        if (db().isPostgres()) {
            if (c.answersAll)
                QCOMPARE(faultinjection::executedStatements(), 0);
            else
                QVERIFY(faultinjection::executedStatements() > 0);
        }
        // Forgotten, the cursor reads for itself again.
        s.forgetReadAhead();
        faultinjection::resetCount();
        db().reset();
        c.fixture();
        QCOMPARE(c.reads(s), plain);
        QVERIFY(faultinjection::executedStatements() > 0);
    }

    // A kept connection is handed out as it is: nothing is sent to the server
    // to ask whether its session still lives (a round trip before every form).
    void keptConnectionTakenWithoutAQuestion()
    {
        if (!db().isPostgres())
            QSKIP("only connections to a server are kept");
        qlonglong pid = 0;
        {
            Connection a;
            a.open();
            pid = a.scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
        }
        Connection b;
        b.open();
        // The server's activity view shows the latest statement of that session. If letting the
        // connection go or taking it again had sent anything, that text would stand here. It has
        // to be read before b runs its own query, which has the same text and would cover the
        // traces.
        const QString lastOfThatSession = db().scalar(QStringLiteral("SELECT query FROM pg_stat_activity WHERE pid = ?"), {pid}).toString();
        QCOMPARE(lastOfThatSession, QStringLiteral("SELECT pg_backend_pid()"));
        // The same process number proves that b really got the kept session; a new connection
        // would pass the check above without showing anything.
        QCOMPARE(b.scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong(), pid);
    }

    // The first statement on a kept connection whose session the server ended
    // (a restart, an administrator) runs again on a new connection when that
    // cannot do anything twice: a read, or a statement of a transaction, which
    // ended with the old session. A write outside a transaction might have
    // been done before the answer was lost, so it fails as the driver said.
    void keptConnectionWhoseSessionEnded_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("read") << "read";
        QTest::newRow("writing transaction") << "transaction";
        QTest::newRow("snapshot") << "snapshot";
        QTest::newRow("write outside a transaction") << "autocommit";
    }
    void keptConnectionWhoseSessionEnded()
    {
        if (!db().isPostgres())
            QSKIP("only connections to a server are kept");
        QFETCH(QString, first);
        db().addConsumer(1);
        {
            Connection a;
            a.open();
            // Puts a connection that has already been used among the idle ones, to be ended by the
            // server next.
            QCOMPARE(a.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong(), 1);
        }
        db().exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        const QString insert = QStringLiteral("INSERT INTO \"consumer\" (\"con_no\") VALUES (?)");
        Connection c;
        // Opening succeeds even though the session behind the connection is gone, as nothing is
        // asked of the server here. The first statement after it is what finds out.
        c.open();
        if (first == QLatin1String("read")) {
            QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong(), 1);
        } else if (first == QLatin1String("transaction")) {
            // The transaction is started on the dead session, so its beginning has to be repeated
            // on the new connection too. Consumer 2 must then be there exactly once, which the
            // ordered list of numbers shows.
            Transaction tx(c);
            QSqlQuery &q = c.prepared(insert);
            q.bindValue(0, 2);
            c.exec(q);
            c.finish(q);
            tx.commit();
            QCOMPARE(db().rows(QStringLiteral("SELECT \"con_no\" FROM \"consumer\" ORDER BY \"row_id\"")),
                     (QList<QVariantList>{{1}, {2}}));
        } else if (first == QLatin1String("snapshot")) {
            c.beginSnapshot();
            QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong(), 1);
            db().addConsumer(3); // after the snapshot's first read: not in it
            // Still 1, although consumer 3 has been stored by now: the snapshot must have survived
            // the change of connection as a snapshot, not as a row of separate reads. After the
            // commit the same query gives 2.
            QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong(), 1);
            c.commit();
            QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong(), 2);
        } else {
            const int idle = Connection::idleConnectionCount();
            QVERIFY_THROWS_EXCEPTION(StoreError, c.execDirect(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\") VALUES (2)")));
            // The failed insert has left nothing behind, and it was not run a second time on
            // another connection.
            QCOMPARE(db().count("consumer"), 1);
            c.close();
            QCOMPARE(Connection::idleConnectionCount(), idle); // a failed connection is not kept
            return;
        }
        // The new connection is kept in its turn, and works.
        c.close();
        Connection d;
        d.open();
        // The number depends on the case: 1 after the read, 2 after the transaction or the
        // snapshot. What matters is that the connection answers.
        QVERIFY(d.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toLongLong() >= 1);
    }

    void missingTableIsAFailure()
    {
        TableSession s;
        s.open();
        db().exec(QStringLiteral("DROP TABLE \"password\""));
        forgetCheckedTables(); // the program itself never changes a table
        try {
            s.openTable(QStringLiteral("password"));
            // Both calls stand in the try block, so the test accepts the failure from opening the
            // table as well as from the first look at it.
            s.atEnd();
            QFAIL("a missing table was read");
        } catch (const StoreError &e) {
            QVERIFY(e.text().contains(QStringLiteral("password")));
            // The message has to name the set-up tool besides the table, so that the user learns
            // how to get the table back.
            QVERIFY(e.text().contains(QStringLiteral("cylidex-setup")));
        }
        s.close();
        Connection c;
        c.open();
        // Puts the dropped table back for the tests that run later, over a new connection and
        // after the session that failed has been closed.
        createMissing(c);
    }

private:
    static void createMissing(Connection &c);
};

#include "store/schemasetup.h"
void TestTableSession::createMissing(Connection &c)
{
    createMissingTables(c);
}

// Makes a main function with a QCoreApplication, so the tests run without a display. The moc file
// is included after it because the class with Q_OBJECT is defined in this source file; without
// that include its meta-object would be missing when the program is linked.
QTEST_GUILESS_MAIN(TestTableSession)
#include "tst_tablesession.moc"
