// Fuzzes the key filters: every key event maps to a code of the US layout, and
// the two filters judge digits, letters and the two period keys as documented.
// The low bits of the modifier word, which Qt's modifiers leave free, give the
// event's native scan code (0 for none, as in the older corpus entries).
#include "consumers/keyfilter.h"

#include <QInputDevice>
#include <QKeyEvent>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    quint32 key, mods;
    std::memcpy(&key, data, 4);
    std::memcpy(&mods, data + 4, 4);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 8), qsizetype(size - 8));
    // A keyboard of the target's own: without one Qt makes a primary keyboard
    // that lives until the process ends, which the leak check reports.
    static const QInputDevice keyboard(QStringLiteral("fuzz keyboard"), 1, QInputDevice::DeviceType::Keyboard);
    const quint32 scanCode = mods & 0x1FFu;
    const int qtKey = int(key % 0x02000000u);
    const QKeyEvent event(QEvent::KeyRelease, qtKey, Qt::KeyboardModifiers(mods & 0xFE000000u), scanCode, 0, 0, text,
                          false, 1, &keyboard);
    const int code = cylidex::virtualKeyCode(event);
    if (code < 0 || code > 255)
        std::abort();
    // The digit row (X11 key codes 10 to 19) gives its digit whatever the
    // layout makes it type, unless it typed a Latin letter.
    const bool latinLetter = qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
    if (scanCode >= 10 && scanCode <= 19 && !latinLetter && code != (scanCode == 19 ? 48 : int(scanCode) + 39))
        std::abort();
    // A Latin letter is always its letter key, and a letter key never becomes a digit.
    if (latinLetter && code != qtKey)
        std::abort();
    if (scanCode >= 24 && scanCode <= 58 && code >= 48 && code <= 57)
        std::abort();
    using cylidex::KeyFilterKind;
    const bool letters = cylidex::rejectsKey(KeyFilterKind::Letters, code);
    const bool digits = cylidex::rejectsKey(KeyFilterKind::Digits, code);
    if (code >= 48 && code <= 57 && (!letters || digits))
        std::abort(); // a digit key: refused by the letters filter only
    if (code >= 65 && code <= 90 && (letters || !digits))
        std::abort(); // a letter key: refused by the digits filter only
    if ((code == 190 || code == 110) && (letters || !digits))
        std::abort(); // the period keys pass letters and fail digits
    if (code == 0 && (letters || digits))
        std::abort();
    return 0;
}
