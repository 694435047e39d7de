/*
 * Bounds the wait for a lock that is polled in short tries. A scope installs an observer for its
 * own thread and restores the previous one when it ends, so scopes must nest. Each pause calls
 * that observer, or sleeps without one, until the bound is used up.
 */
#include "store/lockwait.h"

#include "store/storeerror.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace cylidex {

namespace {
thread_local LockWaitObserver *currentObserver = nullptr;

qint64 now()
{
    // Started once on first use and monotonic, so changes to the system time don't stretch or
    // shorten a wait.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

LockWaitScope::LockWaitScope(LockWaitObserver &observer)
    : m_previous(currentObserver)
{
    currentObserver = &observer;
}

LockWaitScope::~LockWaitScope()
{
    currentObserver = m_previous;
}

LockWaitObserver *LockWaitScope::current()
{
    return currentObserver;
}

LockWait::LockWait(qint64 boundMs)
    : m_bound(boundMs), m_start(now())
{
}

LockWait::~LockWait()
{
    if (m_told)
        m_told->waitEnded();
}

qint64 LockWait::waitedMs() const
{
    return now() - m_start;
}

qint64 LockWait::leftMs() const
{
    return std::max<qint64>(1, m_bound - waitedMs());
}

bool LockWait::pause(int pauseMs)
{
    const qint64 left = m_bound - waitedMs();
    if (left <= 0)
        return false;
    // Cut to what is left: with a bound of 1000 ms, 950 waited and a pause of 200, it waits 50.
    const int ms = int(std::min<qint64>(pauseMs, left));
    if (LockWaitObserver *observer = currentObserver) {
        // Noted before the call, so that the destructor reports the end even when the wait is
        // cancelled by the throw below.
        m_told = observer;
        if (!observer->stillWaiting(waitedMs(), ms))
            throw WaitCancelled();
    } else {
        QThread::msleep(ulong(ms));
    }
    return true;
}

} // namespace cylidex
