#pragma once

#include "store/lockwait.h"

#include <QObject>
#include <QString>

namespace cylidex {

class Interaction;

// Keeps the program alive while a write waits for another counter's lock,
// for as long as it lives (a handler): between the store's tries the
// program's events run, so that windows repaint and timers fire, and after
// about a second the window layer's note "Waiting for another counter..."
// with its Cancel button shows. Until the note shows, what the clerk types
// or clicks waits for the handler to end; a window asked to close meanwhile
// stays open.
class WaitNote : public LockWaitObserver
{
public:
    explicit WaitNote(Interaction &ui);
    ~WaitNote() override;
    WaitNote(const WaitNote &) = delete;
    WaitNote &operator=(const WaitNote &) = delete;

    static QString text() { return QStringLiteral("Waiting for another counter..."); }
    // How long a write waits before the note shows.
    static constexpr qint64 showAfterMs = 1000;

    bool stillWaiting(qint64 waitedMs, int pauseMs) override;
    void waitEnded() override;

    // Runs the program's events for about `ms`; without user input, what the
    // clerk types or clicks waits until later.
    static void runEvents(int ms, bool userInput);

private:
    class CloseGuard;

    Interaction &m_ui;
    LockWaitScope m_scope;
    CloseGuard *m_guard = nullptr;
    bool m_shown = false;
};

} // namespace cylidex
