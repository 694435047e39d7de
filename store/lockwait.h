#pragma once

#include <QtGlobal>

namespace cylidex {

// What a write tells while it waits for another counter's lock, so that the
// window layer can keep the window painted, show that the program waits, and
// let the clerk give up. The store polls the lock in short tries and calls it
// between them; it knows no window.
class LockWaitObserver
{
public:
    virtual ~LockWaitObserver() = default;

    // Between two tries for the lock, `waitedMs` into the wait: runs the
    // program for about `pauseMs` and returns; false gives the wait up (the
    // write rolls back and throws WaitCancelled, nothing written).
    virtual bool stillWaiting(qint64 waitedMs, int pauseMs) = 0;
    // The wait is over: the lock was taken, the bound passed or it was given up.
    virtual void waitEnded() = 0;
};

// Makes `observer` the one told about the lock waits of every write made on
// this thread while the scope lives; the one before it comes back after.
// Without an observer a write sleeps between its tries.
class LockWaitScope
{
public:
    explicit LockWaitScope(LockWaitObserver &observer);
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope &) = delete;
    LockWaitScope &operator=(const LockWaitScope &) = delete;

    // The observer of the current scope, or null.
    static LockWaitObserver *current();

private:
    LockWaitObserver *m_previous;
};

// One wait for a lock, bounded by Connection::writeLockWaitMs() (or by what
// is left of it): the time waited counts from its start, and pause() is what
// happens between two tries.
class LockWait
{
public:
    explicit LockWait(qint64 boundMs);
    ~LockWait();
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

    qint64 waitedMs() const;
    // What is left of the bound, at least 1 ms (a lock timeout of 0 would
    // wait for ever).
    qint64 leftMs() const;
    bool usedUp() const { return waitedMs() >= m_bound; }
    // Between two tries: the observer runs the program meanwhile, or the
    // thread sleeps. False when the bound is used up; throws WaitCancelled
    // when the clerk gave up.
    bool pause(int pauseMs);

private:
    qint64 m_bound;
    qint64 m_start;
    LockWaitObserver *m_told = nullptr; // the observer told of this wait
};

} // namespace cylidex
