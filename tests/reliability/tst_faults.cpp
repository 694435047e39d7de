// Fault injection at every statement of every handler that writes: after each
// fault the tables are exactly as before the handler began, the driver's text
// was shown and the program ended with a failure status.

#include "login/passwordhash.h"
#include "store/faultinjection.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QComboBox>
#include <QtTest>
#include <functional>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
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
};

void standardFixture()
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

void viaPrompt(TestApp &app, const char *item, int number)
{
    app.ui.answer(QString::number(number));
    app.trigger(item);
}

void setText(TestApp &app, FormId id, const char *box, const QString &text)
{
    auto *edit = app.control<QLineEdit>(id, box);
    QVERIFY2(edit, box);
    edit->setText(text);
}

// A dump in which one-way password forms compare equal: each is made with a fresh salt.
QString dumpOf()
{
    static const QRegularExpression hash(QStringLiteral("\\$argon2id\\$[^|\\n]*"));
    // The ledger's lines carry the time they were written, which differs from run to run.
    static const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z"));
    return db().dump().replace(hash, QStringLiteral("<one-way form>")).replace(time, QStringLiteral("<time>"));
}

const std::vector<Handler> &handlers()
{
    static const std::vector<Handler> list{
        {"Add consumer", standardFixture,
         [](TestApp &app) {
             app.trigger("consumer");
             const char *boxes[] = {"Text2", "Text3", "Text4", "Text5", "Text6", "Text7"};
             for (const char *b : boxes)
                 setText(app, FormId::Consumers, b, QStringLiteral("12"));
         },
         [](TestApp &app) { app.click(FormId::Consumers, "Command1"); }, QStringLiteral("Consumer entered")},
        {"Update consumer", standardFixture, [](TestApp &app) { viaPrompt(app, "vconsumer", 1); },
         [](TestApp &app) { app.click(FormId::ConsumerV, "Command1"); }, QStringLiteral("Record updated Sucessfully")},
        {"Delete consumer", standardFixture, [](TestApp &app) { viaPrompt(app, "vconsumer", 1); },
         [](TestApp &app) { app.click(FormId::ConsumerV, "Command3"); }, QStringLiteral("Consumer deleted")},
        {"Book", standardFixture, [](TestApp &app) { viaPrompt(app, "book", 2); },
         [](TestApp &app) { app.click(FormId::Booking, "Command1"); }, QStringLiteral("Booking entered")},
        {"Booking update", standardFixture, [](TestApp &app) { viaPrompt(app, "vbooking", 1); },
         [](TestApp &app) { app.click(FormId::Vbook, "Command1"); }, QStringLiteral("Booking updated Sucessfully")},
        {"Cancel booking", standardFixture, [](TestApp &app) { viaPrompt(app, "vbooking", 1); },
         [](TestApp &app) { app.click(FormId::Vbook, "Command3"); }, QStringLiteral("Booking canceled")},
        {"Stock update", standardFixture,
         [](TestApp &app) {
             app.trigger("stockupdate");
             setText(app, FormId::Stock, "Text1", QStringLiteral("30"));
             setText(app, FormId::Stock, "Text2", QStringLiteral("15"));
         },
         [](TestApp &app) { app.click(FormId::Stock, "Command1"); }, QStringLiteral("Stock updated Succesfully")},
        {"Stock received", standardFixture,
         [](TestApp &app) {
             app.trigger("stockreceived");
             setText(app, FormId::StockReceived, "Text1", QStringLiteral("30"));
             setText(app, FormId::StockReceived, "Text3", QStringLiteral("DN 5"));
         },
         [](TestApp &app) { app.click(FormId::StockReceived, "Command1"); }, QStringLiteral("Stock received")},
        {"Rate update", standardFixture,
         [](TestApp &app) {
             app.trigger("rate");
             setText(app, FormId::Vrate, "Text1", QStringLiteral("360"));
             setText(app, FormId::Vrate, "Text2", QStringLiteral("1300"));
         },
         [](TestApp &app) { app.click(FormId::Vrate, "Command1"); }, QStringLiteral("Rate updated Succesfully")},
        {"Deliver", standardFixture, [](TestApp &app) { viaPrompt(app, "dlivery", 1); },
         [](TestApp &app) { app.click(FormId::Delivery, "Command1"); }, QStringLiteral("Delivery record entered. Wait for Invoice")},
        {"Delete delivery", standardFixture, [](TestApp &app) { viaPrompt(app, "vdelivery", 1); },
         [](TestApp &app) { app.click(FormId::Deliveryv, "Command4"); }, QStringLiteral("Record Deleted")},
        {"Password set", [] { standardFixture(); db().exec(QStringLiteral("DELETE FROM \"password\"")); },
         [](TestApp &app) {
             app.trigger("changepassword");
             setText(app, FormId::Password, "Text2", QStringLiteral("new"));
             setText(app, FormId::Password, "Text3", QStringLiteral("new"));
         },
         [](TestApp &app) { app.click(FormId::Password, "Command1"); }, QStringLiteral("Password Updated sucessfully")},
        {"Password change", standardFixture,
         [](TestApp &app) {
             app.trigger("changepassword");
             setText(app, FormId::Password, "Text1", QStringLiteral("old"));
             setText(app, FormId::Password, "Text2", QStringLiteral("new"));
             setText(app, FormId::Password, "Text3", QStringLiteral("new"));
         },
         [](TestApp &app) { app.click(FormId::Password, "Command1"); }, QStringLiteral("Password Updated sucessfully")},
    };
    return list;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyStatementOfEveryWriter()
    {
        QStringList table;
        table << QStringLiteral("%1 %2 %3 %4").arg(QStringLiteral("handler"), -18).arg(QStringLiteral("statements"), 11)
                     .arg(QStringLiteral("injected"), 9).arg(QStringLiteral("survived"), 9);
        int totalInjected = 0, totalSurvived = 0;
        for (const Handler &h : handlers()) {
            // A clean run: the handler works and tells how many statements it runs.
            int statements = 0;
            int committedAt = 0; // statements up to the handler's commit; later ones only read
            QString after;
            {
                db().reset();
                h.fixture();
                TestApp app;
                app.login();
                h.prepare(app);
                app.ui.clear();
                faultinjection::resetCount();
                faultinjection::setRecording(true);
                h.act(app);
                statements = faultinjection::executedStatements();
                const auto recorded = faultinjection::takeRecorded();
                faultinjection::setRecording(false);
                // The last statement that stores anything: a commit, or a write
                // made on its own.
                for (int i = 0; i < recorded.size(); ++i) {
                    const QString &sql = recorded[i].sql;
                    if (sql == QLatin1String("COMMIT") || sql.startsWith(QLatin1String("INSERT"))
                        || sql.startsWith(QLatin1String("UPDATE")) || sql.startsWith(QLatin1String("DELETE")))
                        committedAt = i + 1;
                }
                after = dumpOf();
                if (qEnvironmentVariableIsSet("CYLIDEX_FAULTS_TRACE"))
                    for (int i = 0; i < recorded.size(); ++i)
                        qInfo("%s %d: %s", h.name, i + 1, qPrintable(recorded[i].sql.left(100)));
                QVERIFY2(!app.ui.boxes.isEmpty() && app.ui.boxes.first().text == h.success,
                         qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(h.name), app.ui.lastText())));
                QVERIFY2(!app.exitStatus, h.name);
            }
            QVERIFY2(statements > 0, h.name);
            int survived = 0;
            for (int k = 1; k <= statements; ++k) {
                db().reset();
                h.fixture();
                TestApp app;
                app.login();
                h.prepare(app);
                app.ui.clear();
                const QString before = dumpOf();
                faultinjection::resetCount();
                faultinjection::failStatement(k);
                h.act(app);
                faultinjection::resetCount();
                // Before the commit nothing may be left; after it (the invoice
                // reading what was stored) the whole change is there.
                const bool intact = dumpOf() == (k <= committedAt ? before : after);
                if (!intact && qEnvironmentVariableIsSet("CYLIDEX_FAULTS_TRACE"))
                    qInfo("expected:\n%s\nfound:\n%s", qPrintable(k <= committedAt ? before : after), qPrintable(db().dump()));
                const bool shown = !app.ui.boxes.isEmpty() && app.ui.boxes.last().text.startsWith(QStringLiteral("Injected fault"))
                                   && app.ui.boxes.last().title == QStringLiteral("Cylidex");
                const bool noSuccess = std::none_of(app.ui.boxes.cbegin(), app.ui.boxes.cend(),
                                                    [&](const auto &b) { return b.text == h.success; });
                const bool ended = app.exitStatus == std::optional<int>(1);
                QVERIFY2(intact, qPrintable(QStringLiteral("%1, statement %2: tables changed").arg(QLatin1String(h.name)).arg(k)));
                QVERIFY2(shown, qPrintable(QStringLiteral("%1, statement %2: no driver text shown").arg(QLatin1String(h.name)).arg(k)));
                QVERIFY2(noSuccess || k > committedAt, qPrintable(QStringLiteral("%1, statement %2: success reported").arg(QLatin1String(h.name)).arg(k)));
                QVERIFY2(ended, qPrintable(QStringLiteral("%1, statement %2: program did not end").arg(QLatin1String(h.name)).arg(k)));
                ++survived;
            }
            totalInjected += statements;
            totalSurvived += survived;
            table << QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(h.name), -18).arg(statements, 11).arg(statements, 9).arg(survived, 9);
        }
        table << QStringLiteral("%1 %2 %3 %4").arg(QStringLiteral("total"), -18).arg(QString(), 11).arg(totalInjected, 9).arg(totalSurvived, 9);
        for (const QString &line : table)
            qInfo("%s", qPrintable(line));
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
