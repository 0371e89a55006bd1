// What a test sees of a program it started, through /proc: whether it handles a signal yet, and
// whether it waits in a given system call (an open of a FIFO, a write to a full pipe), so that a
// signal is sent exactly when the program is where the test means to catch it.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>

namespace phugoid::test {

// Asks `holds` every 10 ms until it is true; false after `seconds`.
template <class Condition>
bool WaitFor(Condition holds, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether the process has a handler of its own for the signal.
inline bool Handles(pid_t process, int signal)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Whether the process's main thread waits in the system call with that number (SYS_openat,
// SYS_write).
inline bool WaitsIn(pid_t process, long call)
{
    std::ifstream syscall("/proc/" + std::to_string(process) + "/syscall");
    long number = -1;
    return syscall >> number && number == call;
}

}  // namespace phugoid::test
