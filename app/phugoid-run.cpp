// phugoid-run: one Euler or Runge–Kutta run with the window's inputs, without a window. Reports
// what the window would show: the result fields, the progress values, the points of the four
// curves and the Euler run's coefficient record.
//
// Exit status: 0 after a run without error, 1 when an error was shown, 2 for bad usage. Errors go
// to standard error only; the plain summary goes to standard output when no error was shown (to
// standard error when the CSV rows take standard output), the JSON summary always.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "app/HeadlessOutputs.h"
#include "experiments/EulerExperiment.h"
#include "experiments/RungeKuttaExperiment.h"
#include "output/CoefficientFile.h"
#include "output/PosixFileSystem.h"
#include "ui/NumberText.h"
#include "ui/ReadParams.h"

using namespace phugoid;

namespace {

// The inputs as texts, with the window's defaults, read as the window reads its fields.
struct Inputs {
    std::string method;
    ParamsFields fields{"0.1", "4", "4.5", "0.00005", "20", "0.25", "20"};
    bool noPlot = false;
    std::string csvPath;
    std::string koefPath;
    bool json = false;
    bool jsonLine = false;
    bool quiet = false;

    bool CsvToStandardOutput() const { return csvPath == "-"; }

    bool Euler() const { return method == "euler"; }

    ExperimentParams Read() const
    {
        return ReadParams(Euler() ? Method::Euler : Method::RungeKutta, fields, ".");
    }
};

// Everything that happened: the run's outcome and the errors shown, in order.
struct Outcome {
    std::optional<ExperimentResult> result;
    std::optional<std::string> runError;
    std::vector<std::string> errorsShown;

    void Show(const std::exception& error) { Show(MessageAsShown(error)); }
    void Show(const std::string& message)
    {
        errorsShown.push_back(message);
        std::cerr << message << '\n';
    }
};

nlohmann::ordered_json PointJson(const std::optional<HeadlessOutputs::Point>& point)
{
    if (!point)
        return nullptr;
    return nlohmann::ordered_json::array({point->first, point->second});
}

void PrintJson(const Inputs& inputs, const HeadlessOutputs& outputs, const RecordKeeper& record,
               const Outcome& outcome)
{
    const MethodSeries& series = inputs.Euler() ? eulerSeries : rungeKuttaSeries;
    nlohmann::ordered_json first = nlohmann::ordered_json::object();
    nlohmann::ordered_json last = nlohmann::ordered_json::object();
    for (Series s : {series.speed, series.angle, series.phase, series.flightPath}) {
        first[ChartTitle(s)] = PointJson(outputs.First(s));
        last[ChartTitle(s)] = PointJson(outputs.Last(s));
    }
    const ParamsFields& fields = inputs.fields;
    nlohmann::ordered_json report = {
        {"method", inputs.method},
        {"inputs",
         {{"a", fields.a},
          {"yn", fields.yn},
          {"qn", fields.qn},
          {"emax", fields.Emax},
          {"tmax", fields.Tmax},
          {"dt", fields.dt},
          {"f", fields.f},
          {"plot", !inputs.noPlot}}},
        {"intervals", outputs.Progress().size()},
        {"step_total", nullptr},
        {"effective_step", nullptr},
        {"progress", outputs.Progress()},
        {"points_per_series", outputs.PointCount(series.speed)},
        {"first", first},
        {"last", last},
        {"record", nullptr},
        {"error", nullptr},
    };
    if (outcome.result) {
        report["step_total"] = outcome.result->stepTotal;
        report["effective_step"] = FormatReal(outcome.result->effectiveStep, ".");
    }
    if (record.Line())
        report["record"] = *record.Line();
    if (outcome.runError)
        report["error"] = *outcome.runError;
    // Messages repeat the field texts, which need not be UTF-8: the JSON shows any invalid
    // sequence as U+FFFD, while standard error keeps the bytes.
    std::cout << report.dump(inputs.jsonLine ? -1 : 2, ' ', false,
                             nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
}

void PrintSummary(std::ostream& out, const Inputs& inputs, const HeadlessOutputs& outputs,
                  const RecordKeeper& record, const Outcome& outcome)
{
    const MethodSeries& series = inputs.Euler() ? eulerSeries : rungeKuttaSeries;
    out << "method:            " << (inputs.Euler() ? "Euler" : "Runge-Kutta 4") << '\n'
        << "intervals:         " << outputs.Progress().size() << '\n'
        << "points per series: " << outputs.PointCount(series.speed) << '\n';
    if (outcome.result)
        out << "effective step:    " << FormatReal(outcome.result->effectiveStep, ".") << '\n'
            << "step total:        " << FormatInteger(outcome.result->stepTotal) << '\n';
    if (record.Line())
        out << "record:            " << *record.Line() << '\n';
}

// Whether the coefficient file and the CSV file are one file, however their paths are written.
bool SameFile(const std::string& koefPath, const std::string& csvPath)
{
    if (koefPath.empty() || csvPath.empty() || csvPath == "-")
        return false;
    const std::optional<std::string> koef =
        PosixFileSystem::AtWorkingDirectory().NativePath(koefPath);
    if (!koef)
        return false;
    std::error_code error;
    if (std::filesystem::exists(*koef, error) && std::filesystem::exists(csvPath, error))
        return std::filesystem::equivalent(*koef, csvPath, error);
    return std::filesystem::weakly_canonical(std::filesystem::absolute(*koef, error), error) ==
           std::filesystem::weakly_canonical(std::filesystem::absolute(csvPath, error), error);
}

// The options, their value names and defaults, and what the help says besides.
void Describe(CLI::App& app, Inputs& inputs)
{
    app.add_option("--method", inputs.method,
                   "euler (explicit Euler) or rk4 (classical Runge-Kutta of order 4)")
        ->required()
        ->type_name("METHOD")
        ->check(CLI::IsMember({"euler", "rk4"}));

    const char* model = "The model (the window's input fields; reals with a point)";
    const auto real = [&](const char* name, std::string& field, const char* description) {
        app.add_option(name, field, description)
            ->type_name("REAL")
            ->capture_default_str()
            ->group(model);
    };
    real("--a", inputs.fields.a, "drag coefficient a in dY/dt = -sin Q - a*Y^2");
    real("--yn", inputs.fields.yn, "speed Y at the start");
    real("--qn", inputs.fields.qn, "path angle Q at the start, in radians");
    real("--emax", inputs.fields.Emax,
         "tolerance: an interval's sub-steps double until two counts agree within it (rk4: "
         "their difference / 15)");
    real("--tmax", inputs.fields.Tmax, "time span: intervals start while their start <= it");
    real("--dt", inputs.fields.dt, "interval length");
    app.add_option("--f", inputs.fields.f,
                   "Euler only: cosine coefficients of Q summed (at most 10000; hexadecimal "
                   "after $, x or 0x)")
        ->type_name("INT")
        ->capture_default_str()
        ->group(model);

    const char* output = "Output";
    auto* noPlot = app.add_flag("--no-plot", inputs.noPlot,
                                "turn the plot switch off: no points, the same results")
                       ->group(output);
    app.add_option("--csv", inputs.csvPath,
                   "every plotted sub-step as a row t,Y,Q,X,H (- for standard output)")
        ->type_name("FILE")
        ->excludes(noPlot)
        ->group(output);
    app.add_option("--koef", inputs.koefPath,
                   "recreate FILE at the start, as the window does d:\\koef.txt (in the current "
                   "folder), and write the Euler run's record to it")
        ->type_name("FILE")
        ->group(output);
    auto* json =
        app.add_flag("--json", inputs.json, "print the summary as one JSON object (keys below)")
            ->group(output);
    app.add_flag("--json-line", inputs.jsonLine,
                 "the same object on a single line, for collecting runs as JSON Lines")
        ->group(output)
        ->excludes(json);
    app.add_flag("--quiet", inputs.quiet, "no progress line on a terminal")->group(output);

    app.footer(R"help(Exit status: 0 after a run without error, 1 when an error was shown (on
standard error, as the window's error box shows it), 2 for bad usage.

Progress: while standard error is a terminal, the percent that the window's progress bar shows,
on one line that is cleared at the end.

JSON (--json, or --json-line on one line): method, inputs (the texts of the inputs as given,
and the plot switch), intervals, step_total, effective_step (as the window shows it), progress
(every progress value), points_per_series, first and last (the first and last point of each
curve, by chart title: "Y(t)" speed over time, "Q(t)" path angle over time, "fazovii portret"
the phase portrait Y against Q, "traektoria" the flight path, height H against distance X),
record (the Euler run's coefficient line), error. After an error it holds what happened up to
it, and step_total and effective_step are null.

CSV: t (time at the end of the sub-step), Y (speed), Q (path angle, radians), X (horizontal
distance), H (height, starting at 100). With --csv - the rows take standard output and the plain
summary goes to standard error; --csv - and --json do not go together.

Examples:
  phugoid-run --method rk4 --json
  phugoid-run --method euler --emax 5e-6 --koef koef.txt --csv euler.csv)help");
}

}  // namespace

int main(int argc, char** argv)
{
    Inputs inputs;
    CLI::App app("phugoid-run: one Euler or Runge-Kutta 4 run of the glider model of phugoid's "
                 "window, dY/dt = -sin Q - a*Y^2 and dQ/dt = (Y^2 - cos Q) / Y, without the "
                 "window. It reports what the window would show.",
                 "phugoid-run");
    Describe(app, inputs);
    app.set_version_flag("--version", "phugoid-run " PHUGOID_VERSION);
    try {
        app.parse(argc, argv);
        inputs.json = inputs.json || inputs.jsonLine;
        if (inputs.CsvToStandardOutput() && inputs.json)
            throw CLI::ValidationError("--csv -",
                                       "the CSV rows take standard output; use --csv FILE "
                                       "with --json");
        if (SameFile(inputs.koefPath, inputs.csvPath))
            throw CLI::ValidationError("--koef, --csv",
                                       "name the same file; the coefficient file's "
                                       "recreation would delete the CSV");
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }

    Outcome outcome;
    std::ofstream csvFile;
    std::ostream* csv = nullptr;
    if (inputs.CsvToStandardOutput()) {
        csv = &std::cout;
    } else if (!inputs.csvPath.empty()) {
        csvFile.open(inputs.csvPath, std::ios::binary | std::ios::trunc);
        if (!csvFile) {
            std::cerr << "Cannot create the CSV file " << inputs.csvPath << ".\n";
            return 1;
        }
        csv = &csvFile;
    }

    std::unique_ptr<PosixFileSystem> fileSystem;
    std::unique_ptr<CoefficientFile> koef;
    if (!inputs.koefPath.empty()) {
        fileSystem = std::make_unique<PosixFileSystem>(PosixFileSystem::AtWorkingDirectory());
        koef = std::make_unique<CoefficientFile>(*fileSystem, inputs.koefPath);
        try {
            koef->Recreate();
        } catch (const Exception& error) {
            outcome.Show(error);
        }
    }

    const bool progressLine = !inputs.quiet && isatty(STDERR_FILENO);
    HeadlessOutputs outputs(!inputs.noPlot, csv, progressLine ? &std::cerr : nullptr);
    RecordKeeper record(koef.get());
    try {
        const ExperimentParams params = inputs.Read();
        outcome.result = inputs.Euler() ? EulerExperiment(params, outputs, record)
                                        : RungeKuttaExperiment(params, outputs);
    } catch (const std::exception& error) {
        // Every error of the run, memory that cannot be had included.
        outcome.runError = MessageAsShown(error);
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
        if (csvFile.is_open())
            csvFile.close();
        else
            csv->flush();
        if (!*csv)
            outcome.Show("Cannot write the CSV file " + inputs.csvPath + ".");
    }

    if (inputs.json)
        PrintJson(inputs, outputs, record, outcome);
    else if (outcome.errorsShown.empty())
        PrintSummary(inputs.CsvToStandardOutput() ? std::cerr : std::cout, inputs, outputs,
                     record, outcome);
    return outcome.errorsShown.empty() ? 0 : 1;
}
