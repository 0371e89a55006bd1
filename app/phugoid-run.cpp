// phugoid-run: one Euler or Runge–Kutta run with the window's inputs, without a window. Reports
// what the window would show: the result fields, the progress values, the points of the four
// curves and the Euler run's coefficient record.
//
// Exit status: 0 after a run without error, 1 when an error was shown, 2 for bad usage.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <memory>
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
    nlohmann::ordered_json report = {
        {"method", inputs.method},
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
    std::cout << report.dump(2) << '\n';
}

void PrintSummary(const Inputs& inputs, const HeadlessOutputs& outputs,
                  const RecordKeeper& record, const Outcome& outcome)
{
    const MethodSeries& series = inputs.Euler() ? eulerSeries : rungeKuttaSeries;
    std::cout << "method:            " << (inputs.Euler() ? "Euler" : "Runge-Kutta 4") << '\n'
              << "intervals:         " << outputs.Progress().size() << '\n'
              << "points per series: " << outputs.PointCount(series.speed) << '\n';
    if (outcome.result)
        std::cout << "effective step:    " << FormatReal(outcome.result->effectiveStep, ".")
                  << '\n'
                  << "step total:        " << FormatInteger(outcome.result->stepTotal) << '\n';
    if (record.Line())
        std::cout << "record:            " << *record.Line() << '\n';
    if (outcome.runError)
        std::cout << "error:             " << *outcome.runError << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    Inputs inputs;
    CLI::App app("One Euler or Runge-Kutta 4 run of the glider model, as the window would run it.",
                 "phugoid-run");
    app.add_option("--method", inputs.method, "euler or rk4")
        ->required()
        ->check(CLI::IsMember({"euler", "rk4"}));
    app.add_option("--a", inputs.fields.a, "drag coefficient")->capture_default_str();
    app.add_option("--yn", inputs.fields.yn, "initial speed")->capture_default_str();
    app.add_option("--qn", inputs.fields.qn, "initial angle, radians")->capture_default_str();
    app.add_option("--emax", inputs.fields.Emax, "tolerance of the refinement")
        ->capture_default_str();
    app.add_option("--tmax", inputs.fields.Tmax, "time span")->capture_default_str();
    app.add_option("--dt", inputs.fields.dt, "interval length")->capture_default_str();
    app.add_option("--f", inputs.fields.f, "number of cosine coefficients (Euler)")
        ->capture_default_str();
    app.add_flag("--no-plot", inputs.noPlot, "turn the plot switch off");
    app.add_option("--csv", inputs.csvPath, "write every plotted sub-step as a row t,Y,Q,X,H");
    app.add_option("--koef", inputs.koefPath,
                   "recreate this coefficient file at the start and write the Euler record to it");
    app.add_flag("--json", inputs.json, "print the summary as one JSON object");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }

    Outcome outcome;
    std::ofstream csv;
    if (!inputs.csvPath.empty()) {
        csv.open(inputs.csvPath, std::ios::binary | std::ios::trunc);
        if (!csv) {
            std::cerr << "Cannot create the CSV file " << inputs.csvPath << ".\n";
            return 1;
        }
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

    HeadlessOutputs outputs(!inputs.noPlot, csv.is_open() ? &csv : nullptr);
    RecordKeeper record(koef.get());
    try {
        const ExperimentParams params = inputs.Read();
        outcome.result = inputs.Euler() ? EulerExperiment(params, outputs, record)
                                        : RungeKuttaExperiment(params, outputs);
    } catch (const Exception& error) {
        outcome.runError = MessageAsShown(error);
        outcome.Show(error);
    }

    if (koef) {
        try {
            koef->Finish();
        } catch (const Exception& error) {
            outcome.Show(error);
        }
    }
    if (csv.is_open()) {
        csv.close();
        if (!csv)
            outcome.Show("Cannot write the CSV file " + inputs.csvPath + ".");
    }

    if (inputs.json)
        PrintJson(inputs, outputs, record, outcome);
    else
        PrintSummary(inputs, outputs, record, outcome);
    return outcome.errorsShown.empty() ? 0 : 1;
}
