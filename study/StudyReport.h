// A study's report: its runs as a CSV file, as a table in aligned columns for a reader on standard
// output, or as JSON Lines, a run on each line, for scripts; each kind of study has one list of
// columns that all three are written from, with its summary after the runs: the reference, and
// the slopes or the orders each method shows.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "study/Study.h"
#include "study/StudyPlan.h"

namespace phugoid {

// What a study found besides its runs: the reference that served with its own error (none for a
// sweep), and the fits of each method, the work-precision study's slopes or the convergence
// study's orders.
struct StudySummary {
    std::optional<StudyRun> reference;
    std::optional<double> referenceError;
    std::vector<MethodSlopes> slopes;  // a work-precision study's
    std::vector<MethodOrders> orders;  // a convergence study's
};

// The CSV: a header line, then a row for each run; numbers in their shortest text, the CPU
// seconds to the millisecond. Only the seconds differ from one study of the same inputs to the
// next.
// - work-precision: method, emax, step_total, effective_step, last_t, last_y, last_q, error_y,
//   error_q, error_along, invariant_drift, min_speed, cpu_seconds, rhs_evaluations, run_seconds,
//   error;
// - convergence: method, fixed, step, step_total, last_t, last_y, last_q, error_y, error_q,
//   error_along, invariant_drift, min_speed, cpu_seconds, rhs_evaluations, run_seconds, fitted
//   (whether the fit of its error at the last point takes the run), error;
// - sweep: method, the swept input, emax, step_total, effective_step, last_t, last_y, last_q,
//   min_speed, amplitude, share, cpu_seconds, rhs_evaluations, run_seconds, error.
std::string StudyCsv(const StudyPlan& plan, const std::vector<StudyRun>& runs,
                     const StudySummary& summary);

// The table: a row for each run, numbers to three significant digits (the invariant's drift only
// where a run has it), the error of a failed run after its row (and for a sweep, a run that found
// no period), then the summary.
void PrintStudyTable(std::ostream& out, const StudyPlan& plan, const std::vector<StudyRun>& runs,
                     const StudySummary& summary);

// The same as JSON Lines: an object for each run, the numbers as numbers; then, but for a sweep,
// one with the reference, its error and the slopes, and one with the orders:
// {"orders": [{"method": "euler", "order": 1, "fitted": 1.02, "runs_fitted": 6, "runs": 10}, …]}.
void PrintStudyJsonLines(std::ostream& out, const StudyPlan& plan,
                         const std::vector<StudyRun>& runs, const StudySummary& summary);

// The order a method shows in a study, the runs it was fitted over and the runs drawn: the slope
// of its error at the last point against the step length (convergence), or the negated slope of
// the error against the work (work-precision), where the work grows as the steps shrink.
struct ShownOrder {
    std::string method;
    std::int32_t order;  // the method's own
    const Slope* fit;
    std::optional<double> fitted;
};
std::vector<ShownOrder> ShownOrders(const StudySummary& summary);

}  // namespace phugoid
