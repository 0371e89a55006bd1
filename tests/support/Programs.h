// The programs that tests start (phugoid-run, phugoid-study, the window program, a shell command
// line), all in one way: in a folder, with their standard streams where the test says, and never
// waited for without a time limit. A program that outlives its limit is killed, and its wait says
// so, instead of holding the test run.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace phugoid::test {

// How long a program may run before a test gives up on it.
inline constexpr int programSeconds = 120;

struct Program {
    Program(std::string path, std::vector<std::string> arguments,
            std::filesystem::path folder = ".")
        : path(std::move(path)), arguments(std::move(arguments)), folder(std::move(folder))
    {}

    std::string path;
    std::vector<std::string> arguments;
    std::filesystem::path folder = ".";
    // Descriptors for its standard input, output and error (-1: the test's own), or the names of
    // files in `folder` for its output and error, made anew.
    int input = -1;
    int output = -1;
    int error = -1;
    std::string outputFile;
    std::string errorFile;
    std::vector<std::pair<std::string, std::string>> environment;  // set beside the test's own
    // Made in the new process just before the program starts: calls that are safe after fork only
    // (a signal blocked, descriptors closed).
    void (*beforeStart)() = nullptr;
};

// Starts the program; its process id, once the program runs (its exec has succeeded), or once
// its start has failed (it then exits with 127).
inline pid_t Start(const Program& program)
{
    std::vector<char*> argv{const_cast<char*>(program.path.c_str())};
    for (const std::string& argument : program.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string output = (program.folder / program.outputFile).string();
    const std::string error = (program.folder / program.errorFile).string();
    // The environment made before the fork, as nothing after it may take memory.
    std::vector<std::string> settings;
    for (char** setting = environ; *setting; ++setting) {
        const std::string text = *setting;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [other, value] : program.environment)
            replaced = replaced || other == name;
        if (!replaced)
            settings.push_back(text);
    }
    for (const auto& [name, value] : program.environment)
        settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    int started[2];  // closed by the exec
    if (pipe2(started, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child != 0) {
        close(started[1]);
        char failed;
        while (read(started[0], &failed, 1) < 0 && errno == EINTR) {
        }
        close(started[0]);
        return child;
    }
    const auto redirect = [](int descriptor, const std::string& file, bool named, int into) {
        if (named)
            descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return descriptor < 0 ? !named : dup2(descriptor, into) >= 0;
    };
    if (chdir(program.folder.c_str()) == 0 &&
        (program.input < 0 || dup2(program.input, STDIN_FILENO) >= 0) &&
        redirect(program.output, output, !program.outputFile.empty(), STDOUT_FILENO) &&
        redirect(program.error, error, !program.errorFile.empty(), STDERR_FILENO)) {
        if (program.beforeStart)
            program.beforeStart();
        execve(program.path.c_str(), argv.data(), envp.data());
    }
    [[maybe_unused]] const ssize_t told = write(started[1], "!", 1);
    _exit(127);
}

// What Wait gives for a program that did not end in time.
inline constexpr int timedOut = -2;

// The exit status of a started program, or -1 where it ended by a signal. One that has not ended
// after `seconds` is killed, said on standard error, and gives timedOut, which no test expects.
inline int Wait(pid_t program, int seconds = programSeconds)
{
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    bool late = false;
    if (exited >= 0) {
        pollfd ended{exited, POLLIN, 0};
        int ready;
        while ((ready = poll(&ended, 1, seconds * 1000)) < 0 && errno == EINTR) {
        }
        close(exited);
        late = ready == 0;
        if (late) {
            std::cerr << "process " << program << " did not end within " << seconds
                      << " s: killed\n";
            kill(program, SIGKILL);
        }
    }
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (late)
        return timedOut;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A command line of the shell, run in `folder` as a script runs the programs: its exit status, or
// -1 as above.
inline int Shell(const std::filesystem::path& folder, const std::string& command,
                 int seconds = programSeconds)
{
    return Wait(Start({"/bin/sh", {"-c", command}, folder}), seconds);
}

}  // namespace phugoid::test
