// The date pickers of every form: the system's short date format with a
// four-digit year, every date from 1 January 100, and stored dates a picker
// cannot show kept as they are. CTest runs this under en_IN, en_US and de_DE,
// whose short formats have two-digit years; CYLIDEX_TEST_LOCALE names the one.
#include "shell/formvalues.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

QDate dateOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// A stored date as text, "<null>" for none: compares what is in the table whatever the backend.
QString storedText(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("<null>");
    return v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString().left(10);
}

QVariant consumerDoc(int conNo)
{
    return db().scalar(QStringLiteral("SELECT \"doc\" FROM \"consumer\" WHERE \"con_no\" = ?"), {qlonglong(conNo)});
}

QVariant bookingDob(int bookId)
{
    return db().scalar(QStringLiteral("SELECT \"dob\" FROM \"booking\" WHERE \"book_id\" = ?"), {qlonglong(bookId)});
}

// Types a date into a picker as a clerk does: into its first section, with the
// separators of the format moving on to the next section.
void typeDate(QDateEdit *picker, const QString &text)
{
    // In an active window, so that a click elsewhere takes the focus as it does for the clerk.
    picker->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(picker->window()));
    picker->setFocus();
    QVERIFY(picker->hasFocus());
    picker->setSelectedSection(picker->sectionAt(0));
    QTest::keyClicks(picker, text);
}

// Opens a form as the user reaches it; the fixture holds consumer 1, booking 1
// and delivery 1, stock and rates.
void openForm(TestApp &app, FormId id)
{
    app.login();
    switch (id) {
    case FormId::Consumers: app.trigger("consumer"); break;
    case FormId::ConsumerV: app.ui.answer(QStringLiteral("1")); app.trigger("vconsumer"); break;
    case FormId::Booking: app.ui.answer(QStringLiteral("1")); app.trigger("book"); break;
    case FormId::Vbook: app.ui.answer(QStringLiteral("1")); app.trigger("vbooking"); break;
    case FormId::Delivery: app.ui.answer(QStringLiteral("2")); app.trigger("dlivery"); break;
    case FormId::Deliveryv: app.ui.answer(QStringLiteral("1")); app.trigger("vdelivery"); break;
    default: QFAIL("no such form here");
    }
    QVERIFY(app.form(id));
    app.ui.clear();
}

void standardFixture()
{
    db().addConsumer(1, QStringLiteral("Asha"), QStringLiteral("Commercial"));
    db().addBooking(1, 1, QDate(2026, 3, 2), 1, QStringLiteral("Delivered"));
    db().addBooking(2, 1, QDate(2026, 3, 20), 1);
    db().addDelivery(1, 1, QDate(2026, 3, 9), 1, 1, 520);
    db().setStock(10, 10);
    db().setRate(350, 500);
}

} // namespace

class TestDatePickers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // The run really is under the locale it names, whose format has a two-digit year.
    void underTheNamedLocale()
    {
        const QString expected = qEnvironmentVariable("CYLIDEX_TEST_LOCALE");
        QVERIFY2(!expected.isEmpty(), "CTest sets CYLIDEX_TEST_LOCALE");
        const QString raw = QLocale::system().dateFormat(QLocale::ShortFormat);
        QCOMPARE(raw, QLocale(expected).dateFormat(QLocale::ShortFormat));
        QVERIFY2(raw.contains(QLatin1String("yy")) && !raw.contains(QLatin1String("yyyy")), qPrintable(raw));
        QCOMPARE(shortDateFormat(), fourDigitYearFormat(raw));
    }

    // Every picker of every form: the widened short format (Consumer View's
    // Date of Connection keeps its own), and the full range of dates.
    void everyPicker_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<bool>("ownFormat");
        QTest::newRow("Consumers DTPicker1") << int(FormId::Consumers) << "DTPicker1" << false;
        QTest::newRow("ConsumerV DTPicker1") << int(FormId::ConsumerV) << "DTPicker1" << true;
        QTest::newRow("ConsumerV DTPicker2") << int(FormId::ConsumerV) << "DTPicker2" << false;
        QTest::newRow("Booking DTPicker1") << int(FormId::Booking) << "DTPicker1" << false;
        QTest::newRow("Booking DTPicker2") << int(FormId::Booking) << "DTPicker2" << false;
        QTest::newRow("Vbook DTPicker1") << int(FormId::Vbook) << "DTPicker1" << false;
        QTest::newRow("Delivery DTPicker1") << int(FormId::Delivery) << "DTPicker1" << false;
        QTest::newRow("Delivery DTPicker2") << int(FormId::Delivery) << "DTPicker2" << false;
        QTest::newRow("Deliveryv DTPicker1") << int(FormId::Deliveryv) << "DTPicker1" << false;
        QTest::newRow("Deliveryv DTPicker2") << int(FormId::Deliveryv) << "DTPicker2" << false;
    }
    void everyPicker()
    {
        QFETCH(int, form);
        QFETCH(QString, picker);
        QFETCH(bool, ownFormat);
        standardFixture();
        TestApp app;
        openForm(app, FormId(form));
        auto *p = app.control<QDateEdit>(FormId(form), picker.toLatin1().constData());
        QVERIFY(p);
        QCOMPARE(p->displayFormat(), ownFormat ? QStringLiteral("dd.MM.yyyy") : shortDateFormat());
        QVERIFY(p->displayFormat().contains(QLatin1String("yyyy")));
        QCOMPARE(p->minimumDate(), QDate(100, 1, 1));
        QCOMPARE(p->maximumDate(), QDate(9999, 12, 31));
        // What the picker shows reads back as its date with the century.
        QCOMPARE(QLocale::system().toDate(p->text(), p->displayFormat()), p->date());
    }

    // A date of the last century typed into Add > Consumer's Date of Connection,
    // and into View > Booking's Date, is stored in that century. Typed with two
    // digits as the old format took it (15/01/99), the year is not complete: the
    // picker keeps its year when it loses the focus, and never stores 2099.
    void typedDateStored_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("twoDigits");
        QTest::newRow("Consumers, four digits") << int(FormId::Consumers) << false;
        QTest::newRow("Consumers, two digits") << int(FormId::Consumers) << true;
        QTest::newRow("Vbook, four digits") << int(FormId::Vbook) << false;
        QTest::newRow("Vbook, two digits") << int(FormId::Vbook) << true;
    }
    void typedDateStored()
    {
        QFETCH(int, form);
        QFETCH(bool, twoDigits);
        const QDate meant(1999, 1, 15);
        const QString raw = QLocale::system().dateFormat(QLocale::ShortFormat);
        const QString typed = QLocale::system().toString(meant, twoDigits ? raw : shortDateFormat());
        TestApp app;
        if (FormId(form) == FormId::Vbook) {
            db().addConsumer(1);
            db().addBooking(1, 1, QDate(2024, 6, 30));
        }
        openForm(app, FormId(form));
        auto *picker = app.control<QDateEdit>(FormId(form), "DTPicker1");
        QVERIFY(picker);
        const QDate before = picker->date();
        if (FormId(form) == FormId::Consumers) {
            const char *boxes[] = {"Text2", "Text3", "Text4", "Text5", "Text6", "Text7"};
            const char *values[] = {"Asha", "Rani", "12 Gandhi Nagar", "Near Post Office", "244901", "9412345678"};
            for (int i = 0; i < 6; ++i)
                TestApp::type(app.control<QLineEdit>(FormId::Consumers, boxes[i]), QString::fromLatin1(values[i]));
        }
        typeDate(picker, typed);
        QCOMPARE(picker->text(), typed);
        if (!twoDigits) {
            // To look at: the form with the date as typed.
            app.form(FormId(form))->grab().save(QDir::temp().filePath(
                QStringLiteral("cylidex-picker-%1-%2.png").arg(qEnvironmentVariable("CYLIDEX_TEST_LOCALE"), app.form(FormId(form))->objectName())));
        }
        app.click(FormId(form), "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), FormId(form) == FormId::Consumers ? QStringLiteral("Saved") : QStringLiteral("Booking"));
        const QDate stored = dateOf(FormId(form) == FormId::Consumers ? consumerDoc(1) : bookingDob(1));
        if (!twoDigits) {
            QCOMPARE(stored, meant);
            return;
        }
        QVERIFY2(stored.year() != 2099, qPrintable(stored.toString(Qt::ISODate)));
        // The year typed was incomplete: the picker went back to its own year, and
        // what is stored is what it shows, in full.
        QCOMPARE(stored.year(), before.year());
        QCOMPARE(stored, picker->date());
        QCOMPARE(picker->text(), QLocale::system().toString(stored, shortDateFormat()));
    }

    // A stored date that the picker can show appears exactly, also before the
    // toolkit's usual first date of 14 September 1752, and Update writes it back
    // unchanged. One it cannot show (empty, or before the year 100) leaves the
    // picker as it was and is not written back by an unrelated Update; once the
    // user changes the picker, the new date is written.
    void storedDatesKept_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QDate>("stored"); // an invalid date stands for NULL
        QTest::addColumn<bool>("shown");
        for (int form : {int(FormId::ConsumerV), int(FormId::Vbook)}) {
            const char *name = FormId(form) == FormId::ConsumerV ? "ConsumerV" : "Vbook";
            QTest::addRow("%s 1999-01-15", name) << form << QDate(1999, 1, 15) << true;
            QTest::addRow("%s 1700-06-30", name) << form << QDate(1700, 6, 30) << true;
            QTest::addRow("%s 0100-01-01", name) << form << QDate(100, 1, 1) << true;
            QTest::addRow("%s 9999-12-31", name) << form << QDate(9999, 12, 31) << true;
            QTest::addRow("%s 0099-12-31", name) << form << QDate(99, 12, 31) << false;
            QTest::addRow("%s 0001-01-01", name) << form << QDate(1, 1, 1) << false;
            QTest::addRow("%s NULL", name) << form << QDate() << false;
        }
    }
    void storedDatesKept()
    {
        QFETCH(int, form);
        QFETCH(QDate, stored);
        QFETCH(bool, shown);
        const bool view = FormId(form) == FormId::ConsumerV;
        db().addConsumer(1);
        db().addBooking(1, 1, QDate(2024, 6, 30));
        const QString column = view ? QStringLiteral("UPDATE \"consumer\" SET \"doc\" = ?")
                                    : QStringLiteral("UPDATE \"booking\" SET \"dob\" = ?");
        db().exec(column, {stored.isValid() ? db().date(stored) : QVariant()});
        const auto read = [&] { return view ? consumerDoc(1) : bookingDob(1); };
        const QString before = storedText(read());
        QCOMPARE(before, stored.isValid() ? stored.toString(Qt::ISODate) : QStringLiteral("<null>"));

        TestApp app;
        openForm(app, FormId(form));
        auto *picker = app.control<QDateEdit>(FormId(form), "DTPicker1");
        QVERIFY(picker);
        const QDate initial = QDateEdit().date();
        QCOMPARE(picker->date(), shown ? stored : initial);

        // An unrelated change: a name, or the cylinder count.
        if (view) {
            auto *name = app.control<QLineEdit>(FormId::ConsumerV, "Text2");
            name->clear();
            TestApp::type(name, QStringLiteral("Meena"));
        }
        app.click(FormId(form), "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), view ? QStringLiteral("Update") : QStringLiteral("Booking"));
        QCOMPARE(storedText(read()), before);
        if (view)
            QCOMPARE(db().scalar(QStringLiteral("SELECT \"fname\" FROM \"consumer\"")).toString(), QStringLiteral("Meena"));

        // A date the user picks is written.
        picker->setDate(QDate(2010, 5, 5));
        app.click(FormId(form), "Command1");
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(dateOf(read()), QDate(2010, 5, 5));
    }
};

QTEST_MAIN(TestDatePickers)
#include "tst_datepickers.moc"
