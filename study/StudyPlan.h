// A study as its plan: the phugoid-run command lines of all its runs. The study runs its plan
// itself, or prints it for GNU parallel, a Slurm job array or any scheduler that takes a list of
// commands; either way the runs' JSON lines are then collected, matched to the plan by their
// inputs in whatever order they come.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "study/Study.h"
#include "text/ReadParams.h"

namespace phugoid {

// A run of a study: phugoid-run with a method and the model's inputs as texts, Emax included.
struct PlannedRun {
    std::string method;  // "euler" or "rk4"
    ParamsFields inputs;
    std::optional<std::int32_t>
        finestCount;         // below the finest count, 2^30: a reference candidate's
    bool reference = false;  // a candidate for the reference
    std::int32_t threads = 1;
};

// Every run but a reference candidate is timed as the least of at least this many repetitions,
// and of as many more as take this many seconds of run time in all.
inline constexpr int timedRepetitions = 3;
inline constexpr const char* timedSeconds = "0.05";

// The run's arguments after the program's name: --method, the model's inputs, the finest count
// where it has one, its threads, its repetitions (but for a reference candidate), --interval-ends,
// --quiet and --json-line.
std::vector<std::string> RunArguments(const PlannedRun& run);

// Words as one command line of a POSIX shell, each quoted where the shell would read it otherwise.
// A word with a control character (a newline, say) has no quoting that every shell reads on one
// line: std::invalid_argument.
std::string ShellLine(const std::vector<std::string>& words);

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

// A study's runs in the order they start. The work-precision study: the reference's candidates
// first, the tightest first, then each method over its grid, the largest Emax first, the methods
// side by side. A sweep: its values in order, the methods side by side, at one Emax.
struct StudyPlan {
    std::vector<std::string> methods;  // as given, each once
    std::optional<Sweep> sweep;
    std::vector<PlannedRun> runs;
};

// The work-precision study: without `from` and `to` each method over its own range
// (DefaultGridRange), with either of them one grid from `from` (default 1e-2) to `to` (default
// 1e-7) for all. No runs when a grid holds no Emax.
StudyPlan WorkPrecisionPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                            std::optional<double> from, std::optional<double> to, int perDecade);

// The sweep: every value with every method, at the model's Emax.
StudyPlan SweepPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                    const Sweep& sweep);

// The plan run here: each planned run a process of `runner`, at most `parallel` at once, in the
// plan's order; `progress` is told each run that ends (done, total). A stop request (StopRequest.h)
// ends the runs started and starts no more. What came back: the runs' JSON lines as they came,
// and, for each planned run without one, in the plan's order, why ("The run was stopped.",
// "phugoid-run was ended by SIGKILL.", "Cannot start …", "phugoid-run gave no report.").
struct RunReports {
    std::string lines;
    std::vector<std::string> absent;  // empty where the run gave its line
};
RunReports RunPlan(const std::string& runner, const StudyPlan& plan, int parallel,
                   const std::function<void(int, int)>& progress);

// The plan's runs with their reports, in the plan's order; the swept input's value filled in.
struct CollectedRuns {
    std::vector<StudyRun> runs;
    std::vector<std::size_t> missing;  // the planned runs without a report or a reason
    std::vector<std::size_t> failed;   // and those that failed, or gave a reason
};

// Lines that a collection refuses beside those that no reader takes (NotARunReport,
// ContradictoryReport, RunReport.h): the report of a run that the plan does not hold (the study's
// options differ from those of the plan that was run). A report that contradicts an earlier
// report of the same run is a ContradictoryReport.
struct NotThisStudysRun : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The runs' JSON lines (phugoid-run --json-line) taken one at a time, in any order, blank lines
// left out: each planned run takes the report whose method and inputs are its own. A repeat of a
// report, the same but for its seconds, is taken once; a report of a run that was stopped gives
// way to another of the same run, and the other way round. Anything else refused throws, naming
// the line: a line that is not a run's report, the report of a run that the plan does not hold, a
// report whose numbers contradict themselves (counts that are negative or not whole, negative
// seconds, a progress list that is not one value an interval, evaluations that the method's
// formula does not give), and a second report of a run that differs from the first. What it keeps
// does not grow with the lines: repeats are only compared.
class RunCollection {
public:
    // A planned run without a report takes its reason from `absent` where that has one.
    explicit RunCollection(const StudyPlan& plan, std::vector<std::string> absent = {});

    // Line `number` (from 1), without its line end.
    void Take(std::string_view line, std::size_t number);

    // The longest line that a report of this plan can be: a longer one is none of its runs'.
    std::size_t LongestLine() const { return longestLine; }

    CollectedRuns Collected() const;

private:
    struct Kept {
        StudyRun run;
        RunReport report;  // without its seconds, to compare repeats with
        bool stopped = false;
        std::size_t line = 0;
    };

    const StudyPlan& plan;
    std::vector<std::string> absent;
    std::map<RunInputs, std::vector<std::size_t>> planned;  // by method and inputs
    std::vector<std::optional<Kept>> kept;
    std::size_t longestLine = 0;
};

// All of `lines` taken by a collection, and what it collected.
CollectedRuns CollectRuns(const StudyPlan& plan, std::string_view lines,
                          const std::vector<std::string>& absent = {});

// The reference among the collected runs: the tightest candidate that went well.
std::optional<StudyRun> ReferenceRun(const StudyPlan& plan, const CollectedRuns& collected);

// The reference's own error, estimated: the larger of |ΔY| and |ΔQ| at the last point between the
// reference and the next looser candidate that went well; nothing where none did.
std::optional<double> ReferenceError(const StudyPlan& plan, const CollectedRuns& collected);

}  // namespace phugoid
