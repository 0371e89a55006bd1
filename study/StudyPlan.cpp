#include "study/StudyPlan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/StopRequest.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

constexpr const char* stoppedMessage = "The run was stopped.";
constexpr const char* noReport = "phugoid-run gave no report.";
constexpr const char* missingMessage = "No report of this run was collected.";

// The inputs that a sweep may vary, by the runner's option names, and where they are kept.
constexpr std::pair<const char*, std::string ParamsFields::*> sweepable[] = {
    {"a", &ParamsFields::a},
    {"yn", &ParamsFields::yn},
    {"qn", &ParamsFields::qn},
    {"tmax", &ParamsFields::Tmax},
    {"dt", &ParamsFields::dt}};

std::string ParamsFields::*SweptField(const std::string& name)
{
    for (const auto& [option, field] : sweepable)
        if (name == option)
            return field;
    throw std::invalid_argument("the input to vary is one of a, yn, qn, tmax and dt, not '" + name +
                                "'");
}

// A real of the sweep's text, with a point whatever the locale.
double SweepNumber(const std::string& text, const char* what)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw std::invalid_argument(std::string(what) + " must be a number, not '" + text + "'");
    return value;
}

// What a planned run reports as its method and inputs: what it is found by.
RunInputs InputsOf(const PlannedRun& run)
{
    return {run.method, run.inputs, true, run.finestCount.value_or(RunLimits{}.finestCount)};
}

// A started run: its process, its place in the plan, and the file in memory that its JSON line
// goes to.
struct Started {
    pid_t pid;
    std::size_t index;
    int report;
};

// Starts the runner, its standard output a file in memory, its standard error nowhere. It ends
// with this program, however this program ends (PR_SET_PDEATHSIG), so no run is left behind.
std::optional<Started> Start(const std::string& runner, const PlannedRun& run, std::size_t index)
{
    std::vector<std::string> arguments = RunArguments(run);
    arguments.insert(arguments.begin(), runner);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int report = memfd_create("phugoid-run report", MFD_CLOEXEC);
    int execFailed[2];
    if (report < 0 || pipe2(execFailed, O_CLOEXEC) != 0) {
        if (report >= 0)
            close(report);
        return std::nullopt;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec. The parent may have ended before the
        // death signal was asked for.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && null >= 0 &&
            dup2(report, STDOUT_FILENO) >= 0 && dup2(null, STDERR_FILENO) >= 0)
            execv(runner.c_str(), argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(execFailed[1], &error, sizeof error);
        _exit(127);
    }
    close(execFailed[1]);
    // Nothing arrives when the exec succeeded: the pipe closes with it.
    int error = 0;
    ssize_t told;
    while ((told = read(execFailed[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(execFailed[0]);
    if (pid < 0 || told > 0) {
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        close(report);
        return std::nullopt;
    }
    return Started{pid, index, report};
}

// What a run wrote to its report, from the start.
std::string ReadReport(int report)
{
    std::string content;
    char block[1 << 16];
    off_t offset = 0;
    for (ssize_t n; (n = pread(report, block, sizeof block, offset)) > 0; offset += n)
        content.append(block, static_cast<std::size_t>(n));
    return content;
}

// "SIGKILL", or the number where the signal has no name.
std::string SignalName(int signal)
{
    if (const char* name = sigabbrev_np(signal))
        return std::string("SIG") + name;
    return "signal " + std::to_string(signal);
}

// Whether a run's output is a report of a run, which the collection then takes or refuses.
bool IsReport(std::string_view output)
{
    try {
        ReadRunReport(output);
    } catch (const NotARunReport&) {
        return false;
    } catch (const ContradictoryReport&) {
    }
    return true;
}

}  // namespace

std::vector<std::string> RunArguments(const PlannedRun& run)
{
    const ParamsFields& inputs = run.inputs;
    std::vector<std::string> arguments = {
        "--method", run.method,  "--a",    inputs.a,    "--yn", inputs.yn, "--qn", inputs.qn,
        "--emax",   inputs.Emax, "--tmax", inputs.Tmax, "--dt", inputs.dt, "--f",  inputs.f};
    if (run.finestCount) {
        arguments.push_back("--finest-count");
        arguments.push_back(std::to_string(*run.finestCount));
    }
    arguments.insert(arguments.end(), {"--threads", std::to_string(run.threads)});
    if (!run.reference)
        arguments.insert(arguments.end(), {"--repeat", std::to_string(timedRepetitions),
                                           "--repeat-for", timedSeconds});
    arguments.insert(arguments.end(), {"--interval-ends", "--quiet", "--json-line"});
    return arguments;
}

std::string ShellLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (std::any_of(word.begin(), word.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            throw std::invalid_argument("'" + word +
                                        "' holds a control character (a newline, say), which a "
                                        "line of a plan cannot carry for every shell");
        if (!line.empty())
            line += ' ';
        const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) ||
                   std::strchr("_@%+=:,./-", c) != nullptr;
        });
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        for (char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

Sweep ReadSweep(const std::string& text)
{
    const std::size_t equals = text.find('=');
    std::vector<std::string> parts;
    if (equals != std::string::npos)
        for (std::size_t from = equals + 1;;) {
            const std::size_t colon = text.find(':', from);
            parts.push_back(text.substr(from, colon - from));
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
    if (parts.size() < 3 || parts.size() > 4 || (parts.size() == 4 && parts[3] != "log"))
        throw std::invalid_argument("expected NAME=FROM:TO:COUNT or NAME=FROM:TO:COUNT:log, not '" +
                                    text + "'");
    Sweep sweep;
    sweep.name = text.substr(0, equals);
    SweptField(sweep.name);
    sweep.logarithmic = parts.size() == 4;
    const double from = SweepNumber(parts[0], "FROM");
    const double to = SweepNumber(parts[1], "TO");
    int count = 0;
    const std::string& countText = parts[2];
    const auto [end, error] =
        std::from_chars(countText.data(), countText.data() + countText.size(), count);
    if (error != std::errc() || end != countText.data() + countText.size() || count < 1 ||
        count > 10000)
        throw std::invalid_argument("COUNT must be a whole number from 1 to 10000, not '" +
                                    countText + "'");
    if (sweep.logarithmic && !(from > 0 && to > 0))
        throw std::invalid_argument("a logarithmic sweep needs FROM and TO above 0");
    // Where TO − FROM or TO ÷ FROM overflows, each value is a weighted mean of the two ends (of
    // their logarithms), which no pair of finite ends overflows.
    for (int i = 0; i < count; ++i) {
        const double part = count == 1 ? 0 : static_cast<double>(i) / (count - 1);
        double value =
            sweep.logarithmic ? from * std::pow(to / from, part) : from + (to - from) * part;
        if (!std::isfinite(value))
            value = sweep.logarithmic ? std::exp((1 - part) * std::log(from) + part * std::log(to))
                                      : (1 - part) * from + part * to;
        if (i == count - 1 && count > 1)
            value = to;
        if (!std::isfinite(value))
            throw std::invalid_argument(
                "the values between FROM and TO, spaced, leave the range "
                "of the numbers: " +
                parts[0] + " to " + parts[1]);
        sweep.values.push_back(RoundedText(value, std::chars_format::general, 10));
    }
    return sweep;
}

const std::string& SweptInput(const ParamsFields& inputs, const std::string& name)
{
    return inputs.*SweptField(name);
}

std::string& SweptInput(ParamsFields& inputs, const std::string& name)
{
    return inputs.*SweptField(name);
}

StudyPlan WorkPrecisionPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                            std::optional<double> from, std::optional<double> to, int perDecade)
{
    StudyPlan plan;
    plan.methods = methods;
    std::vector<PlannedRun> grid;
    for (const std::string& method : methods) {
        GridRange range = DefaultGridRange(method == "euler" ? Method::Euler : Method::RungeKutta);
        if (from || to)
            range = {from.value_or(1e-2), to.value_or(1e-7)};
        const std::vector<std::string> emaxes = EmaxGrid(range.from, range.to, perDecade);
        if (emaxes.empty())
            return plan;
        for (const std::string& emax : emaxes) {
            PlannedRun run{method, model, std::nullopt, false};
            run.inputs.Emax = emax;
            grid.push_back(run);
        }
    }
    if (grid.empty())
        return plan;
    std::stable_sort(grid.begin(), grid.end(), [](const PlannedRun& one, const PlannedRun& other) {
        return TextValue(one.inputs.Emax) > TextValue(other.inputs.Emax);
    });
    for (const std::string& emax :
         ReferenceCandidates(TextValue(grid.back().inputs.Emax), perDecade)) {
        PlannedRun candidate{"rk4", model, referenceFinestCount, true};
        candidate.inputs.Emax = emax;
        plan.runs.push_back(candidate);
    }
    plan.runs.insert(plan.runs.end(), grid.begin(), grid.end());
    return plan;
}

StudyPlan SweepPlan(const ParamsFields& model, const std::vector<std::string>& methods,
                    const Sweep& sweep)
{
    StudyPlan plan;
    plan.methods = methods;
    plan.sweep = sweep;
    const auto field = SweptField(sweep.name);
    for (const std::string& value : sweep.values)
        for (const std::string& method : methods) {
            PlannedRun run{method, model, std::nullopt, false};
            run.inputs.*field = value;
            plan.runs.push_back(run);
        }
    return plan;
}

RunReports RunPlan(const std::string& runner, const StudyPlan& plan, int parallel,
                   const std::function<void(int, int)>& progress)
{
    RunReports reports;
    const std::size_t total = plan.runs.size();
    reports.absent.resize(total);
    std::size_t next = 0;
    int done = 0;
    const auto ended = [&] { progress(++done, static_cast<int>(total)); };
    std::vector<Started> running;
    bool stopSent = false;
    while (next < total || !running.empty()) {
        while (!StopRequested() && next < total &&
               running.size() < static_cast<std::size_t>(std::max(parallel, 1))) {
            const std::size_t index = next++;
            if (const std::optional<Started> started = Start(runner, plan.runs[index], index)) {
                running.push_back(*started);
            } else {
                reports.absent[index] = "Cannot start " + runner + ".";
                ended();
            }
        }
        if (running.empty())
            break;
        if (StopRequested() && !stopSent) {
            for (const Started& started : running)
                kill(started.pid, SIGTERM);
            stopSent = true;
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid == 0 || (pid < 0 && errno == EINTR)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (pid < 0)
            break;
        const auto started = std::find_if(running.begin(), running.end(),
                                          [pid](const Started& s) { return s.pid == pid; });
        if (started == running.end())
            continue;
        std::string report = ReadReport(started->report);
        close(started->report);
        if (IsReport(report)) {
            if (report.back() != '\n')
                report += '\n';
            reports.lines += report;
        } else if (!WIFSIGNALED(status)) {
            reports.absent[started->index] = noReport;
        } else {
            // A run that the stop ended before it could answer the signal was stopped all the
            // same.
            reports.absent[started->index] =
                stopSent && WTERMSIG(status) == SIGTERM
                    ? stoppedMessage
                    : "phugoid-run was ended by " + SignalName(WTERMSIG(status)) + ".";
        }
        running.erase(started);
        ended();
    }
    for (std::size_t i = next; i < total; ++i)
        reports.absent[i] = stoppedMessage;
    return reports;
}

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
        const long double intervals = std::max(0.0L, Tmax / dt) * (1 + 1e-6L) + 16;
        std::size_t texts = run.method.size();
        for (const std::string* text :
             {&run.inputs.a, &run.inputs.yn, &run.inputs.qn, &run.inputs.Emax, &run.inputs.Tmax,
              &run.inputs.dt, &run.inputs.f})
            texts += text->size();
        longestRun = std::max(longestRun, static_cast<std::size_t>(96 * intervals) + 8 * texts);
    }
    longestLine = (std::size_t{1} << 16) + longestRun;
}

void RunCollection::Take(std::string_view line, std::size_t number)
{
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return;
    const std::string named = "line " + std::to_string(number);
    if (line.size() > longestLine)
        throw NotARunReport(named + " is longer than any report of this study");
    RunReport report;
    try {
        report = ReadRunReport(line);
    } catch (const NotARunReport& refused) {
        throw NotARunReport(named + " " + refused.what());
    } catch (const ContradictoryReport& refused) {
        throw ContradictoryReport(named + " " + refused.what());
    }
    const auto runs = planned.find(report.inputs);
    if (runs == planned.end())
        throw NotThisStudysRun(named + " is a run (" + Described(report.inputs) +
                               ") that this study does not plan");
    const bool stopped = report.error == stoppedMessage;
    RunReport withoutSeconds = report;
    withoutSeconds.runSeconds.reset();
    withoutSeconds.cpuSeconds.reset();
    withoutSeconds.runSecondsMedian.reset();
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
        const bool reason = i < absent.size() && !absent[i].empty();
        StudyRun result;
        if (kept[i]) {
            result = kept[i]->run;
        } else {
            result.method = run.method;
            result.emax = run.inputs.Emax;
            result.error = reason ? absent[i] : missingMessage;
        }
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

}  // namespace phugoid
