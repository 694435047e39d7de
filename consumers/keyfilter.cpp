#include "consumers/keyfilter.h"

#include "shell/interaction.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace cylidex {

int virtualKeyCode(const QKeyEvent &event)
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

bool rejectsKey(KeyFilterKind kind, int code)
{
    if (kind == KeyFilterKind::Letters)
        return (code >= 48 && code <= 57) || (code >= 96 && code <= 109) || code == 111 || (code >= 186 && code <= 189)
               || code == 191 || code == 192 || (code >= 219 && code <= 222);
    if (kind == KeyFilterKind::Amount && (code == 110 || code == 190))
        return false;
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
