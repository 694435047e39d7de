#pragma once

#include <QString>
#include <QStringView>
#include <QValidator>

class QLineEdit;
class QWidget;

namespace cylidex {

// How many characters a text holds as a reader counts them: a letter with its
// combining marks, an emoji (two UTF-16 units), a flag (two code points) are
// one character each.
qsizetype characterCount(QStringView text);

// A text box's length limit, counted in characters, never in UTF-16 units.
// An edit (typing, a paste) that would pass it keeps as much of what it
// inserts as fits, in whole characters: the character that does not fit is
// left out whole, never half of a surrogate pair or a letter without its
// accent. The limit bounds what the clerk types or pastes (and, as
// QLineEdit's own limit does, a text given with setText), never what the form
// shows: a longer stored value put in with showWhole() stays whole, and once
// the clerk edits it the box's own limit holds again (nothing can be added
// until the text is back within it).
class CharacterLimit : public QValidator
{
    Q_OBJECT
public:
    CharacterLimit(QLineEdit *box, int limit);

    // The limit of a box: the one installed, or else one made from the box's
    // designed maxLength; nullptr for a box without a length limit.
    static CharacterLimit *on(QLineEdit *box);
    // The limit installed on a box, or nullptr.
    static CharacterLimit *of(const QLineEdit *box);

    int limit() const { return m_limit; }
    // Puts a text into the box whole, whatever its length.
    void showWhole(const QString &text);

    State validate(QString &text, int &pos) const override;

private:
    QLineEdit *m_box;
    int m_limit;
    QString m_accepted; // the text before the edit being validated
    bool m_showing = false;
};

// Gives every text box of a form that has a designed length limit a
// CharacterLimit of that many characters.
void limitTypingByCharacters(QWidget *form);

// The number of characters a box takes by typing: its CharacterLimit, or its
// maxLength when it has none.
int typingLimit(const QLineEdit *box);

} // namespace cylidex
