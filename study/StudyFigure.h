// The study's figures, fit to print and to project: an A4 landscape page (842 × 595 points, text of
// 9 points and more) of four panels, two by two, drawn with QCustomPlot offscreen, black on
// white, with a caption beneath them that says what they show and every rule that leaves a run out
// of a fit. Each method's runs are marks of its own colour and shape, smaller for each method
// after the first, so that marks at the same place stay visible one inside the other; the runs a
// line is fitted to are filled, those left out hollow, and the legend below each panel gives the
// slope and the runs fitted of the runs drawn. No mark is cut by a panel's frame. Failed runs are
// not drawn.
//
// The work-precision study's panels are log–log: the step total against Emax; the error at the
// last point against the work (the evaluations of the right-hand sides), with a dashed guide of
// each method's order; the same error against the run's seconds; and, where a = 0, the drift of
// the invariant against the work, else the largest error along the run against the work. The
// convergence study's: the error at the last point and the largest along the run against the step
// length, each with a guide of each method's order; the error at the last point against the work;
// and where a = 0 the drift of the invariant against the step length, else the error against the
// time. A sweep's are below.
#pragma once

#include <QByteArray>
#include <QColor>
#include <optional>
#include <vector>

#include "core/Methods.h"
#include "study/Study.h"
#include "study/StudyPlan.h"

namespace phugoid {

// The methods' colours: apart on a projector and in grey print too, where they are black, dark,
// middle and light grey (Dormand–Prince black, Euler a dark red, Heun a blue, Runge–Kutta an
// orange, readable on white thanks to its marks' outlines), each with marks of its own shape.
constexpr QRgb FigureColour(Method method)
{
    switch (method) {
    case Method::Euler: return qRgb(170, 0, 0);
    case Method::Heun: return qRgb(30, 105, 235);
    case Method::RungeKutta: return qRgb(245, 150, 0);
    case Method::DormandPrince: return qRgb(0, 0, 0);
    }
    return qRgb(0, 0, 0);
}

// The figure as the bytes of a PNG and of a PDF file; empty where it could not be drawn.
struct StudyFigure {
    QByteArray png;
    QByteArray pdf;
};
// What the caption says of the study: its problem (the model's inputs but Emax), the reference
// that served and its own error.
struct StudySetting {
    ParamsFields model;
    std::optional<StudyRun> reference;
    std::optional<double> referenceError;
};
StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes, const StudySetting& setting);
StudyFigure DrawConvergenceFigure(const std::vector<StudyRun>& runs,
                                  const std::vector<MethodOrders>& orders,
                                  const StudySetting& setting);

// A sweep's figure, in the same style: against the swept input (on a logarithmic axis where the
// sweep is), the Euler run's amplitude (|Q| at its second minimum, whole loops included) and
// first-harmonic share on linear axes, and every method's step total and smallest speed on
// logarithmic ones; each method's runs as marks joined by a line, broken where a run found no
// period or failed. A run whose smallest speed fell below a fiftieth of its initial speed, near a
// stall, is ringed, as the legend and the caption say.
StudyFigure DrawSweepFigure(const Sweep& sweep, const std::vector<StudyRun>& runs,
                            const std::vector<std::string>& methods, const ParamsFields& model);

}  // namespace phugoid
