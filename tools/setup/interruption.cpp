/*
 * A signal only stores its number; running code polls for it and unwinds by exception.
 */
#include "tools/setup/interruption.h"

#include <atomic>
#include <csignal>

namespace cylidex {

namespace {
std::atomic<int> g_interrupt{0};

extern "C" void onInterrupt(int signal)
{
    g_interrupt.store(signal);
}
} // namespace

void installInterruptHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal()
{
    return g_interrupt.load();
}

void throwIfInterrupted()
{
    // The number is never reset, so later calls throw again.
    if (const int signal = g_interrupt.load())
        throw Interrupted(signal);
}

} // namespace cylidex
