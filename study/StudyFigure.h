// The study's figures, fit to print: three panels side by side, drawn with QCustomPlot offscreen,
// black on white. The work-precision study's are log–log: the step total against Emax; the larger error at the last point
// against the work (the evaluations of the right-hand sides), with dashed guides of slope −1 and
// −4; and the same error against the CPU seconds of the run: the work-precision diagram. Each
// method's runs are marks of their own shape with a dark outline, and the line fitted through
// the runs it was fitted to is drawn in the method's colour, its slope in the legend below the
// panel. Failed runs are not drawn. A sweep's are below.
#pragma once

#include <QByteArray>
#include <QColor>
#include <vector>

#include "study/Study.h"
#include "study/StudyPlan.h"

namespace phugoid {

// The methods' colours: apart in grey print too (a dark red and a light amber), the amber
// readable on white thanks to its marks' outlines.
inline constexpr QRgb eulerFigureColour = qRgb(200, 0, 0);
inline constexpr QRgb rungeKuttaFigureColour = qRgb(240, 176, 0);

// The figure as the bytes of a PNG and of a PDF file; empty where it could not be drawn.
struct StudyFigure {
    QByteArray png;
    QByteArray pdf;
};
StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes);

// A sweep's figure, in the same style: against the swept input (on a logarithmic axis where the
// sweep is), the Euler run's amplitude and first-harmonic share on linear axes, and every method's
// step total on a logarithmic one; each method's runs as marks joined by a line, broken where a
// run found no period or failed.
StudyFigure DrawSweepFigure(const Sweep& sweep, const std::vector<StudyRun>& runs,
                            const std::vector<std::string>& methods);

}  // namespace phugoid
