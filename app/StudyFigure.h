// The study's figure: two log–log panels drawn with QCustomPlot, offscreen, in the window's
// colours (Euler red, Runge–Kutta yellow, on the desktop-blue plotting area): the step total
// against Emax, and the error at the last point against the step total (the work-precision
// diagram), each method's fitted slope in the panel's legend. Failed runs are not drawn.
#pragma once

#include <string>
#include <vector>

#include "app/Study.h"

namespace phugoid {

// Saves the figure as a PNG and a PDF; false when either cannot be written.
bool SaveStudyFigure(const std::vector<StudyRun>& runs, const std::vector<MethodSlopes>& slopes,
                     const std::string& pngPath, const std::string& pdfPath);

}  // namespace phugoid
