#include "study/Study.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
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

// A run to make: its method and Emax, its place among the study's jobs (none for a reference
// candidate), and the finest count it may refine to.
struct Job {
    std::string method;
    std::string emax;
    std::optional<std::size_t> index;
    std::optional<std::int32_t> finestCount;
};

// A started run: its process, its job, and the file in memory that its JSON line goes to.
struct Started {
    pid_t pid;
    Job job;
    int report;
};

// Starts phugoid-run, its standard output a file in memory, its standard error nowhere. It ends
// with this program, however this program ends (PR_SET_PDEATHSIG), so no run is left behind.
std::optional<Started> Start(const RunnerSetup& setup, const Job& job)
{
    const ParamsFields& model = setup.model;
    std::vector<std::string> arguments = {
        setup.runner, "--method", job.method, "--a",         model.a,  "--yn",     model.yn,
        "--qn",       model.qn,   "--emax",   job.emax,      "--tmax", model.Tmax, "--dt",
        model.dt,     "--f",      model.f,    "--json-line", "--quiet"};
    if (job.finestCount) {
        arguments.push_back("--finest-count");
        arguments.push_back(std::to_string(*job.finestCount));
    }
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
            execv(setup.runner.c_str(), argv.data());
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
    return Started{pid, job, report};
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

Slope FitLine(const std::vector<std::pair<double, double>>& points)
{
    Slope slope;
    slope.points = static_cast<int>(points.size());
    if (points.size() < 2)
        return slope;
    double meanX = 0;
    double meanY = 0;
    slope.fromX = points.front().first;
    slope.toX = points.front().first;
    for (const auto& [x, y] : points) {
        meanX += x;
        meanY += y;
        slope.fromX = std::min(slope.fromX, x);
        slope.toX = std::max(slope.toX, x);
    }
    meanX /= static_cast<double>(points.size());
    meanY /= static_cast<double>(points.size());
    double sxy = 0;
    double sxx = 0;
    for (const auto& [x, y] : points) {
        sxy += (x - meanX) * (y - meanY);
        sxx += (x - meanX) * (x - meanX);
    }
    if (sxx > 0) {
        slope.value = sxy / sxx;
        slope.intercept = meanY - *slope.value * meanX;
    }
    return slope;
}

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

std::string EmaxText(double emax)
{
    std::string text = RoundedText(emax, std::chars_format::scientific, 2);
    const std::size_t exponent = text.find('e');
    std::size_t end = exponent;
    while (end > 0 && text[end - 1] == '0')
        --end;
    if (end > 0 && text[end - 1] == '.')
        --end;
    return text.erase(end, exponent - end);
}

std::vector<std::string> EmaxGrid(double from, double to, int perDecade)
{
    std::vector<std::string> grid;
    if (!(from >= to && to > 0) || perDecade < 1)
        return grid;
    const int first = static_cast<int>(std::ceil(-std::log10(from) * perDecade - 1e-9));
    const int last = static_cast<int>(std::floor(-std::log10(to) * perDecade + 1e-9));
    for (int k = first; k <= last; ++k)
        grid.push_back(EmaxText(std::pow(10.0, -static_cast<double>(k) / perDecade)));
    return grid;
}

GridRange DefaultGridRange(Method method)
{
    return method == Method::Euler ? GridRange{1e-2, 1e-7} : GridRange{1e-6, 1e-14};
}

double EmaxValue(const std::string& emax)
{
    double value = 0;
    std::from_chars(emax.data(), emax.data() + emax.size(), value);
    return value;
}

StudyRun ReadRun(const std::string& method, const std::string& emax, const std::string& jsonLine)
{
    StudyRun run;
    run.method = method;
    run.emax = emax;
    const nlohmann::json report = nlohmann::json::parse(jsonLine, nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return FailedRun(method, emax, noReport);
    if (report.value("step_total", nlohmann::json()).is_number_integer())
        run.stepTotal = report["step_total"].get<std::int64_t>();
    if (report.value("rhs_evaluations", nlohmann::json()).is_number_integer())
        run.rhsEvaluations = report["rhs_evaluations"].get<std::int64_t>();
    run.runSeconds = Number(report.value("run_seconds", nlohmann::json()));
    if (report.value("effective_step", nlohmann::json()).is_string())
        run.effectiveStep = report["effective_step"].get<std::string>();
    run.intervals = report.value("intervals", 0);
    const nlohmann::json last = report.value("last", nlohmann::json::object());
    const nlohmann::json speed = last.value("Y(t)", nlohmann::json());
    const nlohmann::json angle = last.value("Q(t)", nlohmann::json());
    if (speed.is_array() && speed.size() == 2 && angle.is_array() && angle.size() == 2) {
        run.lastTime = Number(speed[0]);
        run.lastY = Number(speed[1]);
        run.lastQ = Number(angle[1]);
    }
    if (report.value("error", nlohmann::json()).is_string())
        run.error = report["error"].get<std::string>();
    else if (!run.stepTotal || !run.lastY)
        run.error = "phugoid-run gave no result.";
    return run;
}

std::vector<std::string> ReferenceCandidates(double smallestEmax, int perDecade)
{
    const int smallest = static_cast<int>(std::lround(-std::log10(smallestEmax) * perDecade));
    std::vector<std::string> candidates;
    for (int k = smallest + 4 * perDecade; k > smallest; k -= perDecade)
        candidates.push_back(EmaxText(std::pow(10.0, -static_cast<double>(k) / perDecade)));
    return candidates;
}

StudyRuns RunStudy(const RunnerSetup& setup,
                   const std::vector<std::pair<std::string, std::string>>& jobs,
                   const std::vector<std::string>& referenceCandidates, int parallel,
                   const std::function<void(int, int)>& progress)
{
    StudyRuns study;
    study.runs.resize(jobs.size());
    std::vector<bool> finished(jobs.size(), false);
    // What is still to start, the next reference candidate first.
    std::deque<Job> waiting;
    std::size_t candidate = 0;
    const auto nextCandidate = [&] {
        if (candidate < referenceCandidates.size())
            waiting.push_front({"rk4", referenceCandidates[candidate++], {}, referenceFinestCount});
    };
    nextCandidate();
    for (std::size_t i = 0; i < jobs.size(); ++i)
        waiting.push_back({jobs[i].first, jobs[i].second, i, {}});
    int done = 0;
    int total = static_cast<int>(waiting.size());
    // A finished run: a job's result, or a reference candidate's, which ends the search or starts
    // the next one.
    const auto finish = [&](const Job& job, const StudyRun& run) {
        if (job.index) {
            study.runs[*job.index] = run;
            finished[*job.index] = true;
        } else if (run.Succeeded()) {
            study.reference = {run, true};
        } else if (!StopRequested() && candidate < referenceCandidates.size()) {
            nextCandidate();
            ++total;
        }
        progress(++done, total);
    };

    std::vector<Started> running;
    bool stopSent = false;
    while (!waiting.empty() || !running.empty()) {
        while (!StopRequested() && !waiting.empty() &&
               running.size() < static_cast<std::size_t>(std::max(parallel, 1))) {
            const Job job = waiting.front();
            waiting.pop_front();
            if (const std::optional<Started> started = Start(setup, job))
                running.push_back(*started);
            else
                finish(job, FailedRun(job.method, job.emax, "Cannot start " + setup.runner + "."));
        }
        if (running.empty())
            break;
        if (StopRequested() && !stopSent) {
            for (const Started& started : running)
                kill(started.pid, SIGTERM);
            stopSent = true;
        }
        int status = 0;
        rusage usage{};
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
        const Job job = started->job;
        StudyRun run = ReadRun(job.method, job.emax, ReadReport(started->report));
        close(started->report);
        // A run that the stop ended before it could answer the signal was stopped all the same.
        if (WIFSIGNALED(status) && run.error == noReport)
            run.error = stopSent && WTERMSIG(status) == SIGTERM
                            ? stoppedMessage
                            : "phugoid-run was ended by " + SignalName(WTERMSIG(status)) + ".";
        run.cpuSeconds =
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        running.erase(started);
        finish(job, run);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!finished[i])
            study.runs[i] = FailedRun(jobs[i].first, jobs[i].second, stoppedMessage);
    return study;
}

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

MethodSlopes FitSlopes(const std::vector<StudyRun>& runs, const std::string& method)
{
    std::vector<std::pair<double, double>> steps;
    std::vector<std::pair<double, double>> overWork;
    std::vector<std::pair<double, double>> overTime;
    std::vector<std::pair<double, double>> overSteps;
    for (const StudyRun& run : runs) {
        if (run.method != method || !run.Succeeded() || *run.stepTotal <= run.intervals)
            continue;
        const double total = static_cast<double>(*run.stepTotal);
        steps.emplace_back(std::log10(EmaxValue(run.emax)), std::log10(total));
        const std::optional<double> error = LargerError(run);
        if (!error || *error <= 0)
            continue;
        overSteps.emplace_back(std::log10(total), std::log10(*error));
        if (run.rhsEvaluations)
            overWork.emplace_back(std::log10(static_cast<double>(*run.rhsEvaluations)),
                                  std::log10(*error));
        if (run.runSeconds && *run.runSeconds > 0)
            overTime.emplace_back(std::log10(*run.runSeconds), std::log10(*error));
    }
    return {method, FitLine(steps), FitLine(overWork), FitLine(overTime), FitLine(overSteps)};
}

std::string StudyCsv(const std::vector<StudyRun>& runs)
{
    std::ostringstream csv;
    csv << "method,emax,step_total,effective_step,last_y,last_q,error_y,error_q,cpu_seconds,"
           "rhs_evaluations,run_seconds,error\n";
    for (const StudyRun& run : runs) {
        csv << run.method << ',' << run.emax << ','
            << (run.stepTotal ? std::to_string(*run.stepTotal) : std::string()) << ','
            << run.effectiveStep << ',' << OptionalText(run.lastY) << ',' << OptionalText(run.lastQ)
            << ',' << OptionalText(run.errorY) << ',' << OptionalText(run.errorQ) << ','
            << RoundedText(run.cpuSeconds, std::chars_format::fixed, 3) << ','
            << (run.rhsEvaluations ? std::to_string(*run.rhsEvaluations) : std::string()) << ','
            << OptionalText(run.runSeconds) << ',' << CsvField(run.error) << '\n';
    }
    return csv.str();
}

}  // namespace phugoid
