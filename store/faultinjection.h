#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace cylidex::faultinjection {

// A seam for the tests and the benchmark only: it makes one chosen statement
// fail, so that a test can show that a handler leaves nothing half-written, and
// it can record the statements an action runs. No setting of the program
// reaches it; only test and benchmark code calls these functions.

// Counts from now on: the n-th statement executed through any TableSession
// (1-based; reads, writes and commits alike) fails with an injected error.
// 0 switches the fault off.
void failStatement(int n);

// Statements executed since the last reset.
int executedStatements();
void resetCount();

// Called by the store before each statement; throws StoreError when it is the chosen one.
void beforeStatement(const QString &what);

// Once, before the first statement whose text `matches` accepts, `act` runs:
// a test makes another counter act between two statements of a handler.
// Cleared before `act` runs, so the other counter's own statements pass.
void onceBefore(std::function<bool(const QString &what)> matches, std::function<void()> act);

// The statements executed while recording is on, with their bound values, so
// that a benchmark can run the very same statements directly as its baseline.
struct Statement
{
    QString sql;
    QVariantList values;
};
void setRecording(bool on);

// For the benchmark: with `off`, a transaction's edit log and stock register
// lines are left unwritten, so that an action can be timed with and without
// them on the same database.
void setLedgerOff(bool off);
bool ledgerOff();
QList<Statement> takeRecorded();
void record(const QString &sql, const QVariantList &values);

} // namespace cylidex::faultinjection
