// The room study/: the study's engine in plain C++ (this header, the measurements of its runs;
// StudyPlan.h, its plan; ShellQuoting.h, the plan's command lines; PlanProcesses.h, the plan run
// here; RunCollection.h, the runs' reports collected back to the plan; StudyReport.h, its table),
// and, with Qt and QCustomPlot, its figures (StudyFigure.h) and what the study makes of its plan
// (StudyResults.h: the table, the files and the exit status). It uses text/, output/, runtime/,
// experiments/' inputs and charts/' plots drawn as files; phugoid-study in app/ uses it.
// May use: Qt runtime/ output/ text/ core/ExperimentParams.h core/Methods.h charts/PlotImage.h
// May use in Study.h Study.cpp StudyPlan.h StudyPlan.cpp ShellQuoting.h ShellQuoting.cpp
//     PlanProcesses.h PlanProcesses.cpp RunCollection.h RunCollection.cpp StudyReport.h
//     StudyReport.cpp: runtime/ output/ text/ core/ExperimentParams.h core/Methods.h
//
// The measurements of a study's runs. A study is many phugoid-run processes, each giving its JSON
// line. The work-precision study runs every (method, Emax) of a grid and measures each run's step
// total, its work (the evaluations of the right-hand sides that its method makes), its CPU seconds
// and its error at the last point against a reference run of Runge–Kutta at a far smaller Emax; it
// fits the slopes of the step total against Emax and of the error against the work and against
// the time. The convergence study runs every method with fixed counts of sub-steps and fits the
// error against the step length, whose slope is the order. A sweep runs the methods over the
// values of one model input at one Emax and reads the Euler run's record: the amplitude of Q's
// oscillation and the first harmonic's share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ExperimentParams.h"
#include "text/ReadParams.h"
#include "text/RunReport.h"

namespace phugoid {

// An Emax as the grid writes it and the runs are given it: three significant digits in exponent
// form, trailing zeros dropped ("1e-02", "3.16e-03").
std::string EmaxText(double emax);

// The Emax values 10^(−k/perDecade) from `from` to `to`, both included, largest first, as
// EmaxText writes them.
std::vector<std::string> EmaxGrid(double from, double to, int perDecade);

// Where a method's work grows without --from and --to, and its runs take at most a fraction of a
// second: Euler 1e-2 … 1e-7; Heun 1e-3 … 1e-10; Runge–Kutta 1e-6 … 1e-14, as above 1e-6 every
// interval walks its one sub-step; Dormand–Prince 1e-5 … 1e-16.
struct GridRange {
    double from;
    double to;
};
GridRange DefaultGridRange(Method method);

// A count in decimal, or `absent` where there is none: the CSV leaves its cell empty, the table
// shows "-".
std::string CountText(const std::optional<std::int64_t>& count, std::string_view absent);

// The value of a number text of the study, an Emax or a swept input's value (read with a point,
// whatever the locale).
double TextValue(const std::string& text);

// What one run gave, read from its JSON line.
struct StudyRun {
    std::string method;  // a method's name (core/Methods.h)
    std::string emax;    // as given to the run
    std::string varied;  // the swept input's value as given to the run; empty outside a sweep
    std::string dt;      // the interval length as given to the run
    std::int32_t fixedCount = 0;  // the sub-steps of every interval where fixed; else 0
    std::optional<std::int64_t> stepTotal;
    std::optional<std::int64_t> rhsEvaluations;
    std::string effectiveStep;  // as the window shows it; empty after an error
    std::int64_t intervals = 0;
    std::optional<double> lastTime;  // the final state: the end of the last interval
    std::optional<double> lastY;
    std::optional<double> lastQ;
    std::optional<double> minSpeed;  // the smallest |Y| over the sub-steps
    // [t, Y, Q] at the end of every interval, where the run gave them all.
    std::vector<std::array<double, 3>> intervalEnds;
    std::optional<double> errorY;  // against the reference at the last point
    std::optional<double> errorQ;
    // The largest error, the larger of |ΔY| and |ΔQ|, over the interval ends.
    std::optional<double> errorAlong;
    // Where a = 0: the largest |I(t) − I(0)| over the interval ends, I = Y³/3 − Y·cos Q; and how
    // far I may be off from the rounding of the interval ends to doubles, whence it is worked out:
    // below ten times that, the drift is the arithmetic's floor.
    std::optional<double> invariantDrift;
    double driftRounding = 0;
    std::optional<double> runSeconds;  // the run's own CPU time
    std::optional<double> cpuSeconds;  // the process's up to its report, its start included
    std::optional<double> amplitude;   // the Euler run's record, where it found a period
    std::optional<double> share;
    std::string error;  // empty when the run went well

    bool Succeeded() const { return error.empty() && stepTotal && lastY && lastQ; }
};

// The error of a run that a stop ended, as phugoid-run reports it and as the study gives a run
// that the stop ended before it could answer.
inline constexpr const char* stoppedRunMessage = "The run was stopped.";

// What a run's report gives; a run that reports no error but gives no last point gets that as its
// error.
StudyRun ReadRun(const RunReport& report);

// The reference: Runge–Kutta at 10^4 times the smallest Emax of the study smaller, or, where that
// does not complete, at the tightest Emax that does (tenfold larger each time, up to a tenth of
// the smallest, or to 1e-16 where that is smaller: Runge–Kutta reaches no further than 1e-17, and
// its own error needs a looser candidate that completed). Its candidates refine to at most
// `referenceFinestCount` sub-steps, so that one below what the arithmetic reaches fails within a
// second instead of doubling its count for minutes.
inline constexpr std::int32_t referenceFinestCount = 1 << 16;

// The finest count of every other run of a study: Euler reaches Emax 1e-7 within it (2^21 sub-steps
// at the most), and a run whose tolerance lies below what its method reaches fails within seconds
// ("Emax not reached with 4194304 sub-steps."), where refining to 2^30 would take hours.
inline constexpr std::int32_t studyFinestCount = 1 << 22;
std::vector<std::string> ReferenceCandidates(double smallestEmax, int perDecade);

// Fills in the errors at the last point, and along the interval ends, against the reference.
void CompareWithReference(std::vector<StudyRun>& runs, const StudyRun& reference);

// Where the drag a is 0 the model keeps I = Y³/3 − Y·cos Q: fills in how far each run's I drifts
// from its start (yn, qn) over the interval ends.
void MeasureInvariantDrift(std::vector<StudyRun>& runs, const ParamsFields& model);

// A point of a figure, as drawn: x and y on logarithmic axes.
struct FigurePoint {
    double x;
    double y;
};

// A least-squares slope of log10 y against log10 x over the points it was fitted to, the line
// itself (log10 y = intercept + slope · log10 x, over log10 x from fromX to toX), and the points
// drawn but left out of the fit.
struct Slope {
    std::optional<double> value;
    double intercept = 0;
    double fromX = 0;
    double toX = 0;
    std::vector<FigurePoint> fitted;
    std::vector<FigurePoint> leftOut;

    std::size_t Drawn() const { return fitted.size() + leftOut.size(); }
};

// The slopes of one method in the work-precision study. A run is drawn where it completed with a
// value above 0 to draw. Fitted are the runs whose step total exceeds their number of intervals
// (below that every interval walks one sub-step and the step total cannot fall further), and for
// the errors, those whose error lies above ten times the reference's own error, `floor`: there the
// error measures the reference. The others are drawn, left out.
struct MethodSlopes {
    std::string method;
    Slope stepTotalOverEmax;
    Slope errorOverRhsEvaluations;  // the larger of the two errors, against the work
    Slope errorOverRunSeconds;      // and against the time
    Slope errorOverStepTotal;
    Slope errorAlongOverRhsEvaluations;  // the largest error along the run, against the work
    Slope driftOverRhsEvaluations;       // the invariant's drift, against the work
};
MethodSlopes FitSlopes(const std::vector<StudyRun>& runs, const std::string& method,
                       double floor = 0);

// The fits of one method in the convergence study, its runs walking every interval with a fixed
// count N, against the step length dt ÷ N. A run is drawn where it completed with a value above 0.
// Left out of the fits are the runs at the arithmetic's floor (an error within ten times the
// reference's own, `floor`, as above) and those outside the asymptotic range, where the step is
// not yet small enough: of the others, in the order of their step lengths, the fit takes the runs
// from the finest step on towards coarser ones as long as the local slope between neighbours lies
// within 15% of the median of the three finest local slopes (all of them where there are no more
// than two). The fitted slope of the error against the step length is the order the method shows.
struct MethodOrders {
    std::string method;
    Slope errorOverStep;       // at the last point
    Slope errorAlongOverStep;  // the largest along the run
    Slope driftOverStep;       // the invariant's, where a = 0, above its rounding
    // The error at the last point against the work and the time, fitted over the same runs.
    Slope errorOverRhsEvaluations;
    Slope errorOverRunSeconds;
};
MethodOrders FitOrders(const std::vector<StudyRun>& runs, const std::string& method,
                       double floor = 0);

// A run's step length, dt ÷ its fixed count.
double StepLength(const StudyRun& run);

// The larger of a run's errors in Y and Q, when it has them.
std::optional<double> LargerError(const StudyRun& run);

}  // namespace phugoid
