// The set-up tool adopts tables made by hand with the documented columns only:
// every row, value and the natural order stay; rows that break the value rules
// are reported and left; a second run changes nothing. It also keeps the
// database files private.

#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/tablesession.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"
#include "shell/scriptedinteraction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

const char *const documented[] = {
    "consumer (con_no integer, fname text, lname text, aline1 text, aline2 text, pin text, phone text, doc date, lastbook text, ctype text, cstat text)",
    "booking (book_id integer, con_no integer, dob date, noc integer, stat text)",
    "delivery (del_id integer, book_id integer, dod date, con_no integer, noc integer, price %1)",
    "stock (domestic integer, commercial integer)",
    "rate (domestic %1, commercial %1)",
    "password (pwd text)"};

// The six tables as another program made them: documented columns only.
void makeHandMadeTables()
{
    for (const TableDef *t : allTables())
        db().exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(t->name)));
    for (const char *sql : documented)
        db().exec(QStringLiteral("CREATE TABLE ")
                  + QString::fromLatin1(sql).replace(QStringLiteral("%1"), db().isPostgres() ? QStringLiteral("numeric") : QStringLiteral("REAL")));
}

// One table as another program made it, with its own column types.
void makeHandMadeTable(const QString &definition)
{
    const QString name = definition.section(QLatin1Char(' '), 0, 0);
    db().exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(name));
    db().exec(QStringLiteral("CREATE TABLE ") + definition);
}

QString consumerWith(const QString &conNo, const QString &phone)
{
    return QStringLiteral("consumer (con_no %1, fname text, lname text, aline1 text, aline2 text, pin text, phone %2, doc date, "
                          "lastbook text, ctype text, cstat text)")
        .arg(conNo, phone);
}

void addHandMadeConsumer(const QVariant &conNo, const QVariant &phone)
{
    db().exec(QStringLiteral("INSERT INTO \"consumer\" VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
              {conNo, QStringLiteral("Asha"), QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"), QStringLiteral("Near Post Office"),
               QStringLiteral("244901"), phone, db().date(QDate(2020, 1, 15)), QStringLiteral("No"), QStringLiteral("Domestic"),
               QStringLiteral("Active")});
}

// The declared type of a column, as the database reports it.
QString declaredType(const char *table, const char *column)
{
    if (db().isPostgres())
        return db().scalar(QStringLiteral("SELECT data_type FROM information_schema.columns WHERE table_schema = 'dbo' "
                                          "AND table_name = ? AND column_name = ?"),
                           {QString::fromLatin1(table), QString::fromLatin1(column)})
            .toString();
    return db().scalar(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ?"),
                       {QString::fromLatin1(table), QString::fromLatin1(column)})
        .toString();
}

bool hasRowId(const char *table)
{
    for (const QVariantList &name : db().rows(db().isPostgres() ? QStringLiteral("SELECT column_name FROM information_schema.columns "
                                                                              "WHERE table_schema = 'dbo' AND table_name = ?")
                                                            : QStringLiteral("SELECT name FROM pragma_table_info(?)"),
                                          {QString::fromLatin1(table)}))
        if (name.value(0).toString() == QLatin1String("row_id"))
            return true;
    return false;
}

// Every table's documented columns as text, in natural order before adoption
// (rowid, or ctid on PostgreSQL) or after it (row_id).
QString visibleRows(bool adopted)
{
    QString out;
    for (const TableDef *t : allTables()) {
        QStringList cols;
        for (const ColumnDef &c : t->columns)
            cols << QStringLiteral("CAST(\"%1\" AS %2)").arg(QLatin1String(c.name), db().isPostgres() ? QStringLiteral("text") : QStringLiteral("TEXT"));
        const QString order = adopted ? QStringLiteral("\"row_id\"") : db().isPostgres() ? QStringLiteral("ctid") : QStringLiteral("rowid");
        out += QLatin1String(t->name) + QStringLiteral(":\n");
        for (const QVariantList &row : db().rows(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY %3").arg(cols.join(QLatin1Char(',')), QLatin1String(t->name), order))) {
            QStringList cells;
            for (const QVariant &v : row)
                cells << (v.isNull() ? QStringLiteral("NULL") : QLatin1Char('[') + v.toString() + QLatin1Char(']'));
            out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

struct Run
{
    int status = -1;
    QString out;
};

Run runSetupTool(const QStringList &args = {})
{
    QProcess p;
    p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Puts the test's own ini file back (and closes the checking connection,
// which the driver ties to the file it read) when a test that rewrote it ends.
struct StandardIniAtEnd
{
    ~StandardIniAtEnd()
    {
        db().closeCheck();
        db().restoreOdbcIni();
    }
};

// The journal mode of the SQLite file behind "gas".
QString journalMode()
{
    Connection c;
    c.open();
    return c.scalar(QStringLiteral("PRAGMA journal_mode")).toString();
}

int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestAdoption : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }
    void cleanup() { db().rebuildTables(); }

    void adoptKeepsRowsValuesAndOrder()
    {
        makeHandMadeTables();
        const QVariant noText(QMetaType(QMetaType::QString));
        for (int n : {1, 2, 3})
            db().exec(QStringLiteral("INSERT INTO \"consumer\" VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                      {n, n == 2 ? QStringLiteral("Rāj \"Bhai\" O'Neil") : QStringLiteral("Asha"), QStringLiteral("Verma"),
                       QStringLiteral("12 Gandhi Nagar"), n == 1 ? noText : QVariant(QString(QLatin1String(""))), QStringLiteral("244901"),
                       QStringLiteral("0595 2350"), db().date(QDate(2020, 1, n)), n == 3 ? QStringLiteral("11/11/2005") : QStringLiteral("No"),
                       n == 2 ? QStringLiteral("Commercial") : QStringLiteral("Domestic"), QStringLiteral("Active")});
        for (int b : {5, 3, 9})
            db().exec(QStringLiteral("INSERT INTO \"booking\" VALUES (?,?,?,?,?)"),
                      {b, 2, db().date(QDate(2026, 3, b)), 2, QStringLiteral("Not delivered")});
        // On PostgreSQL an update moves a row to the end of the table's physical order.
        db().exec(QStringLiteral("UPDATE \"booking\" SET \"stat\" = ? WHERE \"book_id\" = 5"), {QStringLiteral("Delivered")});
        db().exec(QStringLiteral("INSERT INTO \"delivery\" VALUES (?,?,?,?,?,?)"), {1, 5, db().date(QDate(2026, 3, 9)), 2, 2, 333.33});
        db().exec(QStringLiteral("INSERT INTO \"stock\" VALUES (10, 5)"));
        db().exec(QStringLiteral("INSERT INTO \"rate\" VALUES (?, ?)"), {350, 1250.5});
        db().exec(QStringLiteral("INSERT INTO \"password\" VALUES ('abc')"));
        db().exec(QStringLiteral("CREATE INDEX \"consumer_by_name\" ON \"consumer\" (\"fname\")")); // the other program's own
        const QString before = visibleRows(false);
        const QList<QVariantList> bookingOrder = db().rows(
            QStringLiteral("SELECT \"book_id\" FROM \"booking\" ORDER BY %1").arg(db().isPostgres() ? QStringLiteral("ctid") : QStringLiteral("rowid")));

        const Run first = runSetupTool();
        QVERIFY2(first.status == 0, qPrintable(first.out));
        for (const char *t : {"consumer", "booking", "delivery", "stock", "rate", "password"})
            QVERIFY2(first.out.contains(QStringLiteral("adopted %1").arg(QLatin1String(t))), qPrintable(first.out));
        QVERIFY2(first.out.contains(QStringLiteral("adopted consumer")) && first.out.contains(QStringLiteral("rows before 3, after 3")),
                 qPrintable(first.out));
        QVERIFY2(first.out.contains(QStringLiteral("added unique index consumer_number_unique")), qPrintable(first.out));
        QCOMPARE(visibleRows(true), before);
        QCOMPARE(db().scalar(db().isPostgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'consumer_by_name'")
                                               : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'consumer_by_name'")).toInt(), 1);
        if (!db().isPostgres()) {
            const QStringList backups = QDir(db().folder()).entryList({QStringLiteral("gas.db.before-adoption-*")});
            QVERIFY2(!backups.isEmpty(), qPrintable(first.out));
            QFile backup(db().folder() + QLatin1Char('/') + backups.first());
            QVERIFY(backup.open(QIODevice::ReadOnly));
            QCOMPARE(backup.read(15), QByteArray("SQLite format 3"));
            QCOMPARE(modeOf(backup.fileName()), 0600);
        }

        // The store walks the natural order, and the forms number on from the last row.
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("booking"));
        QList<QVariantList> walked;
        for (s.moveFirst(); !s.atEnd(); s.moveNext())
            walked << QVariantList{s.get(col::booking::book_id)};
        QCOMPARE(walked.size(), bookingOrder.size());
        for (int i = 0; i < walked.size(); ++i)
            QCOMPARE(walked[i][0].toLongLong(), bookingOrder[i][0].toLongLong());
        s.openTable(QStringLiteral("consumer"));
        QVERIFY(s.find(col::consumer::con_no, 2));
        QCOMPARE(s.get(col::consumer::fname).toString(), QStringLiteral("Rāj \"Bhai\" O'Neil"));
        s.set(col::consumer::phone, QStringLiteral("9412345678"));
        s.update(); // the row version is there
        s.close();
        {
            TestApp app;
            app.login();
            app.trigger("consumer");
            QVERIFY(app.form(FormId::Consumers));
            QCOMPARE(app.control<QLineEdit>(FormId::Consumers, "Text1")->text(), QStringLiteral("4"));
        }

        // A second run finds nothing to do and changes nothing.
        const QString adopted = db().dump();
        const Run second = runSetupTool();
        QVERIFY2(second.status == 0, qPrintable(second.out));
        QVERIFY2(!second.out.contains(QStringLiteral("adopted")) && !second.out.contains(QStringLiteral("added unique")), qPrintable(second.out));
        QCOMPARE(db().dump(), adopted);
    }

    // Rows that break the value rules are reported with their position and
    // left as they are; numbers held twice get no unique index.
    void reportsBrokenRows()
    {
        makeHandMadeTables();
        const bool sqlite = !db().isPostgres();
        const QVariant none(QMetaType(QMetaType::LongLong));
        db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\") VALUES (1, 'A')"));
        if (sqlite)
            db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\") VALUES ('abc', 'B')"));
        else
            db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\") VALUES (2, 'B')"));
        db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\") VALUES (1, 'C')"));
        db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\") VALUES (?, 'D')"), {none});
        if (sqlite)
            db().exec(QStringLiteral("INSERT INTO \"booking\" VALUES (1, 1, 'yesterday', 1, 'Not delivered')"));
        const QString before = visibleRows(false);
        const Run run = runSetupTool();
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("row 3: consumer.con_no holds 1 again (first in row 1)")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("row 4 (the last): consumer.con_no holds no number")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("consumer.con_no: numbers held by more than one row: 1 (2 rows); no unique index added")),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("added unique index booking_number_unique")), qPrintable(run.out));
        if (sqlite) {
            QVERIFY2(run.out.contains(QStringLiteral("row 2: consumer.con_no holds the text 'abc', not a number")), qPrintable(run.out));
            QVERIFY2(run.out.contains(QStringLiteral("row 1: booking.dob holds 'yesterday', which is not a date")), qPrintable(run.out));
        }
        QVERIFY2(run.out.contains(QStringLiteral("rows before 4, after 4")), qPrintable(run.out));
        QCOMPARE(visibleRows(true), before);
        // Still no unique index on the next run, and still the report.
        const Run second = runSetupTool();
        QVERIFY(second.out.contains(QStringLiteral("no unique index added")));
        QCOMPARE(visibleRows(true), before);
    }

    // A number column that another program declared as text: the set-up tool
    // makes it a number column, so that '9' no longer sorts after '10', and
    // Add > Consumer numbers on from the largest.
    void numberColumnHeldAsTextBecomesANumberColumn()
    {
        makeHandMadeTables();
        makeHandMadeTable(consumerWith(QStringLiteral("text"), QStringLiteral("text")));
        for (const char *n : {"9", "10", "8"})
            addHandMadeConsumer(QString::fromLatin1(n), QStringLiteral("9412345678"));
        const QString before = visibleRows(false);
        const Run run = runSetupTool();
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("column types changed: con_no text -> integer; rows before 3, after 3"), Qt::CaseInsensitive),
                 qPrintable(run.out));
        QCOMPARE(visibleRows(true), before);
        QCOMPARE(declaredType("consumer", "con_no").toLower(), QStringLiteral("integer"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT MAX(\"con_no\") FROM \"consumer\"")).toLongLong(), 10);

        TestApp app;
        app.login();
        app.trigger("consumer");
        QVERIFY(app.form(FormId::Consumers));
        QCOMPARE(app.control<QLineEdit>(FormId::Consumers, "Text1")->text(), QStringLiteral("9"));
        app.fillConsumerEntry();
        app.click(FormId::Consumers, "Command1");
        QVERIFY2(!app.exitStatus, qPrintable(app.ui.lastText()));
        QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"con_no\" FROM \"consumer\" ORDER BY \"row_id\"")).last().value(0).toLongLong(), 11);
    }

    // A text column that another program declared as a number: the set-up
    // tool makes it a text column again and names the rows whose numbers are
    // shorter than the form's digits (a leading zero was lost there).
    void textColumnHeldAsNumberBecomesATextColumn()
    {
        makeHandMadeTables();
        const bool pg = db().isPostgres();
        makeHandMadeTable(consumerWith(QStringLiteral("integer"), pg ? QStringLiteral("bigint") : QStringLiteral("integer")));
        // What the program stored from the boxes: the column kept the numbers only.
        addHandMadeConsumer(1, pg ? QVariant(qlonglong(4426781234)) : QVariant(QStringLiteral("04426781234")));
        addHandMadeConsumer(2, pg ? QVariant(qlonglong(94123456789)) : QVariant(QStringLiteral("94123456789")));
        addHandMadeConsumer(3, QVariant(QMetaType(pg ? QMetaType::LongLong : QMetaType::QString)));
        const Run run = runSetupTool();
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("warning: consumer.phone was declared %1").arg(pg ? QStringLiteral("bigint") : QStringLiteral("integer")),
                                  Qt::CaseInsensitive),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("row 1: consumer.phone holds 4426781234")), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("row 2: consumer.phone")) && !run.out.contains(QStringLiteral("row 3: consumer.phone")),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("is ready")), qPrintable(run.out));
        QCOMPARE(declaredType("consumer", "phone").toLower(), QStringLiteral("text"));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"phone\" FROM \"consumer\" ORDER BY \"row_id\"")),
                 (QList<QVariantList>{{QStringLiteral("4426781234")}, {QStringLiteral("94123456789")}, {QVariant()}}));

        // The clerk puts the zero back; the next Update of the same form is
        // not refused as changed meanwhile, and the text is kept as typed.
        TestApp app;
        app.login();
        app.ui.answer(QStringLiteral("1"));
        app.trigger("vconsumer");
        QLineEdit *phone = app.control<QLineEdit>(FormId::ConsumerV, "Text7");
        QVERIFY(phone);
        QCOMPARE(phone->text(), QStringLiteral("4426781234"));
        phone->setText(QStringLiteral("04426781234"));
        for (int press = 0; press < 2; ++press) {
            app.click(FormId::ConsumerV, "Command1");
            QCOMPARE(app.ui.boxes.last(), (ScriptedInteraction::Box{QStringLiteral("Record updated Sucessfully"), QStringLiteral("Update")}));
        }
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"phone\" FROM \"consumer\" WHERE \"con_no\" = 1")).toString(), QStringLiteral("04426781234"));
        QVERIFY(!app.exitStatus);
    }

    // A value that cannot take the column's new type stops the adoption,
    // naming the table, the column and the row, and leaves every table as it
    // was, also those that came before it.
    void valueThatCannotConvertStopsTheAdoption_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("named");
        QTest::newRow("a word in a number") << QStringLiteral("booking (book_id text, con_no integer, dob date, noc integer, stat text)")
                                            << QStringLiteral("('1', 1, NULL, 1, 'Not delivered'), ('B-2', 1, NULL, 1, 'Not delivered')")
                                            << QStringLiteral("row 2: booking.book_id holds 'B-2'");
        QTest::newRow("not a whole number") << QStringLiteral("booking (book_id integer, con_no integer, dob date, noc text, stat text)")
                                            << QStringLiteral("(1, 1, NULL, '2', 'Delivered'), (2, 1, NULL, '2.5', 'Delivered')")
                                            << QStringLiteral("row 2: booking.noc holds '2.5'");
        QTest::newRow("beyond 32 bits") << QStringLiteral("stock (domestic text, commercial integer)") << QStringLiteral("('3000000000', 1)")
                                        << QStringLiteral("row 1: stock.domestic holds '3000000000'");
        QTest::newRow("a word in an amount") << QStringLiteral("rate (domestic text, commercial text)") << QStringLiteral("('350', 'n/a')")
                                             << QStringLiteral("row 1: rate.commercial holds 'n/a'");
        QTest::newRow("empty text") << QStringLiteral("delivery (del_id integer, book_id integer, dod date, con_no integer, noc integer, price text)")
                                    << QStringLiteral("(1, 1, NULL, 1, 1, '')") << QStringLiteral("row 1: delivery.price holds ''");
        // A whole-number column of a type that holds fractions is judged by its values.
        QTest::newRow("a fraction in a REAL count") << QStringLiteral("booking (book_id integer, con_no integer, dob date, noc REAL, stat text)")
                                                    << QStringLiteral("(1, 1, NULL, 1.0, 'Delivered'), (2, 1, NULL, 2.5, 'Delivered')")
                                                    << QStringLiteral("row 2: booking.noc holds '2.5'");
        QTest::newRow("a fraction a double would lose")
            << QStringLiteral("booking (book_id integer, con_no integer, dob date, noc text, stat text)")
            << QStringLiteral("(1, 1, NULL, '1.00000000000000000001', 'Delivered')")
            << QStringLiteral("row 1: booking.noc holds '1.00000000000000000001' (not a whole number)");
        // Only the blanks both databases skip may surround a number: a
        // no-break or an ideographic space before the digits is refused on
        // both backends alike, never read as 0.
        QTest::newRow("a no-break space before digits")
            << QStringLiteral("stock (domestic text, commercial integer)") << QStringLiteral("(' 7 ', 1), ('\u00A07', 1)")
            << QStringLiteral("row 2: stock.domestic holds '<U+00A0>7' (not a number)");
        QTest::newRow("an ideographic space after digits")
            << QStringLiteral("booking (book_id text, con_no integer, dob date, noc integer, stat text)")
            << QStringLiteral("('1', 1, NULL, 1, 'Delivered'), ('2\u3000', 1, NULL, 1, 'Delivered')")
            << QStringLiteral("row 2: booking.book_id holds '2<U+3000>' (not a number)");
    }

    void valueThatCannotConvertStopsTheAdoption()
    {
        QFETCH(QString, definition);
        QFETCH(QString, values);
        QFETCH(QString, named);
        makeHandMadeTables();
        // consumer comes first and could be adopted on its own.
        makeHandMadeTable(consumerWith(QStringLiteral("text"), QStringLiteral("text")));
        for (const char *n : {"9", "10"})
            addHandMadeConsumer(QString::fromLatin1(n), QStringLiteral("9412345678"));
        makeHandMadeTable(definition);
        db().exec(QStringLiteral("INSERT INTO \"%1\" VALUES %2").arg(definition.section(QLatin1Char(' '), 0, 0), values));
        const QString before = visibleRows(false);
        const QStringList filesBefore = QDir(db().folder()).entryList(QDir::Files);
        const Run run = runSetupTool();
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(named), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("nothing was changed")), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("adopted")) && !run.out.contains(QStringLiteral("ready")), qPrintable(run.out));
        QCOMPARE(visibleRows(false), before);
        QVERIFY(!hasRowId("consumer"));
        QCOMPARE(declaredType("consumer", "con_no").toLower(), QStringLiteral("text"));
        if (!db().isPostgres())
            QCOMPARE(QDir(db().folder()).entryList(QDir::Files).filter(QStringLiteral("before-adoption")),
                     filesBefore.filter(QStringLiteral("before-adoption")));
    }

    // A whole-number column of any declared type (REAL, numeric with a
    // scale, text, none) holding whole numbers is converted exactly to an
    // integer column, in the same run as the rest; the forms and the day
    // book then read counts, not 1.0.
    void wholeNumbersOfAnyTypeBecomeIntegers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("REAL") << "REAL";
        QTest::newRow("numeric with a scale") << "numeric(5,1)";
        QTest::newRow("double precision") << "double precision";
        QTest::newRow("text") << "text";
        QTest::newRow("no type") << "";
    }
    void wholeNumbersOfAnyTypeBecomeIntegers()
    {
        QFETCH(QString, type);
        const bool pg = db().isPostgres();
        if (pg && type.isEmpty())
            QSKIP("a column with no type is SQLite's");
        makeHandMadeTables();
        makeHandMadeTable(QStringLiteral("booking (book_id integer, con_no integer, dob date, noc %1, stat text)").arg(type));
        const QDate day(2026, 3, 2);
        // Whole numbers as another program stored them: 1.0 as a double, or as texts.
        const bool texts = type == QLatin1String("text") || type.isEmpty();
        const QVariantList counts = texts ? QVariantList{QStringLiteral("1"), QStringLiteral(" 2 "), QStringLiteral("3.000"), QStringLiteral("40e-1")}
                                          : QVariantList{1.0, 2.0, 3.0, 4.0};
        for (int i = 0; i < counts.size(); ++i)
            db().exec(QStringLiteral("INSERT INTO \"booking\" VALUES (?, 1, ?, ?, 'Not delivered')"), {i + 1, db().date(day), counts[i]});
        db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\", \"ctype\", \"cstat\", \"lastbook\") VALUES (1, 'Asha', 'Commercial', 'Active', 'No')"));
        const Run run = runSetupTool();
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("column types changed: noc %1 -> integer").arg(type.isEmpty() ? QStringLiteral("(no type)") : type),
                                  Qt::CaseInsensitive),
                 qPrintable(run.out));
        QCOMPARE(declaredType("booking", "noc").toLower(), QStringLiteral("integer"));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"noc\" FROM \"booking\" ORDER BY \"row_id\"")),
                 (QList<QVariantList>{{1}, {2}, {3}, {4}}));
        if (!pg)
            QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"booking\" WHERE typeof(\"noc\") <> 'integer'")).toInt(), 0);

        // The day book sums them as counts.
        TestApp app;
        app.login();
        app.trigger("vdaybook");
        QVERIFY(app.form(FormId::DayBook));
        app.control<QDateEdit>(FormId::DayBook, "DTPicker1")->setDate(day);
        app.control<QDateEdit>(FormId::DayBook, "DTPicker2")->setDate(day);
        app.click(FormId::DayBook, "Command1");
        QVERIFY2(!app.exitStatus, qPrintable(app.ui.lastText()));

        // A second run changes nothing.
        const QString adopted = db().dump();
        const Run second = runSetupTool();
        QVERIFY2(second.status == 0 && !second.out.contains(QStringLiteral("changed")), qPrintable(second.out));
        QCOMPARE(db().dump(), adopted);
    }

    // A table adopted by an earlier set-up tool kept a count declared REAL
    // or numeric: the next run gives it its integer type, keeping every row
    // identity, row version and the highest identity handed out.
    void aCountAdoptedBeforeGetsItsType()
    {
        const bool pg = db().isPostgres();
        db().exec(QStringLiteral("DROP TABLE \"booking\""));
        if (pg)
            makeHandMadeTable(QStringLiteral("booking (book_id integer, con_no integer, dob date, noc numeric, stat text, "
                                             "row_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, row_version integer NOT NULL DEFAULT 0)"));
        else
            makeHandMadeTable(QStringLiteral("booking (book_id integer, con_no integer, dob date, noc REAL, stat text, "
                                             "row_id INTEGER PRIMARY KEY AUTOINCREMENT, row_version INTEGER NOT NULL DEFAULT 0)"));
        for (int i = 1; i <= 3; ++i)
            db().exec(QStringLiteral("INSERT INTO \"booking\" (\"book_id\", \"con_no\", \"dob\", \"noc\", \"stat\", \"row_version\") "
                                     "VALUES (?, 1, ?, ?, 'Delivered', ?)"),
                      {i, db().date(QDate(2026, 1, i)), double(i), i * 10});
        db().exec(QStringLiteral("DELETE FROM \"booking\" WHERE \"book_id\" = 3")); // the highest identity stays handed out
        const QList<QVariantList> before = db().rows(QStringLiteral("SELECT \"row_id\", \"row_version\", \"book_id\" FROM \"booking\" ORDER BY \"row_id\""));
        const Run run = runSetupTool();
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("booking: ")) && run.out.contains(QStringLiteral("column types changed: noc")), qPrintable(run.out));
        QCOMPARE(declaredType("booking", "noc").toLower(), QStringLiteral("integer"));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"row_id\", \"row_version\", \"book_id\" FROM \"booking\" ORDER BY \"row_id\"")), before);
        QCOMPARE(db().rows(QStringLiteral("SELECT \"noc\" FROM \"booking\" ORDER BY \"row_id\"")), (QList<QVariantList>{{1}, {2}}));
        db().addBooking(4, 1, QDate(2026, 1, 4));
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"row_id\" FROM \"booking\" WHERE \"book_id\" = 4")).toLongLong(), 4);
        const Run second = runSetupTool();
        QVERIFY2(second.status == 0 && !second.out.contains(QStringLiteral("changed")), qPrintable(second.out));
    }

    // Counts below 1 and record numbers the program cannot go on from are
    // reported with their rows, and left as they are.
    void reportsCountsAndNumbersPastTheRange()
    {
        makeHandMadeTables();
        makeHandMadeTable(consumerWith(QStringLiteral("bigint"), QStringLiteral("text")));
        addHandMadeConsumer(qlonglong(5), QStringLiteral("9412345678"));
        addHandMadeConsumer(qlonglong(2147483648LL), QStringLiteral("9412345678"));
        addHandMadeConsumer(qlonglong(6), QStringLiteral("9412345678"));
        db().exec(QStringLiteral("INSERT INTO \"booking\" VALUES (1, 5, NULL, 1, 'Delivered'), (2, 5, NULL, -3, 'Not delivered'), (3, 5, NULL, 0, 'Not delivered')"));
        db().exec(QStringLiteral("INSERT INTO \"delivery\" (\"del_id\", \"noc\") VALUES (1, 1), (2147483647, 1)"));
        const QString before = visibleRows(false);
        const Run run = runSetupTool();
        QVERIFY2(run.status == 0, qPrintable(run.out));
        for (const char *line : {"row 2: booking.noc holds -3, a count below 1", "row 3: booking.noc holds 0, a count below 1",
                                 "row 2: consumer.con_no holds 2147483648, beyond the numbers the program can give (up to 2147483647)",
                                 "row 2 (the last): delivery.del_id holds 2147483647, so the next number would pass"})
            QVERIFY2(run.out.contains(QLatin1String(line)), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("row 1: booking.noc")), qPrintable(run.out));
        QCOMPARE(visibleRows(true), before);
    }

    // A refused adoption changes nothing, the file's journal mode included;
    // when the data source entry itself switched the file to write-ahead
    // logging as the tool connected, the message says so.
    void aRefusedAdoptionLeavesTheJournalMode()
    {
        if (db().isPostgres())
            QSKIP("journal of the SQLite file only");
        const QString file = db().folder() + QStringLiteral("/refused.db");
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(file + QLatin1String(suffix));
        const QString entry = QStringLiteral("Driver=SQLite3\nDatabase=%1\nStepAPI=1\nBigInt=1\nTimeout=1000\n").arg(file);
        db().closeCheck();
        db().writeOdbcIni(QStringLiteral("[gas]\n") + entry + QStringLiteral("[gaswal]\n") + entry + QStringLiteral("JournalMode=WAL\n"));
        const StandardIniAtEnd restore;
        {
            Connection c;
            c.open();
            c.execDirect(QStringLiteral("PRAGMA journal_mode=DELETE"));
            c.execDirect(QStringLiteral("CREATE TABLE booking (book_id integer, con_no integer, dob date, noc REAL, stat text)"));
            c.execDirect(QStringLiteral("INSERT INTO booking VALUES (1, 1, NULL, 2.5, 'Delivered')"));
        }
        Run run = runSetupTool();
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(QStringLiteral("row 1: booking.noc holds '2.5'")) && run.out.contains(QStringLiteral("nothing was changed")),
                 qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("write-ahead")), qPrintable(run.out));
        QCOMPARE(journalMode(), QStringLiteral("delete"));
        run = runSetupTool({QStringLiteral("gaswal")});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(QStringLiteral("JournalMode=WAL switched the database file to write-ahead logging")), qPrintable(run.out));
        {
            Connection c;
            c.open();
            QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")).toInt(), 1);
        }
    }

    // A new database is private to its user; an existing one that others can
    // read gets a warning and is left as it is.
    void privateFiles()
    {
        if (db().isPostgres())
            QSKIP("files of the SQLite database only");
        const QString folder = db().folder() + QStringLiteral("/cylidex"); // its parent exists, as ~/.local/share does
        const QString file = folder + QStringLiteral("/gas.db");
        QFile ini(db().folder() + QStringLiteral("/private.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[gas]\nDriver=SQLite3\nDatabase=%1\nJournalMode=WAL\nStepAPI=1\nBigInt=1\n").arg(file).toUtf8());
        ini.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ODBCINI"), ini.fileName());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(out));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(file), 0600);
        QVERIFY(!out.contains(QStringLiteral("warning")));
        // The journal files a program makes take the database file's mode.
        {
            const QString saved = QString::fromLocal8Bit(qgetenv("ODBCINI"));
            QFile current(saved);
            QVERIFY(current.open(QIODevice::ReadOnly));
            const QString contents = QString::fromUtf8(current.readAll());
            db().writeOdbcIni(contents + QStringLiteral("[gasprivate]\nDriver=SQLite3\nDatabase=%1\nJournalMode=WAL\nStepAPI=1\nBigInt=1\n").arg(file));
            {
                TableSession s(QStringLiteral("gasprivate"));
                s.open();
                s.openTable(QStringLiteral("stock"));
                s.addNew();
                s.set(col::stock::domestic, 1);
                s.update();
                QVERIFY(QFile::exists(file + QStringLiteral("-wal")));
                QCOMPARE(modeOf(file + QStringLiteral("-wal")), 0600);
                QCOMPARE(modeOf(file + QStringLiteral("-shm")), 0600);
            }
            db().restoreOdbcIni();
        }
        // Readable by others: a warning, and the mode stays.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {});
        QVERIFY(p.waitForFinished(60000));
        const QString warned = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(warned));
        QVERIFY2(warned.contains(QStringLiteral("warning: %1 can be read by other users").arg(file)), qPrintable(warned));
        QCOMPARE(modeOf(file), 0644);
        QVERIFY2(!warned.contains(QStringLiteral("data folder")), qPrintable(warned));
        // A folder that others can write: a warning with the chmod that mends
        // it, and the mode stays.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        for (const int mode : {0777, 0730}) {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
            p.start(QStringLiteral(CYLIDEX_SETUP_TOOL), {});
            QVERIFY(p.waitForFinished(60000));
            const QString open = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            QVERIFY2(p.exitCode() == 0, qPrintable(open));
            QVERIFY2(open.contains(QStringLiteral("warning: the data folder %1 can be written by other users (mode 0%2)")
                                       .arg(folder, QString::number(mode, 8))),
                     qPrintable(open));
            QVERIFY2(open.contains(QStringLiteral("chmod go-w \"%1\"").arg(folder)), qPrintable(open));
            QCOMPARE(modeOf(folder), mode);
        }
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }

    // The set-up tool switches a SQLite file to write-ahead logging, which
    // the file keeps: a connection through an entry that names no journal
    // mode uses it, and an Add while another connection reads (a backup)
    // stores at once instead of waiting for the reader and failing.
    void writeAheadLogWhateverTheEntry()
    {
        if (db().isPostgres())
            QSKIP("journal of the SQLite file only");
        const QString file = db().folder() + QStringLiteral("/nowal.db");
        const QString entry = QStringLiteral("Driver=SQLite3\nDatabase=%1\nStepAPI=1\nBigInt=1\nTimeout=1000\n").arg(file);
        QString ini = QStringLiteral("[gas]\n") + entry;
        ini += QStringLiteral("[gasdelete]\n") + entry + QStringLiteral("JournalMode=DELETE\n");
        // The driver follows a rewritten entry only when no connection is open.
        db().closeCheck();
        db().writeOdbcIni(ini);
        const StandardIniAtEnd restore;
        {
            // A file made in the driver's default journal mode, as an older set-up left it.
            Connection c;
            c.open();
            QCOMPARE(c.scalar(QStringLiteral("SELECT file FROM pragma_database_list WHERE name = 'main'")).toString(), file);
            c.execDirect(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        QCOMPARE(journalMode(), QStringLiteral("delete"));
        Run run = runSetupTool();
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("JournalMode")), qPrintable(run.out));
        QCOMPARE(journalMode(), QStringLiteral("wal"));

        {
            TestApp app;
            app.login();
            app.trigger("consumer");
            app.fillConsumerEntry();
            // Another connection holds a reading snapshot all the while.
            Connection reader;
            reader.open();
            reader.beginSnapshot();
            QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toInt(), 0);
            QElapsedTimer t;
            t.start();
            app.click(FormId::Consumers, "Command1");
            QVERIFY2(!app.exitStatus, qPrintable(app.ui.lastText()));
            QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
            QVERIFY2(t.elapsed() < 900, qPrintable(QString::number(t.elapsed()))); // no wait for the reader's busy timeout
            QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toInt(), 0); // still its snapshot
            reader.rollback();
            QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")).toInt(), 1);
        }

        // An entry that names another journal mode turns it off at each
        // connection: the set-up tool turns it on again, and says so.
        run = runSetupTool({QStringLiteral("gasdelete")});
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("warning: the data source entry sets JournalMode=DELETE")), qPrintable(run.out));
        QCOMPARE(journalMode(), QStringLiteral("wal"));
    }

    // On PostgreSQL the agency's tables may stand in another schema (public)
    // where the program never looks: the set-up tool names them with the
    // statements that move them, and writes nothing; moved, they are adopted.
    void tablesInAnotherSchemaStopTheTool()
    {
        if (!db().isPostgres())
            QSKIP("schemas of PostgreSQL only");
        struct Restore
        {
            ~Restore()
            {
                for (const TableDef *t : allTables())
                    db().exec(QStringLiteral("DROP TABLE IF EXISTS public.\"%1\"").arg(QLatin1String(t->name)));
            }
        } restore;
        for (const TableDef *t : copiedTables())
            db().exec(QStringLiteral("DROP TABLE IF EXISTS \"dbo\".\"%1\"").arg(QLatin1String(t->name)));
        for (const char *sql : documented)
            db().exec(QStringLiteral("CREATE TABLE public.") + QString::fromLatin1(sql).replace(QStringLiteral("%1"), QStringLiteral("numeric")));
        db().exec(QStringLiteral("INSERT INTO public.\"consumer\" (\"con_no\", \"fname\") VALUES (7, 'Asha')"));
        const auto tablesInDbo = [] {
            return db().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'dbo'")).toInt();
        };
        const Run run = runSetupTool();
        QCOMPARE(run.status, 1);
        QStringList moves;
        for (const TableDef *t : allTables()) {
            const QString move = QStringLiteral("ALTER TABLE public.%1 SET SCHEMA dbo;").arg(QLatin1String(t->name));
            QVERIFY2(run.out.contains(move), qPrintable(run.out));
            moves << move;
        }
        QVERIFY2(run.out.contains(QStringLiteral("nothing was changed")) && !run.out.contains(QStringLiteral("ready")), qPrintable(run.out));
        QCOMPARE(tablesInDbo(), 0);
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM public.\"consumer\"")).toInt(), 1);

        for (const QString &move : moves)
            db().exec(move);
        const Run moved = runSetupTool();
        QVERIFY2(moved.status == 0, qPrintable(moved.out));
        QVERIFY2(moved.out.contains(QStringLiteral("adopted consumer")), qPrintable(moved.out));
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"fname\" FROM \"consumer\" WHERE \"con_no\" = 7")).toString(), QStringLiteral("Asha"));
        // The adoption is one line of the edit log, with the rows each table held.
        const auto lines = db().rows(QStringLiteral("SELECT \"action\", \"changes\" FROM \"edit_log\""));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0][0].toString(), QStringLiteral("Adoption"));
        bool consumerRows = false;
        for (const LoggedRow &r : changesFromText(lines[0][1].toString()))
            consumerRows = consumerRows || (r.tableName == QLatin1String("consumer") && r.columns.size() == 1
                                            && std::get<2>(r.columns[0]) == QVariant(QStringLiteral("1")));
        QVERIFY2(consumerRows, qPrintable(lines[0][1].toString()));
    }
};

QTEST_MAIN(TestAdoption)
#include "tst_adoption.moc"
