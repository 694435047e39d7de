#include "consumers/keyfilter.h"

#include "shell/interaction.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace cylidex {

namespace {

// Virtual-key codes of a US layout, by X11 key code (the kernel's evdev code
// plus 8), for the keys of a PC keyboard. Keys without an entry give 0. The
// keypad's digit and decimal keys are marked -1: they are keypad digits with
// Num Lock on and cursor keys with it off, which only the key they typed tells.
constexpr int keypadDual = -1;

struct ScanCodeTable
{
    int code[256] = {};
    constexpr ScanCodeTable()
    {
        auto at = [this](int evdev, int vk) { code[evdev + 8] = vk; };
        at(1, 27); // Escape
        for (int i = 0; i < 9; ++i)
            at(2 + i, '1' + i); // the digit row: 1 to 9, then 0
        at(11, '0');
        at(12, 189); // minus
        at(13, 187); // equals
        at(14, 8);   // Backspace
        at(15, 9);   // Tab
        const char top[] = "QWERTYUIOP", home[] = "ASDFGHJKL", bottom[] = "ZXCVBNM";
        for (int i = 0; i < 10; ++i)
            at(16 + i, top[i]);
        at(26, 219); // left bracket
        at(27, 221); // right bracket
        at(28, 13);  // Enter
        at(29, 17);  // left Ctrl
        for (int i = 0; i < 9; ++i)
            at(30 + i, home[i]);
        at(39, 186); // semicolon
        at(40, 222); // apostrophe
        at(41, 192); // grave accent
        at(42, 16);  // left Shift
        at(43, 220); // backslash
        for (int i = 0; i < 7; ++i)
            at(44 + i, bottom[i]);
        at(51, 188); // comma
        at(52, 190); // period
        at(53, 191); // slash
        at(54, 16);  // right Shift
        at(55, 106); // keypad multiply
        at(56, 18);  // left Alt
        at(57, 32);  // space
        at(58, 20);  // Caps Lock
        for (int i = 0; i < 10; ++i)
            at(59 + i, 112 + i); // F1 to F10
        at(69, 144); // Num Lock
        at(70, 145); // Scroll Lock
        for (int evdev : {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83})
            at(evdev, keypadDual); // keypad 7 8 9, 4 5 6, 1 2 3, 0 and decimal point
        at(74, 109); // keypad subtract
        at(78, 107); // keypad add
        at(86, 226); // the extra key beside left Shift on European keyboards
        at(87, 122); // F11
        at(88, 123); // F12
        at(96, 13);  // keypad Enter
        at(97, 17);  // right Ctrl
        at(98, 111); // keypad divide
        at(99, 44);  // Print Screen
        at(100, 18); // right Alt (AltGr)
        at(102, 36); // Home
        at(103, 38); // Up
        at(104, 33); // Page Up
        at(105, 37); // Left
        at(106, 39); // Right
        at(107, 35); // End
        at(108, 40); // Down
        at(109, 34); // Page Down
        at(110, 45); // Insert
        at(111, 46); // Delete
        at(119, 19); // Pause
        at(121, 108); // keypad separator (the keypad comma of some layouts)
        at(125, 91);  // left Windows key
        at(126, 92);  // right Windows key
        at(127, 93);  // menu key
        for (int i = 0; i < 12; ++i)
            at(183 + i, 124 + i); // F13 to F24
    }
};

constexpr ScanCodeTable scanCodes;

// The keypad digit or decimal key, by its X11 key code.
int keypadCode(quint32 scanCode)
{
    switch (scanCode - 8) {
    case 82: return 96; // 0
    case 79: return 97;
    case 80: return 98;
    case 81: return 99;
    case 75: return 100;
    case 76: return 101;
    case 77: return 102;
    case 71: return 103;
    case 72: return 104;
    case 73: return 105; // 9
    default: return 110; // 83: the decimal point
    }
}

// The code from Qt's layout-dependent key, read back through a US layout.
int codeFromKey(const QKeyEvent &event);

} // namespace

int virtualKeyCode(const QKeyEvent &event)
{
    // X11 and Wayland give the X11 key code; other systems number keys otherwise.
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    const quint32 scanCode = 0;
#else
    const quint32 scanCode = event.nativeScanCode();
#endif
    const int code = scanCode != 0 && scanCode < 256 ? scanCodes.code[scanCode] : 0;
    if (code == 0)
        return codeFromKey(event);
    const int key = event.key();
    // A letter is the layout's letter, wherever its key lies: M on a French
    // keyboard sits where a US one has the semicolon, and is still a letter.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;
    // A key in a US letter position that types punctuation: a French
    // keyboard's comma sits where the US M is, and is judged as the comma
    // key. Anything else there (a letter of another script, a symbol typed
    // with AltGr) stays the letter key of its place.
    if (code >= 65 && code <= 90) {
        const int typed = codeFromKey(event);
        const bool punctuation = (typed >= 186 && typed <= 192) || (typed >= 219 && typed <= 222);
        return punctuation ? typed : code;
    }
    if (code == keypadDual) {
        // Num Lock on: the key typed a digit or the decimal separator.
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Period || key == Qt::Key_Comma)
            return keypadCode(scanCode);
        return codeFromKey(event);
    }
    // Every other key by its place: the digit row gives its digits whatever
    // it types (a French "é" or a German Shift+7 "/"), the punctuation keys
    // their US codes (a German "ö" is the semicolon key).
    return code;
}

namespace {

int codeFromKey(const QKeyEvent &event)
{
    const int key = event.key();
    if (event.modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return 96 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Comma: return 108;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Slash: return 111;
        case Qt::Key_Enter: return 13;
        default: break;
        }
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key; // 48-57, as the virtual-key codes
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key; // 65-90
    switch (key) {
    // Shifted digit keys are the digit keys.
    case Qt::Key_ParenRight: return 48;
    case Qt::Key_Exclam: return 49;
    case Qt::Key_At: return 50;
    case Qt::Key_NumberSign: return 51;
    case Qt::Key_Dollar: return 52;
    case Qt::Key_Percent: return 53;
    case Qt::Key_AsciiCircum: return 54;
    case Qt::Key_Ampersand: return 55;
    case Qt::Key_Asterisk: return 56;
    case Qt::Key_ParenLeft: return 57;
    // Punctuation keys, plain and shifted.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    // Keys both filters accept.
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    return 0;
}

} // namespace

bool rejectsKey(KeyFilterKind kind, int code)
{
    if (kind == KeyFilterKind::Letters)
        return (code >= 48 && code <= 57) || (code >= 96 && code <= 109) || code == 111 || (code >= 186 && code <= 189)
               || code == 191 || code == 192 || (code >= 219 && code <= 222);
    return (code >= 64 && code <= 90) || (code >= 106 && code <= 111) || (code >= 186 && code <= 192)
           || (code >= 219 && code <= 222);
}

QString keyFilterMessage(KeyFilterKind kind)
{
    return kind == KeyFilterKind::Letters ? QStringLiteral("Invalid entry, field support only alphabets")
                                          : QStringLiteral("Invalid entry, field support only numbers");
}

KeyFilter::KeyFilter(QLineEdit *box, KeyFilterKind kind, Interaction &ui)
    : QObject(box), m_box(box), m_kind(kind), m_ui(ui)
{
    box->installEventFilter(this);
}

void KeyFilter::keyUp(int code, int)
{
    if (!rejectsKey(m_kind, code))
        return;
    m_ui.message(keyFilterMessage(m_kind), QStringLiteral("Error"));
    m_box->setText(QString());
}

bool KeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A key held down repeats; the box is judged once, when it is let go.
        if (!key->isAutoRepeat())
            keyUp(virtualKeyCode(*key), int(key->modifiers() & Qt::ShiftModifier ? 1 : 0));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace cylidex
