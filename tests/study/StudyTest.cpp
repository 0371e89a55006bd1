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

TEST_F(Study, ASmallStudyHasTheSingleRunsResultsItsColumnsAndEveryMethodInEachPanel)
{
    ASSERT_EQ(Run(PHUGOID_STUDY, "--from 1e-2 --to 1e-4 --per-decade 1 --out small"), 0)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "small" / "study.csv");
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "method", "emax", "step_total", "effective_step", "last_t", "last_y",
                           "last_q", "error_y", "error_q", "error_along", "invariant_drift",
                           "min_speed", "cpu_seconds", "rhs_evaluations", "run_seconds", "error"}));
    std::vector<std::pair<std::string, std::string>> order;
    for (const char* method : {"euler", "heun", "rk4", "dopri5"})
        for (const char* emax : {"1e-02", "1e-03", "1e-04"})
            order.emplace_back(method, emax);
    const auto cell = [&](const std::vector<std::string>& row, const char* name) {
        return row.at(Column(rows, name));
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        ASSERT_EQ(row.size(), rows[0].size());
        EXPECT_EQ(row[0], order[i].first);
        EXPECT_EQ(row[1], order[i].second);
        std::string single;
        ASSERT_EQ(
            Run(PHUGOID_RUN, "--method " + row[0] + " --emax " + row[1] + " --json-line", &single),
            0);
        const nlohmann::json report = nlohmann::json::parse(single);
        EXPECT_EQ(cell(row, "step_total"), std::to_string(report["step_total"].get<int>()))
            << row[0] << " " << row[1];
        EXPECT_EQ(cell(row, "rhs_evaluations"),
                  std::to_string(report["rhs_evaluations"].get<std::int64_t>()))
            << row[0] << " " << row[1];
        EXPECT_EQ(cell(row, "last_t"), "20.25");
        EXPECT_EQ(std::stod(cell(row, "min_speed")), report["min_speed"].get<double>());
        EXPECT_FALSE(cell(row, "error_y").empty()) << "an error against the reference";
        EXPECT_GE(std::stod(cell(row, "error_along")),
                  std::max(std::stod(cell(row, "error_y")), std::stod(cell(row, "error_q"))))
            << "the last point is one of the interval ends";
        EXPECT_EQ(cell(row, "invariant_drift"), "") << "a is not 0";
        EXPECT_GT(std::stod(cell(row, "run_seconds")), 0) << "the run's seconds";
        EXPECT_EQ(cell(row, "error"), "");
    }
    EXPECT_EQ(ReadFile(folder / "err.txt"), "") << "nothing from Qt either";

    QImage figure(QString::fromStdString((folder / "small" / "study.png").string()));
    ASSERT_FALSE(figure.isNull());
    EXPECT_TRUE(fs::file_size(folder / "small" / "study.pdf") > 0);
    EXPECT_EQ(figure.pixelColor(2, 2), QColor(Qt::white));
    // The four panels, two by two above the caption, each with the colours of the methods that
    // have one besides black.
    for (int panel = 0; panel < 4; ++panel) {
        const int left = panel % 2 * figure.width() / 2;
        const int top = panel / 2 * figure.height() * 40 / 100;
        std::set<QRgb> seen;
        for (int y = top; y < top + figure.height() * 38 / 100; ++y)
            for (int x = left; x < left + figure.width() / 2; ++x)
                seen.insert(figure.pixel(x, y) & 0xffffff);
        for (Method method : {Method::Euler, Method::Heun, Method::RungeKutta})
            EXPECT_TRUE(seen.count(FigureColour(method) & 0xffffff))
                << "panel " << panel << ", " << TraitsOf(method).name;
    }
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
              "method Emax      step total effective step    error Y    error Q error along  "
              "min speed      RHS evals     run s");
    std::vector<std::string> rows(3);
    for (std::string& row : rows)
        std::getline(lines, row);
    EXPECT_EQ(rows[0].substr(0, 64),
              "euler  1e-02            292         0.0685      0.285      0.101");
    EXPECT_NE(rows[0].find("           1801 "), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].substr(0, 15), "euler  3.16e-03");
    for (const std::string& row : rows)
        EXPECT_EQ(row.size(), header.size()) << row;
    std::string reference;
    std::getline(lines, reference);
    EXPECT_EQ(reference.rfind("reference: rk4 at Emax 1e-07 (step total ", 0), 0u) << reference;
}

// Without drag the model keeps I = Y³/3 − Y·cos Q: each run's drift of I over its interval ends
// falls as Emax does. The summary gives the reference's own error and the slopes of the error
// along the run; the figure is an A4 page in landscape.
TEST_F(Study, AStudyWithoutDragMeasuresTheInvariantsDrift)
{
    for (const std::string study : {"--methods euler --from 1e-2 --to 1e-4 --per-decade 1",
                                    "--methods rk4 --from 1e-7 --to 1e-9 --per-decade 1"}) {
        std::string out;
        ASSERT_EQ(Run(PHUGOID_STUDY, study + " --a 0 --json-line --out drift", &out), 0)
            << ReadFile(folder / "err.txt");
        std::vector<nlohmann::json> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(nlohmann::json::parse(line));
        ASSERT_EQ(lines.size(), 5u) << study;
        EXPECT_TRUE(lines[0]["invariant_drift"] > lines[1]["invariant_drift"] &&
                    lines[1]["invariant_drift"] > lines[2]["invariant_drift"])
            << study;
        const nlohmann::json& summary = lines[3];
        const std::string method = lines[0]["method"];
        EXPECT_TRUE(summary["reference_error"].is_number()) << study;
        EXPECT_TRUE(summary["slopes"][method]["error_along_over_rhs_evaluations"].is_number());
        EXPECT_TRUE(summary["slopes"][method]["invariant_drift_over_rhs_evaluations"].is_number());
        EXPECT_NE(ReadFile(folder / "drift" / "study.pdf").find("/MediaBox [0 0 842.0"),
                  std::string::npos);
    }
}

// The orders that a study's fits show lie near the methods' own: the default work-precision study
// (the negated slope of the error against the work) and the convergence study of N = 1 … 512
// (the slope of the error against the step length), whose runs at the arithmetic's floor and
// before the asymptotic range are left out and counted. The step totals grow as 1/Emax for Euler
// and as Emax^(−1/4) for Runge–Kutta.
TEST_F(Study, TheOrdersAndSlopesOfTheMethods)
{
    const auto jsonLines = [&](const std::string& arguments) {
        std::string out;
        EXPECT_EQ(Run(PHUGOID_STUDY, arguments + " --json-line --out orders", &out), 0)
            << ReadFile(folder / "err.txt");
        std::vector<nlohmann::json> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    };
    const std::map<std::string, std::pair<double, double>> expected = {
        {"euler", {1, 0.1}}, {"heun", {2, 0.15}}, {"rk4", {4, 0.3}}, {"dopri5", {5, 0.4}}};
    for (const char* study : {"--fixed 1:512", ""}) {
        const std::vector<nlohmann::json> lines = jsonLines(study);
        ASSERT_GE(lines.size(), 2u);
        const nlohmann::json& orders = lines.back()["orders"];
        ASSERT_EQ(orders.size(), 4u) << study;
        for (const nlohmann::json& order : orders) {
            const auto& [own, within] = expected.at(order["method"]);
            EXPECT_EQ(order["order"], own);
            EXPECT_NEAR(order["fitted"].get<double>(), own, within) << study << order;
            EXPECT_GE(order["runs_fitted"].get<int>(), 4) << study << order;
            EXPECT_LE(order["runs_fitted"], order["runs"]) << study << order;
        }
        if (std::string(study).empty()) {
            const nlohmann::json& slopes = lines.at(lines.size() - 2)["slopes"];
            const double euler = slopes["euler"]["step_total_over_emax"];
            EXPECT_TRUE(-1.1 <= euler && euler <= -0.9) << euler;
            const double rungeKutta = slopes["rk4"]["step_total_over_emax"];
            EXPECT_TRUE(-0.30 <= rungeKutta && rungeKutta <= -0.20) << rungeKutta;
        }
    }
}

// A convergence study: every method with the fixed counts, its CSV with the step length and
// whether the fit takes each run, the table's orders with the runs fitted of the runs drawn.
TEST_F(Study, AConvergenceStudy)
{
    std::string table;
    ASSERT_EQ(Run(PHUGOID_STUDY, "--fixed 4:64 --methods rk4,euler --out convergence", &table), 0)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "convergence" / "study.csv");
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "method", "fixed", "step", "step_total", "last_t", "last_y", "last_q",
                           "error_y", "error_q", "error_along", "invariant_drift", "min_speed",
                           "cpu_seconds", "rhs_evaluations", "run_seconds", "fitted", "error"}));
    EXPECT_EQ(rows[1][0] + " " + rows[1][1] + " " + rows[1][2], "rk4 4 0.0625");
    EXPECT_EQ(rows[6][0] + " " + rows[6][1] + " " + rows[6][2], "euler 4 0.0625");
    EXPECT_EQ(rows[5][Column(rows, "step_total")], std::to_string(64 * 81));
    EXPECT_EQ(rows[5][Column(rows, "rhs_evaluations")], std::to_string(4 * 64 * 81));
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i][Column(rows, "fitted")] == "yes" ||
                    rows[i][Column(rows, "fitted")] == "no")
            << i;
    EXPECT_NE(table.find("orders: rk4 4, fitted "), std::string::npos) << table;
    EXPECT_NE(table.find(" of 5 runs)"), std::string::npos) << table;
    EXPECT_EQ(table.find("effective step"), std::string::npos) << "no control chose the steps";
}

// The second study runs where the decimal separator is a comma: the program's files do not
// follow the locale. Only the seconds differ, in the CSV and in the figure's time panel (which is
// below the others).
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
    // The upper panels: the step total and the error against the work.
    const QRect stepsAndWork(0, 0, firstFigure.width(), firstFigure.height() * 42 / 100);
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
    // The reference's candidates start first and may end by themselves; the two Euler runs last
    // long enough to be killed.
    std::set<pid_t> runs;
    ASSERT_TRUE(
        test::WaitFor([&] { return (runs = ChildrenOf(study, "--method euler ")).size() == 2; }));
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
// A tolerance below what the arithmetic reaches fails at the study's finest count, within seconds,
// where doubling to 2^30 sub-steps would take minutes a repetition; the study is then not
// complete (no reference either), and says so.
TEST_F(Study, ARunBelowTheArithmeticFailsAtTheStudysFinestCount)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(PHUGOID_STUDY, "--methods rk4 --from 1e-30 --to 1e-30 --out floor"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    const auto rows = CsvRows(folder / "floor" / "study.partial.csv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][Column(rows, "error")], "Emax not reached with 4194304 sub-steps.");
    EXPECT_FALSE(fs::exists(folder / "floor" / "study.csv"));
}

// A stopped study ends the runs in progress and prints what finished, with the others' errors; the
// complete study whose folder it was given keeps its files byte for byte.
TEST_F(Study, AStopEndsTheRunsStartedAndKeepsWhatFinishedWithItsErrors)
{
    ASSERT_EQ(Run(PHUGOID_STUDY, "--methods euler --from 1e-2 --to 1e-3 --out kept"), 0);
    std::vector<std::string> complete;
    for (const char* name : {"study.csv", "study.png", "study.pdf"})
        complete.push_back(ReadFile(folder / "kept" / name));
    const int table = open((folder / "table.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t study = Start(
        {"--methods", "euler", "--from", "1e-2", "--to", "1e-8", "--jobs", "1", "--out", "kept"},
        table);
    close(table);
    // The coarse runs take milliseconds, the finest ones minutes.
    ASSERT_TRUE(test::WaitFor([&] { return !ChildrenOf(study, "--emax 1e-06").empty(); }));
    kill(study, SIGINT);
    EXPECT_EQ(Wait(study), 128 + SIGINT);
    std::size_t i = 0;
    for (const char* name : {"study.csv", "study.png", "study.pdf"})
        EXPECT_EQ(ReadFile(folder / "kept" / name), complete[i++]) << name;
    EXPECT_FALSE(fs::exists(folder / "kept" / "study.partial.csv"));
    EXPECT_NE(ReadFile(folder / "err.txt").find("The study was stopped: no file written"),
              std::string::npos)
        << ReadFile(folder / "err.txt");
    // The table: a row for each run, those that finished with their step totals and errors.
    int finished = 0;
    int stopped = 0;
    std::istringstream lines(ReadFile(folder / "table.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("euler "))
            continue;
        std::istringstream cells(line);
        std::string method, emax, stepTotal;
        cells >> method >> emax >> stepTotal;
        finished += stepTotal != "-";
        stopped += line.ends_with("The run was stopped.");
    }
    EXPECT_EQ(finished, 8) << "1e-2 down to 3.16e-6";
    EXPECT_GE(stopped, 1);
    EXPECT_EQ(finished + stopped, 13);
    EXPECT_NE(ReadFile(folder / "table.txt").find("reference: rk4 at Emax 1e-12 (step total "),
              std::string::npos)
        << ReadFile(folder / "table.txt");
}

}  // namespace
