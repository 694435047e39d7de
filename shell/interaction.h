#pragma once

#include <QString>

class QWidget;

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

    // The same box centred over `window` instead of the usual parent: for a box
    // shown before the main window is visible (the splash's first-run message).
    // A null window behaves as message().
    virtual void messageOver(QWidget *window, const QString &text, const QString &title = QString())
    {
        (void)window;
        message(text, title);
    }

    // A modal prompt with a message, a title, an empty entry, OK and Cancel.
    // OK returns the typed text; Cancel returns empty text.
    virtual QString prompt(const QString &message, const QString &title) = 0;

    // A modal dialog over `window` that asks where to save a file, offering
    // the path `suggested` and the kinds of file `filter` names. Returns the
    // path chosen, or empty text when it was cancelled.
    virtual QString saveFileName(QWidget *window, const QString &title, const QString &suggested, const QString &filter)
    {
        (void)window;
        (void)title;
        (void)suggested;
        (void)filter;
        return QString();
    }

    // A small modal note with the text and a Cancel button, shown while a
    // write waits for another counter's lock. It does not block: the caller
    // goes on trying the lock and calls waitGoesOn() between its tries, then
    // endWait().
    virtual void beginWait(const QString &text) = 0;
    // Runs the program for about `ms` (repaints, timers, the note's Cancel);
    // false once the clerk pressed Cancel.
    virtual bool waitGoesOn(int ms) = 0;
    // Closes the note.
    virtual void endWait() = 0;
};

} // namespace cylidex
