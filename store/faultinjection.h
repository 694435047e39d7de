#pragma once

#include <QString>

namespace cylidex::faultinjection {

// A seam for tests only: it makes one chosen statement fail, so that a test can
// show that a handler leaves nothing half-written. No setting of the program
// reaches it; only test code calls these functions.

// Counts from now on: the n-th statement executed through any TableSession
// (1-based; reads, writes and commits alike) fails with an injected error.
// 0 switches the fault off.
void failStatement(int n);

// Statements executed since the last reset.
int executedStatements();
void resetCount();

// Called by the store before each statement; throws StoreError when it is the chosen one.
void beforeStatement(const QString &what);

} // namespace cylidex::faultinjection
