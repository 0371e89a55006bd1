#include "study/StudyReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/Methods.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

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

// A table's row: its first two cells on the left of their columns, the others on the right.
void PrintRow(std::ostream& out, const std::vector<std::string>& cells,
              const std::vector<std::size_t>& widths)
{
    for (std::size_t i = 0; i < cells.size(); ++i)
        out << (i == 0 ? "" : " ") << Column(cells[i], widths[i], i >= 2);
}

nlohmann::ordered_json CountJson(const std::optional<std::int64_t>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

std::string StepText(const StudyRun& run)
{
    return run.effectiveStep.empty() ? "-" : Text(TextValue(run.effectiveStep));
}

void PrintLine(std::ostream& out, const nlohmann::ordered_json& line)
{
    out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace

void PrintWorkPrecisionTable(std::ostream& out, const std::vector<StudyRun>& runs,
                             const std::optional<StudyRun>& reference,
                             std::optional<double> referenceError,
                             const std::vector<MethodSlopes>& slopes)
{
    const bool drift = std::any_of(runs.begin(), runs.end(), [](const StudyRun& run) {
        return run.invariantDrift.has_value();
    });
    std::vector<std::size_t> widths = {6, 8, 11, 14, 14, 10, 10, 11, 10};
    std::vector<std::string> titles = {"method",    "Emax",           "step total",
                                       "RHS evals", "effective step", "error Y",
                                       "error Q",   "error along",    "min speed"};
    if (drift) {
        widths.push_back(10);
        titles.push_back("drift of I");
    }
    widths.push_back(9);
    titles.push_back("run s");
    const auto row = [&](const std::vector<std::string>& cells) { PrintRow(out, cells, widths); };
    row(titles);
    out << '\n';
    for (const StudyRun& run : runs) {
        std::vector<std::string> cells = {run.method,
                                          run.emax,
                                          CountText(run.stepTotal, "-"),
                                          CountText(run.rhsEvaluations, "-"),
                                          StepText(run),
                                          Text(run.errorY),
                                          Text(run.errorQ),
                                          Text(run.errorAlong),
                                          Text(run.minSpeed)};
        if (drift)
            cells.push_back(Text(run.invariantDrift));
        cells.push_back(Text(run.runSeconds));
        row(cells);
        if (!run.error.empty())
            out << "  " << run.error;
        out << '\n';
    }
    if (reference)
        out << "reference: " << reference->method << " at Emax " << reference->emax
            << " (step total " << *reference->stepTotal << "), its own error about "
            << Text(referenceError) << " (its difference from the next looser candidate)\n";
    else
        out << "reference: none completed, so there are no errors\n";
    for (const MethodSlopes& method : slopes) {
        out << method.method << ": step total against Emax, slope "
            << SlopeText(method.stepTotalOverEmax) << " (" << method.stepTotalOverEmax.points
            << " runs); error against RHS evaluations, slope "
            << SlopeText(method.errorOverRhsEvaluations) << " ("
            << method.errorOverRhsEvaluations.points
            << " runs); error along the run against RHS evaluations, slope "
            << SlopeText(method.errorAlongOverRhsEvaluations)
            << "; error against run seconds, slope " << SlopeText(method.errorOverRunSeconds);
        if (drift)
            out << "; drift of the invariant against RHS evaluations, slope "
                << SlopeText(method.driftOverRhsEvaluations);
        out << '\n';
    }
}

void PrintWorkPrecisionJsonLines(std::ostream& out, const std::vector<StudyRun>& runs,
                                 const std::optional<StudyRun>& reference,
                                 std::optional<double> referenceError,
                                 const std::vector<MethodSlopes>& slopes)
{
    for (const StudyRun& run : runs) {
        nlohmann::ordered_json line = {{"method", run.method},
                                       {"emax", run.emax},
                                       {"step_total", CountJson(run.stepTotal)},
                                       {"effective_step", TextJson(run.effectiveStep)},
                                       {"last_t", OptionalJson(run.lastTime)},
                                       {"last_y", OptionalJson(run.lastY)},
                                       {"last_q", OptionalJson(run.lastQ)},
                                       {"error_y", OptionalJson(run.errorY)},
                                       {"error_q", OptionalJson(run.errorQ)},
                                       {"error_along", OptionalJson(run.errorAlong)},
                                       {"invariant_drift", OptionalJson(run.invariantDrift)},
                                       {"min_speed", OptionalJson(run.minSpeed)},
                                       {"cpu_seconds", OptionalJson(run.cpuSeconds)},
                                       {"rhs_evaluations", CountJson(run.rhsEvaluations)},
                                       {"run_seconds", OptionalJson(run.runSeconds)},
                                       {"error", TextJson(run.error)}};
        PrintLine(out, line);
    }
    nlohmann::ordered_json summary = {
        {"reference", reference ? nlohmann::ordered_json{{"method", reference->method},
                                                         {"emax", reference->emax}}
                                : nlohmann::ordered_json()},
        {"reference_error", OptionalJson(referenceError)},
        {"slopes", nlohmann::ordered_json::object()}};
    for (const MethodSlopes& method : slopes)
        summary["slopes"][method.method] = {
            {"step_total_over_emax", OptionalJson(method.stepTotalOverEmax.value)},
            {"error_over_step_total", OptionalJson(method.errorOverStepTotal.value)},
            {"error_over_rhs_evaluations", OptionalJson(method.errorOverRhsEvaluations.value)},
            {"error_over_run_seconds", OptionalJson(method.errorOverRunSeconds.value)},
            {"error_along_over_rhs_evaluations",
             OptionalJson(method.errorAlongOverRhsEvaluations.value)},
            {"invariant_drift_over_rhs_evaluations",
             OptionalJson(method.driftOverRhsEvaluations.value)}};
    out << summary.dump() << '\n';
}

void PrintSweepTable(std::ostream& out, const Sweep& sweep, const std::vector<StudyRun>& runs)
{
    std::size_t valueWidth = sweep.name.size();
    for (const std::string& value : sweep.values)
        valueWidth = std::max(valueWidth, value.size());
    const auto row = [&](const std::vector<std::string>& cells) {
        PrintRow(out, cells, {6, valueWidth, 11, 14, 14, 10, 10, 10, 9});
    };
    row({"method", sweep.name, "step total", "RHS evals", "effective step", "min speed",
         "amplitude", "share", "run s"});
    out << '\n';
    for (const StudyRun& run : runs) {
        row({run.method, run.varied, CountText(run.stepTotal, "-"),
             CountText(run.rhsEvaluations, "-"), StepText(run), Text(run.minSpeed),
             Text(run.amplitude), Text(run.share), Text(run.runSeconds)});
        if (!run.error.empty())
            out << "  " << run.error;
        else if (TraitsOf(*MethodNamed(run.method)).measuresOscillation && !run.amplitude)
            out << "  no period found";
        out << '\n';
    }
}

void PrintSweepJsonLines(std::ostream& out, const Sweep& sweep, const std::vector<StudyRun>& runs)
{
    for (const StudyRun& run : runs)
        PrintLine(out, {{"method", run.method},
                        {sweep.name, TextValue(run.varied)},
                        {"emax", run.emax},
                        {"step_total", CountJson(run.stepTotal)},
                        {"effective_step", TextJson(run.effectiveStep)},
                        {"last_t", OptionalJson(run.lastTime)},
                        {"last_y", OptionalJson(run.lastY)},
                        {"last_q", OptionalJson(run.lastQ)},
                        {"min_speed", OptionalJson(run.minSpeed)},
                        {"amplitude", OptionalJson(run.amplitude)},
                        {"share", OptionalJson(run.share)},
                        {"cpu_seconds", OptionalJson(run.cpuSeconds)},
                        {"rhs_evaluations", CountJson(run.rhsEvaluations)},
                        {"run_seconds", OptionalJson(run.runSeconds)},
                        {"error", TextJson(run.error)}});
}

}  // namespace phugoid
