// While a run holds the window's thread, the window looks at the user's input every 25 ms, at the
// run's own checks for a stop request (runtime/StopRequest.h). Escape stops the run within a tenth
// of a second, as a stop request does (RunStopped); every other input (clicks, keys, the close
// box) is dropped, not kept for later. Timers go on, and uncovered parts of the window are
// painted; requests to end the program are taken once the run has ended.
#pragma once

#include <QObject>
#include <thread>

#include "runtime/StopRequest.h"

namespace phugoid {

class RunCancellation : public QObject {
public:
    RunCancellation();
    ~RunCancellation() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The look that the run makes: the input that has arrived, then RunStopped after Escape.
    static void Look();

    bool escapePressed = false;
    StopLook look;
    std::jthread ticker;  // asks for a look every 25 ms
};

}  // namespace phugoid
