// phugoid-study and phugoid-run as processes in a test's own folder, and the CSV they write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Programs.h"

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
        const int status = Shell(folder, "'" + program + "' " + arguments + " >out.txt 2>err.txt");
        if (out)
            *out = ReadFile(folder / "out.txt");
        return status;
    }

    // Starts phugoid-study in the test's folder, its standard output going to `output`, its
    // standard error to err.txt, its standard input from `input` where given.
    pid_t Start(const std::vector<std::string>& arguments, int output, int input = -1)
    {
        Program study(PHUGOID_STUDY, arguments, folder);
        study.input = input;
        study.output = output;
        study.errorFile = "err.txt";
        return test::Start(study);
    }

    // The exit status of a started program, or -1 when it ended by a signal.
    static int Wait(pid_t program) { return test::Wait(program); }
};

// The CSV's column of a name.
inline std::size_t Column(const std::vector<std::vector<std::string>>& rows,
                          const std::string& name)
{
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) -
                                    rows[0].begin());
}

}  // namespace phugoid::test
