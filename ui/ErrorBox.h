// The one place where errors are shown. Every event handler of the window runs through
// RunHandler: an error that leaves the handler ends it there, is shown in a modal box titled with
// the application title, with the critical icon, the message as MessageAsShown gives it and one
// OK button, and the program goes on.
#pragma once

#include <QString>
#include <exception>

#include "experiments/StopRequest.h"

namespace phugoid {

// The program file's name without its folder and without everything from its first point on, its
// first letter unchanged and the rest in lower case.
QString ApplicationTitle(const QString& programFile);

// Shows the error box and returns when the user has pressed OK.
void ShowErrorBox(const std::exception& error);

// Runs one event handler; true when it ended without an error.
// A run stopped because the program is asked to end ends its handler without a box.
template <class Handler>
bool RunHandler(Handler&& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const RunStopped&) {
    } catch (const std::exception& error) {
        ShowErrorBox(error);
    }
    return false;
}

}  // namespace phugoid
