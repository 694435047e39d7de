// The set-up tool adopts tables made by hand with the documented columns only:
// every row, value and the natural order stay; rows that break the value rules
// are reported and left; a second run changes nothing. It also keeps the
// database files private.

#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/tablesession.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QFile>
#include <QFileInfo>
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
    }
};

QTEST_MAIN(TestAdoption)
#include "tst_adoption.moc"
