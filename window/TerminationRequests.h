// Requests to end the program from outside the window: SIGTERM, SIGINT and SIGHUP, and the end of
// the desktop session. A signal only records the request (a run in progress heeds it within a few
// thousand sub-steps, runtime/StopRequest.h) and wakes the event loop through a pipe; `requested`
// is then emitted there, once the thread is free: in the main event loop, or in the loop of a
// modal box or dialog that is open.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace phugoid {

class TerminationRequests : public QObject {
    Q_OBJECT

public:
    // Installs the signal handlers (a stop signal that waited, blocked, arrives now), and
    // withdraws an earlier request.
    TerminationRequests();
    // Gives the signals back to their default handling.
    ~TerminationRequests() override;

signals:
    void requested();

private:
    void Wake();

    std::unique_ptr<QSocketNotifier> notifier;
};

}  // namespace phugoid
