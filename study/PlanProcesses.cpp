#include "study/PlanProcesses.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/ProcessSignals.h"
#include "runtime/StopRequest.h"
#include "text/RunReport.h"

namespace phugoid {

namespace {

constexpr const char* noReport = "phugoid-run gave no report.";

// A started run: its process, its place in the plan, and the file in memory that its JSON line
// goes to.
struct Started {
    pid_t pid;
    int exited;  // a descriptor of the process that turns readable when it ends (pidfd)
    std::size_t index;
    int report;
};

// Starts the runner, its standard output a file in memory, its standard error nowhere, with the
// signal mask `mask`. It ends with this program, however this program ends (PR_SET_PDEATHSIG), so
// no run is left behind.
std::optional<Started> Start(const std::string& runner, const PlannedRun& run, std::size_t index,
                             const sigset_t& mask)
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
            dup2(report, STDOUT_FILENO) >= 0 && dup2(null, STDERR_FILENO) >= 0 &&
            sigprocmask(SIG_SETMASK, &mask, nullptr) == 0)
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
    const int exited =
        pid > 0 && told == 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (exited < 0) {
        if (pid > 0 && told == 0)
            kill(pid, SIGKILL);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        close(report);
        return std::nullopt;
    }
    return Started{pid, exited, index, report};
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
    // The stop signals are taken only while the study sleeps, so that none arrives between its
    // look at the stop request and its sleep.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (int signal : stopSignals)
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    while (next < total || !running.empty()) {
        while (!StopRequested() && next < total &&
               running.size() < static_cast<std::size_t>(std::max(parallel, 1))) {
            const std::size_t index = next++;
            if (const std::optional<Started> started =
                    Start(runner, plan.runs[index], index, before)) {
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
        std::vector<pollfd> waiting;
        for (const Started& started : running)
            waiting.push_back({started.exited, POLLIN, 0});
        if (ppoll(waiting.data(), waiting.size(), nullptr, &before) < 0) {
            if (errno == EINTR)
                continue;  // a signal: a stop, say
            break;
        }
        const auto ready = std::find_if(waiting.begin(), waiting.end(),
                                        [](const pollfd& process) { return process.revents != 0; });
        if (ready == waiting.end())
            continue;
        const auto started = running.begin() + (ready - waiting.begin());
        int status = 0;
        while (waitpid(started->pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(started->exited);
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
                    ? stoppedRunMessage
                    : "phugoid-run was ended by " + SignalName(WTERMSIG(status)) + ".";
        }
        running.erase(started);
        ended();
    }
    for (const Started& started : running) {  // left only where the sleep itself failed
        kill(started.pid, SIGKILL);
        waitpid(started.pid, nullptr, 0);
        close(started.exited);
        close(started.report);
        reports.absent[started.index] = noReport;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (std::size_t i = next; i < total; ++i)
        reports.absent[i] = stoppedRunMessage;
    return reports;
}

}  // namespace phugoid
