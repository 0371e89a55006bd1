// A study as its plan: the phugoid-run runs it is made of, the work-precision study's grids and
// sweeps of a model input, and each run's command line. The study runs its plan itself
// (PlanProcesses.h), or prints it for GNU parallel, a Slurm job array or any scheduler that takes
// a list of commands (ShellQuoting.h); either way the runs' JSON lines are then collected back to
// it (RunCollection.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "study/Study.h"
#include "text/ReadParams.h"
#include "text/RunReport.h"

namespace phugoid {

// A run of a study: phugoid-run with a method and the model's inputs as texts, Emax included but
// where the run walks every interval with a fixed count.
struct PlannedRun {
    std::string method;  // a method's name (core/Methods.h)
    ParamsFields inputs;
    // Below the finest count (2^30) that a run refines to by default: the study's, or a reference
    // candidate's.
    std::optional<std::int32_t> finestCount;
    bool reference = false;  // a candidate for the reference
    std::int32_t threads = 1;
    std::int32_t fixedCount = 0;  // --fixed N where above 0
};

// What the run reports as its method and inputs, which its report is found by.
RunInputs InputsOf(const PlannedRun& run);

// Every run but a reference candidate is timed as the least of at least this many repetitions,
// and of as many more as take this many seconds of run time in all.
inline constexpr int timedRepetitions = 3;
inline constexpr const char* timedSeconds = "0.05";

// The run's arguments after the program's name: --method, the model's inputs (--fixed in place of
// --emax where it has a fixed count), the finest count where it has one, its threads, its
// repetitions (but for a reference candidate), --interval-ends, --quiet and --json-line.
std::vector<std::string> RunArguments(const PlannedRun& run);

// One model input swept: its name as the runner's option has it (a, yn, qn, tmax or dt) and its
// values as the runs are given them, in order.
struct Sweep {
    std::string name;
    std::vector<std::string> values;
    bool logarithmic = false;
};

// Reads NAME=FROM:TO:COUNT, COUNT values from FROM to TO evenly spaced, both included, or
// NAME=FROM:TO:COUNT:log, spaced in an even ratio (FROM and TO above 0); COUNT 1 gives FROM alone.
// Each value is written with at most ten significant digits. Throws std::invalid_argument with a
// message for the user.
Sweep ReadSweep(const std::string& text);

// The value of the swept input among a run's inputs.
const std::string& SweptInput(const ParamsFields& inputs, const std::string& name);
std::string& SweptInput(ParamsFields& inputs, const std::string& name);

// The fixed counts of a convergence study: FROM, 2·FROM, 4·FROM, … up to TO.
struct FixedCounts {
    std::int32_t from;
    std::int32_t to;
};

// Reads FROM:TO, whole numbers from 1 with FROM ≤ TO ≤ `largest`. Throws std::invalid_argument
// with a message for the user.
FixedCounts ReadFixedCounts(const std::string& text, std::int32_t largest);

// A study's runs in the order they start. The work-precision study: the reference's candidates
// first, the tightest first, then each method over its grid, the largest Emax first, the methods
// side by side. The convergence study: the reference's candidates, then the fixed counts, the
// coarsest first, the methods side by side. A sweep: its values in order, the methods side by
// side, at one Emax.
struct StudyPlan {
    std::vector<std::string> methods;  // as given, each once
    ParamsFields model;                // the model's inputs, Emax that of a sweep
    std::optional<Sweep> sweep;
    std::optional<FixedCounts> fixed;  // a convergence study's
    std::vector<PlannedRun> runs;
};

// The work-precision study: without `from` and `to` each method over its own range
// (DefaultGridRange), with either of them one grid from `from` (default 1e-2) to `to` (default
// 1e-7) for all. No runs when a grid holds no Emax.
StudyPlan WorkPrecisionPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                            std::optional<double> from, std::optional<double> to, int perDecade);

// The convergence study: every method with every fixed count, against a Runge–Kutta reference
// refined as the work-precision study's is, from 1e-17 to 1e-14.
StudyPlan ConvergencePlan(const ParamsFields& model, const std::vector<std::string>& methods,
                          const FixedCounts& counts);

// The sweep: every value with every method, at the model's Emax.
StudyPlan SweepPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                    const Sweep& sweep);

}  // namespace phugoid
