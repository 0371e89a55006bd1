// phugoid-study: the work-precision study of the two methods in one command. Every (method, Emax)
// of a grid runs as its own phugoid-run process, at most --jobs at once, largest Emax first; the
// error of each run's last point is measured against a reference run of Runge–Kutta at an Emax
// 10^4 times smaller than the grid's smallest. It writes DIR/study.csv, DIR/study.png and
// DIR/study.pdf, and prints the table and the fitted slopes (or JSON Lines).
//
// Every option, the model's texts included, is checked before anything starts. The three files
// replace those of an earlier study together and whole, or not at all. The runs end with the
// study, also when it is killed outright.
//
// Exit status: 0 when the study ran (runs that failed are listed with their errors), 1 when its
// files or its report could not be written or no reference completed, 2 for bad usage, 128 + the
// signal's number after SIGTERM, SIGINT or SIGHUP, which end the runs started and keep what
// finished.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "app/ModelOptions.h"
#include "app/Study.h"
#include "app/StudyFigure.h"
#include "output/BlockOutput.h"
#include "output/FileReplacement.h"
#include "output/PosixFileSystem.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StandardDescriptors.h"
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
    app.add_option("--from", options.from, "the largest Emax, a positive number")
        ->type_name("REAL")
        ->capture_default_str()
        ->group(study);
    app.add_option("--to", options.to, "the smallest Emax, a positive number")
        ->type_name("REAL")
        ->capture_default_str()
        ->group(study);
    app.add_option("--per-decade", options.perDecade,
                   "Emax values per decade: 10^(-k/N) from --from to --to")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(1, 100))
        ->group(study);
    app.add_option("--methods", options.methods, "the methods, euler and/or rk4, each taken once")
        ->type_name("LIST")
        ->delimiter(',')
        ->capture_default_str()
        ->check(CLI::IsMember({"euler", "rk4"}))
        ->group(study);
    app.add_option("--jobs", options.jobs, "runs at once (default: the processor's cores)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024))
        ->group(study);
    app.add_option("--out", options.out,
                   "the folder for study.csv, study.png and study.pdf, which replace those of an "
                   "earlier study together or not at all")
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

Every option is checked before the first run starts, the model's texts as phugoid-run reads
them: bad usage changes no file. The runs end with the study, also when it is killed outright.

Exit status: 0 when the study ran, 1 when its files or its report could not be written or no
reference run completed, 2 for bad usage, 128 + the signal's number after SIGTERM, SIGINT or
SIGHUP.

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

// A text in a column of `width` characters, on the left or on the right.
std::string Column(const std::string& text, std::size_t width, bool right = false)
{
    const std::string padding(text.size() < width ? width - text.size() : 0, ' ');
    return right ? padding + text : text + padding;
}

void PrintTable(std::ostream& out, const std::vector<StudyRun>& runs, const Reference& reference,
                const std::vector<MethodSlopes>& slopes)
{
    out << Column("method", 6) << ' ' << Column("Emax", 22) << ' '
        << Column("step total", 11, true) << ' ' << Column("effective step", 22) << ' '
        << Column("error Y", 10, true) << ' ' << Column("error Q", 10, true) << ' '
        << Column("CPU s", 8, true) << '\n';
    for (const StudyRun& run : runs) {
        out << Column(run.method, 6) << ' ' << Column(run.emax, 22) << ' '
            << Column(run.stepTotal ? std::to_string(*run.stepTotal) : "-", 11, true) << ' '
            << Column(run.effectiveStep.empty() ? "-" : run.effectiveStep, 22) << ' '
            << Column(Text(run.errorY), 10, true) << ' ' << Column(Text(run.errorQ), 10, true)
            << ' ' << Column(RoundedText(run.cpuSeconds, std::chars_format::fixed, 3), 8, true);
        if (!run.error.empty())
            out << "  " << run.error;
        out << '\n';
    }
    if (reference.found)
        out << "reference: rk4 at Emax " << reference.run.emax << " (step total "
            << *reference.run.stepTotal << ")\n";
    else
        out << "reference: none completed, so there are no errors\n";
    for (const MethodSlopes& method : slopes)
        out << method.method << ": step total against Emax, slope "
            << SlopeText(method.stepTotalOverEmax) << " (" << method.stepTotalOverEmax.points
            << " runs); error against step total, slope " << SlopeText(method.errorOverStepTotal)
            << " (" << method.errorOverStepTotal.points << " runs)\n";
}

void PrintJsonLines(std::ostream& out, const std::vector<StudyRun>& runs,
                    const Reference& reference, const std::vector<MethodSlopes>& slopes)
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
        out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    }
    nlohmann::ordered_json summary = {
        {"reference", reference.found ? nlohmann::ordered_json{{"method", "rk4"},
                                                               {"emax", reference.run.emax}}
                                      : nlohmann::ordered_json()},
        {"slopes", nlohmann::ordered_json::object()}};
    for (const MethodSlopes& method : slopes)
        summary["slopes"][method.method] = {
            {"step_total_over_emax", OptionalJson(method.stepTotalOverEmax.value)},
            {"error_over_step_total", OptionalJson(method.errorOverStepTotal.value)}};
    out << summary.dump() << '\n';
}

// The model's texts as phugoid-run reads them, and the inputs that every run would refuse at
// once: bad usage, found before anything starts.
void CheckModel(const Options& options, const std::vector<std::string>& grid)
{
    const ParamsFields& model = options.model;
    const std::pair<const char*, const std::string*> reals[] = {
        {"--a", &model.a}, {"--yn", &model.yn}, {"--qn", &model.qn}, {"--tmax", &model.Tmax},
        {"--dt", &model.dt}};
    const bool euler = std::count(options.methods.begin(), options.methods.end(), "euler") > 0;
    try {
        for (const auto& [option, text] : reals) {
            try {
                ParseReal(*text, ".");
            } catch (const EConvertError& error) {
                throw CLI::ValidationError(option, MessageAsShown(error));
            }
        }
        if (euler) {
            try {
                ParseInteger(model.f);
            } catch (const EConvertError& error) {
                throw CLI::ValidationError("--f", MessageAsShown(error));
            }
        }
        ParamsFields fields = model;
        fields.Emax = grid.back();
        for (const std::string& method : options.methods) {
            const Method each = method == "euler" ? Method::Euler : Method::RungeKutta;
            CheckRunInputs(ReadParams(each, fields, "."), each);
        }
    } catch (const Exception& refused) {
        throw CLI::ValidationError(MessageAsShown(refused));
    }
}

// The table and the figure in the folder, in place of an earlier study's: all three whole, or
// none of them. False, with the message shown, when they could not be written.
bool WriteStudyFiles(std::ostream& err, const std::filesystem::path& folder,
                     const std::string& csv, const StudyFigure& figure)
{
    const std::pair<const char*, std::string_view> files[] = {
        {"study.csv", csv},
        {"study.png", {figure.png.data(), static_cast<std::size_t>(figure.png.size())}},
        {"study.pdf", {figure.pdf.data(), static_cast<std::size_t>(figure.pdf.size())}}};
    std::string writing = folder.string();
    try {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            throw EInOutError(WindowsErrorCode(error.value()));
        std::vector<std::unique_ptr<FileReplacement>> written;
        for (const auto& [name, bytes] : files) {
            writing = (folder / name).string();
            if (bytes.empty())
                throw Exception("the figure could not be drawn");
            written.push_back(std::make_unique<FileReplacement>(writing));
            written.back()->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            written.back()->Complete();
        }
        for (std::size_t i = 0; i < written.size(); ++i) {
            writing = (folder / files[i].first).string();
            written[i]->PutInPlace();
        }
        return true;
    } catch (const RunStopped&) {
        err << "Cannot write " << writing << ": the study was stopped." << std::endl;
    } catch (const std::exception& error) {
        err << "Cannot write " << writing << ": " << MessageAsShown(error) << std::endl;
    }
    return false;
}

int Study(const Options& options, const std::vector<std::string>& grid)
{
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

    // Messages on standard error do not wait for a reader after a stop.
    BlockOutput standardError(STDERR_FILENO);
    std::ostream err(&standardError);
    int status = 0;
    if (!WriteStudyFiles(err, options.out, StudyCsv(table), DrawStudyFigure(table, slopes)))
        status = 1;
    if (!reference.found) {
        err << "No reference run completed: the errors are empty." << std::endl;
        status = 1;
    }
    BlockOutput standardOutput(STDOUT_FILENO);
    std::ostream out(&standardOutput);
    if (options.jsonLine)
        PrintJsonLines(out, table, reference, slopes);
    else
        PrintTable(out, table, reference, slopes);
    if (!standardOutput.Flush() && !standardOutput.Stopped()) {
        err << "Cannot write to standard output." << std::endl;
        status = 1;
    }
    if (const int signal = ReceivedStopSignal())
        return 128 + signal;
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    OpenStandardDescriptors();
    IgnoreWriteSignals();
    Options options;
    CLI::App app("phugoid-study: Euler and Runge-Kutta 4 compared over a grid of tolerances, as a "
                 "table and as a work-precision figure.",
                 "phugoid-study");
    Describe(app, options);
    app.set_version_flag("--version", "phugoid-study " PHUGOID_VERSION);
    std::vector<std::string> grid;
    try {
        app.parse(argc, argv);
        for (const auto& [option, value] :
             {std::pair{"--from", options.from}, {"--to", options.to}})
            if (!(value > 0 && std::isfinite(value)))
                throw CLI::ValidationError(option + std::string(" must be a positive number"));
        if (options.from < options.to)
            throw CLI::ValidationError("--from must not be below --to");
        grid = EmaxGrid(options.from, options.to, options.perDecade);
        if (grid.empty())
            throw CLI::ValidationError("No Emax between --from and --to");
        // Each method once, in the order given.
        std::vector<std::string> methods;
        for (const std::string& method : options.methods)
            if (std::find(methods.begin(), methods.end(), method) == methods.end())
                methods.push_back(method);
        options.methods = methods;
        CheckModel(options, grid);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    HandleStopSignals();
    // The figure is drawn offscreen, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return Study(options, grid);
}
