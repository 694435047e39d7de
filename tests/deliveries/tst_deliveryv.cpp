#include "store/faultinjection.h"
#include "store/handoff.h"
#include "store/values.h"
#include "tests/deliveries/deliveryfixture.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>

using namespace cylidex;
using namespace cylidex::test;

namespace {
constexpr FormId V = FormId::Deliveryv;

void openView(TestApp &app, int delId)
{
    openThroughPrompt(app, "vdelivery", delId);
    QVERIFY2(app.form(V), qPrintable(app.ui.lastText()));
}

// The standard fixture with booking 1 delivered as delivery 1 (2 domestic
// cylinders at 350: 728) and booking 2 as delivery 2 (3 commercial at 500: 1560).
void deliveredFixture(const QString &ctype1 = QStringLiteral("Domestic"))
{
    standardFixture(ctype1);
    db().exec(QStringLiteral("UPDATE \"booking\" SET \"stat\" = 'Delivered'"));
    db().addDelivery(1, 1, deliveredOn, 1, 2, 728);
    db().addDelivery(2, 2, deliveredOn, 2, 3, 1560);
    db().setStock(8, 7);
}
} // namespace

class TestDeliveryv : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        db().reset();
        faultinjection::failStatement(0);
    }

    void layout()
    {
        deliveredFixture();
        TestApp app;
        app.login();
        openView(app, 1);
        QCOMPARE(app.form(V)->windowTitle(), QStringLiteral("View Delivery"));
        QVERIFY(!(app.main().subWindow(V)->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(app.control<QLabel>(V, "Label1")->text(), QStringLiteral("Delivery Invoice"));
        for (const char *name : {"Text1", "Text3", "Text12", "Text13", "Text18", "Text2", "Combo1"})
            QVERIFY2(!app.control<QWidget>(V, name)->isEnabled(), name);
        QCOMPARE(app.control<QPushButton>(V, "Command1")->text(), QStringLiteral("Print"));
        QCOMPARE(app.control<QPushButton>(V, "Command4")->text(), QStringLiteral("Delete"));
        QCOMPARE(app.control<QPushButton>(V, "Command2")->text(), QStringLiteral("Cancel"));
        // Print, Delete and Cancel stand left to right.
        const int print = app.control<QWidget>(V, "Command1")->x();
        const int del = app.control<QWidget>(V, "Command4")->x();
        const int cancel = app.control<QWidget>(V, "Command2")->x();
        QVERIFY(print < del && del < cancel);
        const QStringList order{"Text2",  "DTPicker2", "Combo1", "Option1", "Option2", "DTPicker1", "Command2",
                                "Text18", "Text13",    "Text12", "Text8",   "Text7",   "Text6",     "Text5",
                                "Text4",  "Text3",     "Text1",  "Command1", "Command4"};
        QCOMPARE(tabOrder(app.control<QWidget>(V, "Text2"), order), order);
    }

    // The delivery with its booking and consumer and its own count and amounts;
    // bookNo, conNo and cylQty are set for the invoice.
    void loads()
    {
        deliveredFixture();
        // The booking's count has changed since: the delivery keeps its own.
        db().exec(QStringLiteral("UPDATE \"booking\" SET \"noc\" = 4 WHERE \"book_id\" = 2"));
        TestApp app;
        app.login();
        openView(app, 2);
        QCOMPARE(text(app, V, "Text2"), QStringLiteral("2"));
        QCOMPARE(text(app, V, "Text1"), QStringLiteral("2"));
        QCOMPARE(text(app, V, "Text3"), QStringLiteral("2"));
        QCOMPARE(text(app, V, "Text4"), QStringLiteral("Ravi Verma"));
        QCOMPARE(text(app, V, "Text6"), QString());
        QCOMPARE(app.control<QDateEdit>(V, "DTPicker2")->date(), deliveredOn);
        QCOMPARE(app.control<QDateEdit>(V, "DTPicker1")->date(), bookedOn);
        QCOMPARE(text(app, V, "Combo1"), QStringLiteral("3"));
        QVERIFY(app.control<QRadioButton>(V, "Option2")->isChecked());
        QVERIFY(!app.control<QRadioButton>(V, "Option1")->isEnabled());
        QCOMPARE(text(app, V, "Text12"), QStringLiteral("500"));
        QCOMPARE(text(app, V, "Text13"), QStringLiteral("20"));
        QCOMPARE(text(app, V, "Text18"), QStringLiteral("1560"));
        QCOMPARE(handOff().bookNo, 2);
        QCOMPARE(handOff().conNo, 2);
        QCOMPARE(handOff().cylQty, 3);
        QVERIFY(app.ui.boxes.isEmpty());
        // Delete returns the 3 cylinders that left, not the booking's 4.
        app.click(V, "Command4");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Record Deleted"));
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
    }

    // A rate changed since the delivery: the view shows the delivery's amounts
    // as stored (the unit price its total was made of), not today's.
    void rateChangedSinceDelivery()
    {
        deliveredFixture();
        db().setRate(345, 500);
        db().addBooking(3, 1, bookedOn, 1, QStringLiteral("Delivered"));
        db().addDelivery(3, 3, deliveredOn, 1, 1, 999.5); // a price no rate gives exactly
        TestApp app;
        app.login();
        openView(app, 1);
        QCOMPARE(text(app, V, "Text12"), QStringLiteral("350"));
        QCOMPARE(text(app, V, "Text13"), QStringLiteral("14"));
        QCOMPARE(text(app, V, "Text18"), QStringLiteral("728"));
        app.main().unloadForm(V);
        openView(app, 3);
        QCOMPARE(text(app, V, "Text18"), QStringLiteral("999.5"));
        QCOMPARE(text(app, V, "Text12"), numberText(999.5 / 1.04));
        QCOMPARE(text(app, V, "Text13"), numberText(999.5 / 1.04 * 4 / 100));
    }

    // An empty booking table: the message, and the form still opens with the
    // delivery's own fields, the consumer and the amounts.
    void noBookings()
    {
        deliveredFixture();
        db().exec(QStringLiteral("DELETE FROM \"booking\""));
        TestApp app;
        app.login();
        openView(app, 1);
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"No booking exits", "Error"}}));
        QCOMPARE(text(app, V, "Text1"), QStringLiteral("1"));
        QCOMPARE(text(app, V, "Combo1"), QStringLiteral("2"));
        QCOMPARE(text(app, V, "Text4"), QStringLiteral("Asha Verma"));
        QCOMPARE(text(app, V, "Text18"), QStringLiteral("728"));
    }

    // Delete reopens the booking ("Not Delivered", capital D), returns the
    // booking's cylinders to the consumer's type and removes the row; the
    // delivery prompt then accepts the booking again.
    void deleteDelivery_data()
    {
        QTest::addColumn<int>("delId");
        QTest::addColumn<QVariantList>("stockAfter");
        QTest::newRow("domestic") << 1 << QVariantList{10, 7};
        QTest::newRow("commercial") << 2 << QVariantList{8, 10};
    }
    void deleteDelivery()
    {
        QFETCH(int, delId);
        QFETCH(QVariantList, stockAfter);
        deliveredFixture();
        TestApp app;
        app.login();
        openView(app, delId);
        app.click(V, "Command4");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"Record Deleted", "Delete"}}));
        QVERIFY(!app.form(V));
        QCOMPARE(bookingStatus(delId), QStringLiteral("Not Delivered"));
        QCOMPARE(bookingStatus(3 - delId), QStringLiteral("Delivered"));
        QCOMPARE(stockRow(), stockAfter);
        QCOMPARE(db().count("delivery"), 1);
        QVERIFY(db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" WHERE \"del_id\" = ?"), {qlonglong(delId)}).toInt() == 0);
        app.ui.clear();
        openThroughPrompt(app, "dlivery", delId);
        QVERIFY(app.ui.boxes.isEmpty());
        QVERIFY(app.form(FormId::Delivery));
        QCOMPARE(text(app, FormId::Delivery, "Text1"), QString::number(delId));
    }

    // Cylinders that would push the stock count past its column's range are
    // not taken back: refused with a message, nothing written.
    void stockFullRefusesDelete()
    {
        deliveredFixture();
        db().setStock(2147483647, 7);
        TestApp app;
        app.login();
        openView(app, 1);
        const QString before = db().dump();
        app.click(V, "Command4");
        QCOMPARE(app.ui.boxes.last().title, QStringLiteral("Stock"));
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
        QVERIFY(app.form(V));
    }

    // Deleting the last delivery makes its number the next one again.
    void deletedLastNumberIsReused()
    {
        deliveredFixture();
        TestApp app;
        app.login();
        openView(app, 2);
        app.click(V, "Command4");
        openThroughPrompt(app, "dlivery", 2);
        QCOMPARE(text(app, FormId::Delivery, "Text2"), QStringLiteral("2"));
        app.click(FormId::Delivery, "Command1");
        QCOMPARE(db().count("delivery"), 2);
        QCOMPARE(bookingStatus(2), QStringLiteral("Delivered"));
    }

    // Another form moves the hand-off variables while this one is open: Delete
    // and Print still act on this form's delivery, consumer and count.
    void actsOnItsOwnRecord()
    {
        deliveredFixture();
        TestApp app;
        app.login();
        openView(app, 1);
        handOff() = HandOff{2, 2, 2, 9, 0};
        app.click(V, "Command1");
        QCOMPARE(handOff().searchNo, 1);
        QCOMPARE(handOff().conNo, 1);
        QCOMPARE(handOff().cylQty, 2);
        QVERIFY(app.form(V)); // Print leaves the form open
        handOff() = HandOff{2, 2, 2, 9, 0};
        app.click(V, "Command4");
        QCOMPARE(bookingStatus(1), QStringLiteral("Not Delivered"));
        QCOMPARE(bookingStatus(2), QStringLiteral("Delivered"));
        QCOMPARE(stockRow(), (QVariantList{10, 7}));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"del_id\" FROM \"delivery\"")), (QList<QVariantList>{{2}}));
    }

    void printOpensTheInvoice()
    {
        deliveredFixture();
        TestApp app;
        app.login();
        openView(app, 2);
        const QString before = db().dump();
        app.click(V, "Command1");
        QWidget *invoice = reportWindow(app, QStringLiteral("DataReport1"));
        QVERIFY(invoice);
        QCOMPARE(invoice->windowTitle(), QStringLiteral("DataReport1"));
        QVERIFY(app.form(V));
        QCOMPARE(db().dump(), before);
    }

    // A form loaded for a delivery that is not there (deleted between the
    // prompt and the load): the count combo stays empty, the amounts are for
    // no cylinders, and Print opens no invoice.
    void noDeliveryShown()
    {
        deliveredFixture();
        TestApp app;
        app.login();
        handOff().searchNo = 99;
        app.main().showForm(V);
        QVERIFY(app.form(V));
        QCOMPARE(text(app, V, "Text2"), QString());
        QCOMPARE(text(app, V, "Combo1"), QString());
        QCOMPARE(handOff().cylQty, 0);
        QCOMPARE(text(app, V, "Text18"), QStringLiteral("0"));
        app.click(V, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"No record found", "Error"}}));
        QVERIFY(!reportWindow(app, QStringLiteral("DataReport1")));
    }

    // A stock past three digits, reached through Delete: the stock form shows
    // it whole and keeps it when only the other count changes, and a delivery
    // takes its cylinders from it.
    void stockPastThreeDigits()
    {
        deliveredFixture();
        db().setStock(999, 7);
        TestApp app;
        app.login();
        openView(app, 1);
        app.click(V, "Command4");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Record Deleted"));
        QCOMPARE(stockRow(), (QVariantList{1001, 7}));
        app.trigger("vstock");
        auto *domestic = app.control<QLineEdit>(FormId::Stock, "Text1");
        auto *commercial = app.control<QLineEdit>(FormId::Stock, "Text2");
        QCOMPARE(domestic->text(), QStringLiteral("1001"));
        commercial->clear();
        TestApp::type(commercial, QStringLiteral("9"));
        app.click(FormId::Stock, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Stock updated Succesfully"));
        QCOMPARE(stockRow(), (QVariantList{1001, 9}));
        app.main().unloadForm(FormId::Stock);
        openThroughPrompt(app, "dlivery", 1);
        app.click(FormId::Delivery, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(stockRow(), (QVariantList{999, 9}));
        app.main().unloadForm(FormId::Delivery);
        app.trigger("vstock");
        QCOMPARE(app.control<QLineEdit>(FormId::Stock, "Text1")->text(), QStringLiteral("999"));
        QVERIFY(!app.exitStatus);
    }

    void reloadsForAnotherDelivery()
    {
        deliveredFixture();
        TestApp app;
        app.login();
        openView(app, 1);
        openView(app, 2);
        QCOMPARE(text(app, V, "Text2"), QStringLiteral("2"));
        app.click(V, "Command4");
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QCOMPARE(bookingStatus(2), QStringLiteral("Not Delivered"));
        QCOMPARE(db().rows(QStringLiteral("SELECT \"del_id\" FROM \"delivery\"")), (QList<QVariantList>{{1}}));
    }

    // A delivery without a booking number: refused, nothing changed, form closed.
    void emptyBookingId()
    {
        deliveredFixture();
        db().exec(QStringLiteral("INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") VALUES (?,?,?,?,?,?)"),
                  {qlonglong(3), QVariant(QMetaType(QMetaType::LongLong)), db().date(deliveredOn), qlonglong(1), qlonglong(1), 364.0});
        TestApp app;
        app.login();
        openView(app, 3);
        QCOMPARE(text(app, V, "Text1"), QString());
        const QString before = db().dump();
        app.click(V, "Command4");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"No Consumer", "error"}}));
        QVERIFY(!app.form(V));
        QCOMPARE(db().dump(), before);
    }

    // An empty stock count takes the returned cylinders as its new count.
    void emptyStockCount()
    {
        deliveredFixture();
        db().setStock(QVariant(QMetaType(QMetaType::LongLong)), 7);
        TestApp app;
        app.login();
        openView(app, 1);
        app.click(V, "Command4");
        QCOMPARE(stockRow(), (QVariantList{2, 7}));
    }

    // A failure of the data source at any statement of Delete: the program
    // ends with the driver's text and every table is as it was.
    void failureLeavesAllTables()
    {
        int statements = 0;
        {
            deliveredFixture();
            TestApp app;
            app.login();
            openView(app, 1);
            faultinjection::resetCount();
            app.click(V, "Command4");
            statements = faultinjection::executedStatements();
            QCOMPARE(db().count("delivery"), 1);
        }
        QVERIFY(statements >= 5); // begin, three writes, commit
        for (int k = 1; k <= statements; ++k) {
            db().reset();
            deliveredFixture();
            TestApp app;
            app.login();
            openView(app, 1);
            const QString before = db().dump();
            app.ui.clear();
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            app.click(V, "Command4");
            faultinjection::failStatement(0);
            const QByteArray where = "statement " + QByteArray::number(k);
            QVERIFY2(app.exitStatus == std::optional<int>(1), where);
            QVERIFY2(db().dump() == before, where);
            QVERIFY2(app.ui.boxes.size() == 1 && app.ui.boxes[0].text.startsWith(QLatin1String("Injected fault")), where);
        }
    }
};

QTEST_MAIN(TestDeliveryv)
#include "tst_deliveryv.moc"
