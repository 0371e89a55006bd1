// While a run holds the window's thread, the window looks at the user's input every 25 ms, at the
// run's own checks of its stop (RunStop, runtime/StopRequest.h). Escape stops the run within a
// tenth of a second, as a stop request does (RunStopped); every other input (clicks, keys, the
// close box) is dropped, not kept for later. Timers go on, and uncovered parts of the window are
// painted; requests to end the program are taken once the run has ended.
#pragma once

#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/StopRequest.h"

namespace phugoid {

class RunCancellation : public QObject {
public:
    // A thread that asks for the looks while a run goes on, and waits otherwise.
    RunCancellation();
    ~RunCancellation() override;

    // A run in progress, while it lives, with its stop.
    class During {
    public:
        explicit During(RunCancellation& cancellation);
        ~During();
        During(const During&) = delete;
        During& operator=(const During&) = delete;

        RunStop& Stop() { return stop; }

    private:
        RunCancellation& cancellation;
        RunStop stop;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The look that the run makes: the input that has arrived, then RunStopped after Escape.
    static void Look();
    // The stop of the run in progress, whose looks the thread asks for; null for none.
    void Watch(RunStop* run);

    bool escapePressed = false;
    std::mutex mutex;
    std::condition_variable_any changed;
    RunStop* running = nullptr;  // guarded by mutex
    std::jthread ticker;
};

}  // namespace phugoid
