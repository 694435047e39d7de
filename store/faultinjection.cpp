/*
 * Holds the process-wide state behind the fault seam: beforeStatement counts a call, then may
 * throw or run a one-time action, while record keeps statements until they are taken.
 */
#include "store/faultinjection.h"

#include "store/storeerror.h"

#include <utility>

namespace cylidex::faultinjection {

namespace {
int failAt = 0;
int executed = 0;
bool recording = false;
QList<Statement> recorded;
std::function<bool(const QString &)> actMatches;
std::function<void()> actBefore;
} // namespace

void failStatement(int n)
{
    // With 7 statements counted, n = 2 stores 9, so the second one from now fails.
    failAt = n > 0 ? executed + n : 0;
}

int executedStatements()
{
    return executed;
}

void resetCount()
{
    executed = 0;
    failAt = 0;
}

void beforeStatement(const QString &what)
{
    ++executed;
    if (failAt != 0 && executed == failAt) {
        failAt = 0;
        throw StoreError(QStringLiteral("Injected fault in statement %1: %2").arg(executed).arg(what));
    }
    if (actMatches && actMatches(what)) {
        // Moved to a local first, so that act may itself call onceBefore without replacing the
        // function being run.
        const std::function<void()> act = std::exchange(actBefore, {});
        actMatches = {};
        act();
    }
}

void onceBefore(std::function<bool(const QString &what)> matches, std::function<void()> act)
{
    actMatches = std::move(matches);
    actBefore = std::move(act);
}

namespace {
bool ledgerIsOff = false;
} // namespace

void setLedgerOff(bool off)
{
    ledgerIsOff = off;
}

bool ledgerOff()
{
    return ledgerIsOff;
}

void setRecording(bool on)
{
    recording = on;
    // Switching off drops what was not yet taken, so takeRecorded has to be called before it.
    if (!on)
        recorded.clear();
}

QList<Statement> takeRecorded()
{
    return std::exchange(recorded, {});
}

void record(const QString &sql, const QVariantList &values)
{
    if (recording)
        recorded << Statement{sql, values};
}

} // namespace cylidex::faultinjection
