// A work-precision study: every (method, Emax) of a grid run as its own phugoid-run process, at
// most a given number at once, largest Emax first; each run's step total and its error at the last
// point against a reference run of Runge–Kutta at a far smaller Emax; and the fitted slopes of
// the step total against Emax and of the error against the step total. Plain C++: the figure is
// drawn elsewhere (StudyFigure.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "text/ReadParams.h"

namespace phugoid {

// The Emax values 10^(−k/perDecade) from `from` to `to`, both included, largest first, as the
// texts the runs are given: the shortest text of the double nearest to each value.
std::vector<std::string> EmaxGrid(double from, double to, int perDecade);

// The value of an Emax text of the grid (read with a point, whatever the locale).
double EmaxValue(const std::string& emax);

// What one run gave, read from its JSON line.
struct StudyRun {
    std::string method;  // "euler" or "rk4"
    std::string emax;    // as given to the run
    std::optional<std::int64_t> stepTotal;
    std::string effectiveStep;  // as the window shows it; empty after an error
    std::int64_t intervals = 0;
    std::optional<double> lastTime;  // the last point of Y(t) and Q(t)
    std::optional<double> lastY;
    std::optional<double> lastQ;
    std::optional<double> errorY;  // against the reference at the last point
    std::optional<double> errorQ;
    double cpuSeconds = 0;
    std::string error;  // empty when the run went well

    bool Succeeded() const { return error.empty() && stepTotal && lastY && lastQ; }
};

// Reads a run's JSON line (phugoid-run --json-line); a run whose line cannot be read gets that
// as its error.
StudyRun ReadRun(const std::string& method, const std::string& emax, const std::string& jsonLine);

// How the runs are started: phugoid-run's path and the model's inputs, as texts.
struct RunnerSetup {
    std::string runner;
    ParamsFields model;  // Emax unused
};

// Runs them all, at most `jobs` at once, in the order given; `progress` is told each finished
// run (done, total). A stop request (StopRequest.h) ends the runs started, which then count as
// failed ("The run was stopped."), and starts no more. The results come in the order given.
std::vector<StudyRun> RunAll(const RunnerSetup& setup,
                             const std::vector<std::pair<std::string, std::string>>& jobs,
                             int parallel, const std::function<void(int, int)>& progress);

// The reference: Runge–Kutta at 10^4 times the grid's smallest Emax smaller, or, where that does
// not complete, at the tightest Emax that does (tenfold larger each time, down to the grid).
struct Reference {
    StudyRun run;
    bool found = false;
};
Reference FindReference(const RunnerSetup& setup, double smallestEmax, int perDecade);

// Fills in the errors at the last point against the reference.
void CompareWithReference(std::vector<StudyRun>& runs, const StudyRun& reference);

// A least-squares slope of log10 y against log10 x, and how many points it was fitted over.
struct Slope {
    std::optional<double> value;
    int points = 0;
};

// The two slopes of one method, over its runs whose step total exceeds their number of intervals
// (below that every interval walks one sub-step and the step total cannot fall further).
struct MethodSlopes {
    std::string method;
    Slope stepTotalOverEmax;
    Slope errorOverStepTotal;  // the larger of the two errors
};
MethodSlopes FitSlopes(const std::vector<StudyRun>& runs, const std::string& method);

// The larger of a run's errors in Y and Q, when it has them.
std::optional<double> LargerError(const StudyRun& run);

// The table as CSV: method, Emax, step total, effective step, last Y, last Q, error in Y, error in
// Q, CPU seconds, error text; doubles in their shortest text. Only the CPU seconds differ from one
// study of the same inputs to the next.
std::string StudyCsv(const std::vector<StudyRun>& runs);

}  // namespace phugoid
