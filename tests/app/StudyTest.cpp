// phugoid-study as its users run it: the step totals of the single runs, its CSV and figure, runs
// that fail, the fitted slopes, the same output for the same inputs, and a stop.
#include <gtest/gtest.h>

#include <QImage>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing output shows up in the tests
// as no rows or no text rather than as an exception.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Splits at every comma and knows no quoting, so it fits only fields without commas. An empty line
// becomes a row with no fields.
std::vector<std::vector<std::string>> CsvRows(const fs::path& path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        // getline yields no cell after a final comma: "a,b," gives two. The third is added here,
        // so a successful run, whose last column is empty, still has its tenth field and row[9]
        // can be read.
        if (!line.empty() && line.back() == ',')
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

class Study : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time in separate
        // folders.
        folder = fs::temp_directory_path() /
                 ("phugoid-study-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so whatever an earlier process left under this name
        // goes first.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs a program in the test's folder; its exit status, and its standard output.
    int Run(const std::string& program, const std::string& arguments, std::string* out = nullptr)
    {
        // Only the folder and the program are quoted. The shell splits the arguments, which lets a
        // caller put quoted words of its own in them. After the cd, a relative --out lands in the
        // test's folder.
        const std::string command = "cd '" + folder.string() + "' && '" + program + "' " +
                                    arguments + " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        if (out)
            *out = ReadFile(folder / "out.txt");
        // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    fs::path folder;
};

TEST_F(Study, ASmallStudyHasTheSingleRunsStepTotalsItsColumnsAndBothColoursInEachPanel)
{
    ASSERT_EQ(Run(PHUGOID_STUDY, "--from 1e-2 --to 1e-4 --per-decade 1 --out small"), 0)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "small" / "study.csv");
    // Three tolerances (1e-2, 1e-3, 1e-4) for two methods make six runs, and the header is the
    // seventh row. The assertion stops the test before the loop indexes rows that are not there.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"method", "emax", "step_total", "effective_step",
                                                 "last_y", "last_q", "error_y", "error_q",
                                                 "cpu_seconds", "error"}));
    // Rows go by method, then from coarse to fine. The tolerances are compared as text, so their
    // spelling counts too: "1e-04", not "0.0001".
    const std::vector<std::pair<std::string, std::string>> order = {
        {"euler", "0.01"}, {"euler", "0.001"}, {"euler", "1e-04"},
        {"rk4", "0.01"},   {"rk4", "0.001"},   {"rk4", "1e-04"}};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], order[i].first);
        EXPECT_EQ(row[1], order[i].second);
        std::string single;
        // The single run gets the tolerance exactly as the table spells it.
        ASSERT_EQ(Run(PHUGOID_RUN, "--method " + row[0] + " --emax " + row[1] + " --json-line",
                      &single),
                  0);
        EXPECT_EQ(row[2], std::to_string(nlohmann::json::parse(single)["step_total"].get<int>()))
            << row[0] << " " << row[1];
        EXPECT_FALSE(row[6].empty()) << "an error against the reference";
        EXPECT_EQ(row[9], "");
    }

    QImage figure(QString::fromStdString((folder / "small" / "study.png").string()));
    ASSERT_FALSE(figure.isNull());
    EXPECT_TRUE(fs::file_size(folder / "small" / "study.pdf") > 0);
    // Multiplying before halving covers every column of an odd width: 1001 pixels split into 0 to
    // 499 and 500 to 1000.
    for (int panel = 0; panel < 2; ++panel) {
        bool red = false;
        bool yellow = false;
        for (int y = 0; y < figure.height(); ++y)
            for (int x = panel * figure.width() / 2; x < (panel + 1) * figure.width() / 2; ++x) {
                const QColor colour = figure.pixelColor(x, y);
                // Only the pure colour counts, not a shade blended at a line's edge; one such
                // pixel in the panel is enough.
                red = red || colour == QColor(255, 0, 0);
                yellow = yellow || colour == QColor(255, 255, 0);
            }
        EXPECT_TRUE(red && yellow) << "panel " << panel;
    }
}

TEST_F(Study, AFailingRunStaysInTheTableWithItsError)
{
    // With intervals of 5, Runge–Kutta overflows at the coarsest tolerances; Euler does not.
    ASSERT_EQ(Run(PHUGOID_STUDY, "--dt 5 --from 10 --to 1e-2 --per-decade 1 --out failing"), 0)
        << ReadFile(folder / "err.txt");
    const auto rows = CsvRows(folder / "failing" / "study.csv");
    // Four tolerances (10, 1, 0.1, 0.01) for two methods, and the header.
    ASSERT_EQ(rows.size(), 9u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const bool failing = rows[i][0] == "rk4" && (rows[i][1] == "10" || rows[i][1] == "1");
        EXPECT_EQ(rows[i][9], failing ? "Floating point overflow." : "") << rows[i][0] << rows[i][1];
        // The step total is empty exactly where the run failed.
        EXPECT_EQ(rows[i][2].empty(), failing) << rows[i][0] << rows[i][1];
    }
}

TEST_F(Study, TheSlopesOfTheTwoMethods)
{
    // Returns a value, so it can use EXPECT but not ASSERT, which returns nothing. The slopes are
    // read from the last line of the output; the lines before it are passed over.
    const auto slope = [&](const std::string& arguments, const std::string& method) {
        std::string out;
        EXPECT_EQ(Run(PHUGOID_STUDY, arguments + " --json-line --out slopes", &out), 0);
        std::istringstream lines(out);
        std::string last;
        for (std::string line; std::getline(lines, line);)
            last = line;
        return nlohmann::json::parse(last)["slopes"][method]["step_total_over_emax"].get<double>();
    };
    // A slope near -1 means that a tolerance ten times finer takes about ten times the steps; near
    // -0.25, about 1.8 times.
    const double euler = slope("--methods euler --from 1e-2 --to 1e-6", "euler");
    EXPECT_TRUE(-1.1 <= euler && euler <= -0.9) << euler;
    const double rungeKutta = slope("--methods rk4 --from 1e-6 --to 1e-10", "rk4");
    EXPECT_TRUE(-0.30 <= rungeKutta && rungeKutta <= -0.20) << rungeKutta;
}

// The second study runs where the decimal separator is a comma: the program's files do not
// follow the locale.
TEST_F(Study, TheSameInputsGiveTheSameCsvButForTheCpuSecondsAndTheSameFigureInAnyLocale)
{
    // Set in the environment, so the programs started below inherit it and find the locale as
    // well.
    setenv("LOCPATH", TEST_LOCALES, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the test needs the locale de_DE.UTF-8 (built into LOCPATH by the build)";
    // The call above only checks that the locale can be loaded; this process goes back to "C".
    std::setlocale(LC_ALL, "C");
    const std::string arguments = "--from 1e-2 --to 1e-3 --jobs 2 --out ";
    ASSERT_EQ(Run(PHUGOID_STUDY, arguments + "first"), 0);
    // env is the program here, so LC_ALL changes for this one run only.
    ASSERT_EQ(Run("env", "LC_ALL=de_DE.UTF-8 '" PHUGOID_STUDY "' " + arguments + "second"), 0);
    auto first = CsvRows(folder / "first" / "study.csv");
    auto second = CsvRows(folder / "second" / "study.csv");
    // Column 8 is cpu_seconds, the one column that may differ between the runs.
    for (auto* rows : {&first, &second})
        for (auto& row : *rows)
            row[8].clear();
    EXPECT_EQ(first, second);
    EXPECT_EQ(ReadFile(folder / "first" / "study.png"), ReadFile(folder / "second" / "study.png"));
}

TEST_F(Study, AStopEndsTheRunsStartedAndKeepsWhatFinished)
{
    // Run waits for its program to end; a fork gives the process id to signal while the study is
    // still working.
    const pid_t study = fork();
    if (study == 0) {
        if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
            _exit(127);
        execl(PHUGOID_STUDY, PHUGOID_STUDY, "--methods", "euler", "--from", "1e-2", "--to",
              "1e-8", "--jobs", "1", "--out", "stopped", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves the test program's exit handlers and copied
        // output buffers alone in the child.
        _exit(127);
    }
    sleep(2);  // the coarse runs take milliseconds, the finest ones minutes
    kill(study, SIGINT);
    int status = 0;
    waitpid(study, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The study has to exit by itself with 130 (128 + 2); being killed by the signal would already
    // fail the check above.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    int finished = 0;
    int stopped = 0;
    const auto rows = CsvRows(folder / "stopped" / "study.csv");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        finished += !rows[i][2].empty();
        stopped += rows[i][9] == "The run was stopped.";
    }
    EXPECT_GE(finished, 1);
    EXPECT_GE(stopped, 1);
    // A row with neither a step total nor the stop message would leave the sum short of the rows
    // below the header.
    EXPECT_EQ(finished + stopped, static_cast<int>(rows.size()) - 1);
}

}  // namespace
