// A text box's length limit counts characters as the clerk sees them, never
// UTF-16 units: typing and a paste stop before the character that does not
// fit, whole, so that no half of a surrogate pair (or a letter without its
// accent) is left in a box; what the store is given is whole text or refused.

#include "store/storeerror.h"
#include "store/tablesession.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;
using Box = ScriptedInteraction::Box;

namespace {

TestDatabase &db()
{
    return TestDatabase::instance();
}

QString repeated(const QString &character, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += character;
    return s;
}

const QString grinning = QString::fromUtf8("\U0001F600");  // two UTF-16 units
const QString accented = QString::fromUtf8("e\u0301");     // e and a combining acute: one character
const QString india = QString::fromUtf8("\U0001F1EE\U0001F1F3"); // a flag: two regional indicators, four units

QLineEdit *box(TestApp &app, FormId form, const char *name)
{
    return app.control<QLineEdit>(form, name);
}

// Pastes as a clerk does, with Ctrl+V from the clipboard.
void pasteByKeys(QLineEdit *box, const QString &text)
{
    QApplication::clipboard()->setText(text);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// Types one character after another, each a key event of its own (an input
// method's keys for characters beyond Latin-1).
void typeCharacters(QLineEdit *box, const QString &character, int times)
{
    box->setFocus();
    for (int i = 0; i < times; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    }
}

bool hasLoneSurrogateIn(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

void openConsumerEntry(TestApp &app)
{
    app.login();
    app.trigger("consumer");
    QVERIFY(app.form(FormId::Consumers));
}

} // namespace

class TestCharacterLimit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // First Name takes 19 characters: a paste or typing keeps the whole
    // characters that fit and leaves out the first that does not, and the
    // consumer is stored with exactly those.
    void boxTakesWholeCharacters_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<int>("given");
        QTest::addColumn<bool>("typed"); // else pasted
        QTest::addColumn<int>("kept");
        QTest::newRow("ten emoji pasted") << grinning << 10 << false << 10;
        QTest::newRow("nineteen emoji pasted") << grinning << 19 << false << 19;
        QTest::newRow("twenty-five emoji pasted") << grinning << 25 << false << 19;
        QTest::newRow("twenty-five emoji typed") << grinning << 25 << true << 19;
        QTest::newRow("accented letters pasted") << accented << 25 << false << 19;
        QTest::newRow("flags pasted") << india << 21 << false << 19;
        QTest::newRow("plain letters pasted") << QStringLiteral("a") << 25 << false << 19;
        QTest::newRow("plain letters typed") << QStringLiteral("a") << 25 << true << 19;
    }
    void boxTakesWholeCharacters()
    {
        QFETCH(QString, character);
        QFETCH(int, given);
        QFETCH(bool, typed);
        QFETCH(int, kept);
        TestApp app;
        openConsumerEntry(app);
        app.fillConsumerEntry();
        QLineEdit *first = box(app, FormId::Consumers, "Text2");
        first->clear();
        if (typed)
            typeCharacters(first, character, given);
        else
            pasteByKeys(first, repeated(character, given));
        QCOMPARE(first->text(), repeated(character, kept));
        QVERIFY(!hasLoneSurrogateIn(first->text()));
        // CYLIDEX_LIMIT_PNG=FOLDER: pictures of the form with what the box kept, to look at.
        if (qEnvironmentVariableIsSet("CYLIDEX_LIMIT_PNG"))
            QVERIFY(app.main().grab().save(QDir(qEnvironmentVariable("CYLIDEX_LIMIT_PNG")).filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()))));
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Consumer entered"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"fname\" FROM \"consumer\"")).toString(), repeated(character, kept));
        QVERIFY(!app.exitStatus);
    }

    // A paste into the middle of a box that is nearly full keeps what fits
    // of it, in whole characters, and the text after the cursor stays.
    void pasteIntoTheMiddle()
    {
        TestApp app;
        openConsumerEntry(app);
        QLineEdit *first = box(app, FormId::Consumers, "Text2");
        pasteByKeys(first, repeated(grinning, 17) + QStringLiteral("z"));
        first->setCursorPosition(2); // after the first emoji
        pasteByKeys(first, grinning + grinning + grinning);
        QCOMPARE(first->text(), repeated(grinning, 2) + repeated(grinning, 16) + QStringLiteral("z"));
        QCOMPARE(first->cursorPosition(), 4);
    }

    // A stored value longer than the box's limit is shown whole and written
    // back whole; once the clerk edits it, the box's own limit holds again:
    // nothing can be added until the text is within it, and then only up to it.
    void widenedBoxGoesBackToItsLimit()
    {
        const QString longName = QStringLiteral("Venkatanarasimharajuvaripeta"); // 28 characters
        db().addConsumer(5, longName);
        TestApp app;
        app.login();
        app.ui.answer(QStringLiteral("5"));
        app.trigger("vconsumer");
        QLineEdit *first = box(app, FormId::ConsumerV, "Text2");
        QCOMPARE(first->text(), longName);
        if (qEnvironmentVariableIsSet("CYLIDEX_LIMIT_PNG"))
            QVERIFY(app.main().grab().save(QDir(qEnvironmentVariable("CYLIDEX_LIMIT_PNG")).filePath(QStringLiteral("widened.png"))));
        first->setFocus();
        first->end(false);
        QTest::keyClicks(first, QStringLiteral("xy"));
        QCOMPARE(first->text(), longName); // nothing is added past the limit
        QTest::keyClick(first, Qt::Key_Backspace);
        QCOMPARE(first->text(), longName.chopped(1)); // taking away still works
        first->selectAll();
        QTest::keyClicks(first, QStringLiteral("Ravi"));
        QCOMPARE(first->text(), QStringLiteral("Ravi"));
        QTest::keyClicks(first, QStringLiteral("abcdefghijklmnopqrstu"));
        QCOMPARE(first->text(), QStringLiteral("Raviabcdefghijklmno"));
        app.click(FormId::ConsumerV, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Record updated Sucessfully"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"fname\" FROM \"consumer\"")).toString(), QStringLiteral("Raviabcdefghijklmno"));
        QVERIFY(!app.exitStatus);
    }

    // Half of a surrogate pair has no UTF-8 form: the store refuses a text
    // holding one before anything is sent, whichever path gives it; the form
    // says so, writes nothing and goes on.
    void loneSurrogateRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("high half at the end") << QStringLiteral("Asha") + QChar(0xD83D);
        QTest::newRow("low half at the start") << QString(QChar(0xDE00)) + QStringLiteral("Asha");
        QTest::newRow("two halves the wrong way round") << QStringLiteral("A") + QChar(0xDE00) + QChar(0xD83D);
    }
    void loneSurrogateRefused()
    {
        QFETCH(QString, text);
        TestApp app;
        openConsumerEntry(app);
        app.fillConsumerEntry();
        QLineEdit *address = box(app, FormId::Consumers, "Text4");
        TestApp::paste(address, text); // put there without a key, as an input method might
        QCOMPARE(address->text(), text);
        const QString before = db().dump();
        app.click(FormId::Consumers, "Command1");
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        QVERIFY2(app.ui.lastText().contains(QStringLiteral("consumer.aline1")), qPrintable(app.ui.lastText()));
        QVERIFY(app.ui.lastText().contains(QStringLiteral("Nothing was saved")));
        QCOMPARE(db().dump(), before);
        QVERIFY(app.form(FormId::Consumers));
        QVERIFY(!app.exitStatus);

        // The same text through the store alone, and through a bound value of
        // a statement of its own: refused, nothing written.
        TableSession session;
        session.open();
        session.openTable(QStringLiteral("consumer"));
        session.addNew();
        QVERIFY_THROWS_EXCEPTION(RefusedValueError, session.set(col::consumer::fname, text));
        QSqlQuery &q = session.connection().prepared(QStringLiteral("INSERT INTO \"password\" (\"pwd\") VALUES (?)"));
        q.bindValue(0, text);
        QVERIFY_THROWS_EXCEPTION(RefusedValueError, session.connection().exec(q));
        session.close();
        QCOMPARE(db().dump(), before);
    }
};

QTEST_MAIN(TestCharacterLimit)
#include "tst_characterlimit.moc"
