// The study's figure: two log–log panels drawn with QCustomPlot, offscreen, in the window's
// colours (Euler red, Runge–Kutta yellow, on the desktop-blue plotting area): the step total
// against Emax, and the error at the last point against the step total (the work-precision
// diagram), each method's fitted slope in the panel's legend. Failed runs are not drawn.
#pragma once

#include <QByteArray>
#include <vector>

#include "app/Study.h"

namespace phugoid {

// The figure as the bytes of a PNG and of a PDF file; empty where it could not be drawn.
struct StudyFigure {
    QByteArray png;
    QByteArray pdf;
};
StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes);

}  // namespace phugoid
