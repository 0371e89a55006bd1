#include "window/RunCancellation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace phugoid {

namespace {

RunCancellation* current = nullptr;

constexpr auto lookInterval = std::chrono::milliseconds(25);

}  // namespace

RunCancellation::RunCancellation()
    : look(&RunCancellation::Look),
      ticker([](std::stop_token stop) {
          std::mutex mutex;
          std::unique_lock lock(mutex);
          std::condition_variable_any tick;
          while (!tick.wait_for(lock, stop, lookInterval, [] { return false; }) &&
                 !stop.stop_requested())
              AskForStopLook();
      })
{
    current = this;
    QCoreApplication::instance()->installEventFilter(this);
}

RunCancellation::~RunCancellation()
{
    QCoreApplication::instance()->removeEventFilter(this);
    current = nullptr;
}

void RunCancellation::Look()
{
    // Without the socket notifiers: a request to end the program waits for the run to end.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    if (current->escapePressed)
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
    case QEvent::Drop:
        return true;
    default:
        return event->isInputEvent();
    }
}

}  // namespace phugoid
