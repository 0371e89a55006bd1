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
// line. The work-precision study runs
// every (method, Emax) of a grid and measures each run's step total, its work (the evaluations of
// the right-hand sides that its method's refinement makes), its CPU seconds and its error at
// the last point against a reference run of Runge–Kutta at a far smaller Emax; it fits the slopes
// of the step total against Emax and of the error against the work and against the time. A sweep
// runs the methods over the values of one model input at one Emax and reads the Euler run's
// record: the amplitude of Q's oscillation and the first harmonic's share.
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
    // Where a = 0: the largest |I(t) − I(0)| over the interval ends, I = Y³/3 − Y·cos Q.
    std::optional<double> invariantDrift;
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
// does not complete, at the tightest Emax that does (tenfold larger each time, down to the
// smallest). Its candidates refine to at most `referenceFinestCount` sub-steps, so that one below
// what the arithmetic reaches fails within a second instead of doubling its count for minutes.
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

// A least-squares slope of log10 y against log10 x, the points it was fitted over, and the line
// itself (log10 y = intercept + slope · log10 x).
struct Slope {
    std::optional<double> value;
    double intercept = 0;
    int points = 0;
    double fromX = 0;  // the fitted points' range of x
    double toX = 0;
};

// The slopes of one method, over its runs whose step total exceeds their number of intervals
// (below that every interval walks one sub-step and the step total cannot fall further).
// The errors' slopes leave out the runs whose error lies within ten times the reference's own
// error, `floor`: there the error measures the reference.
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

// The larger of a run's errors in Y and Q, when it has them.
std::optional<double> LargerError(const StudyRun& run);

// The table as CSV: method, Emax, step total, effective step, the final time, Y and Q, the error in
// Y and in Q, the error along the run, the invariant's drift, the smallest speed, CPU seconds,
// evaluations of the right-hand sides, run seconds, error text; doubles in their shortest text.
// Only the seconds differ from one study of the same inputs to the next.
std::string StudyCsv(const std::vector<StudyRun>& runs);

// A sweep's table as CSV: method, the swept input (named `name`), Emax, step total, effective step,
// the final time, Y and Q, the smallest speed, amplitude, share, CPU seconds, evaluations of the
// right-hand sides, run seconds, error text.
std::string SweepCsv(const std::string& name, const std::vector<StudyRun>& runs);

}  // namespace phugoid
