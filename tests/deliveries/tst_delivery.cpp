#include "deliveries/delivery.h"
#include "store/faultinjection.h"
#include "store/handoff.h"
#include "tests/deliveries/deliveryfixture.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>

using namespace cylidex;
using namespace cylidex::test;

namespace {
constexpr FormId D = FormId::Delivery;
const QString changedMeanwhile = QStringLiteral("The record was changed meanwhile. The form now shows it as stored.");

void openDelivery(TestApp &app, int bookId)
{
    openThroughPrompt(app, "dlivery", bookId);
    QVERIFY2(app.form(D), qPrintable(app.ui.lastText()));
}

QVariantList deliveryRow(int delId)
{
    const auto rows = db().rows(QStringLiteral("SELECT \"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\" FROM \"delivery\" "
                                               "WHERE \"del_id\" = ? ORDER BY \"row_id\""),
                                {qlonglong(delId)});
    return rows.size() == 1 ? rows.first() : QVariantList();
}
} // namespace

class TestDelivery : public QObject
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
        standardFixture();
        TestApp app;
        app.login();
        openDelivery(app, 1);
        QCOMPARE(app.form(D)->windowTitle(), QStringLiteral("Delivery"));
        QVERIFY(!(app.main().subWindow(D)->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto *heading = app.control<QLabel>(D, "Label1");
        QCOMPARE(heading->text(), QStringLiteral("Delivery Invoice"));
        QVERIFY(heading->font().bold() && heading->font().underline());
        QCOMPARE(heading->font().pointSize(), 18);
        for (const char *name : {"Text1", "Text3", "Text12", "Text13", "Text18", "Text2", "Combo1"})
            QVERIFY2(!app.control<QWidget>(D, name)->isEnabled(), name);
        for (const char *name : {"Text4", "Text5", "Text6", "Text7", "Text8", "DTPicker1", "DTPicker2", "Command1", "Command2"})
            QVERIFY2(app.control<QWidget>(D, name)->isEnabled(), name);
        QCOMPARE(app.control<QPushButton>(D, "Command1")->text(), QStringLiteral("Deliver"));
        QCOMPARE(app.control<QPushButton>(D, "Command2")->text(), QStringLiteral("Cancel"));
        QCOMPARE(app.control<QRadioButton>(D, "Option1")->text(), QStringLiteral("Domestic"));
        QCOMPARE(app.control<QRadioButton>(D, "Option2")->text(), QStringLiteral("Commercial"));
        auto *combo = app.control<QComboBox>(D, "Combo1");
        QCOMPARE(combo->count(), 10);
        QCOMPARE(combo->itemText(0), QStringLiteral("1"));
        QCOMPARE(combo->itemText(9), QStringLiteral("10"));
        const QString shortDate = QLocale::system().dateFormat(QLocale::ShortFormat);
        QCOMPARE(app.control<QDateEdit>(D, "DTPicker1")->displayFormat(), shortDate);
        QCOMPARE(app.control<QDateEdit>(D, "DTPicker2")->displayFormat(), shortDate);
        const QStringList order{"Text1", "Text3", "Text4", "Text5", "Text6", "Text7", "Text8", "Text12", "Text13", "Text18",
                                "Command1", "Command2", "DTPicker1", "Option2", "Option1", "Combo1", "DTPicker2", "Text2"};
        QCOMPARE(tabOrder(app.control<QWidget>(D, "Text1"), order), order);
    }

    // The booking, its consumer, the unit rate of the consumer's type and the
    // date; conNo and cylQty are set for the invoice.
    void loadsBookingAndConsumer()
    {
        standardFixture();
        db().addDelivery(41, 9, deliveredOn, 1, 1, 364);
        TestApp app;
        app.login();
        openDelivery(app, 1);
        QCOMPARE(text(app, D, "Text1"), QStringLiteral("1"));
        QCOMPARE(text(app, D, "Text3"), QStringLiteral("1"));
        QCOMPARE(text(app, D, "Text4"), QStringLiteral("Asha Verma"));
        QCOMPARE(text(app, D, "Text5"), QStringLiteral("12 Gandhi Nagar"));
        QCOMPARE(text(app, D, "Text6"), QStringLiteral("Near Post Office"));
        QCOMPARE(text(app, D, "Text7"), QStringLiteral("244901"));
        QCOMPARE(text(app, D, "Text8"), QStringLiteral("9412345678"));
        QCOMPARE(text(app, D, "Combo1"), QStringLiteral("2"));
        QCOMPARE(app.control<QDateEdit>(D, "DTPicker1")->date(), bookedOn);
        QCOMPARE(app.control<QDateEdit>(D, "DTPicker2")->date(), QDate::currentDate());
        QCOMPARE(text(app, D, "Text12"), QStringLiteral("350"));
        QCOMPARE(text(app, D, "Text2"), QStringLiteral("42"));
        QCOMPARE(handOff().conNo, 1);
        QCOMPARE(handOff().cylQty, 2);
        QVERIFY(app.ui.boxes.isEmpty());
    }

    // Only "Commercial", exactly, is charged and stocked as commercial.
    void cylinderType_data()
    {
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<bool>("commercial");
        QTest::newRow("Domestic") << "Domestic" << false;
        QTest::newRow("Commercial") << "Commercial" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("lower case") << "commercial" << false;
        QTest::newRow("trailing blank") << "Commercial " << false;
        QTest::newRow("other word") << "Industrial" << false;
    }
    void cylinderType()
    {
        QFETCH(QString, ctype);
        QFETCH(bool, commercial);
        standardFixture(ctype);
        TestApp app;
        app.login();
        openDelivery(app, 1);
        auto *domestic = app.control<QRadioButton>(D, "Option1");
        auto *comm = app.control<QRadioButton>(D, "Option2");
        QCOMPARE(comm->isChecked(), commercial);
        QCOMPARE(domestic->isChecked(), !commercial);
        QCOMPARE(domestic->isEnabled(), !commercial);
        QCOMPARE(comm->isEnabled(), commercial);
        QCOMPARE(text(app, D, "Text12"), commercial ? QStringLiteral("500") : QStringLiteral("350"));
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(stockRow(), commercial ? (QVariantList{10, 8}) : (QVariantList{8, 10}));
        QCOMPARE(deliveryRow(1).value(5).toDouble(), commercial ? 1040.0 : 728.0);
    }

    // A consumer the booking names but the table lacks: fields empty, both
    // options enabled, charged as domestic.
    void missingConsumer()
    {
        standardFixture();
        db().addBooking(3, 77, bookedOn, 1);
        TestApp app;
        app.login();
        openDelivery(app, 3);
        QCOMPARE(text(app, D, "Text3"), QStringLiteral("77"));
        QCOMPARE(text(app, D, "Text4"), QString());
        QVERIFY(app.control<QRadioButton>(D, "Option1")->isChecked());
        QVERIFY(app.control<QRadioButton>(D, "Option1")->isEnabled());
        QVERIFY(app.control<QRadioButton>(D, "Option2")->isEnabled());
        QCOMPARE(text(app, D, "Text12"), QStringLiteral("350"));
    }

    // Tax of one cylinder, total for all, as plain number text; the total is
    // what the delivery row keeps as its price. A rate of 0 or none shows
    // amounts of 0 and is never charged.
    void amounts_data()
    {
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<int>("cylinders");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("charged");
        QTest::newRow("350 x 2") << QVariant(350) << 2 << "14" << "728" << true;
        QTest::newRow("333 x 2") << QVariant(333) << 2 << "13.32" << "692.64" << true;
        QTest::newRow("345 x 3") << QVariant(345) << 3 << "13.8" << "1076.4" << true;
        QTest::newRow("stored decimal 333.33 x 2") << QVariant(333.33) << 2 << "13.3332" << "693.3264" << true;
        QTest::newRow("350 x 1") << QVariant(350) << 1 << "14" << "364" << true;
        QTest::newRow("999999 x 10") << QVariant(999999) << 10 << "39999.96" << "10399989.6" << true;
        QTest::newRow("rate 0") << QVariant(0) << 1 << "0" << "0" << false;
        QTest::newRow("rate empty") << QVariant(QMetaType(QMetaType::Double)) << 2 << "0" << "0" << false;
    }
    void amounts()
    {
        QFETCH(QVariant, rate);
        QFETCH(int, cylinders);
        QFETCH(QString, tax);
        QFETCH(QString, total);
        QFETCH(bool, charged);
        db().addConsumer(1);
        db().addBooking(1, 1, bookedOn, cylinders);
        db().setStock(20, 20);
        db().setRate(rate, 500);
        TestApp app;
        app.login();
        openDelivery(app, 1);
        QCOMPARE(text(app, D, "Text13"), tax);
        QCOMPARE(text(app, D, "Text18"), total);
        const QString before = db().dump();
        app.click(D, "Command1");
        if (!charged) {
            QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"Price not set", "Price"}}));
            QCOMPARE(db().dump(), before);
            return;
        }
        QCOMPARE(app.ui.boxes.first(), (ScriptedInteraction::Box{"Delivery record entered. Wait for Invoice", "Delivery"}));
        const QVariantList row = deliveryRow(1);
        QCOMPARE(row.size(), 6);
        QCOMPARE(row[4].toInt(), cylinders);
        QCOMPARE(row[5].toDouble(), total.toDouble());
    }

    // The delivery as stored, committed before its message shows; the button
    // is then disabled and the hand-off variables name this delivery.
    void deliverStoresEverything()
    {
        standardFixture();
        db().addDelivery(5, 9, deliveredOn, 2, 1, 520);
        TestApp app;
        app.login();
        openDelivery(app, 1);
        app.control<QDateEdit>(D, "DTPicker2")->setDate(deliveredOn);
        bool sawCommitted = false;
        app.ui.onMessage = [&](const ScriptedInteraction::Box &box) {
            if (box.text == QLatin1String("Delivery record entered. Wait for Invoice"))
                sawCommitted = db().count("delivery") == 2 && bookingStatus(1) == QLatin1String("Delivered")
                               && stockRow() == QVariantList{8, 10};
        };
        app.click(D, "Command1");
        app.ui.onMessage = nullptr;
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.boxes.first(), (ScriptedInteraction::Box{"Delivery record entered. Wait for Invoice", "Delivery"}));
        QVERIFY(sawCommitted);
        const QVariantList row = deliveryRow(6);
        QCOMPARE(row.size(), 6);
        QCOMPARE(row[1].toInt(), 1);
        QCOMPARE(dateOf(row[2]), deliveredOn);
        QCOMPARE(row[3].toInt(), 1);
        QCOMPARE(row[4].toInt(), 2);
        QCOMPARE(row[5].toDouble(), 728.0);
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QCOMPARE(bookingStatus(2), QStringLiteral("Not delivered"));
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        QVERIFY(!app.control<QPushButton>(D, "Command1")->isEnabled());
        QVERIFY(app.form(D)); // stays open
        QCOMPARE(handOff().searchNo, 6);
        QCOMPARE(handOff().conNo, 1);
        QCOMPARE(handOff().cylQty, 2);
        QVERIFY(reportWindow(app, QStringLiteral("DataReport1")));
        QVERIFY(!app.exitStatus);
    }

    // The next invoice number follows the last row in table order.
    void invoiceNumber_data()
    {
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty table") << QList<int>{} << "1";
        QTest::newRow("one row") << QList<int>{7} << "8";
        QTest::newRow("last is not largest") << QList<int>{90, 41} << "42";
    }
    void invoiceNumber()
    {
        QFETCH(QList<int>, existing);
        QFETCH(QString, expected);
        standardFixture();
        for (int n : existing)
            db().addDelivery(n, 9, deliveredOn, 2, 1, 520);
        TestApp app;
        app.login();
        openDelivery(app, 1);
        QCOMPARE(text(app, D, "Text2"), expected);
        app.click(D, "Command1");
        QVERIFY(!deliveryRow(expected.toInt()).isEmpty());
    }

    // The last invoice number at the top of its range: Deliver refuses with a
    // message and writes nothing; the program goes on.
    void invoiceNumbersUsedUp()
    {
        standardFixture();
        db().addDelivery(2147483647, 9, deliveredOn, 2, 1, 520);
        TestApp app;
        app.login();
        openDelivery(app, 1);
        const ScriptedInteraction::Box usedUp{"No invoice number is left: invoice numbers end at 2147483647", "Error"};
        QCOMPARE(app.ui.boxes, QList<ScriptedInteraction::Box>{usedUp});
        QVERIFY(text(app, D, "Text2").isEmpty());
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(app.ui.boxes.last(), usedUp);
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
        QVERIFY(app.form(D));
    }

    // A rate that is no price (missing, empty, 0, negative, not finite) is never
    // charged: Deliver shows what the delivery prompt shows for a missing rate
    // row and writes nothing.
    void rateThatIsNoPrice_data()
    {
        QTest::addColumn<QString>("value"); // SQL for the domestic rate
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-350";
        QTest::newRow("empty") << "NULL";
        QTest::newRow("infinite") << (db().isPostgres() ? "'Infinity'" : "9e999");
        if (db().isPostgres())
            QTest::newRow("not a number") << "'NaN'";
    }
    void rateThatIsNoPrice()
    {
        QFETCH(QString, value);
        standardFixture();
        db().exec(QStringLiteral("UPDATE \"rate\" SET \"domestic\" = %1").arg(value));
        TestApp app;
        app.login();
        openDelivery(app, 1);
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes.last(), (ScriptedInteraction::Box{"Price not set", "Price"}));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.form(FormId::Vrate));
        QVERIFY(!app.exitStatus);
        // The rate table emptied after the form loaded: the same.
        app.ui.clear();
        db().exec(QStringLiteral("DELETE FROM \"rate\""));
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes.last(), (ScriptedInteraction::Box{"Price not set", "Price"}));
        QCOMPARE(db().count("delivery"), 0);
    }

    // A count equal to the booking's goes to 0; one short is refused with the
    // type's message and nothing changes. An empty count holds nothing.
    void stockTest_data()
    {
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<bool>("enough");
        QTest::newRow("domestic exact") << "Domestic" << QVariant(2) << true;
        QTest::newRow("domestic one short") << "Domestic" << QVariant(1) << false;
        QTest::newRow("domestic none") << "Domestic" << QVariant(0) << false;
        QTest::newRow("domestic empty") << "Domestic" << QVariant(QMetaType(QMetaType::LongLong)) << false;
        QTest::newRow("commercial exact") << "Commercial" << QVariant(2) << true;
        QTest::newRow("commercial one short") << "Commercial" << QVariant(1) << false;
        QTest::newRow("commercial empty") << "Commercial" << QVariant(QMetaType(QMetaType::LongLong)) << false;
    }
    void stockTest()
    {
        QFETCH(QString, ctype);
        QFETCH(QVariant, count);
        QFETCH(bool, enough);
        const bool commercial = ctype == QLatin1String("Commercial");
        standardFixture(ctype);
        // The other type has plenty: only the consumer's own type counts.
        if (commercial)
            db().setStock(50, count);
        else
            db().setStock(count, 50);
        TestApp app;
        app.login();
        openDelivery(app, 1);
        const QString before = db().dump();
        app.click(D, "Command1");
        if (enough) {
            QCOMPARE(stockRow(), commercial ? (QVariantList{50, 0}) : (QVariantList{0, 50}));
            QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
            QCOMPARE(db().count("delivery"), 1);
        } else {
            QCOMPARE(app.ui.boxes.size(), 1);
            QCOMPARE(app.ui.lastText(), commercial ? QStringLiteral("Not sufficent Comercial cylinder stock")
                                                   : QStringLiteral("Not sufficent domestic cylinder stock"));
            QCOMPARE(app.ui.lastTitle(), QStringLiteral("Stock"));
            QCOMPARE(db().dump(), before);
            QVERIFY(app.control<QPushButton>(D, "Command1")->isEnabled());
        }
        QVERIFY(!app.exitStatus);
    }

    // After a delivery the button is disabled; the handler itself, run again,
    // finds the booking delivered and stores nothing.
    void deliverTwiceImpossible()
    {
        standardFixture();
        TestApp app;
        app.login();
        openDelivery(app, 1);
        app.click(D, "Command1");
        auto *button = app.control<QPushButton>(D, "Command1");
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton); // a click on a disabled button does nothing
        QCOMPARE(db().count("delivery"), 1);
        const QString before = db().dump();
        auto *form = static_cast<Delivery *>(app.form(D));
        app.ui.clear();
        QVERIFY(form->run([form] { form->Command1_Click(); }));
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"Booking already Delivered", "Error"}}));
        QCOMPARE(db().dump(), before);
    }

    // The booking changed by someone else after the form loaded.
    void bookingChangedMeanwhile_data()
    {
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("cancelled") << "Canceled" << "Booking already cancled" << "Cancel";
        QTest::newRow("delivered") << "Delivered" << "Booking already Delivered" << "Error";
    }
    void bookingChangedMeanwhile()
    {
        QFETCH(QString, stat);
        QFETCH(QString, message);
        QFETCH(QString, title);
        standardFixture();
        TestApp app;
        app.login();
        openDelivery(app, 1);
        db().exec(QStringLiteral("UPDATE \"booking\" SET \"stat\" = ? WHERE \"book_id\" = 1"), {stat});
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{message, title}}));
        QCOMPARE(db().dump(), before);
        QVERIFY(!app.exitStatus);
    }

    // Another form moves the hand-off variables while this one is open: the
    // delivery and the invoice are still this form's.
    void actsOnItsOwnRecord()
    {
        standardFixture();
        TestApp app;
        app.login();
        openDelivery(app, 1);
        handOff().searchNo = 2;
        handOff().conNo = 2;
        handOff().cylQty = 9;
        app.click(D, "Command1");
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QCOMPARE(bookingStatus(2), QStringLiteral("Not delivered"));
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        const QVariantList row = deliveryRow(1);
        QCOMPARE(row.value(1).toInt(), 1);
        QCOMPARE(row.value(3).toInt(), 1);
        QCOMPARE(row.value(4).toInt(), 2);
        QCOMPARE(handOff().searchNo, 1);
        QCOMPARE(handOff().conNo, 1);
        QCOMPARE(handOff().cylQty, 2);
    }

    // The prompt, succeeding for another booking while the form is open,
    // reloads the form for it; the same booking only brings it to the front.
    void reloadsForAnotherBooking()
    {
        standardFixture();
        TestApp app;
        app.login();
        openDelivery(app, 1);
        app.control<QLineEdit>(D, "Text4")->setText(QStringLiteral("edited"));
        openDelivery(app, 1);
        QCOMPARE(text(app, D, "Text4"), QStringLiteral("edited"));
        openDelivery(app, 2);
        QCOMPARE(text(app, D, "Text1"), QStringLiteral("2"));
        QCOMPARE(text(app, D, "Text4"), QStringLiteral("Ravi Verma"));
        QCOMPARE(text(app, D, "Combo1"), QStringLiteral("3"));
        app.click(D, "Command1");
        QCOMPARE(bookingStatus(1), QStringLiteral("Not delivered"));
        QCOMPARE(bookingStatus(2), QStringLiteral("Delivered"));
        QCOMPARE(stockRow(), (QVariantList{10, 7}));
    }

    // A Delivery form left open after its delivery, whose delivery another
    // counter then deletes: the prompt accepts the booking again and brings
    // the form to the front loaded afresh, so that it can be delivered again.
    void loadsAgainAfterItsDeliveryWasDeleted()
    {
        standardFixture();
        TestApp app, other;
        app.login();
        other.login();
        openDelivery(app, 1);
        app.click(D, "Command1");
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QVERIFY(!app.control<QPushButton>(D, "Command1")->isEnabled());
        openThroughPrompt(other, "vdelivery", 1);
        other.click(FormId::Deliveryv, "Command4");
        QCOMPARE(other.ui.lastText(), QStringLiteral("Record Deleted"));
        QCOMPARE(bookingStatus(1), QStringLiteral("Not Delivered"));
        QCOMPARE(stockRow(), (QVariantList{10, 10}));
        app.ui.clear();
        openDelivery(app, 1);
        QCOMPARE(app.ui.boxes, QList<ScriptedInteraction::Box>{});
        QVERIFY(app.control<QPushButton>(D, "Command1")->isEnabled());
        QCOMPARE(text(app, D, "Text2"), QStringLiteral("1")); // the deleted number is proposed again
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        QCOMPARE(db().count("delivery"), 1);
        QVERIFY(!app.exitStatus && !other.exitStatus);
    }

    // A rate changed after the form loaded: the amounts shown are the ones
    // stored, at this counter's price, with no refusal. A rate that is no price
    // by the press refuses; amounts worked out from no price are shown anew
    // once a price is set, and only then charged.
    void rateChangedAfterLoad_data()
    {
        QTest::addColumn<QVariant>("loaded"); // the domestic rate when the form loads
        QTest::addColumn<QString>("change");  // SQL another connection runs before Deliver
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("unitAfter");
        QTest::addColumn<QString>("totalAfter");
        const QString delivered = QStringLiteral("Delivery record entered. Wait for Invoice");
        QTest::newRow("raised") << QVariant(350) << "UPDATE \"rate\" SET \"domestic\" = 400, \"commercial\" = 600" << delivered
                                << "350" << "728";
        QTest::newRow("lowered at another counter") << QVariant(350) << "" << delivered << "350" << "728";
        QTest::newRow("zeroed") << QVariant(350) << "UPDATE \"rate\" SET \"domestic\" = 0" << "Price not set" << "350" << "728";
        QTest::newRow("row removed") << QVariant(350) << "DELETE FROM \"rate\"" << "Price not set" << "350" << "728";
        QTest::newRow("set after a rate of 0") << QVariant(0) << "UPDATE \"rate\" SET \"domestic\" = 350" << changedMeanwhile
                                              << "350" << "728";
    }
    void rateChangedAfterLoad()
    {
        QFETCH(QVariant, loaded);
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QString, unitAfter);
        QFETCH(QString, totalAfter);
        standardFixture();
        db().setRate(loaded, 500);
        TestApp app, other;
        app.login();
        openDelivery(app, 1);
        if (change.isEmpty()) {
            other.login();
            other.trigger("rate");
            other.control<QLineEdit>(FormId::Vrate, "Text1")->setText(QStringLiteral("300"));
            other.click(FormId::Vrate, "Command1");
            QCOMPARE(other.ui.lastText(), QStringLiteral("Rate updated Succesfully"));
        } else {
            db().exec(change);
        }
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes.first().text, message);
        QCOMPARE(text(app, D, "Text12"), unitAfter);
        QCOMPARE(text(app, D, "Text18"), totalAfter);
        if (message != QLatin1String("Delivery record entered. Wait for Invoice")) {
            QCOMPARE(db().dump(), before);
            if (message != changedMeanwhile)
                return;
            app.ui.clear();
            app.click(D, "Command1");
            QCOMPARE(app.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        }
        QCOMPARE(deliveryRow(1).value(5).toDouble(), totalAfter.toDouble());
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QVERIFY(!app.exitStatus && !other.exitStatus);
    }

    // The consumer's type changed at another counter after the form loaded:
    // Deliver refuses, writes nothing and shows the type and amounts stored
    // now; pressed again it charges and stocks that type.
    void typeChangedMeanwhile_data()
    {
        QTest::addColumn<int>("bookId");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QVariantList>("stockAfter");
        QTest::newRow("to Commercial") << 1 << "500" << "1040" << QVariantList{10, 8};
        QTest::newRow("to Domestic") << 2 << "350" << "1092" << QVariantList{7, 10};
    }
    void typeChangedMeanwhile()
    {
        QFETCH(int, bookId);
        QFETCH(QString, unit);
        QFETCH(QString, total);
        QFETCH(QVariantList, stockAfter);
        standardFixture();
        // Ravi's second address line, so that Consumer View can store his row.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"aline2\" = 'Main Road'"));
        TestApp app, other;
        app.login();
        openDelivery(app, bookId);
        const bool toCommercial = bookId == 1;
        QCOMPARE(other.updateConsumer(bookId, toCommercial ? "Option2" : "Option1"), QStringLiteral("Record updated Sucessfully"));
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{changedMeanwhile, "Error"}}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(app.control<QRadioButton>(D, "Option2")->isChecked(), toCommercial);
        QCOMPARE(app.control<QRadioButton>(D, "Option2")->isEnabled(), toCommercial);
        QCOMPARE(app.control<QRadioButton>(D, "Option1")->isEnabled(), !toCommercial);
        QCOMPARE(text(app, D, "Text12"), unit);
        QCOMPARE(text(app, D, "Text18"), total);
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes[1].text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(stockRow(), stockAfter);
        QCOMPARE(deliveryRow(1).value(5).toDouble(), total.toDouble());
        QVERIFY(!app.exitStatus && !other.exitStatus);
    }

    // The booking's count changed at another counter after the form loaded:
    // refused, nothing written, the form shows the stored count and its
    // amounts; pressed again it delivers that count.
    void countChangedMeanwhile()
    {
        standardFixture();
        TestApp app, other;
        app.login();
        other.login();
        openDelivery(app, 2);
        QCOMPARE(text(app, D, "Combo1"), QStringLiteral("3"));
        openThroughPrompt(other, "vbooking", 2);
        other.control<QComboBox>(FormId::Vbook, "Combo1")->setEditText(QStringLiteral("6"));
        other.click(FormId::Vbook, "Command1");
        QCOMPARE(other.ui.lastText(), QStringLiteral("Booking updated Sucessfully"));
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{changedMeanwhile, "Error"}}));
        QCOMPARE(db().dump(), before);
        QCOMPARE(text(app, D, "Combo1"), QStringLiteral("6"));
        QCOMPARE(text(app, D, "Text18"), QStringLiteral("3120"));
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes[1].text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(stockRow(), (QVariantList{10, 4}));
        const QVariantList row = deliveryRow(1);
        QCOMPARE(row.value(4).toInt(), 6);
        QCOMPARE(row.value(5).toDouble(), 3120.0);
        QCOMPARE(handOff().cylQty, 6);
        QVERIFY(!app.exitStatus && !other.exitStatus);
    }

    // Only a change of what the type means refuses: a consumer stored with
    // another spelling of domestic, which another counter rewrites as
    // "Domestic", is delivered as domestic at once.
    void typeSpellingChangedMeanwhile_data()
    {
        QTest::addColumn<QVariant>("ctype");
        QTest::newRow("lower case") << QVariant(QStringLiteral("domestic"));
        QTest::newRow("none") << QVariant(QMetaType(QMetaType::QString));
        QTest::newRow("Commercial with a blank") << QVariant(QStringLiteral("Commercial "));
    }
    void typeSpellingChangedMeanwhile()
    {
        QFETCH(QVariant, ctype);
        standardFixture();
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"ctype\" = ? WHERE \"con_no\" = 1"), {ctype});
        TestApp app, other;
        app.login();
        openDelivery(app, 1);
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"ctype\" = 'Domestic' WHERE \"con_no\" = 1"));
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes.first().text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        QCOMPARE(deliveryRow(1).value(5).toDouble(), 728.0);
    }

    // A booking whose consumer the table lacks shows both types enabled; the
    // type chosen there is the one charged and stocked, at its own rate.
    void missingConsumerTypeChosen()
    {
        standardFixture();
        db().addBooking(3, 77, bookedOn, 2);
        TestApp app;
        app.login();
        openDelivery(app, 3);
        TestApp::click(app.control<QRadioButton>(D, "Option2"));
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{changedMeanwhile, "Error"}}));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.control<QRadioButton>(D, "Option2")->isChecked());
        QCOMPARE(text(app, D, "Text18"), QStringLiteral("1040"));
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes[1].text, QStringLiteral("Delivery record entered. Wait for Invoice"));
        QCOMPARE(stockRow(), (QVariantList{10, 8}));
        QCOMPARE(deliveryRow(1).value(5).toDouble(), 1040.0);
    }

    // A form loaded for a booking that is not there refuses to deliver.
    void noBookingShown()
    {
        standardFixture();
        TestApp app;
        app.login();
        handOff().searchNo = 99;
        app.main().showForm(D);
        QVERIFY(app.form(D));
        QCOMPARE(text(app, D, "Text1"), QString());
        // No count either: the amounts are for no cylinders.
        QCOMPARE(text(app, D, "Combo1"), QString());
        QCOMPARE(handOff().cylQty, 0);
        QCOMPARE(text(app, D, "Text13"), QStringLiteral("14"));
        QCOMPARE(text(app, D, "Text18"), QStringLiteral("0"));
        const QString before = db().dump();
        app.click(D, "Command1");
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"No Consumer", "error"}}));
        QCOMPARE(db().dump(), before);
    }

    void cancelCloses()
    {
        standardFixture();
        TestApp app;
        app.login();
        openDelivery(app, 1);
        const QString before = db().dump();
        app.click(D, "Command2");
        QVERIFY(!app.form(D));
        QCOMPARE(db().dump(), before);
    }

    // A failure of the data source at any statement of Deliver: the program
    // ends with the driver's text and every table is as it was.
    void failureLeavesAllTables_data()
    {
        QTest::addColumn<QString>("ctype");
        QTest::newRow("domestic") << "Domestic";
        QTest::newRow("commercial") << "Commercial";
    }
    void failureLeavesAllTables()
    {
        QFETCH(QString, ctype);
        int statements = 0;
        {
            standardFixture(ctype);
            TestApp app;
            app.login();
            openDelivery(app, 1);
            // The handler's own statements: those run before its message shows
            // (the invoice that opens afterwards reads on its own connection).
            app.ui.onMessage = [&](const ScriptedInteraction::Box &) { statements = faultinjection::executedStatements(); };
            faultinjection::resetCount();
            app.click(D, "Command1");
            app.ui.onMessage = nullptr;
            QCOMPARE(db().count("delivery"), 1);
        }
        QVERIFY(statements >= 6); // begin, reads, three writes, commit
        for (int k = 1; k <= statements; ++k) {
            db().reset();
            standardFixture(ctype);
            TestApp app;
            app.login();
            openDelivery(app, 1);
            const QString before = db().dump();
            app.ui.clear();
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            app.click(D, "Command1");
            faultinjection::failStatement(0);
            const QByteArray where = "statement " + QByteArray::number(k);
            QVERIFY2(app.exitStatus == std::optional<int>(1), where);
            QVERIFY2(db().dump() == before, where);
            QVERIFY2(app.ui.boxes.size() == 1 && app.ui.boxes[0].text.startsWith(QLatin1String("Injected fault")), where);
        }
    }

    // A failure while the invoice fills itself, after the delivery was stored
    // and confirmed: the program ends, and the delivery stays stored whole.
    void invoiceFailureKeepsTheDelivery()
    {
        standardFixture();
        TestApp app;
        app.login();
        openDelivery(app, 1);
        app.ui.onMessage = [&](const ScriptedInteraction::Box &box) {
            if (box.text == QLatin1String("Delivery record entered. Wait for Invoice")) {
                faultinjection::resetCount();
                faultinjection::failStatement(1);
            }
        };
        app.click(D, "Command1");
        app.ui.onMessage = nullptr;
        faultinjection::failStatement(0);
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.boxes.size(), 2);
        QVERIFY(app.ui.boxes[1].text.startsWith(QLatin1String("Injected fault")));
        QCOMPARE(db().count("delivery"), 1);
        QCOMPARE(bookingStatus(1), QStringLiteral("Delivered"));
        QCOMPARE(stockRow(), (QVariantList{8, 10}));
        QVERIFY(!reportWindow(app, QStringLiteral("DataReport1")));
    }
};

QTEST_MAIN(TestDelivery)
#include "tst_delivery.moc"
