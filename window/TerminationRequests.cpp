/*
 * Carries a signal into the event loop through a pipe: the handler writes a byte, and Wake drains
 * the pipe and emits requested. The end of a session skips the pipe, recording the stop and
 * emitting directly. The pipe's ends are shared by the whole file because the handler is a plain
 * function, so one object at a time may exist.
 */
#include "window/TerminationRequests.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/ProcessSignals.h"
#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

// The pipe's ends: the signal handler writes a byte, the event loop reads it.
int wakeRead = -1;
int wakeWrite = -1;

void WakeEventLoop()
{
    // write may be called in a signal handler; on a full pipe it fails without blocking, and the
    // bytes already there wake the loop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wakeWrite, &byte, 1);
}

}  // namespace

TerminationRequests::TerminationRequests()
{
    WithdrawStopRequest();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
        notifier = std::make_unique<QSocketNotifier>(wakeRead, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, &TerminationRequests::Wake);
        HandleStopSignals(WakeEventLoop);
    }
    // The desktop session ends: the same as a signal.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, [this] {
            RequestStop();
            emit requested();
        });
}

TerminationRequests::~TerminationRequests()
{
    if (!notifier)
        return;
    // The handlers go first, so no signal writes to a closed descriptor.
    DefaultStopSignals();
    notifier.reset();
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

void TerminationRequests::Wake()
{
    char bytes[64];
    // Ends when the non-blocking pipe is empty, so several signals may give one emission.
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
    emit requested();
}

}  // namespace phugoid
