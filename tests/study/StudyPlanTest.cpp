// A study as a plan run elsewhere and collected, and sweeps of a model input: the sweep's values,
// the records it reads, the plan's round trip in any order, and the runs that collect names or
// refuses.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "study/ShellQuoting.h"
#include "study/StudyPlan.h"
#include "tests/study/StudyProcesses.h"
#include "tests/support/Files.h"
#include "tests/support/ProcessWatch.h"

namespace {

using namespace phugoid;
using test::Column;
using test::CsvRows;
using test::ReadFile;
using Study = test::Study;

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The CSV's rows without the seconds, which differ from one run of the same inputs to the next.
std::vector<std::vector<std::string>> WithoutSeconds(const fs::path& csv)
{
    auto rows = CsvRows(csv);
    const std::size_t seconds[] = {Column(rows, "cpu_seconds"), Column(rows, "run_seconds")};
    for (std::size_t i = 1; i < rows.size(); ++i)
        for (std::size_t column : seconds)
            rows[i].at(column).clear();
    return rows;
}

TEST(StudySweep, TheValuesOfASweep)
{
    struct Case {
        std::string text;
        std::vector<std::string> values;
    };
    for (const Case& c :
         std::initializer_list<Case>{{"a=0.02:0.1:5", {"0.02", "0.04", "0.06", "0.08", "0.1"}},
                                     {"qn=4.5:3.5:3", {"4.5", "4", "3.5"}},
                                     {"dt=0.01:1:3:log", {"0.01", "0.1", "1"}},
                                     {"a=0.02:0.5:3:log", {"0.02", "0.1", "0.5"}},
                                     {"tmax=20:40:1", {"20"}},
                                     {"yn=1e-3:3e-3:3", {"0.001", "0.002", "0.003"}},
                                     {"a=0:1:4", {"0", "0.3333333333", "0.6666666667", "1"}},
                                     // Ends whose difference or ratio overflows.
                                     {"a=-1e308:1e308:3", {"-1e+308", "0", "1e+308"}},
                                     {"a=1e-160:1e160:3:log", {"1e-160", "1", "1e+160"}}}) {
        const Sweep sweep = ReadSweep(c.text);
        EXPECT_EQ(sweep.values, c.values) << c.text;
        EXPECT_EQ(sweep.logarithmic, c.text.ends_with(":log")) << c.text;
    }
    const std::vector<std::string> linear = ReadSweep("a=0.02:0.5:25").values;
    ASSERT_EQ(linear.size(), 25u);
    EXPECT_EQ(linear[12], "0.26");
    EXPECT_EQ(linear.back(), "0.5");

    for (const char* refused :
         {"f=1:2:3", "a=0.1:0.2", "a=0.1:0.2:3:lin", "a=0.1:0.2:0", "a=0.1:0.2:10001", "a=x:0.2:3",
          "a=0.1:0.2:3.5", "a=0:1:3:log", "a=-1:-2:3:log", "a0.1:0.2:3", "a=0.1:inf:3"})
        EXPECT_THROW(ReadSweep(refused), std::invalid_argument) << refused;
}

// Command lines that a shell reads back word for word.
TEST(StudyPlan, CommandLinesForTheShell)
{
    EXPECT_EQ(ShellLine({"phugoid-run", "--qn", "-0.5", "--emax", "1e-02", "--a=0.1"}),
              "phugoid-run --qn -0.5 --emax 1e-02 --a=0.1");
    EXPECT_EQ(ShellLine({"/opt/my runs/phugoid-run", "--a", "it's", "", "$HOME;*"}),
              "'/opt/my runs/phugoid-run' --a 'it'\\''s' '' '$HOME;*'");
    // No quoting that every shell reads carries a control character on one line.
    for (const char* word : {"/tmp/a\nb/phugoid-run", "tab\there", "\x7f"})
        EXPECT_THROW(ShellLine({word, "--json-line"}), std::invalid_argument) << word;
}

// A sweep's Euler rows hold the record that phugoid-run writes to its coefficient file for the
// same inputs, or say that no period was found (a = 0.02 loops, Q never turns back); every row
// has its step total, and the figure is drawn.
TEST_F(Study, EachEulerRowOfASweepHoldsTheRunnersRecord)
{
    std::string table;
    ASSERT_EQ(Run(PHUGOID_STUDY, "--vary a=0.02:0.5:3 --methods euler,rk4 --out sweep", &table), 0)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "sweep" / "study.csv");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"method", "a", "emax", "step_total",
                                                 "effective_step", "last_t", "last_y", "last_q",
                                                 "min_speed", "amplitude", "share", "cpu_seconds",
                                                 "rhs_evaluations", "run_seconds", "error"}));
    const std::size_t amplitude = Column(rows, "amplitude");
    const std::size_t share = Column(rows, "share");
    int records = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        EXPECT_EQ(row[0], i <= 3 ? "euler" : "rk4");
        EXPECT_EQ(row[1], (std::vector<std::string>{"0.02", "0.26", "0.5"})[(i - 1) % 3]);
        EXPECT_EQ(row[2], "0.00005") << "the window's Emax";
        EXPECT_FALSE(row[3].empty()) << row[0] << " " << row[1];
        if (row[0] != "euler") {
            EXPECT_TRUE(row[amplitude].empty() && row[share].empty());
            continue;
        }
        ASSERT_EQ(Run(PHUGOID_RUN, "--method euler --a " + row[1] + " --koef koef.txt"), 0);
        const std::string record = ReadFile(folder / "koef.txt");
        if (record.empty()) {
            EXPECT_TRUE(row[amplitude].empty() && row[share].empty()) << row[1];
            continue;
        }
        ++records;
        std::istringstream values(record);
        double expectedAmplitude = 0;
        double expectedShare = 0;
        values >> expectedAmplitude >> expectedShare;
        EXPECT_EQ(std::stod(row[amplitude]), expectedAmplitude) << row[1];
        EXPECT_EQ(std::stod(row[share]), expectedShare) << row[1];
    }
    EXPECT_EQ(records, 2) << "a = 0.26 and 0.5 find a period";
    EXPECT_NE(table.find("euler  0.02"), std::string::npos) << table;
    EXPECT_NE(table.find("no period found"), std::string::npos) << table;
    EXPECT_FALSE(
        QImage(QString::fromStdString((folder / "sweep" / "study.png").string())).isNull());

    // The JSON Lines carry the swept value, the amplitude and the share as numbers.
    std::string out;
    ASSERT_EQ(Run(PHUGOID_STUDY, "--vary a=0.5:0.5:1 --methods euler --json-line --out one", &out),
              0);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json line = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(line["a"], 0.5);
    EXPECT_EQ(line["amplitude"].get<double>(), std::stod(rows[3][amplitude]));
    EXPECT_EQ(line["share"].get<double>(), std::stod(rows[3][share]));
}

// The plan's command lines run in reverse order, one after the other, and collected give the
// study run here, but for the seconds: for the work-precision study, the convergence study and a
// sweep, of the four methods.
TEST_F(Study, APlanRunInAnyOrderAndCollectedIsTheStudyRunHere)
{
    // The reference's four candidates and each method's runs.
    for (const auto& [study, planned] : std::initializer_list<std::pair<std::string, std::size_t>>{
             {"--from 1e-2 --to 1e-3", 4 + 4 * 3},
             {"--fixed 2:8", 4 + 4 * 3},
             {"--vary yn=3:5:3 --emax 1e-3", 4 * 3}}) {
        ASSERT_EQ(Run(PHUGOID_STUDY, study + " --out here"), 0) << ReadFile(folder / "err.txt");
        const std::string here = ReadFile(folder / "out.txt");
        std::string plan;
        ASSERT_EQ(Run(PHUGOID_STUDY, study + " --plan", &plan), 0) << study;
        std::vector<std::string> lines = Lines(plan);
        EXPECT_EQ(lines.size(), planned) << plan;
        for (const std::string& line : lines) {
            EXPECT_TRUE(line.starts_with(std::string(PHUGOID_RUN) + " --method ")) << line;
            EXPECT_TRUE(line.ends_with(" --json-line")) << line;
        }
        std::reverse(lines.begin(), lines.end());
        std::string script;
        for (const std::string& line : lines)
            script += line + " >>runs.jsonl\n";
        fs::remove(folder / "runs.jsonl");
        std::ofstream(folder / "plan.sh") << script;
        ASSERT_EQ(Run("sh", "plan.sh"), 0) << study;
        ASSERT_EQ(Run(PHUGOID_STUDY, study + " --collect runs.jsonl --out collected"), 0)
            << study << ReadFile(folder / "err.txt");
        EXPECT_EQ(ReadFile(folder / "err.txt"), "") << study;
        EXPECT_EQ(WithoutSeconds(folder / "collected" / "study.csv"),
                  WithoutSeconds(folder / "here" / "study.csv"))
            << study;
        EXPECT_EQ(Lines(ReadFile(folder / "out.txt")).size(), Lines(here).size()) << study;
    }

    // Where the search path finds the same runner, the plan names it without its folder.
    std::string plan;
    const std::string runners = fs::path(PHUGOID_RUN).parent_path().string();
    ASSERT_EQ(Run("env",
                  "PATH='" + runners +
                      ":/usr/bin:/bin' '" PHUGOID_STUDY "' --vary a=0.1:0.1:1 --methods rk4 --plan",
                  &plan),
              0);
    EXPECT_EQ(plan,
              "phugoid-run --method rk4 --a 0.1 --yn 4 --qn 4.5 --emax 0.00005 --tmax 20 --dt "
              "0.25 --f 20 --finest-count 4194304 --threads 1 --repeat 3 --repeat-for 0.05 "
              "--interval-ends --quiet --json-line\n");

    // Where the runner's path holds a newline, a plan of lines cannot name it: no plan, and the
    // reason.
    const fs::path strange = folder / "new\nline";
    fs::create_directories(strange);
    for (const char* program : {PHUGOID_STUDY, PHUGOID_RUN})
        fs::copy_file(program, strange / fs::path(program).filename());
    const std::string study = (strange / "phugoid-study").string();
    EXPECT_EQ(Run("env", "PATH=/usr/bin:/bin '" + study + "' --vary a=0.1:0.1:1 --plan", &plan), 1);
    EXPECT_EQ(plan, "");
    EXPECT_NE(ReadFile(folder / "err.txt").find("Cannot print the plan: the path of phugoid-run"),
              std::string::npos)
        << ReadFile(folder / "err.txt");
}

// Collect names the runs that are missing (exit 1) and those that failed, and shows them in the
// table; it refuses, changing no file, lines that are not runs and runs of other options.
TEST_F(Study, CollectNamesMissingAndFailedRunsAndRefusesOthers)
{
    // With intervals of 5, Runge–Kutta overflows at the coarsest tolerances.
    const std::string study = "--methods euler,rk4 --dt 5 --from 10 --to 1e-1 --per-decade 1";
    std::string plan;
    ASSERT_EQ(Run(PHUGOID_STUDY, study + " --plan", &plan), 0);
    std::string script;
    for (const std::string& line : Lines(plan))
        if (line.find("--method euler") == std::string::npos ||
            line.find("--emax 1e+00") == std::string::npos)
            script += line + " >>runs.jsonl\n";
    std::ofstream(folder / "plan.sh") << script;
    Run("sh", "plan.sh");
    ASSERT_EQ(Run(PHUGOID_STUDY, study + " --collect runs.jsonl --out collected"), 1);
    const std::string err = ReadFile(folder / "err.txt");
    const std::string common =
        " --a 0.1 --yn 4 --qn 4.5 --emax 1e+00 --tmax 20 --dt 5 --f 20 --finest-count 4194304";
    const std::string timed =
        " --threads 1 --repeat 3 --repeat-for 0.05 --interval-ends --quiet --json-line";
    EXPECT_NE(err.find("missing: phugoid-run --method euler" + common + timed + "\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("failed: phugoid-run --method rk4" + common + timed +
                       ": Floating point overflow.\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("1 of the plan's 10 runs are missing.\n"), std::string::npos) << err;
    // Not complete: its files stand beside a complete study's, which they never replace.
    EXPECT_NE(err.find("The study is not complete (1 runs missing): its files are "),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(folder / "collected" / "study.csv"));
    const auto rows = CsvRows(folder / "collected" / "study.partial.csv");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[2][0] + " " + rows[2][1], "euler 1e+00");
    EXPECT_EQ(rows[2][Column(rows, "error")], "No report of this run was collected.");
    EXPECT_EQ(rows[5][Column(rows, "error")], "Floating point overflow.");

    // The same report twice, but for its seconds, is taken once.
    std::ofstream(folder / "repeated.jsonl")
        << ReadFile(folder / "runs.jsonl") << ReadFile(folder / "runs.jsonl");
    ASSERT_EQ(Run(PHUGOID_STUDY, study + " --collect repeated.jsonl --out repeated"), 1);
    EXPECT_EQ(ReadFile(folder / "repeated" / "study.partial.csv"),
              ReadFile(folder / "collected" / "study.partial.csv"));

    std::map<std::string, std::string> collected;
    for (const char* name : {"study.partial.csv", "study.partial.png", "study.partial.pdf"})
        collected[name] = ReadFile(folder / "collected" / name);
    std::ofstream(folder / "broken.jsonl") << "\n" << ReadFile(folder / "runs.jsonl").substr(0, 40);
    std::ofstream(folder / "empty.jsonl") << "\n";
    std::ofstream(folder / "long.jsonl") << std::string(4 << 20, '{');
    // A report of the first run changed as a forger would change it (with its evaluations as the
    // method makes them), or as nothing can have made it, before or after the true one.
    const std::string runs = ReadFile(folder / "runs.jsonl");
    const std::string first = Lines(runs)[0];
    const auto changed = [&](const char* name, auto change, bool before) {
        nlohmann::ordered_json report = nlohmann::ordered_json::parse(first);
        change(report);
        std::ofstream(folder / name)
            << (before ? report.dump() + "\n" + runs : runs + report.dump() + "\n");
    };
    changed(
        "forged.jsonl",
        [](nlohmann::ordered_json& r) {
            r["step_total"] = 1000;
            r["effective_step"] = "0.02";
            r["rhs_evaluations"] = 28 * 1000 - 12 * r["intervals"].get<std::int64_t>();
        },
        true);
    // Numbers that no run of these inputs gives, each refused: the first line is Runge–Kutta's,
    // the Euler line's record is forged on the Euler run whose report comes last.
    struct Forged {
        const char* name;
        void (*change)(nlohmann::ordered_json&);
        const char* message;
    };
    const Forged forgeries[] = {
        {"step.jsonl", [](nlohmann::ordered_json& r) { r["effective_step"] = "0.5"; },
         "effective_step is not Tmax / step_total"},
        {"speed.jsonl", [](nlohmann::ordered_json& r) { r["min_speed"] = -1; },
         "min_speed is not a speed's magnitude"},
        {"ends.jsonl", [](nlohmann::ordered_json& r) { r["interval_ends"][0][0] = 5.5; },
         "progress or interval_ends are not at the times of its intervals"},
        {"falling.jsonl", [](nlohmann::ordered_json& r) { r["progress"][1] = 10; },
         "progress or interval_ends are not at the times of its intervals"},
        {"cpu.jsonl", [](nlohmann::ordered_json& r) { r["cpu_seconds"] = 0; },
         "cpu_seconds are fewer than run_seconds"},
        {"repetitions.jsonl",
         [](nlohmann::ordered_json& r) {
             r["repetitions"] = 0;
             r["run_seconds_median"] = r["run_seconds"];
         },
         "repetitions is not at least 1"},
        {"record.jsonl",
         [](nlohmann::ordered_json& r) {
             r["record"] = " 1.84003677094759E+0001  3.80844183364357E-0002";
         },
         "record is not a record of the oscillation's period"},
    };
    for (const Forged& forged : forgeries)
        changed(forged.name, forged.change, true);
    std::string eulerLine;
    for (const std::string& line : Lines(runs))
        if (line.find("\"method\":\"euler\"") != std::string::npos)
            eulerLine = line;
    for (const char* record : {" NAN                     NAN                   ",
                               " 1.84003677094759E+0001  5.00000000000000E+0000"}) {
        nlohmann::ordered_json report = nlohmann::ordered_json::parse(eulerLine);
        report["record"] = record;
        std::ofstream(folder / (record[1] == 'N' ? "nan.jsonl" : "share.jsonl"))
            << report.dump() << "\n";
    }
    changed(
        "negative.jsonl", [](nlohmann::ordered_json& r) { r["step_total"] = -5; }, false);
    changed(
        "seconds.jsonl", [](nlohmann::ordered_json& r) { r["run_seconds"] = -3; }, false);
    changed(
        "evaluations.jsonl", [](nlohmann::ordered_json& r) { r["rhs_evaluations"] = 1; }, false);
    changed(
        "progress.jsonl", [](nlohmann::ordered_json& r) { r["progress"] = {1.5}; }, false);
    std::string twice = first;
    twice.insert(twice.find("\"step_total\""), "\"step_total\":999,");
    std::ofstream(folder / "twice.jsonl") << runs << twice << "\n";
    struct Case {
        std::string arguments;
        std::string message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {study + " --a 0.2 --collect runs.jsonl",
              "--collect: runs.jsonl, line 1 is a run (rk4, a 0.1, yn 4, qn 4.5, emax 1e-05, tmax "
              "20, dt 5, f 20, plot true, finest_count 65536) that this study does not plan: give "
              "--collect the options that made the plan.\n"},
             {"--dt 5 --from 10 --to 1 --per-decade 1 --collect runs.jsonl",
              "that this study does not plan"},
             {study + " --collect broken.jsonl",
              "--collect: broken.jsonl, line 2 is not the JSON line of a phugoid-run.\n"},
             {study + " --collect - <empty.jsonl",
              "--collect: standard input holds no run of the study.\n"},
             {study + " --collect long.jsonl",
              "--collect: long.jsonl, line 1 is longer than any report of this study.\n"},
             {study + " --collect forged.jsonl",
              "--collect: forged.jsonl, line 2 reports the run (rk4, a 0.1, yn 4, qn 4.5, emax "
              "1e-05, tmax 20, dt 5, f 20, plot true, finest_count 65536) otherwise than line "
              "1.\n"},
             {study + " --collect negative.jsonl", "line 10 contradicts itself: step_total is not"},
             {study + " --collect seconds.jsonl", "line 10 contradicts itself: run_seconds is not"},
             {study + " --collect evaluations.jsonl",
              "line 10 contradicts itself: rhs_evaluations is not what the method makes"},
             {study + " --collect progress.jsonl", "line 10 contradicts itself: progress is not"},
             {study + " --collect twice.jsonl", "line 10 gives a key twice.\n"},
             {study + " --collect step.jsonl", "line 1 contradicts itself: effective_step"},
             {study + " --collect speed.jsonl", "line 1 contradicts itself: min_speed"},
             {study + " --collect ends.jsonl", "line 1 contradicts itself: progress or interval_"},
             {study + " --collect falling.jsonl", "line 1 contradicts itself: progress or"},
             {study + " --collect cpu.jsonl", "line 1 contradicts itself: cpu_seconds"},
             {study + " --collect repetitions.jsonl", "line 1 contradicts itself: repetitions"},
             {study + " --collect record.jsonl", "line 1 contradicts itself: record is not"},
             {study + " --collect nan.jsonl", "line 1 contradicts itself: record is not"},
             {study + " --collect share.jsonl", "line 1 contradicts itself: record is not"},
             {study + " --collect runs.jsonl --plan", "excludes"},
             {"--from 1e-2 --emax 1e-3", "--emax requires --vary"},
             {"--vary a=0.1:0.2:2 --to 1e-3", "excludes"},
             {"--vary f=1:2:2", "--vary: the input to vary is one of a, yn, qn, tmax and dt"},
             {"--vary dt=0:1:2", "dt must be greater than 0."},
             // Values that say nothing, or not what they seem to, found before any run.
             {"--from ''", "--from: names nothing"},
             {"--vary ''", "--vary: names nothing"},
             {"--methods rk4 --f garbage", "--f: 'garbage' is not a valid integer value."},
             {"--f '20\n'", "--f: the text holds a control character"},
             {"--tmax 1e6", "--tmax, --dt: the run would have more than 1000000 intervals"}}) {
        EXPECT_EQ(Run(PHUGOID_STUDY, c.arguments + " --out collected"), 2) << c.arguments;
        EXPECT_NE(ReadFile(folder / "err.txt").find(c.message), std::string::npos)
            << c.arguments << "\n"
            << ReadFile(folder / "err.txt");
        for (const auto& [name, bytes] : collected)
            EXPECT_EQ(ReadFile(folder / "collected" / name), bytes) << c.arguments << " " << name;
    }
}

// A folder for the study's files that cannot be one is bad usage, found before any run starts
// (the Euler runs at 1e-7 would take seconds): a FIFO, a file, a link that leads nowhere, a name
// below a file, and none.
TEST_F(Study, TheFolderOfTheFilesIsCheckedBeforeAnyRun)
{
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::ofstream(folder / "file") << "a file";
    fs::create_symlink("nowhere", folder / "dangling");
    for (const auto& [out, message] : std::initializer_list<std::pair<const char*, const char*>>{
             {"fifo", "--out: fifo is not a folder"},
             {"file", "--out: file is not a folder"},
             {"dangling", "--out: dangling is a link that leads nowhere"},
             {"dangling/sub", "--out: dangling is a link that leads nowhere"},
             {"file/sub", "--out: file/sub cannot be made: file is not a folder that can be"},
             {"''", "--out: names nothing"}}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(
            Run(PHUGOID_STUDY, std::string("--methods euler --from 1e-7 --to 1e-7 --out ") + out),
            2)
            << out;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << out;
        EXPECT_NE(ReadFile(folder / "err.txt").find(message), std::string::npos)
            << out << ": " << ReadFile(folder / "err.txt");
    }
    EXPECT_EQ(ReadFile(folder / "file"), "a file");
    EXPECT_FALSE(fs::exists(folder / "dangling"));
}

// A collection of standard input ends within a second of a stop signal while lines keep coming,
// as they do from `yes "$(head -1 runs.jsonl)"`, and what it keeps meanwhile does not grow.
TEST_F(Study, AStopEndsACollectionThatNeverEnds)
{
    const std::string study = "--methods rk4 --from 1e-2 --to 1e-2";
    std::string plan;
    ASSERT_EQ(Run(PHUGOID_STUDY, study + " --plan", &plan), 0);
    std::ofstream(folder / "plan.txt") << Lines(plan)[0] << "\n";
    ASSERT_EQ(Run("sh", "-c \"sh plan.txt >runs.jsonl\""), 0);
    const std::string line = ReadFile(folder / "runs.jsonl");
    ASSERT_FALSE(line.empty());
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t collecting = Start({"--methods", "rk4", "--from", "1e-2", "--to", "1e-2",
                                    "--collect", "-", "--out", "endless"},
                                   null, ends[1]);
    close(ends[1]);
    std::atomic<std::int64_t> sent{0};
    std::jthread feeder([&] {
        while (send(ends[0], line.data(), line.size(), MSG_NOSIGNAL) > 0)
            sent += static_cast<std::int64_t>(line.size());
    });
    ASSERT_TRUE(test::WaitFor([&] { return sent > (16 << 20); })) << "16 MiB of lines";
    std::ifstream status("/proc/" + std::to_string(collecting) + "/status");
    std::size_t resident = 0;
    for (std::string field; status >> field;)
        if (field == "VmRSS:")
            status >> resident;
#if !defined(__SANITIZE_ADDRESS__)  // which keeps what is freed for a while
    EXPECT_LT(resident, 64u << 10) << "KiB kept while 16 MiB came";
#endif
    const auto stopped = std::chrono::steady_clock::now();
    kill(collecting, SIGTERM);
    EXPECT_EQ(Wait(collecting), 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(folder / "endless"));
    shutdown(ends[0], SHUT_RDWR);
    feeder.join();
    close(ends[0]);
    close(null);
}

// A task of a Slurm job array runs the line of its task id and keeps its JSON line; the runs of
// two tasks are matched to the plan, the others missing. A task removes the line that an earlier
// submission left under its id before its run starts, so that a task cancelled before its run
// ended leaves nothing for the collection to take.
TEST_F(Study, TheSlurmArraysTasks)
{
    const std::string script = PHUGOID_SOURCE "/scripts/slurm-study.sh";
    ASSERT_EQ(Run("bash", "-n '" + script + "'"), 0);
    const std::string study = "--methods euler --from 1e-2 --to 1e-3";
    ASSERT_EQ(Run("sh", "-c \"'" PHUGOID_STUDY "' " + study + " --plan >plan.txt\""), 0);
    for (const char* task : {"5", "6"})
        ASSERT_EQ(Run("env", std::string("SLURM_ARRAY_TASK_ID=") + task + " '" + script +
                                 "' plan.txt runs"),
                  0)
            << ReadFile(folder / "err.txt");
    // Task 7 of an earlier submission left its line; this submission's task 7 is cancelled while
    // its run goes on (its line of the plan stops the task as Slurm's cancellation does).
    std::ofstream(folder / "runs" / "7.jsonl") << "an earlier submission's line\n";
    std::ofstream(folder / "cancelled.txt") << "\n\n\n\n\n\nkill -TERM $PPID\n";
    EXPECT_NE(Run("env", "SLURM_ARRAY_TASK_ID=7 '" + script + "' cancelled.txt runs"), 0);
    EXPECT_FALSE(fs::exists(folder / "runs" / "7.jsonl"));
    // In a shared folder: a link planted where the task writes is removed, never written through;
    // a task id that is not a number is refused before anything runs.
    std::ofstream(folder / "victim.txt") << "untouched";
    fs::create_symlink("../victim.txt", folder / "runs" / "2.jsonl");
    for (int i = 0; i < 3; ++i)
        fs::create_symlink("../victim.txt",
                           folder / "runs" / (".2.jsonl.part" + std::to_string(i)));
    std::ofstream(folder / "short.txt") << "\necho the run of task 2\n";
    EXPECT_EQ(Run("env", "SLURM_ARRAY_TASK_ID=2 '" + script + "' short.txt runs"), 0);
    EXPECT_EQ(ReadFile(folder / "victim.txt"), "untouched");
    EXPECT_FALSE(fs::is_symlink(folder / "runs" / "2.jsonl"));
    EXPECT_EQ(ReadFile(folder / "runs" / "2.jsonl"), "the run of task 2\n");
    for (int i = 0; i < 3; ++i)
        fs::remove(folder / "runs" / (".2.jsonl.part" + std::to_string(i)));
    fs::remove(folder / "runs" / "2.jsonl");
    for (const char* task : {"'1e touch X #'", "0", "-1", "2x", "'1;2'", "99999999999"}) {
        EXPECT_EQ(Run("env", std::string("SLURM_ARRAY_TASK_ID=") + task + " '" + script +
                                 "' plan.txt runs"),
                  2)
            << task;
        EXPECT_FALSE(fs::exists(folder / "X"));
    }
    EXPECT_EQ(Run("env", "-u SLURM_ARRAY_TASK_ID '" + script + "' plan.txt runs"), 1);
    EXPECT_NE(ReadFile(folder / "err.txt").find("SLURM_ARRAY_TASK_ID is not set"),
              std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "runs"), {}), 2);
    ASSERT_EQ(Run("sh", "-c \"cat runs/*.jsonl | '" PHUGOID_STUDY "' " + study +
                            " --collect - --out collected\""),
              1);
    EXPECT_NE(ReadFile(folder / "err.txt").find("5 of the plan's 7 runs are missing.\n"),
              std::string::npos)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "collected" / "study.partial.csv");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[1][2].empty()) << "euler 1e-02, the plan's fifth line";
    EXPECT_FALSE(rows[2][2].empty()) << "euler 3.16e-03, its sixth";
    EXPECT_TRUE(rows[3][2].empty());
}

}  // namespace
