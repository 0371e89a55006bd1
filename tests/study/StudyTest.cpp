// phugoid-study as its users run it: the step totals of the single runs, its CSV and figure, runs
// that fail, the fitted slopes, the same output for the same inputs, and a stop.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "study/Study.h"
#include "study/StudyFigure.h"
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

// The processes that a process has started and that still run; those whose command line holds
// `arguments`, when given.
std::set<pid_t> ChildrenOf(pid_t process, const std::string& arguments = "")
{
    std::ifstream list("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) +
                       "/children");
    std::set<pid_t> children;
    for (pid_t child; list >> child;) {
        std::string line = ReadFile("/proc/" + std::to_string(child) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(arguments) != std::string::npos)
            children.insert(child);
    }
    return children;
}

TEST_F(Study, ASmallStudyHasTheSingleRunsResultsItsColumnsAndBothMethodsInEachPanel)
{
    ASSERT_EQ(Run(PHUGOID_STUDY, "--from 1e-2 --to 1e-4 --per-decade 1 --out small"), 0)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "small" / "study.csv");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"method", "emax", "step_total", "effective_step", "last_y",
                                        "last_q", "error_y", "error_q", "cpu_seconds",
                                        "rhs_evaluations", "run_seconds", "error"}));
    const std::vector<std::pair<std::string, std::string>> order = {
        {"euler", "1e-02"}, {"euler", "1e-03"}, {"euler", "1e-04"},
        {"rk4", "1e-02"},   {"rk4", "1e-03"},   {"rk4", "1e-04"}};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        ASSERT_EQ(row.size(), 12u);
        EXPECT_EQ(row[0], order[i].first);
        EXPECT_EQ(row[1], order[i].second);
        std::string single;
        ASSERT_EQ(
            Run(PHUGOID_RUN, "--method " + row[0] + " --emax " + row[1] + " --json-line", &single),
            0);
        const nlohmann::json report = nlohmann::json::parse(single);
        EXPECT_EQ(row[2], std::to_string(report["step_total"].get<int>()))
            << row[0] << " " << row[1];
        EXPECT_EQ(row[9], std::to_string(report["rhs_evaluations"].get<std::int64_t>()))
            << row[0] << " " << row[1];
        EXPECT_FALSE(row[6].empty()) << "an error against the reference";
        EXPECT_GT(std::stod(row[10]), 0) << "the run's seconds";
        EXPECT_EQ(row[11], "");
    }
    EXPECT_EQ(ReadFile(folder / "err.txt"), "") << "nothing from Qt either";

    QImage figure(QString::fromStdString((folder / "small" / "study.png").string()));
    ASSERT_FALSE(figure.isNull());
    EXPECT_TRUE(fs::file_size(folder / "small" / "study.pdf") > 0);
    EXPECT_EQ(figure.pixelColor(2, 2), QColor(Qt::white));
    for (int panel = 0; panel < 3; ++panel) {
        bool euler = false;
        bool rungeKutta = false;
        for (int y = 0; y < figure.height(); ++y)
            for (int x = panel * figure.width() / 3; x < (panel + 1) * figure.width() / 3; ++x) {
                const QRgb colour = figure.pixel(x, y) & 0xffffff;
                euler = euler || colour == (eulerFigureColour & 0xffffff);
                rungeKutta = rungeKutta || colour == (rungeKuttaFigureColour & 0xffffff);
            }
        EXPECT_TRUE(euler && rungeKutta) << "panel " << panel;
    }
}

TEST_F(Study, AFailingRunStaysInTheTableWithItsError)
{
    // With intervals of 5, Runge–Kutta overflows at the coarsest tolerances; Euler does not.
    ASSERT_EQ(Run(PHUGOID_STUDY, "--dt 5 --from 10 --to 1e-2 --per-decade 1 --out failing"), 0)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "failing" / "study.csv");
    ASSERT_EQ(rows.size(), 9u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const bool failing =
            rows[i][0] == "rk4" && (rows[i][1] == "1e+01" || rows[i][1] == "1e+00");
        EXPECT_EQ(rows[i][Column(rows, "error")], failing ? "Floating point overflow." : "")
            << rows[i][0] << rows[i][1];
        EXPECT_EQ(rows[i][2].empty(), failing) << rows[i][0] << rows[i][1];
    }
}

TEST(StudyGrid, EmaxAsTheGridWritesItAndEachMethodsOwnRange)
{
    EXPECT_EQ(EmaxText(0.01), "1e-02");
    EXPECT_EQ(EmaxText(std::pow(10.0, -2.5)), "3.16e-03");
    EXPECT_EQ(EmaxText(0.015), "1.5e-02");
    EXPECT_EQ(EmaxText(10), "1e+01");
    struct Case {
        Method method;
        std::size_t values;
        std::string largest;
        std::string smallest;
    };
    for (const Case& c : {Case{Method::Euler, 11, "1e-02", "1e-07"},
                          Case{Method::RungeKutta, 17, "1e-06", "1e-14"}}) {
        const GridRange range = DefaultGridRange(c.method);
        const std::vector<std::string> grid = EmaxGrid(range.from, range.to, 2);
        ASSERT_EQ(grid.size(), c.values);
        EXPECT_EQ(grid.front(), c.largest);
        EXPECT_EQ(grid[1], c.method == Method::Euler ? "3.16e-03" : "3.16e-07");
        EXPECT_EQ(grid.back(), c.smallest);
    }
    EXPECT_EQ(ReferenceCandidates(1e-14, 2),
              (std::vector<std::string>{"1e-18", "1e-17", "1e-16", "1e-15"}));
}

// A run of the study as its JSON line would give it: a step total, an error and the work.
StudyRun SomeRun(const std::string& method, double emax, std::int64_t stepTotal, double error)
{
    StudyRun run;
    run.method = method;
    run.emax = EmaxText(emax);
    run.stepTotal = stepTotal;
    run.rhsEvaluations = 7 * stepTotal;
    run.intervals = 81;
    run.lastY = run.lastQ = 1;
    run.errorY = error;
    run.errorQ = error / 2;
    run.runSeconds = 1e-6 * static_cast<double>(stepTotal);
    return run;
}

// The fitted lines pass through the runs they were fitted to, on log-log axes; the runs at the
// floor of one sub-step per interval and those of the other method are left out.
TEST(StudyFit, SlopesOverTheRunsAboveTheFloor)
{
    std::vector<StudyRun> runs;
    for (double emax : {1e-2, 1e-3, 1e-4, 1e-5}) {
        const auto total = static_cast<std::int64_t>(std::lround(100 / emax));  // 1/Emax
        runs.push_back(SomeRun("euler", emax, total, 5.0 / static_cast<double>(total)));
    }
    runs.push_back(SomeRun("euler", 1, 81, 0.5));      // at the floor: not fitted
    runs.push_back(SomeRun("rk4", 1e-3, 9000, 1e-9));  // another method
    StudyRun failed = SomeRun("euler", 1e-6, 1, 1);
    failed.error = "Floating point overflow.";
    runs.push_back(failed);
    const MethodSlopes euler = FitSlopes(runs, "euler");
    EXPECT_NEAR(*euler.stepTotalOverEmax.value, -1, 1e-9);
    EXPECT_EQ(euler.stepTotalOverEmax.points, 4);
    EXPECT_NEAR(*euler.errorOverRhsEvaluations.value, -1, 1e-9);
    EXPECT_NEAR(*euler.errorOverRunSeconds.value, -1, 1e-9);
    // The line through the fitted points: log10 error = intercept + slope · log10 work.
    const Slope& line = euler.errorOverRhsEvaluations;
    EXPECT_NEAR(line.intercept + *line.value * std::log10(7e4), std::log10(5e-4), 1e-9);
    EXPECT_NEAR(line.fromX, std::log10(7e4), 1e-9);
    EXPECT_NEAR(line.toX, std::log10(7e7), 1e-9);
    EXPECT_FALSE(FitSlopes(runs, "rk4").stepTotalOverEmax.value) << "one run draws no line";
}

// An error text with a comma, a quote or a new line stays one field of its row.
TEST(StudyCsv, QuotesWhatWouldSplitAField)
{
    StudyRun run = SomeRun("rk4", 1e-3, 100, 1e-6);
    run.error = "Cannot start \"phugoid-run\", here:\nnot found";
    const std::string csv = StudyCsv({run});
    EXPECT_NE(csv.find(",\"Cannot start \"\"phugoid-run\"\", here:\nnot found\"\n"),
              std::string::npos)
        << csv;
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "method,emax,step_total,effective_step,last_y,last_q,error_y,error_q,cpu_seconds,"
              "rhs_evaluations,run_seconds,error");
}

// Without --from and --to, Runge–Kutta's grid reaches down to 1e-14; its first reference
// candidate lies below what the arithmetic reaches and fails at its finest count, and the next
// serves. Every slope is reported.
TEST_F(Study, TheDefaultGridAndAReferenceBelowTheArithmeticsFloor)
{
    std::string out;
    ASSERT_EQ(Run(PHUGOID_STUDY, "--methods rk4 --json-line --out default", &out), 0)
        << ReadFile(folder / "err.txt");
    std::vector<nlohmann::json> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines.front()["emax"], "1e-06");
    EXPECT_EQ(lines[16]["emax"], "1e-14");
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_TRUE(lines[i]["error_y"].is_number()) << lines[i]["emax"];
    const nlohmann::json& summary = lines.back();
    EXPECT_EQ(summary["reference"]["emax"], "1e-17");
    for (const char* slope : {"step_total_over_emax", "error_over_step_total",
                              "error_over_rhs_evaluations", "error_over_run_seconds"})
        EXPECT_TRUE(summary["slopes"]["rk4"][slope].is_number()) << slope;
    const double order = summary["slopes"]["rk4"]["error_over_rhs_evaluations"];
    EXPECT_TRUE(-4.5 < order && order < -3.5) << order;
}

// The table in aligned columns: Emax as the grid writes it, the effective step, the errors and
// the seconds to three significant digits.
TEST_F(Study, TheTable)
{
    std::string table;
    ASSERT_EQ(Run(PHUGOID_STUDY, "--methods euler --from 1e-2 --to 1e-3 --out table", &table), 0);
    std::istringstream lines(table);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header,
              "method Emax      step total      RHS evals effective step    error Y"
              "    error Q     run s");
    std::vector<std::string> rows(3);
    for (std::string& row : rows)
        std::getline(lines, row);
    EXPECT_EQ(rows[0].substr(0, 79),
              "euler  1e-02            292           1801         0.0685"
              "      0.285      0.101");
    EXPECT_EQ(rows[1].substr(0, 15), "euler  3.16e-03");
    for (const std::string& row : rows)
        EXPECT_EQ(row.size(), header.size()) << row;
    std::string reference;
    std::getline(lines, reference);
    EXPECT_EQ(reference.rfind("reference: rk4 at Emax 1e-07 (step total ", 0), 0u) << reference;
}

TEST_F(Study, TheSlopesOfTheTwoMethods)
{
    const auto slope = [&](const std::string& arguments, const std::string& method) {
        std::string out;
        EXPECT_EQ(Run(PHUGOID_STUDY, arguments + " --json-line --out slopes", &out), 0);
        std::istringstream lines(out);
        std::string last;
        for (std::string line; std::getline(lines, line);)
            last = line;
        return nlohmann::json::parse(last)["slopes"][method]["step_total_over_emax"].get<double>();
    };
    const double euler = slope("--methods euler --from 1e-2 --to 1e-6", "euler");
    EXPECT_TRUE(-1.1 <= euler && euler <= -0.9) << euler;
    const double rungeKutta = slope("--methods rk4 --from 1e-6 --to 1e-10", "rk4");
    EXPECT_TRUE(-0.30 <= rungeKutta && rungeKutta <= -0.20) << rungeKutta;
}

// The second study runs where the decimal separator is a comma: the program's files do not
// follow the locale. Only the seconds differ, in the CSV and in the figure's time panel.
TEST_F(Study, TheSameInputsGiveTheSameCsvAndFigureButForTheSecondsInAnyLocale)
{
    setenv("LOCPATH", TEST_LOCALES, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the test needs the locale de_DE.UTF-8 (built into LOCPATH by the build)";
    std::setlocale(LC_ALL, "C");
    const std::string arguments = "--from 1e-2 --to 1e-3 --jobs 2 --out ";
    ASSERT_EQ(Run(PHUGOID_STUDY, arguments + "first"), 0);
    ASSERT_EQ(Run("env", "LC_ALL=de_DE.UTF-8 '" PHUGOID_STUDY "' " + arguments + "second"), 0);
    auto first = CsvRows(folder / "first" / "study.csv");
    auto second = CsvRows(folder / "second" / "study.csv");
    const std::size_t seconds[] = {Column(first, "cpu_seconds"), Column(first, "run_seconds")};
    for (auto* rows : {&first, &second})
        for (std::size_t i = 1; i < rows->size(); ++i)
            for (std::size_t column : seconds)
                (*rows)[i].at(column).clear();
    EXPECT_EQ(first, second);
    const QImage firstFigure(QString::fromStdString((folder / "first" / "study.png").string()));
    const QImage secondFigure(QString::fromStdString((folder / "second" / "study.png").string()));
    ASSERT_EQ(firstFigure.size(), secondFigure.size());
    const QRect stepsAndWork(0, 0, 2 * firstFigure.width() / 3, firstFigure.height());
    EXPECT_EQ(firstFigure.copy(stepsAndWork), secondFigure.copy(stepsAndWork));
}

// Bad usage is found before any run starts, and a study that cannot write its files whole (here
// the file-size limit, as on a full disk) reports it: either way the files of the study before stay
// byte for byte, and no new file is left beside them.
TEST_F(Study, AStudyThatFailsLeavesTheEarlierFilesByteForByte)
{
    const std::string small = "--methods euler --out kept";
    const std::string grid = " --from 1e-2 --to 1e-2";
    // What a study killed outright while it replaced its files left behind: the next one removes
    // it.
    fs::create_directories(folder / "kept");
    std::ofstream(folder / "kept" / ".study.pdf.441006576.part") << "half a figure";
    ASSERT_EQ(Run(PHUGOID_STUDY, small + grid), 0) << ReadFile(folder / "err.txt");
    EXPECT_FALSE(fs::exists(folder / "kept" / ".study.pdf.441006576.part"));
    std::map<std::string, std::string> earlier;
    for (const char* name : {"study.csv", "study.png", "study.pdf"})
        earlier[name] = ReadFile(folder / "kept" / name);
    struct Case {
        std::string launcher;
        std::string arguments;
        int status;
        std::string message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", grid + " --a abc", 2, "--a: 'abc' is not a valid floating point value.\n"},
             {"", grid + " --f 2e1", 2, "--f: '2e1' is not a valid integer value.\n"},
             {"", grid + " --dt 0", 2, "dt must be greater than 0.\n"},
             {"", " --from 1e-2 --to 0", 2, "--to must be a positive number\n"},
             {"", " --from -1 --to 1e-2", 2, "--from must be a positive number\n"},
             {"prlimit --fsize=20000 ", grid, 1,
              "Cannot write kept/study.png: I/O error 112.\n"}}) {
        const int status =
            Run("sh", "-c \"" + c.launcher + "'" PHUGOID_STUDY "' " + small + c.arguments + "\"");
        EXPECT_EQ(status, c.status) << c.arguments;
        EXPECT_NE(ReadFile(folder / "err.txt").find(c.message), std::string::npos)
            << c.arguments << ReadFile(folder / "err.txt");
        for (const auto& [name, bytes] : earlier)
            EXPECT_EQ(ReadFile(folder / "kept" / name), bytes) << c.arguments << " " << name;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "kept"), {}), 3) << c.arguments;
    }
}

// A table that does not reach standard output whole fails the study, its files written all the
// same; so do the help and the version.
TEST_F(Study, ATableThatCannotBeWrittenFailsTheStudy)
{
    for (const char* option : {"--help", "--version"}) {
        EXPECT_EQ(Run("sh", std::string("-c \"'" PHUGOID_STUDY "' ") + option + " >/dev/full\""), 1)
            << option;
        EXPECT_EQ(ReadFile(folder / "err.txt"), "Cannot write to standard output.\n") << option;
    }
    for (const char* format : {"", " --json-line"}) {
        EXPECT_EQ(Run("sh", std::string("-c \"'" PHUGOID_STUDY "' --methods euler --from 1e-2 --to "
                                        "1e-2 --out full") +
                                format + " >/dev/full\""),
                  1)
            << format;
        EXPECT_NE(ReadFile(folder / "err.txt").find("Cannot write to standard output.\n"),
                  std::string::npos)
            << format;
        EXPECT_TRUE(fs::exists(folder / "full" / "study.png"));
    }
}

// A stop signal ends the study within a second also while it waits: in the open of a FIFO named
// study.csv that nobody reads, or in a write of its table to a pipe that is full.
TEST_F(Study, AStopEndsTheStudyWhileAnOpenOrAWriteWaits)
{
    fs::create_directories(folder / "fifo");
    ASSERT_EQ(mkfifo((folder / "fifo" / "study.csv").c_str(), 0600), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string full(1 << 20, 'x');
    while (write(pipeEnds[1], full.data(), full.size()) > 0) {
    }
    fcntl(pipeEnds[1], F_SETFL, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const auto& [out, output, call] :
         {std::tuple{"fifo", null, SYS_openat}, std::tuple{"piped", pipeEnds[1], SYS_write}}) {
        const pid_t study = Start({"--from", "1e-2", "--to", "1e-2", "--out", out}, output);
        ASSERT_TRUE(test::WaitFor([&] { return test::WaitsIn(study, call); })) << out;
        const auto sent = std::chrono::steady_clock::now();
        kill(study, SIGTERM);
        EXPECT_EQ(Wait(study), 128 + SIGTERM) << out;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1)) << out;
    }
    EXPECT_TRUE(fs::is_fifo(folder / "fifo" / "study.csv"));
    EXPECT_TRUE(fs::exists(folder / "piped" / "study.csv")) << "written before the table";
    for (int descriptor : {pipeEnds[0], pipeEnds[1], null})
        close(descriptor);
}

// A study killed outright (SIGKILL, or the kernel's OOM killer) takes its runs with it and leaves
// no scratch file behind. The test takes over the study's orphans, to see how they end.
TEST_F(Study, AStudyKilledOutrightLeavesNoRunBehind)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::create_directories(folder / "scratch");
    fs::create_directories(folder / "runtime");  // Qt's, elsewhere
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    setenv("TMPDIR", (folder / "scratch").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    const pid_t study = Start(
        {"--methods", "euler", "--from", "1e-8", "--to", "1e-9", "--jobs", "2", "--out", "killed"},
        STDOUT_FILENO);
    unsetenv("TMPDIR");
    unsetenv("XDG_RUNTIME_DIR");
    std::set<pid_t> runs;
    ASSERT_TRUE(test::WaitFor([&] { return (runs = ChildrenOf(study)).size() == 2; }));
    kill(study, SIGKILL);
    EXPECT_EQ(Wait(study), -1);
    for (pid_t run : runs) {
        // Ended by the kernel as its study ended, or, caught between its start and phugoid-run,
        // by finding its study gone: waiting for it returns at once.
        int status = 0;
        EXPECT_TRUE(test::WaitFor([&] { return waitpid(run, &status, WNOHANG) == run; }, 1));
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 127))
            << status;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(fs::is_empty(folder / "scratch"));
    EXPECT_FALSE(fs::exists(folder / "killed"));
}

// A run that ends by a signal says which; a method named twice runs once.
TEST_F(Study, ARunEndedByASignalAndAMethodNamedTwice)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t study =
        Start({"--methods", "euler,euler", "--from", "1e-7", "--to", "1e-7", "--out", "signalled"},
              ends[1]);
    close(ends[1]);
    std::set<pid_t> runs;
    ASSERT_TRUE(
        test::WaitFor([&] { return !(runs = ChildrenOf(study, "--method euler")).empty(); }));
    kill(*runs.begin(), SIGKILL);
    std::string table;
    char block[4096];
    for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;)
        table.append(block, static_cast<std::size_t>(n));
    close(ends[0]);
    EXPECT_EQ(Wait(study), 0) << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "signalled" / "study.csv");
    ASSERT_EQ(rows.size(), 2u) << "the header and one run";
    EXPECT_EQ(rows[1][Column(rows, "error")], "phugoid-run was ended by SIGKILL.");
    EXPECT_NE(table.find("phugoid-run was ended by SIGKILL."), std::string::npos) << table;
}

// The reference runs first, so that the runs that finished before a stop have their errors.
TEST_F(Study, AStopEndsTheRunsStartedAndKeepsWhatFinishedWithItsErrors)
{
    const int table = open((folder / "table.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t study = Start(
        {"--methods", "euler", "--from", "1e-2", "--to", "1e-8", "--jobs", "1", "--out", "stopped"},
        table);
    close(table);
    // The coarse runs take milliseconds, the finest ones minutes.
    ASSERT_TRUE(test::WaitFor([&] { return !ChildrenOf(study, "--emax 1e-06").empty(); }));
    kill(study, SIGINT);
    EXPECT_EQ(Wait(study), 128 + SIGINT);
    int finished = 0;
    int stopped = 0;
    const auto rows = CsvRows(folder / "stopped" / "study.csv");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!rows[i][2].empty()) {
            ++finished;
            EXPECT_FALSE(rows[i][Column(rows, "error_y")].empty()) << rows[i][1];
        }
        stopped += rows[i][Column(rows, "error")] == "The run was stopped.";
    }
    EXPECT_EQ(finished, 8) << "1e-2 down to 3.16e-6";
    EXPECT_GE(stopped, 1);
    EXPECT_EQ(finished + stopped, static_cast<int>(rows.size()) - 1);
    EXPECT_NE(ReadFile(folder / "table.txt").find("reference: rk4 at Emax 1e-12 (step total "),
              std::string::npos)
        << ReadFile(folder / "table.txt");
}

}  // namespace
