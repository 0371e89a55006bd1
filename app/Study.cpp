#include "app/Study.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/StopRequest.h"
#include "text/NumberText.h"

extern char** environ;

namespace phugoid {

namespace {

constexpr const char* stoppedMessage = "The run was stopped.";

std::string EmaxText(int k, int perDecade)
{
    return ShortestText(std::pow(10.0, -static_cast<double>(k) / perDecade));
}

// A started run: its process, its place among the jobs, and the file its JSON line goes to.
struct Started {
    pid_t pid;
    std::size_t index;
    std::string output;
};

std::optional<Started> Start(const RunnerSetup& setup, const std::string& method,
                             const std::string& emax, std::size_t index,
                             const std::filesystem::path& scratch)
{
    const std::string output = (scratch / (std::to_string(index) + ".json")).string();
    const ParamsFields& model = setup.model;
    std::vector<std::string> arguments = {setup.runner, "--method", method, "--a", model.a,
                                          "--yn", model.yn, "--qn", model.qn, "--emax", emax,
                                          "--tmax", model.Tmax, "--dt", model.dt, "--f", model.f,
                                          "--json-line", "--quiet"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, setup.runner.c_str(), &actions, nullptr, argv.data(),
                                   environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return std::nullopt;
    return Started{pid, index, output};
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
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
    if (!(from >= to && to > 0) || perDecade < 1)
        return grid;
    const int first = static_cast<int>(std::ceil(-std::log10(from) * perDecade - 1e-9));
    const int last = static_cast<int>(std::floor(-std::log10(to) * perDecade + 1e-9));
    for (int k = first; k <= last; ++k)
        grid.push_back(EmaxText(k, perDecade));
    return grid;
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
        return FailedRun(method, emax, "phugoid-run gave no report.");
    if (report.value("step_total", nlohmann::json()).is_number_integer())
        run.stepTotal = report["step_total"].get<std::int64_t>();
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

std::vector<StudyRun> RunAll(const RunnerSetup& setup,
                             const std::vector<std::pair<std::string, std::string>>& jobs,
                             int parallel, const std::function<void(int, int)>& progress)
{
    std::vector<StudyRun> runs(jobs.size());
    std::vector<bool> finished(jobs.size(), false);
    std::error_code noTemporaryFolder;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(noTemporaryFolder);
    if (noTemporaryFolder)
        temporary = "/tmp";
    std::string pattern = (temporary / "phugoid-study-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            runs[i] = FailedRun(jobs[i].first, jobs[i].second, "No folder for the runs' reports.");
        return runs;
    }
    const std::filesystem::path scratch = pattern;
    std::vector<Started> running;
    std::size_t next = 0;
    int done = 0;
    bool stopSent = false;
    while (next < jobs.size() || !running.empty()) {
        while (!StopRequested() && next < jobs.size() &&
               running.size() < static_cast<std::size_t>(std::max(parallel, 1))) {
            const auto& [method, emax] = jobs[next];
            if (const std::optional<Started> started = Start(setup, method, emax, next, scratch)) {
                running.push_back(*started);
            } else {
                runs[next] = FailedRun(method, emax, "Cannot start " + setup.runner + ".");
                finished[next] = true;
                progress(++done, static_cast<int>(jobs.size()));
            }
            ++next;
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
        const auto& [method, emax] = jobs[started->index];
        StudyRun& run = runs[started->index];
        run = ReadRun(method, emax, ReadFile(started->output));
        run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
                             1e-6;
        finished[started->index] = true;
        std::filesystem::remove(started->output);
        running.erase(started);
        progress(++done, static_cast<int>(jobs.size()));
    }
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!finished[i])
            runs[i] = FailedRun(jobs[i].first, jobs[i].second, stoppedMessage);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return runs;
}

Reference FindReference(const RunnerSetup& setup, double smallestEmax, int perDecade)
{
    const int smallest = static_cast<int>(std::lround(-std::log10(smallestEmax) * perDecade));
    Reference reference;
    for (int k = smallest + 4 * perDecade; k > smallest && !StopRequested(); k -= perDecade) {
        const std::vector<StudyRun> runs =
            RunAll(setup, {{"rk4", EmaxText(k, perDecade)}}, 1, [](int, int) {});
        reference.run = runs.front();
        if (reference.run.Succeeded()) {
            reference.found = true;
            break;
        }
    }
    return reference;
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
    std::vector<std::pair<double, double>> errors;
    for (const StudyRun& run : runs) {
        if (run.method != method || !run.Succeeded() || *run.stepTotal <= run.intervals)
            continue;
        const double total = static_cast<double>(*run.stepTotal);
        steps.emplace_back(std::log10(EmaxValue(run.emax)), std::log10(total));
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
