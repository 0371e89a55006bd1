// phugoid-study and phugoid-run as processes in a test's own folder, and the CSV they write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/Files.h"

namespace phugoid::test {

// A CSV's rows, split at every comma.
inline std::vector<std::vector<std::string>> CsvRows(const std::filesystem::path& path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        if (!line.empty() && line.back() == ',')
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// A test in a folder of its own, where it runs the programs.
class Study : public InFolder {
protected:
    // Runs a program in the test's folder; its exit status, and its standard output.
    int Run(const std::string& program, const std::string& arguments, std::string* out = nullptr)
    {
        const std::string command = "cd '" + folder.string() + "' && '" + program + "' " +
                                    arguments + " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        if (out)
            *out = ReadFile(folder / "out.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // Starts phugoid-study in the test's folder, its standard output going to `output`, its
    // standard error to err.txt, its standard input from `input` where given.
    pid_t Start(const std::vector<std::string>& arguments, int output, int input = -1)
    {
        const pid_t study = fork();
        if (study == 0) {
            std::vector<char*> argv{const_cast<char*>(PHUGOID_STUDY)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            if (chdir(folder.c_str()) == 0 && dup2(output, STDOUT_FILENO) >= 0 &&
                (input < 0 || dup2(input, STDIN_FILENO) >= 0) && freopen("err.txt", "w", stderr))
                execv(PHUGOID_STUDY, argv.data());
            _exit(127);
        }
        return study;
    }

    // The exit status of a started program, or -1 when it ended by a signal.
    static int Wait(pid_t program)
    {
        int status = 0;
        waitpid(program, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The CSV's column of a name.
inline std::size_t Column(const std::vector<std::vector<std::string>>& rows,
                          const std::string& name)
{
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) -
                                    rows[0].begin());
}

}  // namespace phugoid::test
