// phugoid-run as scripts use it: its options, its JSON, its files and its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Files.h"
#include "tests/support/ProcessWatch.h"
#include "tests/support/Programs.h"

namespace {

using namespace phugoid;
using test::ReadFile;

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

class Runner : public test::InFolder {
protected:
    // Runs phugoid-run in the test's folder with arguments already quoted for the shell.
    Result Run(const std::string& arguments) { return RunThrough("", arguments, ""); }

    // The same, started through `launcher` (such as prlimit with its options), its standard output
    // going through a pipe to `reader` (cat when none), which is not bound by the launcher's
    // limits.
    Result RunThrough(const std::string& launcher, const std::string& arguments,
                      const std::string& reader = "cat")
    {
        const std::string run = launcher + " '" PHUGOID_RUN "' " + arguments + " 2>err.txt";
        const std::string command =
            "cd '" + folder.string() + "' && " +
            (reader.empty() ? run + " >out.txt; echo $? >status.txt"
                            : "{ " + run + "; echo $? >status.txt; } | " + reader + " >out.txt");
        test::Shell(folder, command);
        Result result;
        result.status = std::stoi(ReadFile(folder / "status.txt"));
        result.out = ReadFile(folder / "out.txt");
        result.err = ReadFile(folder / "err.txt");
        return result;
    }

    // Starts phugoid-run in the test's folder, its standard output and error going to
    // NAME.out and NAME.err there, or its standard output to `output` when given.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& name, int output = -1)
    {
        test::Program run(PHUGOID_RUN, arguments, folder);
        run.output = output;
        if (output < 0)
            run.outputFile = name + ".out";
        run.errorFile = name + ".err";
        return test::Start(run);
    }

    // Runs a shell command in the test's folder; its exit status.
    int Shell(const std::string& command) { return test::Shell(folder, command); }

    static int Wait(pid_t child) { return test::Wait(child); }

    // Waits until a file in the test's folder holds at least `bytes` bytes; false after a minute.
    bool WaitForFile(const std::string& name, std::uintmax_t bytes)
    {
        std::error_code error;
        for (int tenth = 0; tenth < 600; ++tenth, usleep(100000))
            if (fs::exists(folder / name, error) && fs::file_size(folder / name, error) >= bytes)
                return true;
        return false;
    }
};

TEST_F(Runner, RungeKuttaWithTheDefaults)
{
    const Result result = Run("--method rk4 --json");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json report = result.Json();
    EXPECT_EQ(report["method"], "rk4");
    EXPECT_EQ(report["intervals"], 81);
    EXPECT_EQ(report["step_total"], 82);
    EXPECT_EQ(report["effective_step"], "0.24390243902439");
    const auto progress = report["progress"].get<std::vector<int>>();
    ASSERT_EQ(progress.size(), 81u);
    EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 6),
              (std::vector<int>{1, 2, 4, 5, 6, 8}));
    EXPECT_EQ(progress.back(), 101);
    EXPECT_EQ(report["points_per_series"], 82);
    EXPECT_EQ(report["first"]["Y(t)"][0], 0.25);
    EXPECT_EQ(report["first"]["Q(t)"][0], 0.25);
    EXPECT_EQ(report["first"]["fazovii portret"][0], report["first"]["Q(t)"][1]);
    EXPECT_EQ(report["last"]["Y(t)"][0], 20.25);
    EXPECT_TRUE(report["record"].is_null());
    EXPECT_TRUE(report["error"].is_null());
}

TEST_F(Runner, EulerWithTheDefaultsWritesOneRecord)
{
    const Result result = Run("--method euler --json --koef koef.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json report = result.Json();
    const std::string record = report["record"];
    EXPECT_EQ(record.size(), 47u);
    EXPECT_EQ(ReadFile(folder / "koef.txt"), record + "\r\n");
    const int total = report["step_total"];
    EXPECT_EQ(report["points_per_series"], total);
    EXPECT_EQ(report["last"]["Y(t)"][0], 20.25);
    const double firstTime = report["first"]["Y(t)"][0];
    EXPECT_GT(firstTime, 0.0);
    EXPECT_EQ(0.25 / firstTime, std::round(0.25 / firstTime)) << "dt ÷ N1 of the first interval";

    const Result unplotted = Run("--method euler --json --no-plot");
    ASSERT_EQ(unplotted.status, 0);
    EXPECT_EQ(unplotted.Json()["record"], record);
    EXPECT_EQ(unplotted.Json()["points_per_series"], 0);
    EXPECT_TRUE(unplotted.Json()["first"]["traektoria"].is_null());
    EXPECT_EQ(unplotted.Json()["step_total"], total);
}

TEST_F(Runner, TheKoefPathMayNameDriveD)
{
    std::ofstream(folder / "koef.txt") << "left from an earlier start";
    const Result result = Run("--method rk4 --koef 'd:\\koef.txt'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(folder / "koef.txt"), "") << "recreated empty, no record from Runge-Kutta";
    EXPECT_EQ(ReadFile(folder / "koef.txt.1"), "left from an earlier start") << "kept once";
}

TEST_F(Runner, ErrorsAreShownAsTheWindowShowsThem)
{
    struct Case {
        std::string arguments;
        std::string message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"--method rk4 --yn 0", "Floating point division by zero."},
             {"--method rk4 --tmax 0", "Floating point division by zero."},
             {"--method euler --f 0", "Invalid floating point operation."}}) {
        const Result result = Run(c.arguments + " --json");
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_EQ(result.err, c.message + "\n") << c.arguments;
        EXPECT_EQ(result.Json()["error"], c.message) << c.arguments;
        EXPECT_TRUE(result.Json()["step_total"].is_null()) << c.arguments;
    }
    const Result zeroTime = Run("--method rk4 --tmax 0 --json");
    EXPECT_EQ(zeroTime.Json()["intervals"], 0);
    EXPECT_EQ(zeroTime.Json()["points_per_series"], 1) << "the first interval was plotted";

    EXPECT_EQ(Run("--method rk4 --f 2e1").status, 0) << "Runge-Kutta does not read f";
}

// A model text that does not read, or inputs that a run refuses at once, are bad usage, found
// before any file is created, opened or moved: the CSV and the coefficient file of an earlier run
// stay byte for byte, and no .1 is made.
TEST_F(Runner, BadModelTextsTouchNoFile)
{
    ASSERT_EQ(Run("--method euler --emax 0.001 --csv results.csv --koef k.txt").status, 0);
    std::ofstream(folder / "k.txt.1") << "the start before";
    const std::string csv = ReadFile(folder / "results.csv");
    const std::string koef = ReadFile(folder / "k.txt");
    ASSERT_GT(csv.size(), 10u);
    ASSERT_EQ(koef.size(), 49u);
    struct Case {
        std::string arguments;
        std::string message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"--method euler --a 0,1", "--a: '0,1' is not a valid floating point value."},
             {"--method euler --yn '' --f x", "--yn: '' is not a valid floating point value."},
             {"--method euler --a 1e99999", "--a: '1e99999' is not a valid floating point value."},
             {"--method euler --f 2e1", "--f: '2e1' is not a valid integer value."},
             {"--method rk4 --a \"$(printf '\\377')\"",
              "--a: '\xff' is not a valid floating point value."},
             {"--method euler --dt 0", "dt must be greater than 0."},
             {"--method rk4 --emax -1", "Emax must be greater than 0."},
             {"--method euler --f 99999", "f must not exceed 10000."}}) {
        const Result result = Run(c.arguments + " --json --csv results.csv --koef k.txt");
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.err.substr(0, c.message.size() + 1), c.message + "\n") << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_EQ(ReadFile(folder / "results.csv"), csv) << c.arguments;
        EXPECT_EQ(ReadFile(folder / "k.txt"), koef) << c.arguments;
        EXPECT_EQ(ReadFile(folder / "k.txt.1"), "the start before") << c.arguments;
    }
}

TEST_F(Runner, AKoefFileThatCannotBeCreatedFailsTheRecord)
{
    const Result result = Run("--method euler --json --koef 'missing/koef.txt'");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Invalid filename.\nI/O error 103.\n");
    EXPECT_EQ(result.Json()["error"], "I/O error 103.");
    EXPECT_EQ(result.Json()["record"].get<std::string>().size(), 47u);
    EXPECT_TRUE(result.Json()["effective_step"].is_null());

    // A run without a record still reports the file's failure.
    const Result rungeKutta = Run("--method rk4 --json --koef 'missing/koef.txt'");
    EXPECT_EQ(rungeKutta.status, 1);
    EXPECT_EQ(rungeKutta.Json()["error"], "Invalid filename.");
    EXPECT_EQ(rungeKutta.Json()["step_total"], 82) << "the run itself went well";
}

TEST_F(Runner, ASecondRunnerLeavesTheFirstOnesCoefficientFileWhole)
{
    // The first runner is held still while the second starts on the same file.
    const pid_t first =
        Start({"--method", "euler", "--emax", "1e-6", "--koef", "koef.txt"}, "first");
    ASSERT_TRUE(WaitForFile("koef.txt", 0));
    kill(first, SIGSTOP);
    for (const char* name : {"koef.txt", "'d:\\koef.txt'", "hard.txt", "soft.txt"}) {
        if (std::string(name) == "hard.txt")
            fs::create_hard_link(folder / "koef.txt", folder / "hard.txt");
        if (std::string(name) == "soft.txt")
            fs::create_symlink("koef.txt", folder / "soft.txt");
        const Result second = Run(std::string("--method rk4 --json --koef ") + name);
        EXPECT_EQ(second.status, 1) << name;
        EXPECT_EQ(second.err, "I/O error 32.\n") << name;
        EXPECT_EQ(second.Json()["error"], "I/O error 32.") << name;
        // Nor is a CSV written over it (whose path names no drive).
        if (name[0] == '\'')
            continue;
        const Result csv = Run(std::string("--method rk4 --json --csv ") + name);
        EXPECT_EQ(csv.status, 1) << name;
        EXPECT_EQ(csv.err, "I/O error 32.\n") << name;
        EXPECT_EQ(csv.Json()["intervals"], 0) << "no run without its CSV";
    }
    EXPECT_TRUE(fs::is_symlink(folder / "soft.txt")) << "not deleted either";
    kill(first, SIGCONT);
    ASSERT_EQ(Wait(first), 0) << ReadFile(folder / "first.err");
    const std::string summary = ReadFile(folder / "first.out");
    const std::size_t record = summary.find("record:            ");
    ASSERT_NE(record, std::string::npos) << summary;
    EXPECT_EQ(ReadFile(folder / "koef.txt"), summary.substr(record + 19, 47) + "\r\n");
}

TEST_F(Runner, TheFileSizeLimitFailsTheWritesInsteadOfEndingTheProgram)
{
    // The record's 49 bytes reach the limit of 20 part-way: the block is taken back whole.
    const Result record = RunThrough("prlimit --fsize=20", "--method euler --json --koef k.txt");
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.err, "I/O error 112.\n");
    EXPECT_EQ(record.Json()["error"], "I/O error 112.");
    EXPECT_EQ(record.Json()["record"].get<std::string>().size(), 47u);
    EXPECT_EQ(fs::file_size(folder / "k.txt"), 0u);

    const Result csv =
        RunThrough("prlimit --fsize=65536", "--method euler --json --csv points.csv");
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.err, "Cannot write the CSV file points.csv.\n");
    EXPECT_EQ(csv.Json()["error"], "Cannot write the CSV file points.csv.");
    EXPECT_EQ(csv.Json()["step_total"], 36480) << "the run itself went well";
}

TEST_F(Runner, AClosedPipeFailsTheCsvAndTheRecordIsStillWritten)
{
    const Result result = RunThrough("", "--method euler --koef koef.txt --csv -", "head -n 3");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Cannot write the CSV file -.\n");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3);
    EXPECT_EQ(fs::file_size(folder / "koef.txt"), 49u);
}

TEST_F(Runner, AStopSignalEndsTheRunWithWholeRowsAndItsFilesWritten)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        fs::remove(folder / "points.csv");
        const pid_t run = Start({"--method", "euler", "--emax", "1e-8", "--koef", "koef.txt",
                                 "--csv", "points.csv", "--json"},
                                "run");
        ASSERT_TRUE(WaitForFile("points.csv", 100000)) << "rows of the first intervals";
        kill(run, signal);
        EXPECT_EQ(Wait(run), 128 + signal);
        EXPECT_EQ(ReadFile(folder / "run.err"), "The run was stopped.\n");
        const nlohmann::json report = nlohmann::json::parse(ReadFile(folder / "run.out"));
        EXPECT_EQ(report["error"], "The run was stopped.");
        EXPECT_TRUE(report["step_total"].is_null());
        EXPECT_EQ(fs::file_size(folder / "koef.txt"), 0u) << "recreated, no record reached";

        std::ifstream csv(folder / "points.csv", std::ios::binary);
        std::string line;
        std::int64_t rows = -1;  // after the header
        while (std::getline(csv, line)) {
            ASSERT_EQ(std::count(line.begin(), line.end(), ','), 4) << line;
            ++rows;
        }
        EXPECT_EQ(ReadFile(folder / "points.csv").back(), '\n');
        EXPECT_EQ(rows, report["points_per_series"]) << "every row whole";
    }
}

// A stop signal ends the runner within a second also while it waits: in the open of a CSV FIFO
// that nobody reads, or in a write to a pipe that nobody reads, whose CSV then ends with a whole
// row.
TEST_F(Runner, AStopEndsTheRunnerWhileAnOpenOrAWriteWaits)
{
    const auto stopWithin = [&](pid_t run, long call) {
        EXPECT_TRUE(test::WaitFor([&] { return test::WaitsIn(run, call); }));
        const auto sent = std::chrono::steady_clock::now();
        kill(run, SIGTERM);
        EXPECT_EQ(Wait(run), 128 + SIGTERM);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    };
    ASSERT_EQ(mkfifo((folder / "fifo.csv").c_str(), 0600), 0);
    stopWithin(Start({"--method", "euler", "--csv", "fifo.csv", "--koef", "koef.txt", "--json"},
                     "opening"),
               SYS_openat);
    EXPECT_EQ(ReadFile(folder / "opening.err"), "The run was stopped.\n");
    EXPECT_EQ(nlohmann::json::parse(ReadFile(folder / "opening.out"))["error"],
              "The run was stopped.");

    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t writing =
        Start({"--method", "euler", "--emax", "1e-7", "--csv", "-", "--koef", "koef.txt"},
              "writing", pipeEnds[1]);
    close(pipeEnds[1]);
    stopWithin(writing, SYS_write);
    EXPECT_EQ(ReadFile(folder / "writing.err"), "The run was stopped.\n");
    EXPECT_EQ(fs::file_size(folder / "koef.txt"), 0u) << "recreated, written out, no record";
    std::string rows;
    char block[4096];
    for (ssize_t n; (n = read(pipeEnds[0], block, sizeof block)) > 0;)
        rows.append(block, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    ASSERT_GT(rows.size(), 60000u) << "the pipe was full";
    EXPECT_EQ(rows.back(), '\n');
    std::istringstream lines(rows);
    std::getline(lines, rows);
    EXPECT_EQ(rows, "t,Y,Q,X,H");
    for (std::string line; std::getline(lines, line);)
        ASSERT_EQ(std::count(line.begin(), line.end(), ','), 4) << line;
}

// With standard output and error closed, no message lands in a file that the runner opens.
TEST_F(Runner, ClosedStandardDescriptorsTakeNoMessageIntoTheFiles)
{
    struct Case {
        std::string arguments;
        const char* file;
        std::string content;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"--method euler --koef koef.txt --f 0", "koef.txt", ""},
             {"--method euler --csv c.csv --yn 0", "c.csv", "t,Y,Q,X,H\n"}}) {
        EXPECT_EQ(Shell("'" PHUGOID_RUN "' " + c.arguments + " <&- >&- 2>&-"), 1) << c.arguments;
        EXPECT_EQ(ReadFile(folder / c.file), c.content) << c.arguments;
    }
}

// A report that does not reach standard output whole is a failure.
TEST_F(Runner, AReportThatCannotBeWrittenFails)
{
    for (const char* arguments : {"--method rk4 --json", "--method rk4 --json-line", "--method rk4",
                                  "--help", "--version"}) {
        EXPECT_EQ(Shell("'" PHUGOID_RUN "' " + std::string(arguments) + " >/dev/full 2>err.txt"), 1)
            << arguments;
        EXPECT_EQ(ReadFile(folder / "err.txt"), "Cannot write to standard output.\n") << arguments;
    }
}

// The JSON of a million intervals needs little memory: the progress list is written value by
// value. Memory that cannot be had ends the run with its message, in the JSON too.
TEST_F(Runner, LittleMemoryServesManyIntervalsAndItsLackIsReported)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    const std::string limit = "prlimit --as=" + std::to_string(48 << 20);
    const Result many = RunThrough(limit,
                                   "--method rk4 --emax 1 --dt 1 --tmax 999999 --no-plot "
                                   "--json-line");
    ASSERT_EQ(many.status, 0) << many.err;
    const nlohmann::json report = many.Json();
    EXPECT_EQ(report["intervals"], 1000000);
    EXPECT_EQ(report["progress"].size(), 1000000u);
    EXPECT_EQ(report["progress"][0], 0);
    EXPECT_EQ(report["progress"][999999], 100);

    // The replay of a refinement of 2^20 sub-steps would need 64 MB.
    const Result lacking = RunThrough(limit, "--method euler --emax 1e-9 --json");
    EXPECT_EQ(lacking.status, 1);
    EXPECT_EQ(lacking.err, "Out of memory.\n");
    EXPECT_EQ(lacking.Json()["error"], "Out of memory.");
}

// The ends of a million intervals are listed in some 50 MB; a run of more is bad usage. Where the
// list cannot grow, the run fails with "Out of memory." and its report lists the ends it kept,
// whole; and a stop while a large report waits for its reader ends the runner within a second.
TEST_F(Runner, IntervalEndsAreBoundedAndTheirReportEndsWell)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    const std::string million = "--method rk4 --emax 1 --dt 1 --tmax 999999 --no-plot";
    const Result refused = Run("--method rk4 --dt 1 --tmax 1000000 --interval-ends --json");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--interval-ends: the run would have more than 1000000"),
              std::string::npos)
        << refused.err;

    const Result listed = RunThrough("prlimit --as=" + std::to_string(160 << 20),
                                     million + " --interval-ends --json-line");
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json report = listed.Json();
    EXPECT_EQ(report["interval_ends"].size(), 1000000u);
    EXPECT_EQ(report["interval_ends"][999999][0], 1000000.0);

    const Result lacking =
        RunThrough("prlimit --as=" + std::to_string(40 << 20), million + " --interval-ends --json");
    EXPECT_EQ(lacking.status, 1);
    EXPECT_EQ(lacking.err, "Out of memory.\n");
    const nlohmann::json kept = lacking.Json();
    EXPECT_EQ(kept["error"], "Out of memory.");
    EXPECT_LT(kept["interval_ends"].size(), kept["intervals"].get<std::size_t>());

    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    std::vector<std::string> arguments = {
        "--method", "rk4",       "--emax",          "1",     "--dt", "1", "--tmax",
        "999999",   "--no-plot", "--interval-ends", "--json"};
    const pid_t run = Start(arguments, "waiting", pipeEnds[1]);
    close(pipeEnds[1]);
    char first[1];
    ASSERT_EQ(read(pipeEnds[0], first, 1), 1) << "the report began";
    EXPECT_TRUE(test::WaitFor([&] { return test::WaitsIn(run, SYS_write); }));
    const auto sent = std::chrono::steady_clock::now();
    kill(run, SIGTERM);
    EXPECT_EQ(Wait(run), 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    close(pipeEnds[0]);
}

TEST_F(Runner, CsvHoldsEveryPlottedSubStep)
{
    const Result result = Run("--method rk4 --json --csv points.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    std::ifstream csv(folder / "points.csv");
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "t,Y,Q,X,H");
    std::vector<std::string> rows;
    while (std::getline(csv, line))
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 82u);
    const nlohmann::json report = result.Json();
    std::ostringstream first;
    first << "0.25," << report["first"]["Y(t)"][1].dump() << ','
          << report["first"]["Q(t)"][1].dump() << ',' << report["first"]["traektoria"][0].dump()
          << ',' << report["first"]["traektoria"][1].dump();
    EXPECT_EQ(rows.front(), first.str());
    EXPECT_EQ(rows.back().substr(0, 6), "20.25,");
}

TEST_F(Runner, CsvFailuresAreReported)
{
    const Result missing = Run("--method rk4 --json --csv missing/points.csv --koef koef.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Cannot create the CSV file missing/points.csv.\n");
    EXPECT_EQ(missing.Json()["error"], "Cannot create the CSV file missing/points.csv.");
    EXPECT_EQ(missing.Json()["intervals"], 0) << "no run without its CSV";
    EXPECT_FALSE(fs::exists(folder / "koef.txt"));
    const Result full = Run("--method rk4 --json --csv /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Cannot write the CSV file /dev/full.\n");
    EXPECT_EQ(full.Json()["error"], "Cannot write the CSV file /dev/full.");
    EXPECT_EQ(full.Json()["step_total"], 82) << "the run itself went well";
}

TEST_F(Runner, BadUsage)
{
    for (const char* arguments :
         {"", "--method midpoint", "--method rk4 --unknown", "--method",
          "--method rk4 --no-plot --csv points.csv", "--method rk4 --csv - --json",
          "--method rk4 --csv - --json-line", "--method rk4 --json --json-line",
          // Values that say nothing, or not what they seem to.
          "--method rk4 --csv ''", "--method euler --koef ''", "--method rk4 --repeat-for 1",
          "--method rk4 --repeat 2 --repeat-for nan", "--method euler --f garbage",
          "--method rk4 --threads 0", "--method euler --f '20\n'"})
        EXPECT_EQ(Run(arguments).status, 2) << arguments;
    EXPECT_FALSE(fs::exists(folder / "points.csv")) << "nothing written after bad usage";
    // A message on one line.
    for (const char* arguments : {"--method rk4 --threads 0", "--method euler --f '20\n'"}) {
        const std::string err = Run(arguments).err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << arguments << ": " << err;
    }
}

TEST_F(Runner, TheCoefficientFileAndTheCsvMustBeTwoFiles)
{
    for (const char* arguments :
         {"--koef data.txt --csv data.txt", "--koef data.txt --csv ./data.txt",
          "--koef 'd:\\data.txt' --csv data.txt"}) {
        std::ofstream(folder / "data.txt") << "kept";
        EXPECT_EQ(Run(std::string("--method euler ") + arguments).status, 2) << arguments;
        EXPECT_EQ(ReadFile(folder / "data.txt"), "kept") << arguments;
    }
    // Nor the file where the coefficient file's recreation keeps the records it held.
    std::ofstream(folder / "k.txt") << "the records of the run before\r\n";
    for (const char* csv : {"k.txt.1", "./k.txt.1"}) {
        EXPECT_EQ(Run(std::string("--method euler --koef k.txt --csv ") + csv).status, 2) << csv;
        EXPECT_EQ(ReadFile(folder / "k.txt"), "the records of the run before\r\n");
        EXPECT_FALSE(fs::exists(folder / "k.txt.1"));
    }
    fs::remove(folder / "data.txt");
    EXPECT_EQ(Run("--method euler --koef data.txt --csv ./data.txt").status, 2) << "neither exists";
    // Links that lead to the coefficient file's name, dangling ones too.
    fs::create_symlink("data.txt", folder / "dangling.csv");
    fs::create_directories(folder / "sub");
    fs::create_symlink("../dangling.csv", folder / "sub" / "chain.csv");
    for (const char* csv : {"dangling.csv", "sub/chain.csv"})
        EXPECT_EQ(Run(std::string("--method euler --koef data.txt --csv ") + csv).status, 2) << csv;
    EXPECT_FALSE(fs::exists(folder / "data.txt"));
    EXPECT_EQ(Run("--method rk4 --koef koef.txt --csv data.txt").status, 0);
}

TEST_F(Runner, InvalidUtf8KeepsTheJsonValid)
{
    const Result result = Run("--method rk4 --csv \"missing/$(printf '\\377').csv\" --json");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Cannot create the CSV file missing/\xff.csv.\n");
    EXPECT_EQ(result.Json()["error"], "Cannot create the CSV file missing/\xef\xbf\xbd.csv.");
}

TEST_F(Runner, JsonLinesAndTheVersionForStudies)
{
    const Result line = Run("--method euler --emax 0.001 --no-plot --json-line");
    ASSERT_EQ(line.status, 0) << line.err;
    EXPECT_EQ(line.out.find('\n'), line.out.size() - 1) << "one line";
    nlohmann::json report = line.Json();
    nlohmann::json indented = Run("--method euler --emax 0.001 --no-plot --json").Json();
    for (nlohmann::json* each : {&report, &indented})
        for (const char* seconds : {"run_seconds", "cpu_seconds"})
            each->erase(seconds);  // the time it took
    EXPECT_EQ(report, indented);
    EXPECT_EQ(report["inputs"]["emax"], "0.001");
    EXPECT_EQ(report["inputs"]["plot"], false);
    EXPECT_EQ(report["inputs"]["a"], "0.1");

    const Result version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("phugoid-run ", 0), 0u) << version.out;
}

// The work of a run as its method's refinement makes it, the CPU time of the run itself, which
// leaves out the process's start, and the process's up to its report.
TEST_F(Runner, TheWorkAndTheTimeOfARun)
{
    struct Case {
        std::vector<std::string> arguments;
        std::int64_t perSubStep;
        std::int64_t perInterval;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"--method", "euler", "--emax", "1e-5"}, 7, 3},
             {{"--method", "euler", "--emax", "1e-5", "--no-plot"}, 7, 3},
             {{"--method", "rk4", "--emax", "1e-10"}, 28, 12},
             {{"--method", "rk4", "--emax", "1e-10", "--no-plot"}, 24, 12},
             {{"--method", "heun", "--emax", "1e-6"}, 14, 6},
             {{"--method", "heun", "--emax", "1e-6", "--no-plot"}, 12, 6}}) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--json-line");
        const pid_t run = Start(arguments, "run");
        int status = 0;
        rusage usage{};
        ASSERT_EQ(wait4(run, &status, 0, &usage), run);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(folder / "run.err");
        const nlohmann::json report = nlohmann::json::parse(ReadFile(folder / "run.out"));
        const std::int64_t S = report["step_total"];
        const std::int64_t I = report["intervals"];
        EXPECT_GT(S, I) << "more than one sub-step in some interval";
        EXPECT_EQ(report["rhs_evaluations"], c.perSubStep * S - c.perInterval * I)
            << report["method"] << report["inputs"]["plot"];
        const double processSeconds =
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        const double runSeconds = report["run_seconds"];
        const double reportedSeconds = report["cpu_seconds"];
        EXPECT_GT(runSeconds, 0);
        EXPECT_LT(runSeconds, reportedSeconds);
        EXPECT_LE(reportedSeconds, processSeconds);
    }
    // A run that fails has no work to show, but its time.
    const nlohmann::json failed = Run("--method rk4 --yn 0 --json").Json();
    EXPECT_TRUE(failed["rhs_evaluations"].is_null());
    EXPECT_TRUE(failed["run_seconds"].is_number());
}

// Every interval walked once with a fixed count: the count's sub-steps each, the evaluations that
// the walks make, the inputs' "fixed" in place of their Emax, and the Euler run's record and the
// CSV's rows as ever. Emax beside it, or a count that the finest count does not allow, is bad
// usage, found before any file is touched.
TEST_F(Runner, AFixedCount)
{
    struct Case {
        const char* arguments;
        std::int64_t perSubStep;
        std::int64_t atStart;
    };
    for (const Case& c :
         {Case{"--method euler --fixed 4 --koef koef.txt", 1, 0},
          Case{"--method heun --fixed 3 --no-plot", 2, 0}, Case{"--method rk4 --fixed 5", 4, 0},
          Case{"--method dopri5 --fixed 2 --a 0 --tmax 40", 6, 1}}) {
        const Result result = Run(std::string(c.arguments) + " --json --csv points.csv");
        const bool plotted = std::string(c.arguments).find("--no-plot") == std::string::npos;
        if (!plotted) {
            EXPECT_EQ(result.status, 2) << "no CSV without the plot switch";
            EXPECT_EQ(Run(std::string(c.arguments) + " --json").status, 0);
            continue;
        }
        ASSERT_EQ(result.status, 0) << c.arguments << result.err;
        const nlohmann::json report = result.Json();
        const std::int64_t count = report["inputs"]["fixed"];
        const std::int64_t S = report["step_total"];
        EXPECT_EQ(S, count * report["intervals"].get<std::int64_t>()) << c.arguments;
        EXPECT_EQ(report["rhs_evaluations"], c.atStart + c.perSubStep * S) << c.arguments;
        EXPECT_TRUE(report["inputs"]["emax"].is_null());
        EXPECT_EQ(report["points_per_series"], S);
        const std::string rows = ReadFile(folder / "points.csv");
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), S + 1) << c.arguments;
    }
    EXPECT_EQ(ReadFile(folder / "koef.txt").size(), 49u) << "the Euler run's record";
    const Result plain = Run("--method euler --fixed 1 --a 0 --tmax 40");
    EXPECT_NE(plain.out.find("method:            Euler, 1 fixed sub-steps\n"), std::string::npos)
        << plain.out;

    fs::remove(folder / "points.csv");
    for (const char* arguments :
         {"--method rk4 --fixed 4 --emax 1e-3", "--method rk4 --fixed 0", "--method rk4 --fixed -2",
          "--method rk4 --fixed x", "--method rk4 --fixed 64 --finest-count 32",
          "--method rk4 --fixed 2147483648", "--method rk4 --fixed 1073741824 --tmax 2"}) {
        const Result refused = Run(std::string(arguments) + " --csv points.csv");
        EXPECT_EQ(refused.status, 2) << arguments;
        EXPECT_TRUE(refused.err.find("fixed") != std::string::npos ||
                    refused.err ==
                        "Step total exceeds 2147483647.\nRun with --help for more "
                        "information.\n")
            << arguments << refused.err;
    }
    EXPECT_FALSE(fs::exists(folder / "points.csv"));
}

// Dormand–Prince's embedded control: every step tried evaluates six stages beyond the run's first,
// and a tolerance that no step down to dt ÷ the finest count meets fails at once.
TEST_F(Runner, AnEmbeddedControl)
{
    const nlohmann::json report = Run("--method dopri5 --emax 1e-9 --json").Json();
    const std::int64_t S = report["step_total"];
    const std::int64_t evaluations = report["rhs_evaluations"];
    EXPECT_GT(S, report["intervals"].get<std::int64_t>());
    EXPECT_GE(evaluations, 1 + 6 * S);
    EXPECT_EQ((evaluations - 1) % 6, 0);
    EXPECT_EQ(report["points_per_series"], S);
    EXPECT_EQ(report["final"]["t"], 20.25);
    for (const char* count : {"1024", "1073741824"}) {
        const Result floor =
            Run(std::string("--method dopri5 --emax 1e-40 --json --finest-count ") + count);
        EXPECT_EQ(floor.status, 1);
        EXPECT_EQ(floor.err, "Emax not reached with " + std::string(count) + " sub-steps.\n");
    }
}

// A tolerance below what the arithmetic reaches fails at the finest count given, at once.
TEST_F(Runner, TheFinestCount)
{
    const Result floor = Run("--method rk4 --emax 1e-18 --finest-count 4096 --json");
    EXPECT_EQ(floor.status, 1);
    EXPECT_EQ(floor.err, "Emax not reached with 4096 sub-steps.\n");
    EXPECT_EQ(floor.Json()["inputs"]["finest_count"], 4096);
    for (const char* count : {"0", "1", "3", "1000", "2147483648", "-4", "x"})
        EXPECT_EQ(Run(std::string("--method rk4 --finest-count ") + count).status, 2) << count;
    EXPECT_EQ(Run("--method rk4 --emax 1 --finest-count 2").status, 0) << "one sub-step each";
}

// One thread or two: the same report, the CSV and the coefficient file the same bytes, errors
// included.
TEST_F(Runner, TheThreads)
{
    for (auto [arguments, status] : {std::pair{"--method euler", 0},
                                     {"--method rk4 --emax 1e-12", 0},
                                     {"--method euler --a -0.1 --emax 0.001", 1}}) {
        std::vector<std::string> reports, files;
        for (const char* threads : {"1", "2"}) {
            const Result result = Run(std::string(arguments) + " --json --threads " + threads +
                                      " --koef koef.txt --csv points.csv");
            EXPECT_EQ(result.status, status) << arguments << ": " << result.err;
            nlohmann::json report = result.Json();
            report.erase("run_seconds");
            report.erase("cpu_seconds");
            reports.push_back(report.dump() + result.err);
            files.push_back(ReadFile(folder / "koef.txt") + ReadFile(folder / "points.csv"));
        }
        EXPECT_EQ(reports[0], reports[1]) << arguments;
        EXPECT_EQ(files[0], files[1]) << arguments;
    }
    for (const char* threads : {"0", "-1", "x", "1.5"})
        EXPECT_EQ(Run(std::string("--method rk4 --threads ") + threads).status, 2) << threads;

        // Under an address-space limit, as a batch system sets one, two threads give what one does:
        // the second thread takes memory only where it fits beside one thread's, here none or
        // little.
#if defined(__SANITIZE_ADDRESS__)
    return;  // the address sanitizer reserves more address space than the limit
#endif
    const auto report = [](const Result& result) {
        nlohmann::json json = result.Json();
        json.erase("run_seconds");
        json.erase("cpu_seconds");
        return json.dump() + result.err;
    };
    const char* tight = "--method euler --emax 2e-6 --json";
    const Result one = Run(std::string(tight) + " --threads 1");
    EXPECT_EQ(one.status, 0) << one.err;
    for (int mebibytes : {200, 260}) {
        const Result two = RunThrough("prlimit --as=" + std::to_string(mebibytes << 20),
                                      std::string(tight) + " --threads 2");
        EXPECT_EQ(report(two), report(one)) << mebibytes << " MiB";
    }
}

// The final state (the end of the last interval: its time by the run's clock, the last sub-step's
// speed and angle, and the flight path where a plotting pass made it), the smallest speed over
// the sub-steps, the interval ends where asked for, and repetitions that must give the same bits.
// Under every address-space limit where one thread completes, two do, with its result: the second
// thread's stack and its allocations count in its budget, or it does not start.
TEST_F(Runner, TwoThreadsCompleteWhereOneDoesUnderAnAddressSpaceLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    const auto report = [](const Result& result) {
        nlohmann::json json = result.Json();
        json.erase("run_seconds");
        json.erase("cpu_seconds");
        return json.dump() + result.err;
    };
    const std::string run = "--method euler --emax 1e-7 --json-line --threads ";
    const Result one = RunThrough("prlimit --as=" + std::to_string(200 << 20), run + "1");
    ASSERT_EQ(one.status, 0) << one.err;
    for (int mebibytes : {200, 225, 250, 275, 300}) {
        const Result two = RunThrough("prlimit --as=" + std::to_string(mebibytes << 20), run + "2");
        EXPECT_EQ(report(two), report(one)) << mebibytes << " MiB";
    }
}

TEST_F(Runner, TheFinalStateTheIntervalEndsAndRepetitions)
{
    const Result euler = Run("--method euler --json --interval-ends");
    ASSERT_EQ(euler.status, 0) << euler.err;
    const nlohmann::json report = euler.Json();
    const nlohmann::json& final = report["final"];
    EXPECT_EQ(final["t"], 20.25);
    EXPECT_EQ(final["Y"], report["last"]["Y(t)"][1]);
    EXPECT_EQ(final["Q"], report["last"]["Q(t)"][1]);
    EXPECT_EQ(final["X"], report["last"]["traektoria"][0]);
    EXPECT_EQ(final["H"], report["last"]["traektoria"][1]);
    EXPECT_GT(report["min_speed"].get<double>(), 0.3);
    EXPECT_LT(report["min_speed"].get<double>(), final["Y"].get<double>());
    const nlohmann::json& ends = report["interval_ends"];
    ASSERT_EQ(ends.size(), 81u);
    EXPECT_EQ(ends.back(), nlohmann::json::array({final["t"], final["Y"], final["Q"]}));
    EXPECT_FALSE(report.contains("repetitions"));

    // Runge-Kutta without its plotting pass: no flight path, the same interval times.
    const Result rungeKutta = Run("--method rk4 --no-plot --repeat 5 --json --interval-ends");
    ASSERT_EQ(rungeKutta.status, 0) << rungeKutta.err;
    const nlohmann::json other = rungeKutta.Json();
    EXPECT_TRUE(other["last"]["Y(t)"].is_null());
    EXPECT_EQ(other["final"]["t"], 20.25);
    EXPECT_TRUE(other["final"]["X"].is_null() && other["final"]["H"].is_null());
    EXPECT_TRUE(other["min_speed"].is_number());
    ASSERT_EQ(other["interval_ends"].size(), ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i)
        EXPECT_EQ(other["interval_ends"][i][0], ends[i][0]) << i;
    EXPECT_EQ(other["repetitions"], 5);
    EXPECT_LE(other["run_seconds"].get<double>(), other["run_seconds_median"].get<double>());

    const Result summary = Run("--method rk4");
    EXPECT_NE(summary.out.find("final state:       t 20.25, Y "), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("smallest speed:    "), std::string::npos) << summary.out;
    const Result failed = Run("--method rk4 --yn 0 --json");
    EXPECT_TRUE(failed.Json()["final"].is_null());
    for (const char* repeat : {"--repeat 0", "--repeat x", "--repeat 2 --repeat-for -1"})
        EXPECT_EQ(Run(std::string("--method rk4 ") + repeat).status, 2) << repeat;
}

TEST_F(Runner, HelpNamesValuesDefaultsAndExitStatuses)
{
    const Result help = Run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"--method METHOD", "--a REAL=0.1", "--f INT=20", "--csv FILE",
                             "--fixed N", "heun", "dopri5", "Exit status: 0",
                             ", 1 when an error was shown", "2 for bad usage", "Examples:"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

TEST_F(Runner, PlainSummary)
{
    const Result result = Run("--method rk4");
    ASSERT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("effective step:    0.24390243902439\n"), std::string::npos);
    EXPECT_NE(result.out.find("step total:        82\n"), std::string::npos);
    EXPECT_EQ(result.err, "") << "no progress line when standard error is not a terminal";

    // An error goes to standard error only.
    const Result failed = Run("--method rk4 --yn 0");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "Floating point division by zero.\n");
}

TEST_F(Runner, CsvToStandardOutput)
{
    const Result result = Run("--method rk4 --csv -");
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream rows(result.out);
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "t,Y,Q,X,H");
    int count = 0;
    while (std::getline(rows, line)) {
        double t, Y, Q, X, H;
        char c1, c2, c3, c4;
        std::istringstream fields(line);
        ASSERT_TRUE(fields >> t >> c1 >> Y >> c2 >> Q >> c3 >> X >> c4 >> H) << line;
        ++count;
    }
    EXPECT_EQ(count, 82);
    EXPECT_NE(result.err.find("step total:        82\n"), std::string::npos);
}

// Runs phugoid-run with standard error on a pseudo-terminal; what the terminal received.
std::string RunOnTerminal(const fs::path& folder, const std::vector<std::string>& arguments)
{
    int terminal = -1;
    int device = -1;
    if (openpty(&terminal, &device, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    test::Program run(PHUGOID_RUN, arguments, folder);
    run.output = null;
    run.error = device;
    const pid_t child = test::Start(run);
    close(null);
    close(device);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    close(terminal);
    test::Wait(child);
    return received;
}

TEST_F(Runner, ProgressOnATerminal)
{
    const std::string shown = RunOnTerminal(folder, {"--method", "rk4"});
    EXPECT_NE(shown.find("\rprogress 1 %"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rprogress 100 %"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("101"), std::string::npos) << "the bar's value, at most 100";
    const std::string cleared = "\r\033[K";
    ASSERT_GE(shown.size(), cleared.size());
    EXPECT_EQ(shown.substr(shown.size() - cleared.size()), cleared) << "cleared at the end";

    EXPECT_EQ(RunOnTerminal(folder, {"--method", "rk4", "--quiet"}), "");
}

}  // namespace
