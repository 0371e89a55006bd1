/*
 * Routes the stop signals through one handler that requests a stop, records the signal's number
 * and then calls the optional addition. The handler shares only lock-free atomics with the rest of
 * the code.
 */
#include "runtime/ProcessSignals.h"

#include <atomic>

#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

std::atomic<int> receivedSignal{0};
std::atomic<void (*)()> handlerAddition{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<void (*)()>::is_always_lock_free,
              "the signal handler reads and writes them");

extern "C" void OnStopSignal(int signal)
{
    RequestStop();
    receivedSignal.store(signal, std::memory_order_relaxed);
    if (void (*addition)() = handlerAddition.load(std::memory_order_relaxed))
        addition();
}

}  // namespace

void IgnoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void HandleStopSignals(void (*alsoInHandler)())
{
    // Stored before the handler is installed, so that the first signal it takes already finds the
    // addition.
    handlerAddition.store(alsoInHandler, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a call that waits returns with EINTR
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : stopSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&signals, signal);
    }
    // Unblocked last: a pending stop signal is delivered here, when the handler is in place for
    // all of them.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void DefaultStopSignals()
{
    for (int signal : stopSignals)
        std::signal(signal, SIG_DFL);
    // Cleared after the default handling is back; the number of the last signal received stays
    // readable.
    handlerAddition.store(nullptr, std::memory_order_relaxed);
}

int ReceivedStopSignal() { return receivedSignal.load(std::memory_order_relaxed); }

}  // namespace phugoid
