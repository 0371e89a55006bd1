// phugoid-study: the work-precision study of the two methods in one command. Every (method, Emax)
// of a grid runs as its own phugoid-run process, at most --jobs at once, largest Emax first; the
// error of each run's last point is measured against a reference run of Runge–Kutta at an Emax
// 10^4 times smaller than the grid's smallest. It writes DIR/study.csv, DIR/study.png and
// DIR/study.pdf, and prints the table and the fitted slopes (or JSON Lines).
//
// Exit status: 0 when the study ran (runs that failed are listed with their errors), 1 when its
// files could not be written or no reference completed, 2 for bad usage, 128 + the signal's number
// after SIGTERM, SIGINT or SIGHUP, which end the runs started and keep what finished.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "app/ModelOptions.h"
#include "app/Study.h"
#include "app/StudyFigure.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StopRequest.h"
#include "text/NumberText.h"

using namespace phugoid;

namespace {

struct Options {
    ParamsFields model = DefaultModelFields();  // Emax unused: the grid gives it
    double from = 1e-2;
    double to = 1e-7;
    int perDecade = 2;
    std::vector<std::string> methods{"euler", "rk4"};
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::string out = "study";
    bool jsonLine = false;
};

void Describe(CLI::App& app, Options& options)
{
    DescribeModelOptions(app, options.model, false);

    const char* study = "The study";
    app.add_option("--from", options.from, "the largest Emax")
        ->type_name("REAL")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->group(study);
    app.add_option("--to", options.to, "the smallest Emax")
        ->type_name("REAL")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->group(study);
    app.add_option("--per-decade", options.perDecade,
                   "Emax values per decade: 10^(-k/N) from --from to --to")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(1, 100))
        ->group(study);
    app.add_option("--methods", options.methods, "the methods, euler and/or rk4")
        ->type_name("LIST")
        ->delimiter(',')
        ->capture_default_str()
        ->check(CLI::IsMember({"euler", "rk4"}))
        ->group(study);
    app.add_option("--jobs", options.jobs, "runs at once (default: the processor's cores)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024))
        ->group(study);
    app.add_option("--out", options.out, "the folder for study.csv, study.png and study.pdf")
        ->type_name("DIR")
        ->capture_default_str()
        ->group(study);
    app.add_flag("--json-line", options.jsonLine,
                 "print each run and then the slopes as JSON Lines instead of the table")
        ->group(study);
    app.footer(R"help(Each run is `phugoid-run --json-line` with the plot switch on, so that its last point is
known; the runner keeps only the first and last point of each curve. A run that fails stays in
the table with its error and does not stop the others; its step total and errors are empty, and
it is not drawn. The slopes are fitted over the runs whose step total exceeds their number of
intervals (below that every interval walks one sub-step).

CSV columns: method, emax, step_total, effective_step, last_y, last_q, error_y, error_q,
cpu_seconds, error. The same inputs give the same CSV but for the CPU seconds, and the same
figure.

Exit status: 0 when the study ran, 1 when its files could not be written or no reference run
completed, 2 for bad usage, 128 + the signal's number after SIGTERM, SIGINT or SIGHUP.

Example:
  phugoid-study --from 1e-2 --to 1e-6 --per-decade 2 --out study)help");
}

// phugoid-run beside this program.
std::string RunnerPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path("phugoid-run") : self.parent_path() / "phugoid-run")
        .string();
}

std::string Text(const std::optional<double>& value)
{
    if (!value)
        return "-";
    return RoundedText(*value, std::chars_format::general, 3);
}

std::string SlopeText(const Slope& slope)
{
    if (!slope.value)
        return "none";
    return RoundedText(*slope.value, std::chars_format::fixed, 3);
}

nlohmann::ordered_json OptionalJson(const std::optional<double>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// A text, or null when it is empty.
nlohmann::ordered_json TextJson(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

void PrintTable(const std::vector<StudyRun>& runs, const StudyRun& reference,
                const std::vector<MethodSlopes>& slopes)
{
    std::printf("%-6s %-22s %11s %-22s %10s %10s %8s\n", "method", "Emax", "step total",
                "effective step", "error Y", "error Q", "CPU s");
    for (const StudyRun& run : runs) {
        std::printf("%-6s %-22s %11s %-22s %10s %10s %8s", run.method.c_str(), run.emax.c_str(),
                    run.stepTotal ? std::to_string(*run.stepTotal).c_str() : "-",
                    run.effectiveStep.empty() ? "-" : run.effectiveStep.c_str(),
                    Text(run.errorY).c_str(), Text(run.errorQ).c_str(),
                    RoundedText(run.cpuSeconds, std::chars_format::fixed, 3).c_str());
        if (!run.error.empty())
            std::printf("  %s", run.error.c_str());
        std::printf("\n");
    }
    std::printf("reference: rk4 at Emax %s (step total %lld)\n", reference.emax.c_str(),
                static_cast<long long>(reference.stepTotal.value_or(0)));
    for (const MethodSlopes& method : slopes)
        std::printf("%s: step total against Emax, slope %s (%d runs); error against step total, "
                    "slope %s (%d runs)\n",
                    method.method.c_str(), SlopeText(method.stepTotalOverEmax).c_str(),
                    method.stepTotalOverEmax.points, SlopeText(method.errorOverStepTotal).c_str(),
                    method.errorOverStepTotal.points);
}

void PrintJsonLines(const std::vector<StudyRun>& runs, const StudyRun& reference,
                    const std::vector<MethodSlopes>& slopes)
{
    for (const StudyRun& run : runs) {
        nlohmann::ordered_json line = {
            {"method", run.method},
            {"emax", run.emax},
            {"step_total", run.stepTotal ? nlohmann::ordered_json(*run.stepTotal) : nullptr},
            {"effective_step", TextJson(run.effectiveStep)},
            {"last_y", OptionalJson(run.lastY)},
            {"last_q", OptionalJson(run.lastQ)},
            {"error_y", OptionalJson(run.errorY)},
            {"error_q", OptionalJson(run.errorQ)},
            {"cpu_seconds", run.cpuSeconds},
            {"error", TextJson(run.error)}};
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
    }
    nlohmann::ordered_json summary = {{"reference", {{"method", "rk4"}, {"emax", reference.emax}}},
                                      {"slopes", nlohmann::ordered_json::object()}};
    for (const MethodSlopes& method : slopes)
        summary["slopes"][method.method] = {
            {"step_total_over_emax", OptionalJson(method.stepTotalOverEmax.value)},
            {"error_over_step_total", OptionalJson(method.errorOverStepTotal.value)}};
    std::cout << summary.dump() << '\n';
}

int Study(const Options& options)
{
    const std::vector<std::string> grid = EmaxGrid(options.from, options.to, options.perDecade);
    if (grid.empty()) {
        std::cerr << "No Emax between --from and --to.\n";
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const std::string& emax : grid)  // largest Emax first, the methods side by side
        for (const std::string& method : options.methods)
            jobs.emplace_back(method, emax);

    const RunnerSetup setup{RunnerPath(), options.model};
    const bool terminal = isatty(STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    const auto progress = [&](int done, int total) {
        if (!terminal)
            return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "\rruns %d/%d, %s s", done, total,
                     RoundedText(elapsed, std::chars_format::fixed, 1).c_str());
    };
    std::vector<StudyRun> runs = RunAll(setup, jobs, options.jobs, progress);
    if (terminal)
        std::fprintf(stderr, "\rreference run…\033[K");
    const Reference reference = FindReference(setup, EmaxValue(grid.back()),
                                              options.perDecade);
    if (terminal)
        std::fprintf(stderr, "\r\033[K");
    if (reference.found)
        CompareWithReference(runs, reference.run);

    // Sorted by method as given, then Emax, largest first, whatever order they finished in.
    std::vector<StudyRun> table;
    for (const std::string& method : options.methods)
        for (const StudyRun& run : runs)
            if (run.method == method)
                table.push_back(run);
    std::vector<MethodSlopes> slopes;
    for (const std::string& method : options.methods)
        slopes.push_back(FitSlopes(table, method));

    int status = 0;
    std::error_code error;
    std::filesystem::create_directories(options.out, error);
    const std::filesystem::path folder = options.out;
    std::ofstream csv(folder / "study.csv", std::ios::binary | std::ios::trunc);
    csv << StudyCsv(table);
    csv.close();
    if (!csv) {
        std::cerr << "Cannot write " << (folder / "study.csv").string() << ".\n";
        status = 1;
    }
    if (!SaveStudyFigure(table, slopes, (folder / "study.png").string(),
                         (folder / "study.pdf").string())) {
        std::cerr << "Cannot write the figure in " << folder.string() << ".\n";
        status = 1;
    }
    if (!reference.found) {
        std::cerr << "No reference run completed: the errors are empty.\n";
        status = 1;
    }
    if (options.jsonLine)
        PrintJsonLines(table, reference.run, slopes);
    else
        PrintTable(table, reference.run, slopes);
    if (const int signal = ReceivedStopSignal())
        return 128 + signal;
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    IgnoreWriteSignals();
    Options options;
    CLI::App app("phugoid-study: Euler and Runge-Kutta 4 compared over a grid of tolerances, as a "
                 "table and as a work-precision figure.",
                 "phugoid-study");
    Describe(app, options);
    app.set_version_flag("--version", "phugoid-study " PHUGOID_VERSION);
    try {
        app.parse(argc, argv);
        if (options.from < options.to)
            throw CLI::ValidationError("--from, --to", "--from must not be below --to");
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    HandleStopSignals();
    // The figure is drawn offscreen, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return Study(options);
}
