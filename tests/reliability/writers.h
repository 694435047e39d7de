#pragma once

// The program's writing handlers, each with what it needs to run: the rows of
// its fixture, the form opened and filled, the press itself and the
// confirmation it shows. The reliability tests run every one of them through
// what can go wrong while it writes.

#include "login/passwordhash.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QtTest>
#include <functional>
#include <vector>

namespace cylidex::test::writers {

inline TestDatabase &db()
{
    return TestDatabase::instance();
}

struct Handler
{
    const char *name;
    std::function<void()> fixture;            // rows the handler needs
    std::function<void(TestApp &)> prepare;   // opens the form and fills it (not counted)
    std::function<void(TestApp &)> act;       // the handler itself
    QString success;                          // its confirmation when nothing fails
    std::vector<const char *> changes;        // the tables whose stored rows it updates or deletes
    std::vector<const char *> adds;           // the tables it adds a row to
};

inline void standardFixture()
{
    db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("11/11/2005"));
    db().addConsumer(2, QStringLiteral("Hotel"), QStringLiteral("Commercial"), QStringLiteral("2026-01-02"));
    db().addBooking(1, 1, QDate(2026, 1, 2));
    db().addBooking(2, 2, QDate(2026, 1, 3), 3, QStringLiteral("Delivered"));
    db().addDelivery(1, 2, QDate(2026, 1, 4), 2, 3, 3900);
    db().setStock(20, 10);
    db().setRate(350, 1250);
    static const QString oldPassword = hashPassword(QStringLiteral("old")); // one salt, so dumps compare
    db().setPassword(oldPassword);
}

inline void viaPrompt(TestApp &app, const char *item, int number)
{
    app.ui.answer(QString::number(number));
    app.trigger(item);
}

inline void setText(TestApp &app, FormId id, const char *box, const QString &text)
{
    auto *edit = app.control<QLineEdit>(id, box);
    QVERIFY2(edit, box);
    edit->setText(text);
}

// Logs in and opens the handler's form, filled, with nothing recorded yet.
inline void ready(const Handler &h, TestApp &app)
{
    app.login();
    h.prepare(app);
    app.ui.clear();
}

// A dump in which one-way password forms compare equal: each is made with a fresh salt.
inline QString dumpOf()
{
    static const QRegularExpression hash(QStringLiteral("\\$argon2id\\$[^|\\n]*"));
    // The ledger's lines carry the time they were written, which differs from run to run.
    static const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z"));
    return db().dump().replace(hash, QStringLiteral("<one-way form>")).replace(time, QStringLiteral("<time>"));
}

inline const std::vector<Handler> &handlers()
{
    static const std::vector<Handler> list{
        {"Add consumer", standardFixture,
         [](TestApp &app) {
             app.trigger("consumer");
             const char *boxes[] = {"Text2", "Text3", "Text4", "Text5", "Text6", "Text7"};
             for (const char *b : boxes)
                 setText(app, FormId::Consumers, b, QStringLiteral("12"));
         },
         [](TestApp &app) { app.click(FormId::Consumers, "Command1"); }, QStringLiteral("Consumer entered"), {}, {"consumer"}},
        {"Update consumer", standardFixture, [](TestApp &app) { viaPrompt(app, "vconsumer", 1); },
         [](TestApp &app) { app.click(FormId::ConsumerV, "Command1"); }, QStringLiteral("Record updated Sucessfully"), {"consumer"}, {}},
        {"Delete consumer", standardFixture, [](TestApp &app) { viaPrompt(app, "vconsumer", 1); },
         [](TestApp &app) { app.click(FormId::ConsumerV, "Command3"); }, QStringLiteral("Consumer deleted"), {"consumer"}, {}},
        {"Book", standardFixture, [](TestApp &app) { viaPrompt(app, "book", 2); },
         [](TestApp &app) { app.click(FormId::Booking, "Command1"); }, QStringLiteral("Booking entered"), {"consumer"}, {"booking"}},
        {"Booking update", standardFixture, [](TestApp &app) { viaPrompt(app, "vbooking", 1); },
         [](TestApp &app) { app.click(FormId::Vbook, "Command1"); }, QStringLiteral("Booking updated Sucessfully"), {"booking"}, {}},
        {"Cancel booking", standardFixture, [](TestApp &app) { viaPrompt(app, "vbooking", 1); },
         [](TestApp &app) { app.click(FormId::Vbook, "Command3"); }, QStringLiteral("Booking canceled"), {"booking", "consumer"}, {}},
        {"Stock update", standardFixture,
         [](TestApp &app) {
             app.trigger("stockupdate");
             setText(app, FormId::Stock, "Text1", QStringLiteral("30"));
             setText(app, FormId::Stock, "Text2", QStringLiteral("15"));
         },
         [](TestApp &app) { app.click(FormId::Stock, "Command1"); }, QStringLiteral("Stock updated Succesfully"), {"stock"}, {}},
        {"Stock received", standardFixture,
         [](TestApp &app) {
             app.trigger("stockreceived");
             setText(app, FormId::StockReceived, "Text1", QStringLiteral("30"));
             setText(app, FormId::StockReceived, "Text3", QStringLiteral("DN 5"));
         },
         [](TestApp &app) { app.click(FormId::StockReceived, "Command1"); }, QStringLiteral("Stock received"), {"stock"}, {}},
        {"Rate update", standardFixture,
         [](TestApp &app) {
             app.trigger("rate");
             setText(app, FormId::Vrate, "Text1", QStringLiteral("360"));
             setText(app, FormId::Vrate, "Text2", QStringLiteral("1300"));
         },
         [](TestApp &app) { app.click(FormId::Vrate, "Command1"); }, QStringLiteral("Rate updated Succesfully"), {"rate"}, {}},
        {"Deliver", standardFixture, [](TestApp &app) { viaPrompt(app, "dlivery", 1); },
         [](TestApp &app) { app.click(FormId::Delivery, "Command1"); }, QStringLiteral("Delivery record entered. Wait for Invoice"), {"stock", "booking"}, {"delivery"}},
        {"Delete delivery", standardFixture, [](TestApp &app) { viaPrompt(app, "vdelivery", 1); },
         [](TestApp &app) { app.click(FormId::Deliveryv, "Command4"); }, QStringLiteral("Record Deleted"), {"stock", "booking", "delivery"}, {}},
        {"Password set", [] { standardFixture(); db().exec(QStringLiteral("DELETE FROM \"password\"")); },
         [](TestApp &app) {
             app.trigger("changepassword");
             setText(app, FormId::Password, "Text2", QStringLiteral("new"));
             setText(app, FormId::Password, "Text3", QStringLiteral("new"));
         },
         [](TestApp &app) { app.click(FormId::Password, "Command1"); }, QStringLiteral("Password Updated sucessfully"), {}, {"password"}},
        {"Password change", standardFixture,
         [](TestApp &app) {
             app.trigger("changepassword");
             setText(app, FormId::Password, "Text1", QStringLiteral("old"));
             setText(app, FormId::Password, "Text2", QStringLiteral("new"));
             setText(app, FormId::Password, "Text3", QStringLiteral("new"));
         },
         [](TestApp &app) { app.click(FormId::Password, "Command1"); }, QStringLiteral("Password Updated sucessfully"), {"password"}, {}},
    };
    return list;
}

} // namespace cylidex::test::writers
