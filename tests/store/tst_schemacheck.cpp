// Tables that lack a column, or hold one out of its place, end the program
// with a message naming both; long texts read back whole.

#include "reports/engine/dataenvironment.h"
#include "store/schemacheck.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/tablesession.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QSqlQuery>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

void dropColumn(const QString &table, const QString &column)
{
    // A table made without the column has no index on it either; SQLite
    // refuses to drop a column an index names (PostgreSQL drops the index).
    if (!db().isPostgres()) {
        const auto indexes = db().rows(QStringLiteral("SELECT \"name\" FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                                      "AND sql LIKE ?"),
                                       {table, QStringLiteral("%\"") + column + QStringLiteral("\"%")});
        for (const QVariantList &index : indexes)
            db().exec(QStringLiteral("DROP INDEX \"%1\"").arg(index.value(0).toString()));
    }
    db().exec(QStringLiteral("ALTER TABLE \"%1\" DROP COLUMN \"%2\"").arg(table, column));
    forgetCheckedTables(); // the program itself never changes a table
}

} // namespace

class TestSchemaCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }
    void cleanup() { db().rebuildTables(); }

    // A column dropped from a table the forms read: the data source cannot
    // give it as a text literal, and the table is refused when it is opened.
    void droppedColumn_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("booking.noc") << "booking" << "noc";
        QTest::newRow("consumer.cstat") << "consumer" << "cstat";
        QTest::newRow("delivery.price") << "delivery" << "price";
        QTest::newRow("rate.commercial") << "rate" << "commercial";
        QTest::newRow("hidden row_version") << "stock" << "row_version";
    }
    void droppedColumn()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        db().addConsumer(1);
        db().addBooking(1, 1, QDate(2026, 3, 2), 2);
        db().setStock(10, 10);
        db().setRate(350, 500);
        dropColumn(table, column);
        // Named with its table, a missing column is an error, not the text of its name.
        {
            QSqlQuery q(db().check().database());
            QVERIFY(!q.exec(QStringLiteral("SELECT \"%1\".\"%2\" FROM \"%1\"").arg(table, column)));
        }
        TableSession s;
        s.open();
        try {
            s.openTable(table);
            s.atEnd();
            QFAIL("a table without one of its columns was opened");
        } catch (const StoreError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("table %1").arg(table)), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("column %1").arg(column)), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("cylidex-setup")), qPrintable(e.text()));
        }
        // The other tables still open.
        s.openTable(table == QLatin1String("password") ? QStringLiteral("consumer") : QStringLiteral("password"));
        QVERIFY(s.atEnd() || !s.atEnd());
    }

    // A database without the stock register or the edit log (made before
    // them, or damaged by hand): the program ends at the first table it
    // opens, with a message naming what is missing and the set-up tool, and
    // writes nothing.
    void missingLedger_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("named");
        QTest::newRow("no register") << "DROP TABLE \"stock_register\"" << "The table stock_register is missing";
        QTest::newRow("no log") << "DROP TABLE \"edit_log\"" << "The table edit_log is missing";
        QTest::newRow("a log without its changes") << "ALTER TABLE \"edit_log\" DROP COLUMN \"changes\"" << "The table edit_log has no column changes";
    }
    void missingLedger()
    {
        QFETCH(QString, statement);
        QFETCH(QString, named);
        db().setStock(10, 10);
        db().exec(statement);
        forgetCheckedTables();
        const QString before = db().dump().section(QStringLiteral("stock_register:"), 0, 0);
        TestApp app;
        app.login();
        app.trigger("stockreceived");
        QVERIFY(!app.form(FormId::StockReceived));
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QVERIFY2(app.ui.lastText().startsWith(named) && app.ui.lastText().contains(QStringLiteral("cylidex-setup")), qPrintable(app.ui.lastText()));
        QCOMPARE(db().dump().section(QStringLiteral("stock_register:"), 0, 0), before);
    }

    void misplacedColumn()
    {
        db().exec(QStringLiteral("DROP TABLE \"consumer\""));
        const QString pk = db().isPostgres() ? QStringLiteral("bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                                             : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        db().exec(QStringLiteral("CREATE TABLE \"consumer\" (\"con_no\" integer, \"lname\" text, \"fname\" text, \"aline1\" text, "
                                 "\"aline2\" text, \"pin\" text, \"phone\" text, \"doc\" text, \"lastbook\" text, \"ctype\" text, "
                                 "\"cstat\" text, \"row_id\" %1, \"row_version\" integer NOT NULL DEFAULT 0)").arg(pk));
        forgetCheckedTables();
        TableSession s;
        s.open();
        try {
            s.openTable(QStringLiteral("consumer"));
            QFAIL("a table with its columns out of order was opened");
        } catch (const StoreError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("column fname of the table consumer is column 3")), qPrintable(e.text()));
            QVERIFY(e.text().contains(QStringLiteral("cylidex-setup")));
        }
    }

    // The case a user met: without booking.noc the delivery form showed 0
    // cylinders and Deliver stored a delivery at price 0. Now the program ends
    // with the message at the search prompt, and nothing is written.
    void deliveryWithoutBookingCount()
    {
        db().addConsumer(1);
        db().addBooking(1, 1, QDate(2026, 3, 2), 2);
        db().setStock(10, 10);
        db().setRate(350, 500);
        dropColumn(QStringLiteral("booking"), QStringLiteral("noc"));
        const QString before = db().dump();
        TestApp app;
        app.login();
        app.ui.answer(QStringLiteral("1"));
        app.trigger("dlivery");
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QVERIFY2(app.ui.lastText().contains(QStringLiteral("column noc")), qPrintable(app.ui.lastText()));
        QVERIFY(!app.form(FormId::Delivery));
        QCOMPARE(db().dump(), before);
    }

    void reportWithoutColumn()
    {
        db().addConsumer(1);
        dropColumn(QStringLiteral("consumer"), QStringLiteral("cstat"));
        DataEnvironment env;
        env.open();
        try {
            env.command(QStringLiteral("Consumer"))->snapshot();
            QFAIL("a report read a table without one of its columns");
        } catch (const StoreError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("table consumer has no column cstat")), qPrintable(e.text()));
        }
        // Booking is whole and still reads.
        db().addBooking(4, 1, QDate(2026, 3, 2), 2);
        const auto booking = env.command(QStringLiteral("Booking"));
        QCOMPARE(booking->rows(RowSource::beforeFirst, RowSource::afterLast, 10).size(), 1);
    }

    // Long texts (as other software may store them) read back exactly, in
    // the store and in the reports, also through a statement whose first
    // answer had no row; NULL and the empty text stay apart.
    void longTexts()
    {
        TableSession s;
        s.open();
        s.openTable(QStringLiteral("consumer"));
        QVERIFY(s.atEnd()); // the reading statement's first answer: no row
        QString longText;
        longText.reserve(1000000);
        const QString piece = QStringLiteral("Rāj क ü 'X' ");
        while (longText.size() < 1000000)
            longText += piece;
        longText.truncate(1000000);
        db().addConsumer(1, QStringLiteral("short"));
        db().addConsumer(2, longText, QStringLiteral("Domestic"), QStringLiteral("No"), QStringLiteral("Active"), QString());
        db().addConsumer(3, QStringLiteral("X'41'"), QStringLiteral("Domestic"), QStringLiteral("No"), QStringLiteral("Active"),
                         QStringLiteral(""));
        s.moveFirst();
        QCOMPARE(s.get(col::consumer::fname).toString(), QStringLiteral("short"));
        s.moveNext();
        QCOMPARE(s.get(col::consumer::fname).toString().size(), longText.size());
        QVERIFY(s.get(col::consumer::fname).toString() == longText);
        QVERIFY(s.get(col::consumer::aline2).isNull());
        QCOMPARE(s.get(col::consumer::doc).toDate(), QDate(2020, 1, 15));
        s.moveNext();
        QCOMPARE(s.get(col::consumer::fname).toString(), QStringLiteral("X'41'"));
        QVERIFY(!s.get(col::consumer::aline2).isNull());
        QCOMPARE(s.get(col::consumer::aline2).toString(), QString());
        QVERIFY(s.find(col::consumer::con_no, 2));
        QVERIFY(s.get(col::consumer::fname).toString() == longText);
        // Around the length of the head that a statement reads first.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x94\xA5"); // outside the 16-bit range
        for (const QString &name : {QString(254, QChar(0xE9)), QString(255, QChar(0xE9)), QString(256, QChar(0xE9)),
                                    QString(200, QLatin1Char('a')) + emoji.repeated(55), QString(254, QLatin1Char('a')) + emoji}) {
            db().exec(QStringLiteral("UPDATE \"consumer\" SET \"fname\" = ? WHERE \"con_no\" = 1"), {name});
            QVERIFY(s.find(col::consumer::con_no, 1));
            QCOMPARE(s.get(col::consumer::fname).toString(), name);
        }

        DataEnvironment env;
        env.open();
        const auto rows = env.command(QStringLiteral("Consumer"))->rows(RowSource::beforeFirst, RowSource::afterLast, 10);
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[1].values[1].toString() == longText);
        QVERIFY(rows[1].values[4].isNull());
        QCOMPARE(rows[2].values[1].toString(), QStringLiteral("X'41'"));
    }
};

QTEST_MAIN(TestSchemaCheck)
#include "tst_schemacheck.moc"
