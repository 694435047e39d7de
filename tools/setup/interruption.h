#pragma once

#include "store/storeerror.h"

namespace cylidex {

// SIGINT or SIGTERM during a copy, a backup or a restore: what was begun is
// undone, and the tool ends with 128 + the signal's number.
class Interrupted : public StoreError
{
public:
    explicit Interrupted(int signal) : StoreError(QStringLiteral("interrupted")), m_signal(signal) {}
    int signal() const { return m_signal; }

private:
    int m_signal;
};

// Makes SIGINT and SIGTERM set a flag that the copy checks between blocks.
void installInterruptHandlers();
// The signal received, or 0.
int interruptSignal();
void throwIfInterrupted();

} // namespace cylidex
