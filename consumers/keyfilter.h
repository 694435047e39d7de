#pragma once

#include <QObject>

class QKeyEvent;
class QLineEdit;

namespace cylidex {

class Interaction;

// The two key filters of the name, pin, phone, stock and rate boxes. A filter
// judges the key just released, by its code on a US keyboard layout, never the
// text of the box: a rejected key shows the filter's message and then empties
// the whole box.
enum class KeyFilterKind { Letters, Digits };

// The US-layout virtual-key code of the physical key behind a Qt key event:
// digits 48-57, letters 65-90, keypad digits 96-105 and operators 106-111,
// punctuation 186-192 and 219-222. Where the platform gives the event's native
// scan code (the X11 key code), a key is judged by its place on the keyboard,
// whatever the layout makes it type: the digit row gives digits on a French
// keyboard too, Shift+7 ("/" on a German keyboard) is the 7 key, and a German
// "ö" is the semicolon key. Letters follow the layout, as the virtual-key codes
// of letter keys do: a key that types a Latin letter is that letter, and a key
// in a US letter position that types punctuation (a French comma) is the key
// of that punctuation. Without a scan code (0, or a key the table does not know) Qt's
// key is read back through a US layout, and shifted symbols map to their key
// ("!" is the 1 key). Keys without a code of interest give 0.
int virtualKeyCode(const QKeyEvent &event);

// Whether the filter rejects that key code.
bool rejectsKey(KeyFilterKind kind, int code);

// The filter's message ("Invalid entry, field support only alphabets" or "... numbers").
QString keyFilterMessage(KeyFilterKind kind);

// Watches a box's key releases and runs the filter on each: the handler of the
// box's key-up event. The message goes through `ui` with the title "Error".
class KeyFilter : public QObject
{
    Q_OBJECT
public:
    KeyFilter(QLineEdit *box, KeyFilterKind kind, Interaction &ui);

    // The key-up handler: judges `code`, shows the message and empties the box
    // when the key is rejected. `shift` is ignored.
    void keyUp(int code, int shift);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_box;
    KeyFilterKind m_kind;
    Interaction &m_ui;
};

} // namespace cylidex
