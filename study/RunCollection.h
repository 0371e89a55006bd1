// The runs' reports collected back to a study's plan, in whatever order they come: each planned
// run takes the report of its own method and inputs, and what cannot be a report of the plan is
// refused, naming its line. Then the reference among them and its own error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "study/Study.h"
#include "study/StudyPlan.h"
#include "text/RunReport.h"

namespace phugoid {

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

// The lines of a file, or of standard input for "-", taken by `collection` one by one as they are
// read, in pieces of 64 KiB: what is kept does not grow with the input, and a line longer than the
// collection's longest is refused as soon as it is. A stop request ends the reading within a
// piece: std::runtime_error "the study was stopped", as for a file that cannot be read (its
// message the system's).
void CollectLines(const std::string& path, RunCollection& collection);

// All of `lines` taken by a collection, and what it collected.
CollectedRuns CollectRuns(const StudyPlan& plan, std::string_view lines,
                          const std::vector<std::string>& absent = {});

// The reference among the collected runs: the tightest candidate that went well.
std::optional<StudyRun> ReferenceRun(const StudyPlan& plan, const CollectedRuns& collected);

// The reference's own error, estimated: the larger of |ΔY| and |ΔQ| at the last point between the
// reference and the next looser candidate that went well; nothing where none did.
std::optional<double> ReferenceError(const StudyPlan& plan, const CollectedRuns& collected);

}  // namespace phugoid
