// Rows the program did not make, in a database taken over from another
// program: numbers past the range the program keeps them in, cylinder counts
// below one, dates with a time of day. Each is
// refused with a message or kept exactly as stored; none ends the program or
// stores a wrong value.

#include "store/schema.h"
#include "store/schemasetup.h"
#include "tests/deliveries/deliveryfixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>

using namespace cylidex;
using namespace cylidex::test;
using Box = ScriptedInteraction::Box;

Q_DECLARE_METATYPE(cylidex::FormId)

namespace {

// Widens one of the tables as a database taken over from another program has
// it (64-bit numbers, dates that may hold a time of day, no checks of ours)
// and puts `rows` in it (its values in column order): rows another program
// wrote, after the set-up tool adopted the table.
void takeOver(const char *table, const QList<QVariantList> &rows)
{
    const TableDef *def = tableByName(QString::fromLatin1(table));
    QVERIFY(def);
    if (db().isPostgres()) {
        for (const ColumnDef &c : def->columns)
            if (c.kind == ColumnKind::Integer || c.kind == ColumnKind::Date)
                db().exec(QStringLiteral("ALTER TABLE \"dbo\".\"%1\" ALTER COLUMN \"%2\" TYPE %3")
                              .arg(QLatin1String(table), QLatin1String(c.name),
                                   c.kind == ColumnKind::Integer ? QStringLiteral("bigint") : QStringLiteral("timestamp")));
    } else {
        QStringList cols;
        for (const ColumnDef &c : def->columns)
            cols << QStringLiteral("\"%1\" %2").arg(QLatin1String(c.name), c.kind == ColumnKind::Integer ? QStringLiteral("INTEGER")
                                                                        : c.kind == ColumnKind::Real  ? QStringLiteral("REAL")
                                                                                                      : QStringLiteral("TEXT"));
        db().exec(QStringLiteral("DROP TABLE \"%1\"").arg(QLatin1String(table)));
        db().exec(QStringLiteral("CREATE TABLE \"%1\" (%2, \"row_id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "\"row_version\" INTEGER NOT NULL DEFAULT 0) STRICT")
                      .arg(QLatin1String(table), cols.join(QStringLiteral(", "))));
        createMissingTables(db().check()); // the search index's triggers and the indexes on the new table
    }
    QStringList names, marks;
    for (const ColumnDef &c : def->columns) {
        names << QStringLiteral("\"%1\"").arg(QLatin1String(c.name));
        marks << QStringLiteral("?");
    }
    for (const QVariantList &row : rows)
        db().exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)").arg(QLatin1String(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                  row);
}

QVariantList consumerValues(const QVariant &conNo, const QVariant &doc = QStringLiteral("2021-04-05"))
{
    return {conNo, QStringLiteral("Asha"), QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"), QStringLiteral("Near Post Office"),
            QStringLiteral("244901"), QStringLiteral("9412345678"), doc, QStringLiteral("No"), QStringLiteral("Commercial"),
            QStringLiteral("Active")};
}

// A date column as text, exactly as stored.
QString storedText(const char *table, const char *column)
{
    return db().scalar(QStringLiteral("SELECT CAST(\"%1\" AS text) FROM \"%2\"").arg(QLatin1String(column), QLatin1String(table))).toString();
}

QLineEdit *lineEdit(TestApp &app, FormId form, const char *name)
{
    return app.control<QLineEdit>(form, name);
}

} // namespace

class TestTakenOver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }
    void cleanup() { db().rebuildTables(); }

    // The last row's number leaves no next one in the 32-bit range: the form
    // that would propose it proposes none and says so, and its button refuses
    // with the same message and writes nothing. The number is never wrapped
    // round (9223372036854775807 + 1 is no -9223372036854775807) and the
    // program goes on.
    void nextNumberPastTheRange_data()
    {
        QTest::addColumn<FormId>("form");
        QTest::addColumn<qlonglong>("last");
        const struct
        {
            const char *name;
            FormId form;
        } forms[] = {{"consumer", FormId::Consumers}, {"booking", FormId::Booking}, {"delivery", FormId::Delivery}};
        for (const auto &f : forms) {
            QTest::addRow("%s, largest 64-bit number", f.name) << f.form << std::numeric_limits<qlonglong>::max();
            QTest::addRow("%s, just past 32 bits", f.name) << f.form << 2147483648LL;
            QTest::addRow("%s, smallest 64-bit number", f.name) << f.form << std::numeric_limits<qlonglong>::min();
        }
    }
    void nextNumberPastTheRange()
    {
        QFETCH(FormId, form);
        QFETCH(qlonglong, last);
        const auto message = [form] {
            switch (form) {
            case FormId::Consumers: return QStringLiteral("No consumer number is left: consumer numbers end at 2147483647");
            case FormId::Booking: return QStringLiteral("No booking number is left: booking numbers end at 2147483647");
            default: return QStringLiteral("No invoice number is left: invoice numbers end at 2147483647");
            }
        }();
        db().setStock(10, 10);
        db().setRate(350, 500);
        const char *numberBox = form == FormId::Delivery ? "Text2" : "Text1";
        std::function<void(TestApp &)> open;
        const char *button = "Command1";
        switch (form) {
        case FormId::Consumers:
            takeOver("consumer", {consumerValues(1), consumerValues(last)});
            open = [](TestApp &app) { app.trigger("consumer"); };
            break;
        case FormId::Booking:
            db().addConsumer(1, QStringLiteral("Hotel"), QStringLiteral("Commercial"));
            takeOver("booking", {{1LL, 1LL, db().date(bookedOn), 1LL, QStringLiteral("Canceled")},
                                 {last, 1LL, db().date(bookedOn), 1LL, QStringLiteral("Canceled")}});
            open = [](TestApp &app) { openThroughPrompt(app, "book", 1); };
            break;
        default:
            standardFixture();
            takeOver("delivery", {{last, 9LL, db().date(deliveredOn), 2LL, 1LL, 520.0}});
            open = [](TestApp &app) { openThroughPrompt(app, "dlivery", 1); };
            break;
        }
        TestApp app;
        app.login();
        open(app);
        QVERIFY(app.form(form));
        QCOMPARE(app.ui.boxes, (QList<Box>{{message, "Error"}}));
        QVERIFY(lineEdit(app, form, numberBox)->text().isEmpty());
        if (form == FormId::Consumers)
            app.fillConsumerEntry();
        const QString before = db().dump();
        app.click(form, button);
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(app.ui.boxes.last().text, message);
        QCOMPARE(app.ui.boxes.last().title, QStringLiteral("Error"));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.form(form));
        QVERIFY(!app.exitStatus);
    }

    // A booking whose stored count is below one (or none) is not delivered:
    // the stock would grow and the total fall below nothing. Deliver says so
    // and writes nothing, also when another program stored the count after
    // the form loaded a sound one.
    void deliverRefusesACountBelowOne_data()
    {
        QTest::addColumn<QVariant>("noc");
        QTest::addColumn<bool>("meanwhile");
        QTest::newRow("minus three") << QVariant(-3LL) << false;
        QTest::newRow("zero") << QVariant(0LL) << false;
        QTest::newRow("none") << QVariant(QMetaType(QMetaType::LongLong)) << false;
        QTest::newRow("minus three, stored after the form loaded") << QVariant(-3LL) << true;
    }
    void deliverRefusesACountBelowOne()
    {
        QFETCH(QVariant, noc);
        QFETCH(bool, meanwhile);
        standardFixture();
        db().setStock(100, 100);
        if (!meanwhile)
            db().exec(QStringLiteral("UPDATE \"booking\" SET \"noc\" = ? WHERE \"book_id\" = 1"), {noc});
        TestApp app;
        app.login();
        openThroughPrompt(app, "dlivery", 1);
        QVERIFY(app.form(FormId::Delivery));
        if (meanwhile) {
            db().exec(QStringLiteral("UPDATE \"booking\" SET \"noc\" = ? WHERE \"book_id\" = 1"), {noc});
            app.click(FormId::Delivery, "Command1");
            // The form shows the count as stored now, for the clerk to see.
            QCOMPARE(app.ui.boxes.last().text, QStringLiteral("The record was changed meanwhile. The form now shows it as stored."));
            QCOMPARE(text(app, FormId::Delivery, "Combo1"), QStringLiteral("-3"));
        }
        const QString before = db().dump();
        app.click(FormId::Delivery, "Command1");
        QCOMPARE(app.ui.boxes.last(), (Box{"the booking's cylinder count is not valid", "Error"}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(stockRow(), (QVariantList{100, 100}));
        QCOMPARE(db().count("delivery"), 0);
        QVERIFY(app.form(FormId::Delivery));
        QVERIFY(!app.exitStatus);
    }

    // A date the clerk did not change is written back exactly as stored,
    // also the time of day another program kept in it; a date the clerk
    // changed is written as the picker's date.
    void untouchedDateKeepsItsStoredText_data()
    {
        QTest::addColumn<FormId>("form");
        QTest::addColumn<bool>("pickerChanged");
        QTest::newRow("View Consumer, date untouched") << FormId::ConsumerV << false;
        QTest::newRow("View Consumer, date changed") << FormId::ConsumerV << true;
        QTest::newRow("View Booking, date untouched") << FormId::Vbook << false;
        QTest::newRow("View Booking, date changed") << FormId::Vbook << true;
    }
    void untouchedDateKeepsItsStoredText()
    {
        QFETCH(FormId, form);
        QFETCH(bool, pickerChanged);
        const QString stored = QStringLiteral("2021-04-05 10:30:00");
        const bool consumerForm = form == FormId::ConsumerV;
        if (consumerForm) {
            takeOver("consumer", {consumerValues(1LL, stored)});
        } else {
            db().addConsumer(1, QStringLiteral("Hotel"), QStringLiteral("Commercial"));
            takeOver("booking", {{1LL, 1LL, stored, 2LL, QStringLiteral("Not delivered")}});
        }
        TestApp app;
        app.login();
        openThroughPrompt(app, consumerForm ? "vconsumer" : "vbooking", 1);
        QVERIFY(app.form(form));
        auto *picker = app.control<QDateEdit>(form, "DTPicker1");
        QCOMPARE(picker->date(), QDate(2021, 4, 5));
        if (pickerChanged)
            picker->setDate(QDate(2021, 4, 6));
        // Something else changes, so that the row is written.
        if (consumerForm) {
            lineEdit(app, form, "Text4")->clear();
            TestApp::type(lineEdit(app, form, "Text4"), QStringLiteral("14 Gandhi Nagar"));
        } else {
            app.control<QComboBox>(form, "Combo1")->setEditText(QStringLiteral("3"));
        }
        app.click(form, "Command1");
        QCOMPARE(app.ui.lastText(), consumerForm ? QStringLiteral("Record updated Sucessfully") : QStringLiteral("Booking updated Sucessfully"));
        const char *table = consumerForm ? "consumer" : "booking";
        const char *column = consumerForm ? "doc" : "dob";
        if (pickerChanged)
            QCOMPARE(dateOf(storedText(table, column)), QDate(2021, 4, 6));
        else
            QCOMPARE(storedText(table, column), stored);
        QCOMPARE(db().scalar(consumerForm ? QStringLiteral("SELECT \"aline1\" FROM \"consumer\"") : QStringLiteral("SELECT \"noc\" FROM \"booking\""))
                     .toString(),
                 consumerForm ? QStringLiteral("14 Gandhi Nagar") : QStringLiteral("3"));
        QVERIFY(!app.exitStatus);
    }
};

QTEST_MAIN(TestTakenOver)
#include "tst_takenover.moc"
