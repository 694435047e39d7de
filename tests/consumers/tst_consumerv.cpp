/*
 * Runs the consumer view form inside a test application and checks what it shows, what it writes
 * and when it closes. A test stores its rows through db(), builds a TestApp and lets open() reach
 * the form by the menu and a scripted number; the rows come first because the form loads at that
 * point. Buttons are clicked by control name, message boxes are read back from app.ui, and
 * consumerRows() or db().dump() tells what was written. The database and the fault injection are
 * shared by the tests, so init() puts both back before each run.
 */
#include "consumers/consumerv.h"
#include "shell/characterlimit.h"
#include "store/faultinjection.h"
#include "store/handoff.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QDateEdit>
#include <QLabel>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

// In the order of con_no, fname, lname, aline1, aline2, pin and phone. Index 0 is the number and 1
// to 6 are the editable details; loops that start at 1 rely on Text1 staying first.
const char *const boxNames[] = {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Text7"};

// View > Consumer for `number`, as the user reaches the form.
void open(TestApp &app, int number)
{
    // The answer has to be queued before the command is triggered, since the number prompt takes
    // it while the command runs. The final clear() drops what opening recorded, so a test that
    // expects one message box counts from zero.
    app.login();
    app.ui.answer(QString::number(number));
    app.trigger("vconsumer");
    QVERIFY(app.form(FormId::ConsumerV));
    app.ui.clear();
}

QLineEdit *box(TestApp &app, const char *name)
{
    return app.control<QLineEdit>(FormId::ConsumerV, name);
}

// Tests address the result by position: 0 is con_no, 1 to 4 the names and address lines, 5 pin, 6
// phone, 7 doc, 8 lastbook, 9 ctype and 10 cstat, so a change to the column list shifts their
// indexes. Sorting by row_id gives a fixed order, in which the tests take rows[0] as the consumer
// they added first.
QList<QVariantList> consumerRows()
{
    return db().rows(QStringLiteral("SELECT \"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\","
                                     "\"lastbook\",\"ctype\",\"cstat\" FROM \"consumer\" ORDER BY \"row_id\""));
}

// Accepts a native date as well as text. For text the first ten characters are parsed, so
// 2017-07-07 followed by a time of day still gives 7 July 2017. Other text gives an invalid date,
// which fails the comparison.
QDate dateOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// A row as text, dates included, for comparing rows before and after.
QStringList texts(const QVariantList &row)
{
    QStringList out;
    // Null and an empty string both become an empty text through toString(). The marker keeps them
    // apart, so that a write replacing one with the other does not compare as unchanged.
    for (const QVariant &v : row)
        out << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    return out;
}

} // namespace

// Qt Test runs init() before each test slot and again before each data row. A slot ending in _data
// supplies the rows for the slot of the same name, which picks up the columns with QFETCH.
class TestConsumerV : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        db().reset();
        // Zero disarms the injection, so a fault armed by one test cannot reach into the next.
        faultinjection::failStatement(0);
    }

    void formAsOpened()
    {
        db().addConsumer(3, QStringLiteral("Ravi"), QStringLiteral("Domestic"), QStringLiteral("No"), QStringLiteral("Active"),
                         QStringLiteral("Near Post Office"), QDate(2021, 6, 9));
        TestApp app;
        open(app, 3);
        Form *form = app.form(FormId::ConsumerV);
        QCOMPARE(form->windowTitle(), QStringLiteral("Consumer View"));
        QMdiSubWindow *sub = app.main().subWindow(FormId::ConsumerV);
        QVERIFY(!(sub->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto *heading = form->findChild<QLabel *>(QStringLiteral("Vconsumer"));
        QCOMPARE(heading->text(), QStringLiteral("Consumer"));
        QCOMPARE(heading->font().pointSize(), 18);
        QVERIFY(heading->font().bold() && heading->font().underline());
        QCOMPARE(form->focusWidget(), app.control<QWidget>(FormId::ConsumerV, "Command2"));
        QCOMPARE(app.control<QAbstractButton>(FormId::ConsumerV, "Command1")->text(), QStringLiteral("Update"));
        QCOMPARE(app.control<QAbstractButton>(FormId::ConsumerV, "Command2")->text(), QStringLiteral("Cancel"));
        QCOMPARE(app.control<QAbstractButton>(FormId::ConsumerV, "Command3")->text(), QStringLiteral("Delete"));
        QVERIFY(!box(app, "Text1")->isEnabled());
        // limits[0] belongs to Text2, hence the i - 1: Text4 is boxNames[3] and gets limits[2],
        // which is 49. Text1 has no entry because it is disabled. The limits concern typing;
        // longer stored text must still fit, as longStoredTextKept() shows.
        const int limits[] = {19, 19, 49, 49, 6, 11};
        for (int i = 1; i < 7; ++i) {
            QCOMPARE(typingLimit(box(app, boxNames[i])), limits[i - 1]);
            QVERIFY(box(app, boxNames[i])->isEnabled());
        }
        auto *doc = app.control<QDateEdit>(FormId::ConsumerV, "DTPicker1");
        QCOMPARE(doc->displayFormat(), QStringLiteral("dd.MM.yyyy"));
        QCOMPARE(doc->text(), QStringLiteral("09.06.2021"));
        QCOMPARE(app.control<QDateEdit>(FormId::ConsumerV, "DTPicker2")->displayFormat(),
                 QLocale::system().dateFormat(QLocale::ShortFormat));
        // Both types stay choosable: Update may change the type.
        QVERIFY(app.control<QRadioButton>(FormId::ConsumerV, "Option1")->isEnabled());
        QVERIFY(app.control<QRadioButton>(FormId::ConsumerV, "Option2")->isEnabled());

        // The expected tab order after Command2, which is left out because the walk starts there
        // and looks at its successors.
        const QStringList order{QStringLiteral("Command1"), QStringLiteral("Text7"), QStringLiteral("Text5"), QStringLiteral("Text4"),
                                QStringLiteral("Text3"), QStringLiteral("Text2"), QStringLiteral("Text1"), QStringLiteral("Command3"),
                                QStringLiteral("DTPicker1"), QStringLiteral("Text6"), QStringLiteral("Option2"),
                                QStringLiteral("Option1"), QStringLiteral("DTPicker2")};
        QStringList seen;
        QWidget *w = app.control<QWidget>(FormId::ConsumerV, "Command2");
        // The focus chain is a ring that can also hold widgets outside the list, such as inner
        // editors, so other names are skipped and a listed name is taken the first time it
        // appears. The walk ends once all 13 are found; the guard of 200 steps ends it if one is
        // missing, and the comparison then reports the shorter list.
        for (int guard = 0; guard < 200 && seen.size() < order.size(); ++guard) {
            w = w->nextInFocusChain();
            if (order.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen << w->objectName();
        }
        QCOMPARE(seen, order);

        const struct { const char *label, *field; QString caption; } pairs[] = {
            {"Label2", "Text1", QStringLiteral("Consumer No:")}, {"Label3", "Text2", QStringLiteral("First Name")},
            {"Label11", "Text3", QStringLiteral("Last Name")}, {"Label4", "Text4", QStringLiteral("Address Line1")},
            {"Label5", "Text5", QStringLiteral("Address Line2")}, {"Label7", "Text6", QStringLiteral("Pin")},
            {"Label6", "Text7", QStringLiteral("Phone")}, {"Label8", "DTPicker1", QStringLiteral("Date of Connection")},
            {"Label1", "DTPicker2", QStringLiteral("Last Booking")}, {"Label9", "Frame2", QStringLiteral("Cylinder Type")}};
        for (const auto &p : pairs) {
            auto *label = form->findChild<QLabel *>(QString::fromLatin1(p.label));
            auto *field = form->findChild<QWidget *>(QString::fromLatin1(p.field));
            QVERIFY2(label && field, p.label);
            QCOMPARE(label->text(), p.caption);
            // Mapped to the form's coordinates, because a label and its field may have different
            // parents and their own positions would then not be comparable.
            const QRect l(label->mapTo(form, QPoint()), label->size());
            const QRect f(field->mapTo(form, QPoint()), field->size());
            QVERIFY2(l.right() < f.left(), p.label);
            // The label's vertical centre must fall within the field's height. For a field
            // covering y 100 to 123, a label centred at 111 passes and one centred at 130 fails.
            QVERIFY2(l.center().y() >= f.top() && l.center().y() <= f.bottom(), p.label);
            QVERIFY2(label->width() >= label->sizeHint().width(), p.label);
        }
        // Looks for controls squeezed below the size they need. Hidden and unnamed widgets are
        // passed over, as are Qt's internal ones, whose names begin with qt_, and descendants of
        // QFrame, which include QLabel. A widget without a minimum hint reports -1 by -1, which
        // passes at any size.
        for (QWidget *c : form->findChildren<QWidget *>())
            if (c->isVisible() && !c->objectName().isEmpty() && !c->objectName().startsWith(QLatin1String("qt_")) && !c->inherits("QFrame"))
                QVERIFY2(c->width() >= c->minimumSizeHint().width() && c->height() >= c->minimumSizeHint().height(),
                         qPrintable(c->objectName()));
    }

    void load_data()
    {
        QTest::addColumn<QString>("lastbook");
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<bool>("labelEnabled");
        QTest::addColumn<QDate>("lastBooking"); // what the Last Booking picker shows
        QTest::addColumn<bool>("commercial");
        // A new QDateEdit tells which date a picker shows before one is set, and that is what
        // DTPicker2 must show when lastbook holds no date.
        const QDate initial = QDateEdit().date();
        QTest::newRow("never booked") << "No" << "Domestic" << false << initial << false;
        QTest::newRow("booking cancelled") << "11/11/2005" << "Domestic" << true << QDate(2005, 11, 11) << false;
        QTest::newRow("booked") << "2024-03-10" << "Domestic" << true << QDate(2024, 3, 10) << false;
        QTest::newRow("commercial") << "2023-12-31" << "Commercial" << true << QDate(2023, 12, 31) << true;
        QTest::newRow("type word in another case is domestic") << "No" << "commercial" << false << initial << false;
        // Two decisions differ here: the text is not exactly No, so the label is enabled, yet it
        // cannot be read as a date, so the picker keeps its initial value. With No the picker
        // looks the same but the label is disabled.
        QTest::newRow("lastbook neither No nor a date") << "no" << "Domestic" << true << initial << false;
    }
    void load()
    {
        QFETCH(QString, lastbook);
        QFETCH(QString, ctype);
        QFETCH(bool, labelEnabled);
        QFETCH(QDate, lastBooking);
        QFETCH(bool, commercial);
        // Consumer 1 is stored ahead of consumer 8, so a form that loaded the first row in place
        // of the number asked for would fail.
        db().addConsumer(1);
        db().addConsumer(8, QStringLiteral("Meena"), ctype, lastbook, QStringLiteral("Active"), QStringLiteral("Behind Temple"),
                         QDate(2018, 4, 1));
        TestApp app;
        open(app, 8);
        const QStringList expected{QStringLiteral("8"), QStringLiteral("Meena"), QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"),
                                   QStringLiteral("Behind Temple"), QStringLiteral("244901"), QStringLiteral("9412345678")};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(box(app, boxNames[i])->text(), expected[i]);
        QCOMPARE(app.control<QDateEdit>(FormId::ConsumerV, "DTPicker1")->date(), QDate(2018, 4, 1));
        QCOMPARE(app.control<QLabel>(FormId::ConsumerV, "Label1")->isEnabled(), labelEnabled);
        QCOMPARE(app.control<QDateEdit>(FormId::ConsumerV, "DTPicker2")->date(), lastBooking);
        QCOMPARE(app.control<QRadioButton>(FormId::ConsumerV, "Option2")->isChecked(), commercial);
        QCOMPARE(app.control<QRadioButton>(FormId::ConsumerV, "Option1")->isChecked(), !commercial);
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(app.form(FormId::ConsumerV)->recordNumber(), std::optional<qint32>(8));
    }

    // Update rewrites the shown consumer's details; last booking and status stay.
    void updateTwice()
    {
        // Consumer 5 lies between 2 and 6, so a write that reaches a neighbouring row shows up in
        // rows 0 and 2.
        db().addConsumer(2);
        db().addConsumer(5, QStringLiteral("Ravi"), QStringLiteral("Domestic"), QStringLiteral("2024-01-02"));
        db().addConsumer(6);
        TestApp app;
        open(app, 5);
        const auto others = [] {
            const auto rows = consumerRows();
            return QList<QStringList>{texts(rows[0]), texts(rows[2])};
        };
        const auto untouched = others();
        box(app, "Text2")->clear();
        TestApp::type(box(app, "Text2"), QStringLiteral("Ravi Kumar"));
        // Quotes, semicolons and comment marks must reach the column as plain text and not become
        // part of the statement. The next line does the same for non-Latin letters and double
        // quotes.
        TestApp::paste(box(app, "Text4"), QStringLiteral("'; DROP TABLE consumer; --"));
        TestApp::paste(box(app, "Text5"), QString::fromUtf8("\u0917\u093e\u0901\u0935 \"Old\" Road"));
        box(app, "Text7")->clear();
        TestApp::type(box(app, "Text7"), QStringLiteral("0595 23504"));
        app.control<QDateEdit>(FormId::ConsumerV, "DTPicker1")->setDate(QDate(2017, 7, 7));
        app.control<QDateEdit>(FormId::ConsumerV, "DTPicker2")->setDate(QDate(2001, 1, 1)); // never written
        QTest::mouseClick(app.control<QRadioButton>(FormId::ConsumerV, "Option2"), Qt::LeftButton);
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (ScriptedInteraction::Box{QStringLiteral("Record updated Sucessfully"), QStringLiteral("Update")}));
        QVERIFY(app.form(FormId::ConsumerV));
        auto row = consumerRows()[1];
        QCOMPARE(row[0].toLongLong(), 5);
        QCOMPARE(row[1].toString(), QStringLiteral("Ravi Kumar"));
        QCOMPARE(row[3].toString(), QStringLiteral("'; DROP TABLE consumer; --"));
        QCOMPARE(row[4].toString(), QString::fromUtf8("\u0917\u093e\u0901\u0935 \"Old\" Road"));
        QCOMPARE(row[6].toString(), QStringLiteral("0595 23504"));
        QCOMPARE(dateOf(row[7]), QDate(2017, 7, 7));
        // Unchanged although DTPicker2 was moved to 2001-01-01 before the click.
        QCOMPARE(row[8].toString(), QStringLiteral("2024-01-02"));
        QCOMPARE(row[9].toString(), QStringLiteral("Commercial"));
        QCOMPARE(row[10].toString(), QStringLiteral("Active"));

        // Again, on the same row, back to domestic.
        QTest::mouseClick(app.control<QRadioButton>(FormId::ConsumerV, "Option1"), Qt::LeftButton);
        // Three blanks count as a filled box: the required check does not trim, and the blanks are
        // stored as they are.
        TestApp::paste(box(app, "Text3"), QStringLiteral("   "));
        // This update starts from the row as the first one left it, so the form has to treat its
        // own earlier write as current and not as a change made elsewhere.
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(app.ui.boxes.size(), 2);
        QCOMPARE(app.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        row = consumerRows()[1];
        QCOMPARE(row[2].toString(), QStringLiteral("   "));
        QCOMPARE(row[9].toString(), QStringLiteral("Domestic"));
        QCOMPARE(row[1].toString(), QStringLiteral("Ravi Kumar"));
        QCOMPARE(consumerRows().size(), 3);
        QCOMPARE(others(), untouched);
        QVERIFY(!app.exitStatus);
    }

    // All seven boxes are required; Address Line2 too, unlike the entry form.
    void updateRequiresEveryBox_data()
    {
        // Text1 has no row because it is disabled and a user cannot empty it; noConsumerShown()
        // covers the case in which it is blank.
        QTest::addColumn<QString>("missing");
        for (const char *name : {"Text2", "Text3", "Text4", "Text5", "Text6", "Text7"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void updateRequiresEveryBox()
    {
        QFETCH(QString, missing);
        db().addConsumer(5);
        const QString before = db().dump();
        TestApp app;
        open(app, 5);
        box(app, missing.toLatin1().constData())->clear();
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (ScriptedInteraction::Box{QStringLiteral("Enter all Fields"), QStringLiteral("Error")}));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.form(FormId::ConsumerV));
    }

    // A consumer saved without Address Line2 is updated once it is filled.
    void savedWithoutAddressLine2()
    {
        // The last argument leaves Address Line2 without text. The form opens such a row with an
        // empty box, but the required check refuses the next update even though nothing was
        // edited.
        db().addConsumer(5, QStringLiteral("Asha"), QStringLiteral("Domestic"), QStringLiteral("No"), QStringLiteral("Active"), QString());
        TestApp app;
        open(app, 5);
        QCOMPARE(box(app, "Text5")->text(), QString());
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Enter all Fields"));
        TestApp::type(box(app, "Text5"), QStringLiteral("Ward 4"));
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        QCOMPARE(consumerRows()[0][4].toString(), QStringLiteral("Ward 4"));
    }

    // Delete marks the consumer and changes nothing else; the prompts refuse it afterwards.
    void deleteThenRefused()
    {
        db().addConsumer(5, QStringLiteral("Asha"), QStringLiteral("Commercial"), QStringLiteral("2024-05-05"));
        db().addConsumer(6);
        const auto before = consumerRows();
        TestApp app;
        open(app, 5);
        TestApp::type(box(app, "Text2"), QStringLiteral("Unsaved"));
        app.click(FormId::ConsumerV, "Command3");
        QCOMPARE(app.ui.boxes.size(), 1);
        QVERIFY(app.ui.boxes[0] == (ScriptedInteraction::Box{QStringLiteral("Consumer deleted"), QStringLiteral("Delete")}));
        QVERIFY(!app.form(FormId::ConsumerV));
        const auto after = consumerRows();
        QCOMPARE(after[0][10].toString(), QStringLiteral("Deleted"));
        // Built from the old row with the status alone exchanged, so a change in one of the other
        // ten columns, such as the unsaved name typed above, makes the comparison fail.
        QVariantList expected = before[0];
        expected[10] = QStringLiteral("Deleted");
        QCOMPARE(texts(after[0]), texts(expected));
        QCOMPARE(texts(after[1]), texts(before[1]));

        // Both commands ask for a consumer number, so both must refuse consumer 5. The recorded
        // boxes are cleared in each pass to keep the count at one. The typed number ends up in
        // searchNo even though it was refused.
        for (const char *member : {"vconsumer", "book"}) {
            app.ui.clear();
            app.ui.answer(QStringLiteral("5"));
            app.trigger(member);
            QCOMPARE(app.ui.boxes.size(), 1);
            QVERIFY(app.ui.boxes[0] == (ScriptedInteraction::Box{QStringLiteral("Consumer already deleted"), QStringLiteral("error")}));
            QCOMPARE(handOff().searchNo, 5);
            QVERIFY(!app.form(FormId::ConsumerV));
            QVERIFY(!app.form(FormId::Booking));
        }
    }

    // Two rows with the same number: the first in reading order is shown and changed.
    void duplicateNumbers()
    {
        db().dropUniqueIndexes(); // as tables made elsewhere may hold them
        db().addConsumer(4, QStringLiteral("First"));
        db().addConsumer(4, QStringLiteral("Second"));
        const auto before = consumerRows();
        TestApp app;
        open(app, 4);
        QCOMPARE(box(app, "Text2")->text(), QStringLiteral("First"));
        TestApp::paste(box(app, "Text2"), QStringLiteral("Changed"));
        // Update here and Delete below must act on the row that was loaded; selecting by con_no =
        // 4 would match both rows.
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(consumerRows()[0][1].toString(), QStringLiteral("Changed"));
        QCOMPARE(texts(consumerRows()[1]), texts(before[1]));
        app.click(FormId::ConsumerV, "Command3");
        QCOMPARE(consumerRows()[0][10].toString(), QStringLiteral("Deleted"));
        QCOMPARE(consumerRows()[1][10].toString(), QStringLiteral("Active"));
    }

    // A prompt that succeeds for another consumer while the form is open only
    // raises it: the form keeps showing, updating and deleting its own consumer.
    void keepsItsConsumerWhenPromptedAgain()
    {
        db().addConsumer(5, QStringLiteral("Five"));
        db().addConsumer(6, QStringLiteral("Six"));
        const auto before = consumerRows();
        TestApp app;
        open(app, 5);
        // The form for consumer 5 is still open, so this prompt sets searchNo to 6 without loading
        // 6 into it. From here on the two disagree, and the writes below show that the form goes
        // by the record it loaded.
        app.ui.answer(QStringLiteral("6"));
        app.trigger("vconsumer");
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(handOff().searchNo, 6);
        QCOMPARE(box(app, "Text1")->text(), QStringLiteral("5"));
        QCOMPARE(box(app, "Text2")->text(), QStringLiteral("Five"));
        TestApp::paste(box(app, "Text2"), QStringLiteral("Still Five"));
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(consumerRows()[0][1].toString(), QStringLiteral("Still Five"));
        QCOMPARE(texts(consumerRows()[1]), texts(before[1]));
        // A later prompt for a missing number changes searchNo, not the form's consumer.
        app.ui.answer(QStringLiteral("77"));
        app.trigger("vconsumer");
        QCOMPARE(handOff().searchNo, 77);
        app.click(FormId::ConsumerV, "Command3");
        QCOMPARE(consumerRows()[0][10].toString(), QStringLiteral("Deleted"));
        QCOMPARE(texts(consumerRows()[1]), texts(before[1]));
    }

    // Another form's write to the row while the view is open (a booking sets the
    // last booking date) does not stop Update, and Update keeps that write.
    void rowChangedMeanwhile()
    {
        db().addConsumer(5);
        TestApp app;
        open(app, 5);
        // Plays the part of another writer by setting lastbook and raising row_version by one. The
        // statement needs no WHERE because the table holds one row.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"lastbook\" = ?, \"row_version\" = \"row_version\" + 1"),
                  {QStringLiteral("2025-02-03")});
        TestApp::paste(box(app, "Text6"), QStringLiteral("110001"));
        // Update must accept the raised version, because the other write did not touch the details
        // it saves, and it must leave lastbook alone instead of writing back the value the form
        // loaded.
        app.click(FormId::ConsumerV, "Command1");
        QVERIFY(!app.exitStatus);
        QCOMPARE(app.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        QCOMPARE(consumerRows()[0][5].toString(), QStringLiteral("110001"));
        QCOMPARE(consumerRows()[0][8].toString(), QStringLiteral("2025-02-03"));
        // The version moves again after the form's own update, so Delete too meets a version
        // raised by someone else.
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"row_version\" = \"row_version\" + 1"));
        app.click(FormId::ConsumerV, "Command3");
        QVERIFY(!app.exitStatus);
        QCOMPARE(consumerRows()[0][10].toString(), QStringLiteral("Deleted"));
        QCOMPARE(consumerRows()[0][5].toString(), QStringLiteral("110001"));
    }

    // The type another counter rewrote with another spelling of the same
    // meaning ("domestic" or none becoming "Domestic") does not block an
    // update of a form that showed the old one; a change to the other type does.
    void typeRewrittenMeanwhile_data()
    {
        // loaded is the ctype stored before the form opens. otherOption is the option the second
        // application picks, empty for an update that leaves the type alone. refused tells whether
        // the first application's update must then be turned down.
        QTest::addColumn<QVariant>("loaded");
        QTest::addColumn<QString>("otherOption");
        QTest::addColumn<bool>("refused");
        QTest::newRow("domestic, untouched") << QVariant(QStringLiteral("domestic")) << "" << false;
        QTest::newRow("none, untouched") << QVariant(QMetaType(QMetaType::QString)) << "" << false;
        QTest::newRow("domestic to Commercial") << QVariant(QStringLiteral("domestic")) << "Option2" << true;
    }
    void typeRewrittenMeanwhile()
    {
        QFETCH(QVariant, loaded);
        QFETCH(QString, otherOption);
        QFETCH(bool, refused);
        db().addConsumer(5);
        db().exec(QStringLiteral("UPDATE \"consumer\" SET \"ctype\" = ?"), {loaded});
        // Two applications share the table. The order is what makes the case: app loads the row,
        // other updates it, and app saves last from what it loaded earlier.
        TestApp app, other;
        open(app, 5);
        QCOMPARE(other.updateConsumer(5, otherOption.isEmpty() ? nullptr : qPrintable(otherOption)),
                 QStringLiteral("Record updated Sucessfully"));
        TestApp::paste(box(app, "Text2"), QStringLiteral("Ashima"));
        app.click(FormId::ConsumerV, "Command1");
        // In the third data row the other application has stored Commercial while this form loaded
        // domestic, so the save is refused and the old first name stays. In the first two rows the
        // type still means the same, and the new name is stored.
        QCOMPARE(app.ui.lastText(), refused ? QStringLiteral("The record was changed meanwhile. The form now shows it as stored.")
                                            : QStringLiteral("Record updated Sucessfully"));
        QCOMPARE(consumerRows()[0][1].toString(), refused ? QStringLiteral("Asha") : QStringLiteral("Ashima"));
        // A type neither counter changed keeps its stored spelling.
        const QVariant ctype = consumerRows()[0][9];
        // Null is expected just for the row that loaded null. It is checked apart from the text
        // because toString() gives an empty text for null as well.
        QCOMPARE(ctype.isNull(), !refused && loaded.isNull());
        QCOMPARE(ctype.toString(), refused ? QStringLiteral("Commercial") : loaded.toString());
        QVERIFY(!app.exitStatus && !other.exitStatus);
    }

    // Texts longer than the typing limits, stored by other means, are shown and written back whole.
    void longStoredTextKept()
    {
        // 28 characters against the limit of 19 that formAsOpened() checks for Text2. If that
        // limit also cut text set by the program, the click below would store a shortened name
        // although nobody edited it.
        const QString longName = QStringLiteral("Venkatanarasimharajuvaripeta");
        db().addConsumer(5, longName);
        TestApp app;
        open(app, 5);
        QCOMPARE(box(app, "Text2")->text(), longName);
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(consumerRows()[0][1].toString(), longName);
    }

    // Opened for a number that has no row (not through the prompt): nothing to update or delete.
    void noConsumerShown()
    {
        db().addConsumer(5);
        const QString before = db().dump();
        TestApp app;
        app.login();
        // Writing 9 straight into the hand-off bypasses the prompt, which would have reported a
        // missing record and opened no form.
        handOff().searchNo = 9;
        app.main().showForm(FormId::ConsumerV);
        QVERIFY(app.form(FormId::ConsumerV));
        for (const char *name : boxNames)
            QCOMPARE(box(app, name)->text(), QString());
        QVERIFY(!box(app, "Text1")->isEnabled());
        // Fills the six editable boxes, so Text1 is the one left empty and brings up Enter all
        // Fields. Two characters fit within the smallest limit, 6 for Text6.
        for (int i = 1; i < 7; ++i)
            TestApp::paste(box(app, boxNames[i]), QStringLiteral("12"));
        app.click(FormId::ConsumerV, "Command1");
        QVERIFY(app.ui.boxes.last() == (ScriptedInteraction::Box{QStringLiteral("Enter all Fields"), QStringLiteral("Error")}));
        app.click(FormId::ConsumerV, "Command3");
        QVERIFY(app.ui.boxes.last() == (ScriptedInteraction::Box{QStringLiteral("No Consumer"), QStringLiteral("Error")}));
        QVERIFY(app.form(FormId::ConsumerV));
        QCOMPARE(db().dump(), before);
    }

    void cancelWritesNothing_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancelWritesNothing()
    {
        // Both ways of leaving must drop the edit without asking: no box is recorded, and the dump
        // equals the one taken before the form opened.
        QFETCH(bool, closeBox);
        db().addConsumer(5);
        const QString before = db().dump();
        TestApp app;
        open(app, 5);
        TestApp::paste(box(app, "Text2"), QStringLiteral("Edited"));
        if (closeBox)
            app.main().subWindow(FormId::ConsumerV)->close();
        else
            app.click(FormId::ConsumerV, "Command2");
        QVERIFY(!app.form(FormId::ConsumerV));
        QVERIFY(app.ui.boxes.isEmpty());
        QCOMPARE(db().dump(), before);
        // Opened again, the stored consumer shows, not the dropped edit.
        open(app, 5);
        QCOMPARE(box(app, "Text2")->text(), QStringLiteral("Asha"));
    }

    // A failure of the data source at any statement of Update or Delete: the
    // driver's text is shown, nothing is written and the program ends.
    void storeFailureEndsProgram_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Update") << "Command1";
        QTest::newRow("Delete") << "Command3";
    }
    // Works in two passes. The first clicks the button without a fault and counts the statements
    // executed; the second repeats the click once for each of them with that statement failing. If
    // Update took three statements, k would run through 1, 2 and 3.
    void storeFailureEndsProgram()
    {
        QFETCH(QString, button);
        const QByteArray name = button.toLatin1();
        int statements = 0;
        {
            // The enclosing braces end this application's life before the loop resets the
            // database. resetCount() comes after open(), so the statements that load the form are
            // not counted.
            db().addConsumer(5);
            TestApp app;
            open(app, 5);
            TestApp::paste(box(app, "Text2"), QStringLiteral("Edited"));
            faultinjection::resetCount();
            app.click(FormId::ConsumerV, name.constData());
            statements = faultinjection::executedStatements();
            QVERIFY(!app.exitStatus);
        }
        // With a count of zero the loop would not run, and the test would pass without having
        // tried a failure.
        QVERIFY(statements >= 1);
        for (int k = 1; k <= statements; ++k) {
            // init() runs once per data row and not per pass, so the loop restores the table
            // itself.
            db().reset();
            db().addConsumer(5);
            const QString before = db().dump();
            TestApp app;
            open(app, 5);
            TestApp::paste(box(app, "Text2"), QStringLiteral("Edited"));
            faultinjection::resetCount();
            faultinjection::failStatement(k);
            app.click(FormId::ConsumerV, name.constData());
            // Disarmed before the dump below, whose own queries must not meet the fault.
            faultinjection::failStatement(0);
            QCOMPARE(app.exitStatus, std::optional<int>(1));
            QCOMPARE(app.ui.boxes.size(), 1);
            QVERIFY2(app.ui.lastText().startsWith(QStringLiteral("Injected fault")), qPrintable(app.ui.lastText()));
            // For k above 1 this also shows that whatever earlier statements of the same click
            // wrote was undone.
            QCOMPARE(db().dump(), before);
        }
    }
};

// The widgets need the application object that QTEST_MAIN creates. The .moc file is included
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestConsumerV)
#include "tst_consumerv.moc"
