/*
 * Runs a list of (method, Emax) jobs as child processes and turns their JSON reports into errors,
 * slopes and a CSV table. EmaxGrid supplies the Emax texts, RunAll starts the children through
 * Start and reads each report once its process has ended, and FindReference uses RunAll for one
 * tighter run at a time. CompareWithReference has to come before FitSlopes and StudyCsv, because
 * both read the errors it fills in. A failed run stays in the results, carrying its error text.
 */
#include "app/Study.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/StopRequest.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

constexpr const char* stoppedMessage = "The run was stopped.";
constexpr const char* noReport = "phugoid-run gave no report.";

std::string EmaxText(int k, int perDecade)
{
    // The cast makes the division a floating one: k = 5 with 2 per decade gives 10^-2.5, about
    // 0.00316, where an integer division would give 10^-2.
    return ShortestText(std::pow(10.0, -static_cast<double>(k) / perDecade));
}

// A started run: its process, its place among the jobs, and the file in memory that its JSON
// line goes to.
struct Started {
    pid_t pid;
    std::size_t index;
    int report;
};

// Starts phugoid-run, its standard output a file in memory, its standard error nowhere. It ends
// with this program, however this program ends (PR_SET_PDEATHSIG), so no run is left behind.
std::optional<Started> Start(const RunnerSetup& setup, const std::string& method,
                             const std::string& emax, std::size_t index)
{
    const ParamsFields& model = setup.model;
    std::vector<std::string> arguments = {setup.runner, "--method", method, "--a", model.a,
                                          "--yn", model.yn, "--qn", model.qn, "--emax", emax,
                                          "--tmax", model.Tmax, "--dt", model.dt, "--f", model.f,
                                          "--json-line", "--quiet"};
    // The pointers lead into `arguments`, which must not change from here until the exec. Built
    // before the fork, since allocating memory in the child is not safe there.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A file in memory takes a report of some length without a reader, where a full pipe would
    // block the child; the parent can therefore read after the child has ended. Close-on-exec
    // keeps it from other runs, while the copy that dup2 makes as standard output stays open
    // across the exec.
    const int report = memfd_create("phugoid-run report", MFD_CLOEXEC);
    int execFailed[2];
    if (report < 0 || pipe2(execFailed, O_CLOEXEC) != 0) {
        if (report >= 0)
            close(report);
        return std::nullopt;
    }
    // Taken before the fork, so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec. The parent may have ended before the
        // death signal was asked for.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && null >= 0 &&
            dup2(report, STDOUT_FILENO) >= 0 && dup2(null, STDERR_FILENO) >= 0)
            execv(setup.runner.c_str(), argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(execFailed[1], &error, sizeof error);
        // _exit, not exit: the child must not run the parent's exit handlers or flush its copied
        // output buffers.
        _exit(127);
    }
    // The parent's own writing end has to go first, or the read below would never meet the end of
    // the pipe. After a failed fork this also lets the read return 0, which is why pid is tested
    // separately.
    close(execFailed[1]);
    // Nothing arrives when the exec succeeded: the pipe closes with it.
    int error = 0;
    ssize_t told;
    while ((told = read(execFailed[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(execFailed[0]);
    if (pid < 0 || told > 0) {
        // A child that could not exec is reaped here, so RunAll's wait for any child does not come
        // across it.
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
    // The child's writes moved the file offset that both processes share, so the read names its
    // own offsets from 0 instead of continuing at the end.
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

StudyRun FailedRun(const std::string& method, const std::string& emax, const std::string& error)
{
    StudyRun run;
    run.method = method;
    run.emax = emax;
    run.error = error;
    return run;
}

std::optional<double> Number(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// Least squares about the means: the sum of the products of the deviations over the sum of the
// squared x deviations. With fewer than two points, or with every x the same, there is no slope,
// but the number of points is still reported.
Slope FitLine(const std::vector<std::pair<double, double>>& points)
{
    Slope slope;
    slope.points = static_cast<int>(points.size());
    if (points.size() < 2)
        return slope;
    double meanX = 0;
    double meanY = 0;
    for (const auto& [x, y] : points) {
        meanX += x;
        meanY += y;
    }
    meanX /= static_cast<double>(points.size());
    meanY /= static_cast<double>(points.size());
    double sxy = 0;
    double sxx = 0;
    for (const auto& [x, y] : points) {
        sxy += (x - meanX) * (y - meanY);
        sxx += (x - meanX) * (x - meanX);
    }
    if (sxx > 0)
        slope.value = sxy / sxx;
    return slope;
}

// Quotes a field only where it holds a comma, a quote or a newline, doubling inner quotes: a,"b"
// becomes "a,""b""".
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string OptionalText(const std::optional<double>& value)
{
    return value ? ShortestText(*value) : std::string();
}

}  // namespace

std::vector<std::string> EmaxGrid(double from, double to, int perDecade)
{
    std::vector<std::string> grid;
    // Written as a negation so that a NaN bound, which fails every comparison, also gives an empty
    // grid.
    if (!(from >= to && to > 0) || perDecade < 1)
        return grid;
    // From 1e-3 to 1e-4 at 2 per decade, k runs over 6, 7 and 8. The 1e-9 keeps rounding in log10
    // from losing an end: 6.0000000001 would otherwise round up to 7.
    const int first = static_cast<int>(std::ceil(-std::log10(from) * perDecade - 1e-9));
    const int last = static_cast<int>(std::floor(-std::log10(to) * perDecade + 1e-9));
    for (int k = first; k <= last; ++k)
        grid.push_back(EmaxText(k, perDecade));
    return grid;
}

double EmaxValue(const std::string& emax)
{
    // Stays zero when the text is not a number, as from_chars leaves the value alone on failure.
    double value = 0;
    std::from_chars(emax.data(), emax.data() + emax.size(), value);
    return value;
}

StudyRun ReadRun(const std::string& method, const std::string& emax, const std::string& jsonLine)
{
    StudyRun run;
    run.method = method;
    run.emax = emax;
    // With false as the last argument, bad JSON gives a discarded value instead of an exception.
    // RunAll later compares the error with noReport to recognise a child that left no readable
    // report.
    const nlohmann::json report = nlohmann::json::parse(jsonLine, nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return FailedRun(method, emax, noReport);
    // The null default makes a missing key fail the type test just as a value of the wrong type
    // does.
    if (report.value("step_total", nlohmann::json()).is_number_integer())
        run.stepTotal = report["step_total"].get<std::int64_t>();
    if (report.value("effective_step", nlohmann::json()).is_string())
        run.effectiveStep = report["effective_step"].get<std::string>();
    run.intervals = report.value("intervals", 0);
    const nlohmann::json last = report.value("last", nlohmann::json::object());
    const nlohmann::json speed = last.value("Y(t)", nlohmann::json());
    const nlohmann::json angle = last.value("Q(t)", nlohmann::json());
    // Each entry is a pair of time and value; the time is taken from the speed's pair.
    if (speed.is_array() && speed.size() == 2 && angle.is_array() && angle.size() == 2) {
        run.lastTime = Number(speed[0]);
        run.lastY = Number(speed[1]);
        run.lastQ = Number(angle[1]);
    }
    // An error in the report wins over the check for missing results. Values read above are kept,
    // so a failed run may still carry some of them.
    if (report.value("error", nlohmann::json()).is_string())
        run.error = report["error"].get<std::string>();
    else if (!run.stepTotal || !run.lastY)
        run.error = "phugoid-run gave no result.";
    return run;
}

// Each turn fills the free places, then looks for one ended child. Results are stored by job
// index, so they come in job order whichever run ends first, and `finished` marks the jobs that
// already have one.
std::vector<StudyRun> RunAll(const RunnerSetup& setup,
                             const std::vector<std::pair<std::string, std::string>>& jobs,
                             int parallel, const std::function<void(int, int)>& progress)
{
    std::vector<StudyRun> runs(jobs.size());
    std::vector<bool> finished(jobs.size(), false);
    std::vector<Started> running;
    std::size_t next = 0;
    int done = 0;
    bool stopSent = false;
    while (next < jobs.size() || !running.empty()) {
        // At least one place is always allowed: with none, nothing would start and the loop would
        // leave at once.
        while (!StopRequested() && next < jobs.size() &&
               running.size() < static_cast<std::size_t>(std::max(parallel, 1))) {
            const auto& [method, emax] = jobs[next];
            if (const std::optional<Started> started = Start(setup, method, emax, next)) {
                running.push_back(*started);
            } else {
                runs[next] = FailedRun(method, emax, "Cannot start " + setup.runner + ".");
                finished[next] = true;
                progress(++done, static_cast<int>(jobs.size()));
            }
            ++next;
        }
        // Nothing is left to wait for here: either a stop came or the last jobs could not be
        // started.
        if (running.empty())
            break;
        // Sent once. The loop then goes on without starting more, so the children are still reaped
        // and their reports read.
        if (StopRequested() && !stopSent) {
            for (const Started& started : running)
                kill(started.pid, SIGTERM);
            stopSent = true;
        }
        int status = 0;
        rusage usage{};
        // WNOHANG returns 0 while the children are still at work, which lets the loop notice a
        // stop request between short sleeps. It waits for any child, so a pid not in `running` is
        // passed over below. The usage is that of the reaped child.
        const pid_t pid = wait4(-1, &status, WNOHANG, &usage);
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
        const auto& [method, emax] = jobs[started->index];
        StudyRun& run = runs[started->index];
        run = ReadRun(method, emax, ReadReport(started->report));
        close(started->report);
        // Only a missing report is put down to the signal; a child that wrote its report before it
        // was ended keeps what it said.
        if (WIFSIGNALED(status) && run.error == noReport)
            run.error = "phugoid-run was ended by " + SignalName(WTERMSIG(status)) + ".";
        run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
                             1e-6;
        // Has to come before the erase, which invalidates the iterator `started`.
        finished[started->index] = true;
        running.erase(started);
        progress(++done, static_cast<int>(jobs.size()));
    }
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!finished[i])
            runs[i] = FailedRun(jobs[i].first, jobs[i].second, stoppedMessage);
    return runs;
}

Reference FindReference(const RunnerSetup& setup, double smallestEmax, int perDecade)
{
    // Gets the grid index back from the value: 1e-4 at 2 per decade gives 8. The loop then tries k
    // = 16, 14, 12 and 10, that is 1e-8 to 1e-5, and stops short of the grid's own 8.
    const int smallest = static_cast<int>(std::lround(-std::log10(smallestEmax) * perDecade));
    Reference reference;
    for (int k = smallest + 4 * perDecade; k > smallest && !StopRequested(); k -= perDecade) {
        const std::vector<StudyRun> runs =
            RunAll(setup, {{"rk4", EmaxText(k, perDecade)}}, 1, [](int, int) {});
        // Kept even when it failed, so that without a reference the last attempt's error can still
        // be read.
        reference.run = runs.front();
        if (reference.run.Succeeded()) {
            reference.found = true;
            break;
        }
    }
    return reference;
}

// The reference must have succeeded, since its values are read unchecked. Errors are filled in
// only where the last times are exactly equal; otherwise the two points would not be comparable,
// and the errors stay empty.
void CompareWithReference(std::vector<StudyRun>& runs, const StudyRun& reference)
{
    for (StudyRun& run : runs) {
        if (!run.Succeeded() || run.lastTime != reference.lastTime)
            continue;
        run.errorY = std::fabs(*run.lastY - *reference.lastY);
        run.errorQ = std::fabs(*run.lastQ - *reference.lastQ);
    }
}

std::optional<double> LargerError(const StudyRun& run)
{
    if (!run.errorY || !run.errorQ)
        return std::nullopt;
    return std::max(*run.errorY, *run.errorQ);
}

// Fits in log10 on both axes. Step totals of 1000 at Emax 1e-2 and 10000 at 1e-4 give the points
// (-2, 3) and (-4, 4), hence a slope of -0.5.
MethodSlopes FitSlopes(const std::vector<StudyRun>& runs, const std::string& method)
{
    std::vector<std::pair<double, double>> steps;
    std::vector<std::pair<double, double>> errors;
    for (const StudyRun& run : runs) {
        if (run.method != method || !run.Succeeded() || *run.stepTotal <= run.intervals)
            continue;
        const double total = static_cast<double>(*run.stepTotal);
        steps.emplace_back(std::log10(EmaxValue(run.emax)), std::log10(total));
        // An error of zero has no logarithm and is left out, so the second fit may rest on fewer
        // points than the first.
        if (const std::optional<double> error = LargerError(run); error && *error > 0)
            errors.emplace_back(std::log10(total), std::log10(*error));
    }
    return {method, FitLine(steps), FitLine(errors)};
}

std::string StudyCsv(const std::vector<StudyRun>& runs)
{
    std::ostringstream csv;
    csv << "method,emax,step_total,effective_step,last_y,last_q,error_y,error_q,cpu_seconds,"
           "error\n";
    // Failed runs get a row too; a missing value leaves its field empty, so the columns stay in
    // place.
    for (const StudyRun& run : runs) {
        csv << run.method << ',' << run.emax << ','
            << (run.stepTotal ? std::to_string(*run.stepTotal) : std::string()) << ','
            << run.effectiveStep << ',' << OptionalText(run.lastY) << ','
            << OptionalText(run.lastQ) << ',' << OptionalText(run.errorY) << ','
            << OptionalText(run.errorQ) << ','
            << RoundedText(run.cpuSeconds, std::chars_format::fixed, 3) << ',' << CsvField(run.error) << '\n';
    }
    return csv.str();
}

}  // namespace phugoid
