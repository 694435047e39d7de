/*
 * Checks the key filter on the text boxes of two forms, where releasing a rejected key shows an
 * "Error" message and empties the box. The filter works on key codes rather than characters, so
 * the tests come at it from two sides: some compare virtualKeyCode's result for hand-built events
 * with tables of expected codes, others open a form and drive its handlers or its line edits. The
 * form tests go through openForm, which leaves the scripted interaction cleared, and then read the
 * message boxes that it recorded along with the text left in the box. play turns a compact key
 * string into clicks, and lettersRejects and digitsRejects state which codes each kind of box must
 * refuse.
 */
#include "consumers/consumers.h"
#include "consumers/consumerv.h"
#include "consumers/keyfilter.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {

// Both messages are compared character for character with what the forms show, so a change of
// wording has to be made here as well.
const QString lettersMessage = QStringLiteral("Invalid entry, field support only alphabets");
const QString digitsMessage = QStringLiteral("Invalid entry, field support only numbers");

// Both ends count as inside: with 48 and 57, code 57 is in range and 58 is not.
bool inRange(int c, int lo, int hi)
{
    return c >= lo && c <= hi;
}

// The rejected key codes, as the office's keyboard rules list them.
bool lettersRejects(int c)
{
    // The gaps matter as much as the ranges. 110 (keypad decimal point) and 190 (period key) are
    // left out, which is why a name such as "R. K" survives. Letters, 65 to 90, are absent too, so
    // Ctrl+V, judged as 86, passes along with whatever it pasted.
    return inRange(c, 48, 57) || inRange(c, 96, 109) || c == 111 || inRange(c, 186, 189) || c == 191 || c == 192
           || inRange(c, 219, 222);
}
// Digit codes 48 to 57 and 96 to 105 fall outside these ranges, as do space (32) and Backspace
// (8). The letter range also catches Ctrl shortcuts, since Ctrl+C is judged as 67 and Ctrl+V as
// 86. Unlike the letters rule, 110 and 190 are refused here, so neither decimal point is accepted.
bool digitsRejects(int c)
{
    return inRange(c, 64, 90) || inRange(c, 106, 111) || inRange(c, 186, 192) || inRange(c, 219, 222);
}

// Opens the form that holds the box: the entry form from its menu, the view through its prompt.
void openForm(TestApp &app, FormId form)
{
    app.login();
    if (form == FormId::Consumers) {
        app.trigger("consumer");
    } else {
        // The order counts: the consumer has to exist and the answer "1" has to be waiting before
        // the menu entry is triggered, because the prompt takes its reply from the script.
        TestDatabase::instance().addConsumer(1);
        app.ui.answer(QStringLiteral("1"));
        app.trigger("vconsumer");
    }
    QVERIFY(app.form(form));
    // Forgets what was recorded while logging in and opening the form, so that callers can count
    // message boxes from zero.
    app.ui.clear();
}

// Plays keystrokes: plain characters are typed as their key; {kp5} {kp.} {kp+}
// {kp-} {kp*} {kp/} are keypad keys, {S!} is "!" typed with Shift held, {S5} is
// Shift with the 5 key as a US keyboard reports it ("%"), {^V} and {^C} are Ctrl
// shortcuts, {sp} a space.
void play(QLineEdit *box, const QString &keys)
{
    // The keys go to the box one at a time as a press and a release. The press types the character
    // and the release is what the filter judges, so a rejection in mid-string empties the box
    // before the next key arrives.
    box->setFocus();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] != QLatin1Char('{')) {
            // These clicks carry no scan code, so the filter reads them through its US layout
            // fallback.
            QTest::keyClick(box, keys[i].toLatin1());
            continue;
        }
        // A token runs to the next closing brace, and the index jumps there. In "R{kp.}" the brace
        // is at 1 and its partner at 5, so the token is the three characters "kp." and the loop
        // goes on at 6. A key string therefore needs a closing brace for each opening one.
        const qsizetype end = keys.indexOf(QLatin1Char('}'), i);
        const QString token = keys.mid(i + 1, end - i - 1);
        i = end;
        if (token.startsWith(QLatin1String("kp"))) {
            const QChar c = token[2];
            Qt::Key key = Qt::Key_unknown;
            switch (c.toLatin1()) {
            case '.': key = Qt::Key_Period; break;
            case '+': key = Qt::Key_Plus; break;
            case '-': key = Qt::Key_Minus; break;
            case '*': key = Qt::Key_Asterisk; break;
            case '/': key = Qt::Key_Slash; break;
            // Digits follow on from Key_0, so {kp7} becomes Key_7.
            default: key = Qt::Key(Qt::Key_0 + c.digitValue());
            }
            // The keypad modifier is all that tells these keys from the main ones: Key_7 with it
            // is code 103, without it 55, and Key_Period is 110 instead of 190.
            QTest::keyClick(box, key, Qt::KeypadModifier);
        } else if (token == QLatin1String("S!")) {
            // Shift is clicked as a key of its own first, so its release (code 16) passes through
            // the filter as well. Neither kind of box rejects it.
            QTest::keyClick(box, Qt::Key_Shift);
            QTest::keyClick(box, Qt::Key_Exclam, Qt::ShiftModifier);
        } else if (token == QLatin1String("S5")) {
            QTest::keyClick(box, Qt::Key_Percent, Qt::ShiftModifier);
        } else if (token == QLatin1String("^V")) {
            // The line edit pastes on the press, so the clipboard text is already in the box when
            // the release of V is judged.
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else if (token == QLatin1String("^C")) {
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        } else if (token == QLatin1String("sp")) {
            QTest::keyClick(box, Qt::Key_Space);
        } else {
            // A mistyped token fails the test instead of being skipped, which could otherwise let
            // a row pass without playing its keys.
            QFAIL(qPrintable(QStringLiteral("unknown key token %1").arg(token)));
        }
    }
}

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the one named after it plus
// "_data", which supplies its rows. The form tests create their own TestApp, so open forms and
// recorded messages are not shared between rows.
class TestKeyFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // QtTest calls this before each test function and each data row, so the reset comes ahead of
    // the consumer that openForm adds for the view.
    void init() { TestDatabase::instance().reset(); }

    // Every key code 0-255 through the real handlers of both forms: a rejected
    // code shows the filter's message under "Error" and empties the whole box;
    // any other code touches nothing.
    void everyCodeThroughTheHandlers_data()
    {
        // The form travels as an int and is cast back to FormId in the test, which keeps the
        // column to a type QtTest already knows.
        QTest::addColumn<int>("form");
        QTest::newRow("Consumers") << int(FormId::Consumers);
        QTest::newRow("ConsumerV") << int(FormId::ConsumerV);
    }
    void everyCodeThroughTheHandlers()
    {
        QFETCH(int, form);
        TestApp app;
        openForm(app, FormId(form));
        struct Box
        {
            const char *name;
            bool letters;
        };
        // The flag picks the rule that applies: Text2 and Text3 take letters, Text6 and Text7 take
        // digits.
        for (const Box &b : {Box{"Text2", true}, Box{"Text3", true}, Box{"Text6", false}, Box{"Text7", false}}) {
            auto *box = app.control<QLineEdit>(FormId(form), b.name);
            QVERIFY(box);
            for (int code = 0; code < 256; ++code) {
                app.ui.clear();
                // The marker is put back for each code, so a box emptied by one code cannot make
                // the next one look rejected. Setting text from code releases no key and so shows
                // no message.
                box->setText(QStringLiteral("kept"));
                const QString name = QLatin1String(b.name);
                // Both calls are made before anything is checked. For a rejected code the second
                // one finds the box already empty and must still show its message, which gives the
                // two boxes expected below.
                for (int shift : {0, 1}) {
                    if (FormId(form) == FormId::Consumers) {
                        auto *f = static_cast<Consumers *>(app.form(FormId::Consumers));
                        if (name == QLatin1String("Text2")) f->Text2_KeyUp(code, shift);
                        else if (name == QLatin1String("Text3")) f->Text3_KeyUp(code, shift);
                        else if (name == QLatin1String("Text6")) f->Text6_KeyUp(code, shift);
                        else f->Text7_KeyUp(code, shift);
                    } else {
                        auto *f = static_cast<ConsumerV *>(app.form(FormId::ConsumerV));
                        if (name == QLatin1String("Text2")) f->Text2_KeyUp(code, shift);
                        else if (name == QLatin1String("Text3")) f->Text3_KeyUp(code, shift);
                        else if (name == QLatin1String("Text6")) f->Text6_KeyUp(code, shift);
                        else f->Text7_KeyUp(code, shift);
                    }
                }
                // The expectation comes from the lists at the top and not from the filter itself.
                // Code 110, for example, must leave "kept" in Text2 but empty Text6.
                const bool rejected = b.letters ? lettersRejects(code) : digitsRejects(code);
                // All 256 codes share one data row, so the box and code are put in the failure
                // text to show which one went wrong.
                const QString what = QStringLiteral("%1 code %2").arg(name).arg(code);
                if (rejected) {
                    // The shift state is ignored: both calls are rejected alike.
                    QCOMPARE(app.ui.boxes.size(), 2);
                    QVERIFY2(app.ui.boxes[0] == (ScriptedInteraction::Box{b.letters ? lettersMessage : digitsMessage,
                                                                            QStringLiteral("Error")}),
                             qPrintable(what));
                    QVERIFY2(box->text().isEmpty(), qPrintable(what));
                } else {
                    QVERIFY2(app.ui.boxes.isEmpty(), qPrintable(what));
                    QCOMPARE(box->text(), QStringLiteral("kept"));
                }
            }
        }
    }

    // The physical key behind Qt's key events, on a US layout.
    void keyCodes_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("code");
        // Plain ints, because the modifiers column is an int and the test turns it back into
        // Qt::KeyboardModifiers.
        const int none = Qt::NoModifier, kp = Qt::KeypadModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
        QTest::newRow("0") << int(Qt::Key_0) << none << 48;
        QTest::newRow("9") << int(Qt::Key_9) << none << 57;
        QTest::newRow("A") << int(Qt::Key_A) << none << 65;
        QTest::newRow("Shift+Z") << int(Qt::Key_Z) << shift << 90;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << 86;
        QTest::newRow("keypad 0") << int(Qt::Key_0) << kp << 96;
        QTest::newRow("keypad 9") << int(Qt::Key_9) << kp << 105;
        // The same Qt key can stand for two physical keys, and the modifier decides. Key_Asterisk
        // is 106 on the keypad but 56 with Shift, as the 8 key; Key_Plus is 107 or 187, Key_Minus
        // 109 or 189, Key_Slash 111 or 191.
        QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << kp << 106;
        QTest::newRow("keypad +") << int(Qt::Key_Plus) << kp << 107;
        QTest::newRow("keypad -") << int(Qt::Key_Minus) << kp << 109;
        QTest::newRow("keypad .") << int(Qt::Key_Period) << kp << 110;
        QTest::newRow("keypad /") << int(Qt::Key_Slash) << kp << 111;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << kp << 13;
        // Qt reports the shifted character as the key, so it has to be traced back to the digit
        // under it. This is why "!" is accepted in a digits box: it is judged as 49, the 1 key.
        QTest::newRow("! is the 1 key") << int(Qt::Key_Exclam) << shift << 49;
        QTest::newRow("@ is the 2 key") << int(Qt::Key_At) << shift << 50;
        QTest::newRow("# is the 3 key") << int(Qt::Key_NumberSign) << shift << 51;
        QTest::newRow("$ is the 4 key") << int(Qt::Key_Dollar) << shift << 52;
        QTest::newRow("% is the 5 key") << int(Qt::Key_Percent) << shift << 53;
        QTest::newRow("^ is the 6 key") << int(Qt::Key_AsciiCircum) << shift << 54;
        QTest::newRow("& is the 7 key") << int(Qt::Key_Ampersand) << shift << 55;
        QTest::newRow("* is the 8 key") << int(Qt::Key_Asterisk) << shift << 56;
        QTest::newRow("( is the 9 key") << int(Qt::Key_ParenLeft) << shift << 57;
        QTest::newRow(") is the 0 key") << int(Qt::Key_ParenRight) << shift << 48;
        // Shifted and unshifted punctuation from one key must give one code, as ";" and ":" both
        // give 186.
        QTest::newRow(";") << int(Qt::Key_Semicolon) << none << 186;
        QTest::newRow(":") << int(Qt::Key_Colon) << shift << 186;
        QTest::newRow("=") << int(Qt::Key_Equal) << none << 187;
        QTest::newRow("+ main") << int(Qt::Key_Plus) << shift << 187;
        QTest::newRow(",") << int(Qt::Key_Comma) << none << 188;
        QTest::newRow("<") << int(Qt::Key_Less) << shift << 188;
        QTest::newRow("- main") << int(Qt::Key_Minus) << none << 189;
        QTest::newRow("_") << int(Qt::Key_Underscore) << shift << 189;
        QTest::newRow(". main") << int(Qt::Key_Period) << none << 190;
        QTest::newRow(">") << int(Qt::Key_Greater) << shift << 190;
        QTest::newRow("/ main") << int(Qt::Key_Slash) << none << 191;
        QTest::newRow("?") << int(Qt::Key_Question) << shift << 191;
        QTest::newRow("`") << int(Qt::Key_QuoteLeft) << none << 192;
        QTest::newRow("~") << int(Qt::Key_AsciiTilde) << shift << 192;
        QTest::newRow("[") << int(Qt::Key_BracketLeft) << none << 219;
        QTest::newRow("{") << int(Qt::Key_BraceLeft) << shift << 219;
        QTest::newRow("\\") << int(Qt::Key_Backslash) << none << 220;
        QTest::newRow("|") << int(Qt::Key_Bar) << shift << 220;
        QTest::newRow("]") << int(Qt::Key_BracketRight) << none << 221;
        QTest::newRow("}") << int(Qt::Key_BraceRight) << shift << 221;
        QTest::newRow("'") << int(Qt::Key_Apostrophe) << none << 222;
        QTest::newRow("\"") << int(Qt::Key_QuoteDbl) << shift << 222;
        QTest::newRow("space") << int(Qt::Key_Space) << none << 32;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << 8;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << 46;
        QTest::newRow("Left") << int(Qt::Key_Left) << none << 37;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << none << 9;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << shift << 9;
        QTest::newRow("Return") << int(Qt::Key_Return) << none << 13;
        QTest::newRow("Shift") << int(Qt::Key_Shift) << shift << 16;
        QTest::newRow("Control") << int(Qt::Key_Control) << ctrl << 17;
        QTest::newRow("F1") << int(Qt::Key_F1) << none << 112;
        // 0 stands for a key without a code, and neither filter rejects it.
        QTest::newRow("e acute, no key of interest") << int(Qt::Key_Eacute) << none << 0;
    }
    void keyCodes()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, code);
        // No scan code is passed, so these rows exercise the reading from key and modifiers alone.
        const QKeyEvent event(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(virtualKeyCode(event), code);
    }

    // The physical key, from the X11 key code (evdev code + 8) that the event
    // carries, on layouts that move characters about. Without a scan code, or
    // with one the table does not know, the key is read through a US layout.
    void scanCodes_data()
    {
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("code");
        const int none = Qt::NoModifier, kp = Qt::KeypadModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
        // Where scan code and Qt key agree on a US layout, the result is the same as without a
        // scan code.
        QTest::newRow("us: 1") << 10 << int(Qt::Key_1) << none << 49;
        QTest::newRow("us: Shift+1 types !") << 10 << int(Qt::Key_Exclam) << shift << 49;
        QTest::newRow("us: period") << 60 << int(Qt::Key_Period) << none << 190;
        // German QWERTZ.
        QTest::newRow("de: z, where US has Y") << 29 << int(Qt::Key_Z) << none << 90;
        // Latin letters go by the letter and not by the position: scan code 52 is Z on a US
        // keyboard, yet Key_Y there gives 89.
        QTest::newRow("de: y, where US has Z") << 52 << int(Qt::Key_Y) << none << 89;
        // Here the scan code overrules the character. Key_Slash would read as 191 on a US layout,
        // but scan code 16 is the 7 key, so the result is 55 and a digits box accepts it.
        QTest::newRow("de: Shift+7 types /") << 16 << int(Qt::Key_Slash) << shift << 55;
        QTest::newRow("de: Shift+0 types =") << 19 << int(Qt::Key_Equal) << shift << 48;
        QTest::newRow("de: Shift+3 types section sign") << 12 << int(Qt::Key_section) << shift << 51;
        QTest::newRow("de: AltGr+7 types {") << 16 << int(Qt::Key_BraceLeft) << none << 55;
        QTest::newRow("de: sharp s on the minus key") << 20 << int(Qt::Key_ssharp) << none << 189;
        QTest::newRow("de: o umlaut on the semicolon key") << 47 << int(Qt::Key_Odiaeresis) << none << 186;
        QTest::newRow("de: u umlaut on the left bracket key") << 34 << int(Qt::Key_Udiaeresis) << none << 219;
        QTest::newRow("de: a umlaut on the apostrophe key") << 48 << int(Qt::Key_Adiaeresis) << none << 222;
        QTest::newRow("de: hyphen on the slash key") << 61 << int(Qt::Key_Minus) << none << 191;
        QTest::newRow("de: dead acute on the equals key") << 21 << int(Qt::Key_Dead_Acute) << none << 187;
        // This key has its own code, 226, which is in neither list of rejected codes.
        QTest::newRow("de: < on the extra key") << 94 << int(Qt::Key_Less) << none << 226;
        QTest::newRow("de: AltGr+Q types @") << 24 << int(Qt::Key_At) << none << 81;
        // The position decides again: the comma typed here still counts as the keypad decimal
        // point, 110, which a letters box lets through, whereas the main comma is 188.
        QTest::newRow("de: keypad decimal types a comma") << 91 << int(Qt::Key_Comma) << kp << 110;
        // French AZERTY.
        QTest::newRow("fr: the 1 key types &") << 10 << int(Qt::Key_Ampersand) << none << 49;
        QTest::newRow("fr: the 2 key types e acute") << 11 << int(Qt::Key_Eacute) << none << 50;
        QTest::newRow("fr: the 3 key types \"") << 12 << int(Qt::Key_QuoteDbl) << none << 51;
        QTest::newRow("fr: the 5 key types (") << 14 << int(Qt::Key_ParenLeft) << none << 53;
        QTest::newRow("fr: the 6 key types -") << 15 << int(Qt::Key_Minus) << none << 54;
        QTest::newRow("fr: the 0 key types a grave") << 19 << int(Qt::Key_Agrave) << none << 48;
        QTest::newRow("fr: Shift+2 types 2") << 11 << int(Qt::Key_2) << shift << 50;
        QTest::newRow("fr: a, where US has Q") << 24 << int(Qt::Key_A) << none << 65;
        QTest::newRow("fr: m, where US has the semicolon") << 47 << int(Qt::Key_M) << none << 77;
        // Scan code 58 is a letter key on a US keyboard, so for punctuation typed there the code
        // follows the character: 188 for the comma, and 191 for the question mark on the same key
        // with Shift. The colon on scan code 60 differs, since that position is punctuation on a
        // US keyboard too and stays 190.
        QTest::newRow("fr: comma, where US has M") << 58 << int(Qt::Key_Comma) << none << 188;
        QTest::newRow("fr: Shift+comma types ?") << 58 << int(Qt::Key_Question) << shift << 191;
        QTest::newRow("fr: colon, where US has the period") << 60 << int(Qt::Key_Colon) << none << 190;
        QTest::newRow("fr: u grave on the apostrophe key") << 48 << int(Qt::Key_Ugrave) << none << 222;
        QTest::newRow("fr: Ctrl+V") << 55 << int(Qt::Key_V) << ctrl << 86;
        // Russian: letters of another script keep their key.
        QTest::newRow("ru: Cyrillic i on the B key") << 56 << 0x418 << none << 66;
        QTest::newRow("ru: Ctrl+V") << 55 << 0x41c << ctrl << 86;
        // The keypad: digits with Num Lock on, cursor keys with it off.
        QTest::newRow("keypad 7, Num Lock on") << 79 << int(Qt::Key_7) << kp << 103;
        QTest::newRow("keypad 0, Num Lock on") << 90 << int(Qt::Key_0) << kp << 96;
        // The scan code alone is not enough on the keypad. Scan code 79 is 103 when it comes with
        // Key_7, but 0 with Key_Home, so moving the cursor does not count as a digit.
        QTest::newRow("keypad 7, Num Lock off") << 79 << int(Qt::Key_Home) << kp << 0;
        QTest::newRow("keypad decimal, Num Lock off") << 91 << int(Qt::Key_Delete) << kp << 46;
        QTest::newRow("keypad subtract") << 82 << int(Qt::Key_Minus) << kp << 109;
        QTest::newRow("keypad divide") << 106 << int(Qt::Key_Slash) << kp << 111;
        QTest::newRow("keypad Enter") << 104 << int(Qt::Key_Enter) << kp << 13;
        QTest::newRow("space") << 65 << int(Qt::Key_Space) << none << 32;
        QTest::newRow("left Shift") << 50 << int(Qt::Key_Shift) << shift << 16;
        QTest::newRow("F12") << 96 << int(Qt::Key_F12) << none << 123;
        // No scan code, or one no PC key has: Qt's key through a US layout.
        QTest::newRow("no scan code: !") << 0 << int(Qt::Key_Exclam) << shift << 49;
        QTest::newRow("no scan code: e acute") << 0 << int(Qt::Key_Eacute) << none << 0;
        // A scan code missing from the table, or beyond its end as in the next row, must fall back
        // to the Qt key instead of giving 0.
        QTest::newRow("unknown scan code: comma") << 255 << int(Qt::Key_Comma) << none << 188;
        QTest::newRow("scan code out of range: 5") << 300 << int(Qt::Key_5) << none << 53;
    }
    void scanCodes()
    {
        QFETCH(int, scanCode);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, code);
        // The two zeros after the scan code are the native virtual key and native modifiers, so
        // the result cannot rest on either.
        const QKeyEvent event(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), quint32(scanCode), 0, 0);
        QCOMPARE(virtualKeyCode(event), code);
    }

    // Keys of German and French layouts typed into the boxes of the entry
    // form, each press and release carrying its scan code: the filter judges
    // the key, not the character the layout gave it.
    void typingOnOtherLayouts_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("rejected");
        const int none = Qt::NoModifier, shift = Qt::ShiftModifier;
        // The typed character and the verdict can disagree, and that is intended. Here "/" stays
        // in a digits box because scan code 16 is the 7 key, code 55.
        QTest::newRow("de phone: Shift+7 (/) is the 7 key") << "Text7" << 16 << int(Qt::Key_Slash) << shift << "/" << false;
        QTest::newRow("de phone: hyphen key") << "Text7" << 61 << int(Qt::Key_Minus) << none << "-" << true;
        QTest::newRow("de name: o umlaut is the semicolon key") << "Text2" << 47 << int(Qt::Key_Odiaeresis) << none << "ö" << true;
        QTest::newRow("de name: z") << "Text2" << 29 << int(Qt::Key_Z) << none << "z" << false;
        QTest::newRow("de pin: z") << "Text6" << 29 << int(Qt::Key_Z) << none << "z" << true;
        QTest::newRow("fr name: e acute is the 2 key") << "Text3" << 11 << int(Qt::Key_Eacute) << none << "é" << true;
        QTest::newRow("fr name: m") << "Text3" << 47 << int(Qt::Key_M) << none << "m" << false;
        QTest::newRow("fr name: comma") << "Text3" << 58 << int(Qt::Key_Comma) << none << "," << true;
        // The colon stays in a name box because its key is judged as 190, the one main punctuation
        // code in these ranges that the letters rule leaves out.
        QTest::newRow("fr name: colon is the period key") << "Text3" << 60 << int(Qt::Key_Colon) << none << ":" << false;
        QTest::newRow("fr phone: the 6 key (-)") << "Text7" << 15 << int(Qt::Key_Minus) << none << "-" << false;
        QTest::newRow("fr phone: Shift+3 (3)") << "Text7" << 12 << int(Qt::Key_3) << shift << "3" << false;
        QTest::newRow("fr phone: m") << "Text7" << 47 << int(Qt::Key_M) << none << "m" << true;
    }
    void typingOnOtherLayouts()
    {
        QFETCH(QString, box);
        QFETCH(int, scanCode);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        QFETCH(bool, rejected);
        TestApp app;
        openForm(app, FormId::Consumers);
        auto *edit = app.control<QLineEdit>(FormId::Consumers, box.toLatin1().constData());
        QVERIFY(edit);
        edit->setFocus();
        // A starting "9" makes the outcomes easy to tell apart: a rejection leaves nothing, while
        // an accepted "/" leaves "9/". It is set from code, so even the letters boxes do not
        // object to it.
        edit->setText(QStringLiteral("9"));
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // The events are built by hand because QTest::keyClick has no parameter for a scan
            // code. The press inserts the typed text and the release brings the verdict.
            QKeyEvent e(type, key, Qt::KeyboardModifiers(modifiers), quint32(scanCode), 0, 0, typed);
            QApplication::sendEvent(edit, &e);
        }
        if (rejected) {
            QCOMPARE(app.ui.boxes.size(), 1);
            QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
            QCOMPARE(edit->text(), QString());
        } else {
            QVERIFY(app.ui.boxes.isEmpty());
            QCOMPARE(edit->text(), QStringLiteral("9") + typed);
        }
    }

    // Real keystrokes into each filtered box of both forms.
    void typing_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");    // the box afterwards
        QTest::addColumn<QString>("message"); // the last box shown, or "" for none
        QTest::addColumn<int>("messages");

        // One keystroke scenario, without form or box. keys uses the notation of play, text is
        // what must remain in the box, and messages is how many rejections happen on the way.
        struct Case
        {
            const char *name;
            bool letters;
            const char *clip, *keys, *text;
            int messages;
        };
        // The remaining text is whatever follows the last rejected key. "Ram3Sita" loses "Ram3"
        // when 3 is released and ends as "Sita"; "1{kp*}2{kp/}" is emptied twice, hence two
        // messages and no text. Ctrl+C changes no text itself, so those rows show only the verdict
        // on code 67: kept in a letters box, emptied in a digits box.
        const Case cases[] = {
            {"letters: a name", true, "", "Asha Rani", "Asha Rani", 0},
            {"letters: an initial with the period key", true, "", "R. K", "R. K", 0},
            {"letters: the keypad decimal point", true, "", "R{kp.}", "R.", 0},
            {"letters: a digit empties the box", true, "", "Ram3", "", 1},
            {"letters: the box refills after a rejection", true, "", "Ram3Sita", "Sita", 1},
            {"letters: a keypad digit", true, "", "Ram{kp7}", "", 1},
            {"letters: a keypad operator", true, "", "Ram{kp+}", "", 1},
            {"letters: Shift with the 1 key", true, "", "Ram{S!}", "", 1},
            {"letters: Shift with the 5 key", true, "", "Ram{S5}", "", 1},
            {"letters: a comma", true, "", "Ram,", "", 1},
            {"letters: a hyphen", true, "", "Ram-", "", 1},
            {"letters: an apostrophe", true, "", "O'Neil", "Neil", 1},
            {"letters: a slash", true, "", "a/", "", 1},
            {"letters: Ctrl+V keeps pasted digits", true, "98765", "Ram{^V}", "Ram98765", 0},
            {"letters: Ctrl+C", true, "", "Ram{^C}", "Ram", 0},
            {"digits: a pin", false, "", "244901", "244901", 0},
            {"digits: keypad digits", false, "", "24{kp4}{kp9}", "2449", 0},
            {"digits: a letter", false, "", "24a", "", 1},
            {"digits: the period key", false, "", "1.5", "5", 1},
            {"digits: the keypad decimal point", false, "", "1{kp.}", "", 1},
            {"digits: keypad minus", false, "", "1{kp-}", "", 1},
            {"digits: keypad multiply and divide", false, "", "1{kp*}2{kp/}", "", 2},
            {"digits: Shift with the 1 key stays", false, "", "9{S!}", "9!", 0},
            {"digits: a space stays", false, "", "98{sp}76", "98 76", 0},
            {"digits: the main minus", false, "", "98-", "", 1},
            {"digits: Ctrl+V empties the box", false, "12345", "9{^V}", "", 1},
            {"digits: Ctrl+C empties the box", false, "", "9{^C}", "", 1},
        };
        // Each scenario is repeated for both forms and for both boxes of its kind. Form and box
        // are part of the row name, which keeps the names distinct.
        for (int form : {int(FormId::Consumers), int(FormId::ConsumerV)}) {
            const char *formName = FormId(form) == FormId::Consumers ? "Consumers" : "ConsumerV";
            for (const Case &c : cases) {
                const QStringList filtered = c.letters ? QStringList{QStringLiteral("Text2"), QStringLiteral("Text3")}
                                                       : QStringList{QStringLiteral("Text6"), QStringLiteral("Text7")};
                for (const QString &box : filtered) {
                    QTest::addRow("%s %s %s", formName, qPrintable(box), c.name)
                        << form << box << QString::fromLatin1(c.clip) << QString::fromLatin1(c.keys)
                        << QString::fromLatin1(c.text)
                        << (c.messages ? (c.letters ? lettersMessage : digitsMessage) : QString()) << c.messages;
                }
            }
            // The address boxes have no filter.
            for (const char *box : {"Text4", "Text5"}) {
                // The text mixes digits, letters and punctuation, so either filter would empty the
                // box at some point if it were attached here. The pasted "#7" must survive as
                // well.
                QTest::addRow("%s %s unfiltered", formName, box)
                    << form << QString::fromLatin1(box) << QStringLiteral("#7") << QStringLiteral("12/B, Main-Road{^V}")
                    << QStringLiteral("12/B, Main-Road#7") << QString() << 0;
            }
        }
    }
    void typing()
    {
        QFETCH(int, form);
        QFETCH(QString, box);
        QFETCH(QString, clipboard);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(int, messages);
        TestApp app;
        openForm(app, FormId(form));
        // The clipboard outlives a row, so it is set even when the row's text is empty; a paste
        // then cannot pick up what an earlier row left.
        QApplication::clipboard()->setText(clipboard);
        auto *edit = app.control<QLineEdit>(FormId(form), box.toLatin1().constData());
        QVERIFY(edit);
        // The expected text counts from an empty box, whatever the form put there on opening.
        // Clearing from code releases no key, so it adds no message to the count.
        edit->clear();
        play(edit, keys);
        QCOMPARE(edit->text(), text);
        QCOMPARE(app.ui.boxes.size(), messages);
        // The last text and title are read only if a message was expected, since otherwise there
        // is no box to read them from.
        if (messages) {
            QCOMPARE(app.ui.lastText(), message);
            QCOMPARE(app.ui.lastTitle(), QStringLiteral("Error"));
        }
    }

    // The message comes before the box is emptied: while it is open the rejected
    // character is still in the box.
    void messageBeforeEmptying()
    {
        TestApp app;
        openForm(app, FormId::Consumers);
        auto *edit = app.control<QLineEdit>(FormId::Consumers, "Text2");
        QString duringMessage;
        // The callback runs while the message is being shown, which is the one moment when the
        // order can be seen; afterwards the box is empty either way.
        app.ui.onMessage = [&](const ScriptedInteraction::Box &) { duringMessage = edit->text(); };
        play(edit, QStringLiteral("Ram3"));
        QCOMPARE(duringMessage, QStringLiteral("Ram3"));
        QCOMPARE(edit->text(), QString());
    }

    // A rejected key held down repeats; the box is judged once, when the key is let go.
    void heldKeyJudgedOnce()
    {
        TestApp app;
        openForm(app, FormId::Consumers);
        auto *edit = app.control<QLineEdit>(FormId::Consumers, "Text2");
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("Ram"));
        // Built by hand because the auto-repeat flag has to be set on the release as well as on
        // the press.
        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), repeat);
            QApplication::sendEvent(edit, &e);
        };
        send(QEvent::KeyPress, false);
        // A held key arrives as pairs of release and press, both marked as repeats. One real press
        // and three repeats type four fives, giving "Ram5555". If the filter judged repeated
        // releases, the box would be emptied in the middle of this loop.
        for (int i = 0; i < 3; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        QCOMPARE(edit->text(), QStringLiteral("Ram5555"));
        QVERIFY(app.ui.boxes.isEmpty());
        // Only this release is not marked as a repeat, so it alone brings the message and the
        // emptying.
        send(QEvent::KeyRelease, false);
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(edit->text(), QString());
    }

    // Text that arrives without a key released in the box is never judged.
    void pasteByMouseNotJudged()
    {
        TestApp app;
        openForm(app, FormId::ConsumerV);
        for (const char *name : {"Text2", "Text3", "Text6", "Text7"}) {
            auto *edit = app.control<QLineEdit>(FormId::ConsumerV, name);
            // "a1.-" holds characters whose keys each kind of box refuses: 1 and the hyphen for
            // letters; a, the period and the hyphen for digits. It stays because no key event
            // reaches the box.
            TestApp::paste(edit, QStringLiteral("a1.-"));
            QCOMPARE(edit->text(), QStringLiteral("a1.-"));
        }
        QVERIFY(app.ui.boxes.isEmpty());
    }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestKeyFilter)
#include "tst_keyfilter.moc"
