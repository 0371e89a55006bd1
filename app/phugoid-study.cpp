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
#include "output/BlockOutput.h"
#include "output/FileReplacement.h"
#include "output/PosixFileSystem.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StandardDescriptors.h"
#include "runtime/StopRequest.h"
#include "study/Study.h"
#include "study/StudyFigure.h"
#include "text/NumberText.h"

using namespace phugoid;

namespace {

struct Options {
    ParamsFields model = DefaultModelFields();  // Emax unused: the grid gives it
    std::optional<double> from;  // with --to, one grid for every method; without, each its own
    std::optional<double> to;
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
    app.add_option("--from", options.from,
                   "the largest Emax, a positive number, for every method (default 1e-2 where "
                   "only --to is given)")
        ->type_name("REAL")
        ->group(study);
    app.add_option("--to", options.to,
                   "the smallest Emax, a positive number, for every method (default 1e-7 where "
                   "only --from is given)")
        ->type_name("REAL")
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
    app.footer(
        R"help(Grids: without --from and --to each method gets the range where its work grows, Euler
1e-2 ... 1e-7 and Runge-Kutta 1e-6 ... 1e-14 (above 1e-6 every interval of Runge-Kutta walks its
one sub-step); with either of them one grid serves every method. Emax is written with three
significant digits (1e-02, 3.16e-03), and the runs are given it so.

Each run is `phugoid-run --json-line` with the plot switch on, so that its last point is known;
the runner keeps only the first and last point of each curve. The reference, Runge-Kutta at an
Emax 10^4 times smaller than the study's smallest, is started first, with at most 65536 sub-steps
per interval: a candidate below what the 80-bit arithmetic reaches fails at once, and the next,
tenfold larger, is tried. A run that fails stays in the table with its error and does not stop
the others; its step total and errors are empty, and it is not drawn.

The work of a run is its evaluations of the right-hand sides as its refinement is specified
(phugoid-run's rhs_evaluations), its time the CPU seconds of the run itself (run_seconds). The
figure's three panels: step total against Emax; the larger error at the last point against the
work, with guides of slope -1 and -4; the same error against the time. The slopes are fitted over
the runs whose step total exceeds their number of intervals (below that every interval walks one
sub-step).

CSV columns: method, emax, step_total, effective_step, last_y, last_q, error_y, error_q,
cpu_seconds (the process's, its start included), rhs_evaluations, run_seconds, error. The same
inputs give the same CSV but for the seconds, and the same figure but for its time panel.

Every option is checked before the first run starts, the model's texts as phugoid-run reads
them: bad usage changes no file. The runs end with the study, also when it is killed outright.

Exit status: 0 when the study ran, 1 when its files or its report could not be written or no
reference run completed, 2 for bad usage, 128 + the signal's number after SIGTERM, SIGINT or
SIGHUP.

Examples:
  phugoid-study --out study
  phugoid-study --methods rk4 --from 1e-6 --to 1e-14 --per-decade 4)help");
}

// Qt's own messages, but for its note that there is no runtime folder: the figure is drawn
// offscreen and needs none.
QtMessageHandler qtMessages = nullptr;

void QtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
        qtMessages(type, context, message);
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

// The study's table, in aligned columns: Emax as the grid writes it, the effective step, the
// errors and the seconds to three significant digits.
void PrintTable(std::ostream& out, const std::vector<StudyRun>& runs, const Reference& reference,
                const std::vector<MethodSlopes>& slopes)
{
    const auto count = [](const std::optional<std::int64_t>& value) {
        return value ? std::to_string(*value) : std::string("-");
    };
    const auto row = [&](const std::vector<std::string>& cells) {
        constexpr std::size_t widths[] = {6, 8, 11, 14, 14, 10, 10, 9};
        for (std::size_t i = 0; i < cells.size(); ++i)
            out << (i == 0 ? "" : " ") << Column(cells[i], widths[i], i >= 2);
    };
    row({"method", "Emax", "step total", "RHS evals", "effective step", "error Y", "error Q",
         "run s"});
    out << '\n';
    for (const StudyRun& run : runs) {
        const std::string step =
            run.effectiveStep.empty() ? "-" : Text(EmaxValue(run.effectiveStep));
        row({run.method, run.emax, count(run.stepTotal), count(run.rhsEvaluations), step,
             Text(run.errorY), Text(run.errorQ), Text(run.runSeconds)});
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
            << " runs); error against RHS evaluations, slope "
            << SlopeText(method.errorOverRhsEvaluations) << "; error against run seconds, slope "
            << SlopeText(method.errorOverRunSeconds) << '\n';
}

void PrintJsonLines(std::ostream& out, const std::vector<StudyRun>& runs,
                    const Reference& reference, const std::vector<MethodSlopes>& slopes)
{
    const auto count = [](const std::optional<std::int64_t>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    };
    for (const StudyRun& run : runs) {
        nlohmann::ordered_json line = {{"method", run.method},
                                       {"emax", run.emax},
                                       {"step_total", count(run.stepTotal)},
                                       {"effective_step", TextJson(run.effectiveStep)},
                                       {"last_y", OptionalJson(run.lastY)},
                                       {"last_q", OptionalJson(run.lastQ)},
                                       {"error_y", OptionalJson(run.errorY)},
                                       {"error_q", OptionalJson(run.errorQ)},
                                       {"cpu_seconds", run.cpuSeconds},
                                       {"rhs_evaluations", count(run.rhsEvaluations)},
                                       {"run_seconds", OptionalJson(run.runSeconds)},
                                       {"error", TextJson(run.error)}};
        out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    }
    nlohmann::ordered_json summary = {
        {"reference", reference.found
                          ? nlohmann::ordered_json{{"method", "rk4"}, {"emax", reference.run.emax}}
                          : nlohmann::ordered_json()},
        {"slopes", nlohmann::ordered_json::object()}};
    for (const MethodSlopes& method : slopes)
        summary["slopes"][method.method] = {
            {"step_total_over_emax", OptionalJson(method.stepTotalOverEmax.value)},
            {"error_over_step_total", OptionalJson(method.errorOverStepTotal.value)},
            {"error_over_rhs_evaluations", OptionalJson(method.errorOverRhsEvaluations.value)},
            {"error_over_run_seconds", OptionalJson(method.errorOverRunSeconds.value)}};
    out << summary.dump() << '\n';
}

using Jobs = std::vector<std::pair<std::string, std::string>>;  // method, Emax

// Every (method, Emax) of the study, the largest Emax first, the methods side by side where their
// grids meet; none when a method's grid holds no Emax.
Jobs StudyJobs(const Options& options)
{
    Jobs jobs;
    for (const std::string& method : options.methods) {
        GridRange range = DefaultGridRange(method == "euler" ? Method::Euler : Method::RungeKutta);
        if (options.from || options.to)
            range = {options.from.value_or(1e-2), options.to.value_or(1e-7)};
        const std::vector<std::string> grid = EmaxGrid(range.from, range.to, options.perDecade);
        if (grid.empty())
            return {};
        for (const std::string& emax : grid)
            jobs.emplace_back(method, emax);
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto& one, const auto& other) {
        return EmaxValue(one.second) > EmaxValue(other.second);
    });
    return jobs;
}

// The model's texts as phugoid-run reads them, and the inputs that every run would refuse at
// once: bad usage, found before anything starts.
void CheckModel(const Options& options, const std::string& smallestEmax)
{
    const ParamsFields& model = options.model;
    const std::pair<const char*, const std::string*> reals[] = {{"--a", &model.a},
                                                                {"--yn", &model.yn},
                                                                {"--qn", &model.qn},
                                                                {"--tmax", &model.Tmax},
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
        fields.Emax = smallestEmax;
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
bool WriteStudyFiles(std::ostream& err, const std::filesystem::path& folder, const std::string& csv,
                     const StudyFigure& figure)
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

int Study(const Options& options, const Jobs& jobs)
{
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
    StudyRuns study =
        RunStudy(setup, jobs, ReferenceCandidates(EmaxValue(jobs.back().second), options.perDecade),
                 options.jobs, progress);
    if (terminal)
        std::fprintf(stderr, "\r\033[K");
    const Reference& reference = study.reference;
    if (reference.found)
        CompareWithReference(study.runs, reference.run);

    // Sorted by method as given, then Emax, largest first, whatever order they finished in.
    std::vector<StudyRun> table;
    for (const std::string& method : options.methods)
        for (const StudyRun& run : study.runs)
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
    CLI::App app(
        "phugoid-study: Euler and Runge-Kutta 4 compared over a grid of tolerances, as a "
        "table and as a work-precision figure.",
        "phugoid-study");
    Describe(app, options);
    app.set_version_flag("--version", "phugoid-study " PHUGOID_VERSION);
    Jobs jobs;
    try {
        app.parse(argc, argv);
        for (const auto& [option, value] :
             {std::pair{"--from", options.from}, {"--to", options.to}})
            if (value && !(*value > 0 && std::isfinite(*value)))
                throw CLI::ValidationError(option + std::string(" must be a positive number"));
        if (options.from.value_or(1e-2) < options.to.value_or(1e-7))
            throw CLI::ValidationError("--from must not be below --to");
        // Each method once, in the order given.
        std::vector<std::string> methods;
        for (const std::string& method : options.methods)
            if (std::find(methods.begin(), methods.end(), method) == methods.end())
                methods.push_back(method);
        options.methods = methods;
        jobs = StudyJobs(options);
        if (jobs.empty())
            throw CLI::ValidationError("No Emax between --from and --to");
        CheckModel(options, jobs.back().second);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    HandleStopSignals();
    // The figure is drawn offscreen, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qtMessages = qInstallMessageHandler(QtMessage);
    QApplication application(argc, argv);
    return Study(options, jobs);
}
