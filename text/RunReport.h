// A run's report: what phugoid-run tells of one run as a JSON object, and what the study reads back
// from the runs' JSON lines. Its writing and its reading stand here side by side, and nothing else
// writes or reads it, so that the two programs agree on every key: the study matches a report to
// the run it planned by its parsed inputs, never by their text.
//
// The keys, in the order they are written: method, inputs (a, yn, qn, emax, tmax, dt, f as the
// texts given, emax null with a fixed count, plot, finest_count, and fixed where a fixed count was
// given), intervals, step_total, effective_step, rhs_evaluations,
// run_seconds, cpu_seconds, progress, points_per_series, first, last, final, min_speed, record,
// error, then interval_ends where it was asked for, and repetitions with run_seconds_median where
// the run was repeated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/ReadParams.h"

namespace phugoid {

// What a run was asked to do: its method and its inputs as the runner was given them. Two reports
// are of the same run when these are equal.
struct RunInputs {
    std::string method;   // a method's name (Methods.h)
    ParamsFields fields;  // Emax empty with a fixed count
    bool plot = true;
    std::int32_t finestCount = RunLimits{}.finestCount;
    std::int32_t fixedCount = 0;  // 0: the method's control chose the sub-steps

    auto operator<=>(const RunInputs&) const = default;
};

// A run's method and inputs as a reader knows them: "rk4, a 0.1, yn 4, …, finest_count 65536".
std::string Described(const RunInputs& inputs);

// The progress values of a run, kept as runs of equal values. A run's values follow its time, so a
// few hundred runs hold them however many intervals there are.
class ProgressValues {
public:
    void Add(std::int32_t percent);
    // How many values there are: one per interval.
    std::int64_t Count() const { return count; }
    // Calls visit(value) for every value in order.
    template <class Visit>
    void ForEach(Visit visit) const
    {
        for (const auto& [value, repeats] : runs)
            for (std::int64_t i = 0; i < repeats; ++i)
                visit(value);
    }

    bool operator==(const ProgressValues&) const = default;

private:
    std::vector<std::pair<std::int32_t, std::int64_t>> runs;  // value, how often in a row
    std::int64_t count = 0;
};

// A chart's point as the chart stores it (x, y as 64-bit doubles), where the curve has one.
using ReportPoint = std::optional<std::array<double, 2>>;

// The state at the end of the last interval: each value where it lies within the doubles, X and H
// where a plotting pass made them.
struct FinalState {
    std::optional<double> t;
    std::optional<double> Y;
    std::optional<double> Q;
    std::optional<double> X;
    std::optional<double> H;

    bool operator==(const FinalState&) const = default;
};

// [t, Y, Q] at the end of an interval.
using IntervalEndPoint = std::array<std::optional<double>, 3>;

struct RunReport {
    RunInputs inputs;
    std::int64_t intervals = 0;
    std::optional<std::int64_t> stepTotal;  // nothing after an error
    std::optional<std::string> effectiveStep;
    std::optional<std::int64_t> rhsEvaluations;
    std::optional<double> runSeconds;  // the run's own CPU seconds, the least of its repetitions
    std::optional<double> cpuSeconds;  // the process's, up to its report
    ProgressValues progress;
    std::int64_t pointsPerSeries = 0;
    // The first and last point of each curve, by its chart's title, in the order written.
    std::vector<std::pair<std::string, ReportPoint>> first;
    std::vector<std::pair<std::string, ReportPoint>> last;
    std::optional<FinalState> final;  // nothing after an error
    std::optional<double> minSpeed;
    std::optional<std::string> record;  // the Euler run's coefficient line, without CR LF
    std::optional<std::string> error;
    std::optional<std::vector<IntervalEndPoint>> intervalEnds;  // where asked for
    std::optional<std::int32_t> repetitions;                    // where the run was repeated
    std::optional<double> runSecondsMedian;                     // with repetitions

    bool operator==(const RunReport&) const = default;
};

// Writes the report as one JSON object, on one line or indented by two, with a line end. The lists
// that grow with the intervals (progress, interval_ends) are written value by value, so that a run
// of any number of intervals needs no more memory to print them, and a stop request (a signal)
// ends them within a few thousand values: the output is then cut there, and false is returned.
// Texts that are not UTF-8 (a message repeats the field texts) show each invalid sequence as
// U+FFFD.
bool WriteRunReport(std::ostream& out, const RunReport& report, bool oneLine);

// Lines that a reader refuses: one that is not a run's report (not JSON, a key given twice in any
// of its objects, no method or inputs of a run, a method that phugoid-run does not have), and a
// report whose numbers contradict themselves: counts that are negative or not whole, seconds that
// are negative, a progress list that is not one whole value an interval, a run without an error
// that lacks its step total or evaluations, evaluations that the method's formula does not give,
// values of a kind that no report holds. Their messages say what is wrong ("gives a key twice",
// "contradicts itself: …"), for the reader to say where.
struct NotARunReport : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
struct ContradictoryReport : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Reads one report, as WriteRunReport writes it on one line or indented; keys that no report has
// are passed over.
RunReport ReadRunReport(std::string_view text);

}  // namespace phugoid
