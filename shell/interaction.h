#pragma once

#include <QString>

namespace cylidex {

// Every message box and text prompt of the program goes through this interface,
// so that tests can answer them and read what was shown.
class Interaction
{
public:
    virtual ~Interaction() = default;

    // A modal box with the text, the title and one OK button; returns when it is
    // closed. An empty title shows the application title.
    virtual void message(const QString &text, const QString &title = QString()) = 0;

    // A modal prompt with a message, a title, an empty entry, OK and Cancel.
    // OK returns the typed text; Cancel returns empty text.
    virtual QString prompt(const QString &message, const QString &title) = 0;
};

} // namespace cylidex
