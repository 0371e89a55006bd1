// The one place where errors are shown. Every event handler of the window runs through
// RunHandler: an error that leaves the handler ends it there, is shown in a modal box titled with
// the application title, with the critical icon, the message as MessageAsShown gives it and one
// OK button, and the program goes on. The box belongs to the window of the control whose handler
// failed (Form1), whether or not that window is active; closing it never ends the program.
#pragma once

#include <QString>
#include <QWidget>
#include <exception>

#include "runtime/StopRequest.h"

namespace phugoid {

// The program file's name without its folder and without everything from its first point on, its
// first letter unchanged and the rest in lower case.
QString ApplicationTitle(const QString& programFile);

// The box's text: the message as MessageAsShown gives it. A field's text quoted in it that holds
// letters of a right-to-left script or direction marks is set apart (between U+2068 and U+2069),
// so that it does not turn the whole message around.
QString ErrorBoxText(const std::exception& error);

// Shows the error box over `window` and returns when the user has pressed OK.
void ShowErrorBox(QWidget* window, const std::exception& error);

// Runs one event handler of a control of `window`; true when it ended without an error.
// A run stopped because the program is asked to end ends its handler without a box.
template <class Handler>
bool RunHandler(QWidget* control, Handler&& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const RunStopped&) {
    } catch (const std::exception& error) {
        ShowErrorBox(control->window(), error);
    }
    return false;
}

}  // namespace phugoid
