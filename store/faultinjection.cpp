#include "store/faultinjection.h"

#include "store/storeerror.h"

namespace cylidex::faultinjection {

namespace {
int failAt = 0;
int executed = 0;
} // namespace

void failStatement(int n)
{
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
}

} // namespace cylidex::faultinjection
