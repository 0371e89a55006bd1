/*
 * Matches the report lines of a study's runs to the plan by their inputs and gives one result per
 * planned run, in the plan's order. The constructor indexes the plan and sets the longest line
 * allowed; Take then checks each line and fills `kept`, from which Collected builds the results,
 * with the reasons for absent runs. CollectRuns feeds Take from memory, CollectLines from a file
 * or standard input. The reference functions pair plan and results by index, so both must come
 * from the same plan.
 */
#include "study/RunCollection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/StopRequest.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

constexpr const char* missingMessage = "No report of this run was collected.";

}  // namespace

RunCollection::RunCollection(const StudyPlan& plan, std::vector<std::string> absent)
    : plan(plan), absent(std::move(absent)), kept(plan.runs.size())
{
    // A sweep's values can repeat where they are written with ten digits: each run of those
    // inputs takes the report.
    std::size_t longestRun = 0;
    for (std::size_t i = 0; i < plan.runs.size(); ++i) {
        const PlannedRun& run = plan.runs[i];
        planned[InputsOf(run)].push_back(i);
        // Its report: a few thousand bytes, the inputs' texts (the error may repeat them), and for
        // each interval a progress value of up to eleven characters and its end, three doubles of
        // up to 24; there are Tmax ÷ dt and one intervals, or a few more, as the sums of dt round.
        const long double Tmax = ParseReal(run.inputs.Tmax, ".").LongDouble();
        const long double dt = ParseReal(run.inputs.dt, ".").LongDouble();
        // A Tmax of 100 with a dt of 0.1 gives about 1016 intervals, so 97536 bytes at 96 each: 83
        // for the numbers, the rest for what separates them. A negative quotient counts as zero.
        const long double intervals = std::max(0.0L, Tmax / dt) * (1 + 1e-6L) + 16;
        std::size_t texts = run.method.size();
        for (const std::string* text :
             {&run.inputs.a, &run.inputs.yn, &run.inputs.qn, &run.inputs.Emax, &run.inputs.Tmax,
              &run.inputs.dt, &run.inputs.f})
            texts += text->size();
        longestRun = std::max(longestRun, static_cast<std::size_t>(96 * intervals) + 8 * texts);
    }
    // One limit serves all lines, since which run a line belongs to is known only after it is
    // parsed.
    longestLine = (std::size_t{1} << 16) + longestRun;
}

void RunCollection::Take(std::string_view line, std::size_t number)
{
    // Blank lines are skipped here and not by the callers, so they still count in the line numbers
    // of messages.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return;
    const std::string named = "line " + std::to_string(number);
    if (line.size() > longestLine)
        throw NotARunReport(named + " is longer than any report of this study");
    RunReport report;
    try {
        report = ReadRunReport(line);
    } catch (const NotARunReport& refused) {
        // Rethrown as the same type, so that a caller can still tell the two refusals apart.
        throw NotARunReport(named + " " + refused.what());
    } catch (const ContradictoryReport& refused) {
        throw ContradictoryReport(named + " " + refused.what());
    }
    const auto runs = planned.find(report.inputs);
    if (runs == planned.end())
        throw NotThisStudysRun(named + " is a run (" + Described(report.inputs) +
                               ") that this study does not plan");
    const bool stopped = report.error == stoppedRunMessage;
    // Timings differ between two runs of the same inputs, so they must not make equal reports look
    // contradictory.
    RunReport withoutSeconds = report;
    withoutSeconds.runSeconds.reset();
    withoutSeconds.cpuSeconds.reset();
    withoutSeconds.runSecondsMedian.reset();
    // An equal report changes nothing, and the first line's number stays. Two different reports
    // contradict each other only if neither was stopped. A stopped report never replaces an
    // earlier one, while a full report replaces a stopped one.
    for (std::size_t index : runs->second) {
        std::optional<Kept>& earlier = kept[index];
        if (earlier && earlier->report == withoutSeconds)
            continue;
        if (earlier && !earlier->stopped && !stopped)
            throw ContradictoryReport(named + " reports the run (" + Described(report.inputs) +
                                      ") otherwise than line " + std::to_string(earlier->line));
        if (earlier && stopped)
            continue;
        earlier = Kept{ReadRun(report), withoutSeconds, stopped, number};
    }
}

CollectedRuns RunCollection::Collected() const
{
    CollectedRuns collected;
    for (std::size_t i = 0; i < plan.runs.size(); ++i) {
        const PlannedRun& run = plan.runs[i];
        // `absent` may be shorter than the plan, or empty; a run beyond its end has no reason.
        const bool reason = i < absent.size() && !absent[i].empty();
        StudyRun result;
        if (kept[i]) {
            result = kept[i]->run;
        } else {
            result.method = run.method;
            result.emax = run.inputs.Emax;
            result.error = reason ? absent[i] : missingMessage;
        }
        // A run with neither report nor reason is listed as missing only, although its result
        // carries an error too; one with a reason can be listed as failed.
        if (!kept[i] && !reason)
            collected.missing.push_back(i);
        else if (!result.Succeeded())
            collected.failed.push_back(i);
        if (plan.sweep)
            result.varied = SweptInput(run.inputs, plan.sweep->name);
        collected.runs.push_back(result);
    }
    return collected;
}

CollectedRuns CollectRuns(const StudyPlan& plan, std::string_view lines,
                          const std::vector<std::string>& absent)
{
    RunCollection collection(plan, absent);
    std::size_t number = 0;
    // A newline at the very end starts no further line, and a last line without one is still
    // taken.
    for (std::size_t from = 0; from < lines.size();) {
        std::size_t end = lines.find('\n', from);
        if (end == std::string_view::npos)
            end = lines.size();
        collection.Take(lines.substr(from, end - from), ++number);
        from = end + 1;
    }
    return collection.Collected();
}

std::optional<StudyRun> ReferenceRun(const StudyPlan& plan, const CollectedRuns& collected)
{
    for (std::size_t i = 0; i < plan.runs.size(); ++i)
        if (plan.runs[i].reference && collected.runs[i].Succeeded())
            return collected.runs[i];
    return std::nullopt;
}

std::optional<double> ReferenceError(const StudyPlan& plan, const CollectedRuns& collected)
{
    // Compares each successful reference run with the successful one before it, until two end at
    // the same time. End times 10, 8 and 8 compare the second with the third; differences of 0.002
    // in y and 0.0005 in q then give 0.002.
    std::optional<StudyRun> tighter;
    for (std::size_t i = 0; i < plan.runs.size(); ++i) {
        const StudyRun& run = collected.runs[i];
        if (!plan.runs[i].reference || !run.Succeeded())
            continue;
        if (tighter && run.lastTime == tighter->lastTime)
            return std::max(std::fabs(*run.lastY - *tighter->lastY),
                            std::fabs(*run.lastQ - *tighter->lastQ));
        tighter = run;
    }
    return std::nullopt;
}

void CollectLines(const std::string& path, RunCollection& collection)
{
    const std::size_t longest = collection.LongestLine();
    const int input = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        throw std::runtime_error(StopRequested() ? "the study was stopped" : std::strerror(errno));
    // Closes the file on every way out, also when Take throws, but leaves standard input open.
    struct Closing {
        int input;
        ~Closing()
        {
            if (input != STDIN_FILENO)
                close(input);
        }
    } closing{input};
    std::string line;
    std::size_t number = 0;
    char block[1 << 16];
    for (;;) {
        // Looked at before each read: a read that a signal interrupts comes back here, so a stop
        // ends the wait for input.
        if (StopRequested())
            throw std::runtime_error("the study was stopped");
        const ssize_t n = read(input, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::strerror(errno));
        if (n == 0)
            break;
        for (std::string_view piece(block, static_cast<std::size_t>(n)); !piece.empty();) {
            const std::size_t end = piece.find('\n');
            line.append(piece.substr(0, end));
            // An unfinished line waits for the next block, unless it is already over the limit:
            // then it goes to Take at once, so that `line` never grows past the limit by more than
            // a block.
            if (end == std::string_view::npos && line.size() <= longest)
                break;
            collection.Take(line, ++number);
            line.clear();
            piece = end == std::string_view::npos ? std::string_view() : piece.substr(end + 1);
        }
    }
    // The last line may lack its newline.
    if (!line.empty())
        collection.Take(line, ++number);
}

}  // namespace phugoid
