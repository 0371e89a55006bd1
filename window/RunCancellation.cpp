/*
 * A helper thread asks the run's stop for a look at intervals, and the run answers by calling Look
 * on its own thread, which lets Qt deliver the waiting input. The event filter, installed just for
 * the run, notes Escape and swallows other input; Look then throws. During brackets all this
 * through one shared pointer, so one run at a time can be watched.
 */
#include "window/RunCancellation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <chrono>

namespace phugoid {

namespace {

RunCancellation* watching = nullptr;

constexpr auto lookInterval = std::chrono::milliseconds(25);

}  // namespace

RunCancellation::RunCancellation()
    : ticker([this](std::stop_token stop) {
          std::unique_lock lock(mutex);
          while (!stop.stop_requested()) {
              if (!running)
                  changed.wait(lock, stop, [this] { return running != nullptr; });
              else if (!changed.wait_for(lock, stop, lookInterval,
                                         [this] { return running == nullptr; }))
                  running->AskForLook();
          }
      })
{}

// ticker is declared last and so destroyed first: its stop request ends either wait, and it joins
// while mutex and changed still exist.
RunCancellation::~RunCancellation() = default;

void RunCancellation::Watch(RunStop* run)
{
    {
        // AskForLook is called under this lock, so once Watch(nullptr) returns the thread no
        // longer touches the old RunStop.
        const std::lock_guard lock(mutex);
        running = run;
    }
    changed.notify_one();
}

RunCancellation::During::During(RunCancellation& cancellation)
    : cancellation(cancellation), stop(&RunCancellation::Look)
{
    // Cleared before the filter goes in, so an Escape from an earlier run cannot stop this one.
    cancellation.escapePressed = false;
    watching = &cancellation;
    QCoreApplication::instance()->installEventFilter(&cancellation);
    cancellation.Watch(&stop);
}

RunCancellation::During::~During()
{
    cancellation.Watch(nullptr);
    QCoreApplication::instance()->removeEventFilter(&cancellation);
    watching = nullptr;
}

void RunCancellation::Look()
{
    // Without the socket notifiers: a request to end the program waits for the run to end.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    if (watching->escapePressed)
        throw RunStopped();
}

bool RunCancellation::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape)
            escapePressed = true;
        return true;
    case QEvent::Close:
    case QEvent::Shortcut:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return event->isInputEvent();
    }
}

}  // namespace phugoid
