// phugoid-run: one run with the window's inputs, by one of the methods (Euler and Runge–Kutta as
// in the window, Heun, Dormand–Prince), without a window. Reports what the window would show: the
// result fields, the progress values, the points of the four curves and the Euler run's coefficient
// record.
//
// Exit status: 0 after a run without error, 1 when an error was shown, 2 for bad usage (found
// before any file is touched), 128 + the signal's number after SIGTERM, SIGINT or SIGHUP. Errors go
// to standard error only; the plain summary goes to standard output when no error was shown (to
// standard error when the CSV rows take standard output), the JSON summary always. A report that
// cannot be written whole to standard output is an error too.
//
// A stop signal stops the run within a few thousand sub-steps, also while a write waits for a pipe
// or a FIFO that nobody reads; the coefficient file and the CSV are then written out as after any
// error, the CSV ending with a whole row. A closed pipe or the file-size limit makes the write
// fail, and the failure is reported like any other. The CSV is never written over a file that a
// program holds as its coefficient file ("I/O error 32."). Memory that cannot be had ends the
// program with "Out of memory." and the status 1.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "app/HeadlessOutputs.h"
#include "app/ModelOptions.h"
#include "experiments/Experiment.h"
#include "output/BlockOutput.h"
#include "output/CoefficientFile.h"
#include "output/PosixFileSystem.h"
#include "runtime/Cores.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StandardDescriptors.h"
#include "runtime/StopRequest.h"
#include "text/NumberText.h"
#include "text/ReadParams.h"
#include "text/RunReport.h"

using namespace phugoid;

namespace {

// The inputs as texts, with the window's defaults, read as the window reads its fields.
struct Inputs {
    std::string method;
    ParamsFields fields = DefaultModelFields();
    bool noPlot = false;
    std::string csvPath;
    std::string koefPath;
    bool json = false;
    bool jsonLine = false;
    bool quiet = false;
    std::int32_t finestCount = RunLimits{}.finestCount;
    std::int32_t fixedCount = 0;  // 0: the method's control
    std::int32_t threads = UsefulThreads();
    bool intervalEnds = false;
    std::int32_t repeat = 0;  // 0: once, without the repetitions' keys
    double repeatFor = 0;     // seconds

    bool CsvToStandardOutput() const { return csvPath == "-"; }

    // Checked by the options to be a method's name.
    Method Which() const { return *MethodNamed(method); }
    const MethodTraits& Traits() const { return TraitsOf(Which()); }

    ExperimentParams Read() const
    {
        ExperimentParams params = ReadParams(Which(), fields, ".");
        params.fixedCount = fixedCount;
        return params;
    }
    // The inputs as the report gives them: no tolerance with a fixed count.
    RunInputs Given() const
    {
        RunInputs given{method, fields, !noPlot, finestCount, fixedCount};
        if (fixedCount > 0)
            given.fields.Emax.clear();
        return given;
    }
};

// Everything that happened: the run's outcome and the errors shown, in order, on standard error
// (where a message after a stop does not wait for a reader).
struct Outcome {
    explicit Outcome(BlockOutput& standardError) : standardError(standardError) {}

    std::optional<ExperimentResult> result;
    std::optional<double> runSeconds;     // the run's own CPU time, once it started: the least
    std::optional<double> medianSeconds;  // of the repetitions
    std::int32_t repetitions = 0;
    std::optional<std::string> runError;
    std::vector<std::string> errorsShown;
    BlockOutput& standardError;

    void Show(const std::exception& error) { Show(MessageAsShown(error)); }
    void Show(const std::string& message)
    {
        errorsShown.push_back(message);
        const std::string line = message + '\n';
        standardError.sputn(line.data(), static_cast<std::streamsize>(line.size()));
        standardError.Flush();
    }
    // The error that the JSON reports: the run's own, or else the first one shown (a file that
    // could not be created or written).
    std::optional<std::string> Error() const
    {
        if (runError || errorsShown.empty())
            return runError;
        return errorsShown.front();
    }
};

// The CPU time that the process has spent so far, in nanoseconds.
std::int64_t ProcessNanoseconds()
{
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return std::int64_t{spent.tv_sec} * 1000000000 + spent.tv_nsec;
}

// The report of the run as the JSON writes it: the inputs as given, what the outputs kept (their
// interval ends handed over) and the outcome, every real as the nearest double (nothing where it
// lies beyond them).
RunReport ReportOf(const Inputs& inputs, HeadlessOutputs& outputs, const RecordKeeper& record,
                   const Outcome& outcome)
{
    RunReport report;
    report.inputs = inputs.Given();
    report.intervals = outputs.Progress().Count();
    report.progress = outputs.Progress();
    const MethodSeries series = SeriesOf(inputs.Which());
    report.pointsPerSeries = outputs.PointCount(series.speed);
    const auto point = [](const std::optional<HeadlessOutputs::Point>& kept) -> ReportPoint {
        if (!kept)
            return std::nullopt;
        return std::array{kept->first, kept->second};
    };
    for (Series s : series.All()) {
        report.first.emplace_back(ChartTitle(s), point(outputs.First(s)));
        report.last.emplace_back(ChartTitle(s), point(outputs.Last(s)));
    }
    const auto number = [](const std::optional<Real>& value) {
        return value ? AsDouble(*value) : std::nullopt;
    };
    if (outcome.result) {
        report.stepTotal = outcome.result->stepTotal;
        report.effectiveStep = FormatReal(outcome.result->effectiveStep, ".");
        report.rhsEvaluations = outcome.result->rhsEvaluations;
        if (const std::optional<IntervalEnd>& end = outputs.Final()) {
            report.final = FinalState{number(end->t), number(end->Y), number(end->Q),
                                      number(end->X), number(end->H)};
            report.minSpeed = number(outputs.MinSpeed());
        }
    }
    if (inputs.intervalEnds)
        report.intervalEnds = outputs.TakeIntervalEnds();
    if (inputs.repeat > 0) {
        report.repetitions = outcome.repetitions;
        report.runSecondsMedian = outcome.medianSeconds;
    }
    report.runSeconds = outcome.runSeconds;
    report.cpuSeconds = static_cast<double>(ProcessNanoseconds()) / 1e9;
    report.record = record.Line();
    report.error = outcome.Error();
    return report;
}

void PrintSummary(std::ostream& out, const Inputs& inputs, const HeadlessOutputs& outputs,
                  const RecordKeeper& record, const Outcome& outcome)
{
    const MethodSeries series = SeriesOf(inputs.Which());
    out << "method:            " << inputs.Traits().title
        << (inputs.fixedCount > 0 ? ", " + std::to_string(inputs.fixedCount) + " fixed sub-steps"
                                  : std::string())
        << '\n'
        << "intervals:         " << outputs.Progress().Count() << '\n'
        << "points per series: " << outputs.PointCount(series.speed) << '\n';
    if (outcome.result)
        out << "effective step:    " << FormatReal(outcome.result->effectiveStep, ".") << '\n'
            << "step total:        " << FormatInteger(outcome.result->stepTotal) << '\n';
    const auto text = [](const std::optional<Real>& value) {
        const std::optional<double> converted = value ? AsDouble(*value) : std::nullopt;
        return converted ? ShortestText(*converted) : std::string("-");
    };
    if (outcome.result && outputs.Final()) {
        const IntervalEnd& end = *outputs.Final();
        out << "final state:       t " << text(end.t) << ", Y " << text(end.Y) << ", Q "
            << text(end.Q) << ", X " << text(end.X) << ", H " << text(end.H) << '\n'
            << "smallest speed:    " << text(outputs.MinSpeed()) << '\n';
    }
    if (record.Line())
        out << "record:            " << *record.Line() << '\n';
}

// Whether two runs gave the same bits: their results, progress values, first and last points,
// the ends of their last intervals, their smallest speeds and their records.
bool SameRun(const ExperimentResult& result, const HeadlessOutputs& outputs,
             const RecordKeeper& record, const ExperimentResult& otherResult,
             const HeadlessOutputs& other, const RecordKeeper& otherRecord)
{
    const auto same = [](const std::optional<Real>& a, const std::optional<Real>& b) {
        const long double x = a ? a->LongDouble() : 0.0L;
        const long double y = b ? b->LongDouble() : 0.0L;
        return a.has_value() == b.has_value() && std::memcmp(&x, &y, 10) == 0;
    };
    if (result.stepTotal != otherResult.stepTotal ||
        !same(result.effectiveStep, otherResult.effectiveStep) ||
        outputs.Progress().Count() != other.Progress().Count() ||
        record.Line() != otherRecord.Line() || !same(outputs.MinSpeed(), other.MinSpeed()) ||
        outputs.Final().has_value() != other.Final().has_value())
        return false;
    for (const SeriesEntry& entry : seriesTable)
        if (outputs.PointCount(entry.series) != other.PointCount(entry.series) ||
            outputs.First(entry.series) != other.First(entry.series) ||
            outputs.Last(entry.series) != other.Last(entry.series))
            return false;
    if (!outputs.Final())
        return true;
    const IntervalEnd& end = *outputs.Final();
    const IntervalEnd& otherEnd = *other.Final();
    return same(end.t, otherEnd.t) && same(end.Y, otherEnd.Y) && same(end.Q, otherEnd.Q) &&
           same(end.X, otherEnd.X) && same(end.H, otherEnd.H);
}

// Whether the CSV file is the coefficient file, or the file where its recreation keeps what it
// held (FILE.1), however their paths are written.
bool SameFiles(const PosixFileSystem& fileSystem, const std::string& koefPath,
               const std::string& csvPath)
{
    if (koefPath.empty() || csvPath.empty() || csvPath == "-")
        return false;
    for (const std::string& path : {koefPath, koefPath + ".1"}) {
        const std::optional<PosixFileSystem::Location> koef = fileSystem.Locate(path);
        if (koef && SameFile(*koef, {AT_FDCWD, csvPath}))
            return true;
    }
    return false;
}

// The options, their value names and defaults, and what the help says besides.
void Describe(CLI::App& app, Inputs& inputs)
{
    std::vector<std::string> names;
    for (const MethodTraits& traits : methodTable)
        names.emplace_back(traits.name);
    app.add_option("--method", inputs.method,
                   "euler (explicit Euler, order 1), heun (Heun's explicit trapezoid rule, order "
                   "2), rk4 (classical Runge-Kutta, order 4), refined by step doubling; or dopri5 "
                   "(Dormand-Prince 5(4), order 5, each step's length following its embedded "
                   "error estimate)")
        ->required()
        ->type_name("METHOD")
        ->check(CLI::IsMember(names));

    DescribeModelOptions(app, inputs.fields, true);
    app.add_option("--fixed", inputs.fixedCount,
                   "walk every interval once with N sub-steps (dopri5: N equal steps), without "
                   "trials and without Emax: N from 1 to the finest count")
        ->type_name("N")
        ->check(CLI::Range(1, RunLimits{}.finestCount))
        ->excludes(app.get_option("--emax"))
        ->group("The model (the window's input fields; reals with a point)");
    app.add_option("--finest-count", inputs.finestCount,
                   "the finest sub-step count that a refinement tries: a power of two from 2 to "
                   "1073741824; an interval that needs more fails with \"Emax not reached with N "
                   "sub-steps\" (dopri5: a step shorter than dt / N)")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](const std::string& text) {
                const long long count = std::atoll(text.c_str());
                const bool power =
                    count >= 2 && count <= RunLimits{}.finestCount && (count & (count - 1)) == 0;
                return power ? std::string() : "must be a power of two from 2 to 1073741824";
            },
            ""))
        ->group("The model (the window's input fields; reals with a point)");

    app.add_option("--threads", inputs.threads,
                   "the threads that the run uses: 1, or 2 to have a second thread walk ahead of "
                   "the refinement, also while the points are made, and share the Euler run's "
                   "sums, where that pays (more help no further); the results are the same bits. "
                   "The default is the cores that the process may use, at most 2")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024))
        ->group("Speed");

    const char* output = "Output";
    CLI::Option* repeat =
        app.add_option("--repeat", inputs.repeat,
                       "run the run N times in the process, each giving the same bits (or it is "
                       "an error), the outputs those of the first; run_seconds is the least of "
                       "their times, run_seconds_median their median")
            ->type_name("N")
            ->check(CLI::Range(1, 1000000))
            ->group("Speed");
    app.add_option("--repeat-for", inputs.repeatFor,
                   "with --repeat, repeat further until the repetitions' run seconds add up to "
                   "SECONDS")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](const std::string& text) {
                const double seconds = std::strtod(text.c_str(), nullptr);
                return seconds >= 0 && seconds <= 3600 ? std::string()
                                                       : "must be from 0 to 3600 seconds";
            },
            ""))
        ->needs(repeat)
        ->group("Speed");
    auto* noPlot = app.add_flag("--no-plot", inputs.noPlot,
                                "turn the plot switch off: no points, the same results")
                       ->group(output);
    app.add_option("--csv", inputs.csvPath,
                   "every plotted sub-step as a row t,Y,Q,X,H (- for standard output); never "
                   "over a file that a program holds as its coefficient file")
        ->type_name("FILE")
        ->check(NamesSomething())
        ->excludes(noPlot)
        ->group(output);
    app.add_option("--koef", inputs.koefPath,
                   "recreate FILE at the start, as the window does d:\\koef.txt (in the current "
                   "folder), keeping what it held as FILE.1, and write the Euler run's record to "
                   "it")
        ->type_name("FILE")
        ->check(NamesSomething())
        ->group(output);
    auto* json =
        app.add_flag("--json", inputs.json, "print the summary as one JSON object (keys below)")
            ->group(output);
    app.add_flag("--json-line", inputs.jsonLine,
                 "the same object on a single line, for collecting runs as JSON Lines")
        ->group(output)
        ->excludes(json);
    app.add_flag("--quiet", inputs.quiet, "no progress line on a terminal")->group(output);
    app.add_flag("--interval-ends", inputs.intervalEnds,
                 "the report's interval_ends: [t, Y, Q] at the end of every interval (which "
                 "every run of the same Tmax and dt ends at the same times)")
        ->group(output);

    app.footer(R"help(Exit status: 0 after a run without error, 1 when an error was shown (on
standard error, as the window's error box shows it; a report that cannot be written whole to
standard output too), 2 for bad usage (a model text that does not read, and inputs that a run
refuses at once, too: found before any file is touched), 128 + the signal's number after SIGTERM,
SIGINT or SIGHUP, which stop the run, also while it waits for the reader of a pipe or FIFO; the
coefficient file and the CSV are then written out, the CSV ending with a whole row.

Progress: while standard error is a terminal, the percent that the window's progress bar shows,
on one line that is cleared at the end.

Methods: euler, heun and rk4 double an interval's sub-steps until two counts agree, walk it with
the coarser count and plot its sub-steps; the next interval starts where that walk ended (euler)
or from the finer count's result (heun, rk4). dopri5 walks each interval with steps whose length
follows the error estimate of its embedded pair, max(|dY|, |dQ|) against Emax, multiplied after
each step by min(5, max(0.2, 0.9*(Emax/err)^(1/5))) (after a rejection the next step does not
grow), the run's first step dt and each interval's last step cut to end at the interval's end;
every accepted step is a point. --fixed N walks every interval once with N sub-steps instead, with
no trial, every sub-step a point.

JSON (--json, or --json-line on one line): method, inputs (the texts of the inputs as given, emax
null with --fixed, the plot switch, the finest count and fixed, null without it), intervals,
step_total (the walked sub-steps: dopri5's accepted steps), effective_step (as the window shows
it), rhs_evaluations (the evaluations of the right-hand sides, one DerivY and one DerivQ each,
that the method makes: refined by doubling, every trial integrating both of its counts, and the
plotting pass where it runs: euler 7*S - 3*I, heun 14*S - 6*I and rk4 28*S - 12*I with the plot
switch on, 12*S - 6*I and 24*S - 12*I with it off, for the step total S over I intervals;
dopri5 1 + 6 per step tried, rejected ones included, its seventh stage the next step's first;
with --fixed the walks' sub-steps, S, 2*S, 4*S and 1 + 6*S), run_seconds (the
CPU seconds of the run itself on all its threads, without the process's start), cpu_seconds (the
process's CPU seconds up to the report, its start included), progress (every progress value),
points_per_series, first and last (the first and last point of each
curve, by chart title: "Y(t)" speed over time, "Q(t)" path angle over time, "fazovii portret"
the phase portrait Y against Q, "traektoria" the flight path, height H against distance X),
final (t, Y, Q, X, H at the end of the last interval: its time by the run's clock, the last
sub-step's speed and angle, and the flight path, null without a plotting pass, as with rk4
--no-plot), min_speed (the smallest |Y| over the sub-steps), record (the Euler run's coefficient
line), error; with --interval-ends, interval_ends ([t, Y, Q] at the end of every interval); with
--repeat, repetitions and run_seconds_median. After an error it holds what happened up to it, and
step_total, effective_step, rhs_evaluations, final and min_speed are null.

CSV: t (time at the end of the sub-step), Y (speed), Q (path angle, radians), X (horizontal
distance), H (height, starting at 100). With --csv - the rows take standard output and the plain
summary goes to standard error; --csv - and --json do not go together.

Examples:
  phugoid-run --method rk4 --json
  phugoid-run --method euler --emax 5e-6 --koef koef.txt --csv euler.csv
  phugoid-run --method euler --a 0 --tmax 40 --fixed 1 --csv unstable.csv
  phugoid-run --method dopri5 --emax 1e-10)help");
}

// The whole program but for its last resort, memory that cannot be had.
int Main(int argc, char** argv)
{
    Inputs inputs;
    CLI::App app(
        "phugoid-run: one run of the glider model of phugoid's window, dY/dt = -sin Q - a*Y^2 "
        "and dQ/dt = (Y^2 - cos Q) / Y, by Euler or Runge-Kutta 4 as in the window, or by Heun "
        "or Dormand-Prince 5(4), without the window. It reports what the window would show.",
        "phugoid-run");
    Describe(app, inputs);
    app.set_version_flag("--version", "phugoid-run " PHUGOID_VERSION);
    PosixFileSystem fileSystem = PosixFileSystem::AtWorkingDirectory();
    try {
        app.parse(argc, argv);
        inputs.json = inputs.json || inputs.jsonLine;
        if (inputs.CsvToStandardOutput() && inputs.json)
            throw CLI::ValidationError("--csv -",
                                       "the CSV rows take standard output; use --csv FILE "
                                       "with --json");
        if (SameFiles(fileSystem, inputs.koefPath, inputs.csvPath))
            throw CLI::ValidationError("--koef, --csv",
                                       "the CSV would be the coefficient file or FILE.1, where "
                                       "its recreation keeps the records it held");
        if (inputs.fixedCount > inputs.finestCount)
            throw CLI::ValidationError("--fixed", "must not exceed the finest count, " +
                                                      std::to_string(inputs.finestCount));
        // Every text before any file is created, opened or moved.
        CheckModelTexts(inputs.fields, inputs.fixedCount == 0, inputs.Traits().measuresOscillation);
        CheckRunOf(inputs.Which(), inputs.fields, inputs.fixedCount);
        if (inputs.intervalEnds)
            CheckIntervalEnds(inputs.Which(), inputs.fields, "--interval-ends");
    } catch (const CLI::ParseError& error) {
        return UsageExit(app, error);
    }

    BlockOutput standardError(STDERR_FILENO);
    std::ostream err(&standardError);
    Outcome outcome(standardError);
    const bool progressLine = !inputs.quiet && isatty(STDERR_FILENO);
    BlockOutput standardOutput(STDOUT_FILENO);
    std::ostream out(&standardOutput);
    std::unique_ptr<OutputFile> csvFile;
    std::ostream csvStream(nullptr);
    std::ostream* csv = nullptr;
    if (inputs.CsvToStandardOutput()) {
        csv = &out;
    } else if (!inputs.csvPath.empty()) {
        try {
            csvFile = std::make_unique<OutputFile>(inputs.csvPath);
            csvStream.rdbuf(csvFile.get());
            csv = &csvStream;
        } catch (const RunStopped& stopped) {
            outcome.runError = MessageAsShown(stopped);
        } catch (const EInOutError& error) {
            // Held as a coefficient file: said as the coefficient file says it.
            outcome.Show(error.Code() == 32 ? MessageAsShown(error)
                                            : "Cannot create the CSV file " + inputs.csvPath + ".");
        }
    }
    HeadlessOutputs outputs(!inputs.noPlot, csv, progressLine ? &std::cerr : nullptr,
                            inputs.intervalEnds);

    std::unique_ptr<CoefficientFile> koef;
    if (!inputs.koefPath.empty() && outcome.errorsShown.empty() && !outcome.runError) {
        koef = std::make_unique<CoefficientFile>(fileSystem, inputs.koefPath);
        try {
            koef->Recreate();
        } catch (const Exception& error) {
            outcome.Show(error);
        }
    }

    RecordKeeper record(koef.get());
    const bool csvReady = inputs.csvPath.empty() || csv;  // no run without the CSV asked for
    if (csvReady) {
        // One run, its outputs, record and result; its CPU seconds go to `seconds`, also when it
        // fails.
        std::vector<double> seconds;
        const auto run = [&](HeadlessOutputs& into, RecordKeeper& keeper,
                             std::optional<ExperimentResult>& result) {
            const ExperimentParams params = inputs.Read();
            RunLimits limits;
            limits.finestCount = inputs.finestCount;
            limits.threads = inputs.threads;
            ModelState model;
            const std::int64_t started = ProcessNanoseconds();
            struct Timed {
                std::vector<double>& seconds;
                std::int64_t started;
                ~Timed()
                {
                    seconds.push_back(static_cast<double>(ProcessNanoseconds() - started) / 1e9);
                }
            } timed{seconds, started};
            result = RunExperiment(model, inputs.Which(), params, into, keeper, limits);
        };
        try {
            run(outputs, record, outcome.result);
            // The repetitions make no output; they must give the first run's bits.
            double spent = seconds.back();
            while (static_cast<std::int32_t>(seconds.size()) < inputs.repeat ||
                   (inputs.repeat > 0 && spent < inputs.repeatFor)) {
                HeadlessOutputs again(!inputs.noPlot, nullptr);
                RecordKeeper keeper(nullptr);
                std::optional<ExperimentResult> result;
                run(again, keeper, result);
                spent += seconds.back();
                if (!SameRun(*outcome.result, outputs, record, *result, again, keeper))
                    throw Exception("The repetitions of the run gave different results");
            }
        } catch (const std::exception& error) {
            // Every error of the run, memory that cannot be had and a stop included.
            outcome.runError = MessageAsShown(error);
        }
        if (!seconds.empty()) {
            outcome.repetitions = static_cast<std::int32_t>(seconds.size());
            std::sort(seconds.begin(), seconds.end());
            outcome.runSeconds = seconds.front();
            outcome.medianSeconds = seconds[seconds.size() / 2];
        }
    }
    outputs.ClearProgressLine();
    if (outcome.runError)
        outcome.Show(*outcome.runError);

    if (koef) {
        try {
            koef->Finish();
        } catch (const Exception& error) {
            outcome.Show(error);
        }
    }
    if (csv) {
        const BlockOutput& rows = csvFile ? *csvFile : standardOutput;
        const bool written = csvFile ? csvFile->Close() : standardOutput.Flush();
        // After a stop the CSV ends with the rows written so far; the stop is shown already.
        if (!written && !rows.Stopped())
            outcome.Show("Cannot write the CSV file " + inputs.csvPath + ".");
    }

    // The report, checked to its last byte; the summary goes to standard error when the CSV rows
    // took standard output.
    BlockOutput& report = inputs.CsvToStandardOutput() ? standardError : standardOutput;
    try {
        if (inputs.json)
            WriteRunReport(out, ReportOf(inputs, outputs, record, outcome), inputs.jsonLine);
        else if (outcome.errorsShown.empty())
            PrintSummary(inputs.CsvToStandardOutput() ? err : out, inputs, outputs, record,
                         outcome);
    } catch (const std::bad_alloc&) {
        // The report takes its memory before it writes anything: none of it went out.
        err << "Out of memory." << std::endl;
        return ReceivedStopSignal() ? 128 + ReceivedStopSignal() : 1;
    }
    const bool reported = report.Flush() || report.Stopped();
    if (!reported && &report == &standardOutput)
        err << "Cannot write to standard output." << std::endl;

    if (const int signal = ReceivedStopSignal())
        return 128 + signal;
    return outcome.errorsShown.empty() && reported ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    OpenStandardDescriptors();
    IgnoreWriteSignals();
    HandleStopSignals();
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "Out of memory.\n";
        return 1;
    }
}
