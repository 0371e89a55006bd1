#include "study/Study.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "text/NumberText.h"

namespace phugoid {

namespace {

Slope FitLine(const std::vector<std::pair<double, double>>& points)
{
    Slope slope;
    slope.points = static_cast<int>(points.size());
    if (points.size() < 2)
        return slope;
    double meanX = 0;
    double meanY = 0;
    slope.fromX = points.front().first;
    slope.toX = points.front().first;
    for (const auto& [x, y] : points) {
        meanX += x;
        meanY += y;
        slope.fromX = std::min(slope.fromX, x);
        slope.toX = std::max(slope.toX, x);
    }
    meanX /= static_cast<double>(points.size());
    meanY /= static_cast<double>(points.size());
    double sxy = 0;
    double sxx = 0;
    for (const auto& [x, y] : points) {
        sxy += (x - meanX) * (y - meanY);
        sxx += (x - meanX) * (x - meanX);
    }
    if (sxx > 0) {
        slope.value = sxy / sxx;
        slope.intercept = meanY - *slope.value * meanX;
    }
    return slope;
}

// The Euler run's record: the amplitude and the share, each in the text the coefficient file
// gives it.
void ReadRecord(const std::string& record, StudyRun& run)
{
    double values[2];
    const char* at = record.data();
    const char* const end = at + record.size();
    for (double& value : values) {
        while (at < end && *at == ' ')
            ++at;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc())
            return;
        at = next;
    }
    run.amplitude = values[0];
    run.share = values[1];
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string OptionalText(const std::optional<double>& value)
{
    return value ? ShortestText(*value) : std::string();
}

// The process's CPU seconds, to the millisecond.
std::string SecondsText(const std::optional<double>& seconds)
{
    return seconds ? RoundedText(*seconds, std::chars_format::fixed, 3) : std::string();
}

}  // namespace

std::string EmaxText(double emax)
{
    std::string text = RoundedText(emax, std::chars_format::scientific, 2);
    const std::size_t exponent = text.find('e');
    std::size_t end = exponent;
    while (end > 0 && text[end - 1] == '0')
        --end;
    if (end > 0 && text[end - 1] == '.')
        --end;
    return text.erase(end, exponent - end);
}

std::vector<std::string> EmaxGrid(double from, double to, int perDecade)
{
    std::vector<std::string> grid;
    if (!(from >= to && to > 0) || perDecade < 1)
        return grid;
    const int first = static_cast<int>(std::ceil(-std::log10(from) * perDecade - 1e-9));
    const int last = static_cast<int>(std::floor(-std::log10(to) * perDecade + 1e-9));
    for (int k = first; k <= last; ++k)
        grid.push_back(EmaxText(std::pow(10.0, -static_cast<double>(k) / perDecade)));
    return grid;
}

GridRange DefaultGridRange(Method method)
{
    switch (method) {
    case Method::Euler: return {1e-2, 1e-7};
    case Method::Heun: return {1e-3, 1e-10};
    case Method::RungeKutta: return {1e-6, 1e-14};
    case Method::DormandPrince: return {1e-5, 1e-16};
    }
    return {1e-2, 1e-7};
}

std::string CountText(const std::optional<std::int64_t>& count, std::string_view absent)
{
    return count ? std::to_string(*count) : std::string(absent);
}

double TextValue(const std::string& text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

StudyRun ReadRun(const RunReport& report)
{
    StudyRun run;
    run.method = report.inputs.method;
    run.emax = report.inputs.fields.Emax;
    run.stepTotal = report.stepTotal;
    run.rhsEvaluations = report.rhsEvaluations;
    run.runSeconds = report.runSeconds;
    run.cpuSeconds = report.cpuSeconds;
    run.effectiveStep = report.effectiveStep.value_or("");
    run.intervals = report.intervals;
    const auto lastOf = [&](const char* title) -> ReportPoint {
        for (const auto& [chart, point] : report.last)
            if (chart == title)
                return point;
        return std::nullopt;
    };
    const ReportPoint speed = lastOf("Y(t)");
    const ReportPoint angle = lastOf("Q(t)");
    if (speed && angle) {
        run.lastTime = (*speed)[0];
        run.lastY = (*speed)[1];
        run.lastQ = (*angle)[1];
    }
    // The final state where the report gives it: its time is the end of the last interval.
    if (report.final && report.final->t && report.final->Y && report.final->Q) {
        run.lastTime = report.final->t;
        run.lastY = report.final->Y;
        run.lastQ = report.final->Q;
    }
    run.minSpeed = report.minSpeed;
    if (report.intervalEnds)
        for (const IntervalEndPoint& end : *report.intervalEnds) {
            if (!end[0] || !end[1] || !end[2]) {
                run.intervalEnds.clear();
                break;
            }
            run.intervalEnds.push_back({*end[0], *end[1], *end[2]});
        }
    if (report.record)
        ReadRecord(*report.record, run);
    if (report.error)
        run.error = *report.error;
    else if (!run.stepTotal || !run.lastY)
        run.error = "phugoid-run gave no result.";
    return run;
}

std::vector<std::string> ReferenceCandidates(double smallestEmax, int perDecade)
{
    const int smallest = static_cast<int>(std::lround(-std::log10(smallestEmax) * perDecade));
    std::vector<std::string> candidates;
    for (int k = smallest + 4 * perDecade; k > smallest; k -= perDecade)
        candidates.push_back(EmaxText(std::pow(10.0, -static_cast<double>(k) / perDecade)));
    return candidates;
}

void CompareWithReference(std::vector<StudyRun>& runs, const StudyRun& reference)
{
    for (StudyRun& run : runs) {
        if (!run.Succeeded() || run.lastTime != reference.lastTime)
            continue;
        run.errorY = std::fabs(*run.lastY - *reference.lastY);
        run.errorQ = std::fabs(*run.lastQ - *reference.lastQ);
        // Every run of the study ends its intervals at the same times.
        const std::vector<std::array<double, 3>>& ends = run.intervalEnds;
        if (ends.empty() || ends.size() != reference.intervalEnds.size())
            continue;
        double largest = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const std::array<double, 3>& there = reference.intervalEnds[i];
            if (ends[i][0] != there[0]) {
                largest = -1;
                break;
            }
            largest = std::max(
                {largest, std::fabs(ends[i][1] - there[1]), std::fabs(ends[i][2] - there[2])});
        }
        if (largest >= 0)
            run.errorAlong = largest;
    }
}

void MeasureInvariantDrift(std::vector<StudyRun>& runs, const ParamsFields& model)
{
    if (TextValue(model.a) != 0)
        return;
    // In extended precision, from the doubles that the runs report.
    const auto invariant = [](long double Y, long double Q) {
        return Y * Y * Y / 3 - Y * std::cos(Q);
    };
    const long double start = invariant(TextValue(model.yn), TextValue(model.qn));
    for (StudyRun& run : runs) {
        if (!run.Succeeded() || run.intervalEnds.empty())
            continue;
        long double largest = 0;
        for (const std::array<double, 3>& end : run.intervalEnds)
            largest = std::max(largest, std::fabs(invariant(end[1], end[2]) - start));
        run.invariantDrift = static_cast<double>(largest);
    }
}

std::optional<double> LargerError(const StudyRun& run)
{
    if (!run.errorY || !run.errorQ)
        return std::nullopt;
    return std::max(*run.errorY, *run.errorQ);
}

MethodSlopes FitSlopes(const std::vector<StudyRun>& runs, const std::string& method, double floor)
{
    std::vector<std::pair<double, double>> steps;
    std::vector<std::pair<double, double>> overWork;
    std::vector<std::pair<double, double>> overTime;
    std::vector<std::pair<double, double>> overSteps;
    std::vector<std::pair<double, double>> alongOverWork;
    std::vector<std::pair<double, double>> driftOverWork;
    for (const StudyRun& run : runs) {
        if (run.method != method || !run.Succeeded() || *run.stepTotal <= run.intervals)
            continue;
        const double total = static_cast<double>(*run.stepTotal);
        steps.emplace_back(std::log10(TextValue(run.emax)), std::log10(total));
        std::optional<double> work;
        if (run.rhsEvaluations)
            work = std::log10(static_cast<double>(*run.rhsEvaluations));
        if (run.errorAlong && *run.errorAlong > 10 * floor && work)
            alongOverWork.emplace_back(*work, std::log10(*run.errorAlong));
        if (run.invariantDrift && *run.invariantDrift > 0 && work)
            driftOverWork.emplace_back(*work, std::log10(*run.invariantDrift));
        const std::optional<double> error = LargerError(run);
        if (!error || !(*error > 10 * floor))
            continue;
        overSteps.emplace_back(std::log10(total), std::log10(*error));
        if (work)
            overWork.emplace_back(*work, std::log10(*error));
        if (run.runSeconds && *run.runSeconds > 0)
            overTime.emplace_back(std::log10(*run.runSeconds), std::log10(*error));
    }
    return {method,
            FitLine(steps),
            FitLine(overWork),
            FitLine(overTime),
            FitLine(overSteps),
            FitLine(alongOverWork),
            FitLine(driftOverWork)};
}

std::string StudyCsv(const std::vector<StudyRun>& runs)
{
    std::ostringstream csv;
    csv << "method,emax,step_total,effective_step,last_t,last_y,last_q,error_y,error_q,error_along,"
           "invariant_drift,min_speed,cpu_seconds,rhs_evaluations,run_seconds,error\n";
    for (const StudyRun& run : runs)
        csv << run.method << ',' << run.emax << ',' << CountText(run.stepTotal, "") << ','
            << run.effectiveStep << ',' << OptionalText(run.lastTime) << ','
            << OptionalText(run.lastY) << ',' << OptionalText(run.lastQ) << ','
            << OptionalText(run.errorY) << ',' << OptionalText(run.errorQ) << ','
            << OptionalText(run.errorAlong) << ',' << OptionalText(run.invariantDrift) << ','
            << OptionalText(run.minSpeed) << ',' << SecondsText(run.cpuSeconds) << ','
            << CountText(run.rhsEvaluations, "") << ',' << OptionalText(run.runSeconds) << ','
            << CsvField(run.error) << '\n';
    return csv.str();
}

std::string SweepCsv(const std::string& name, const std::vector<StudyRun>& runs)
{
    std::ostringstream csv;
    csv << "method," << name
        << ",emax,step_total,effective_step,last_t,last_y,last_q,min_speed,amplitude,share,"
           "cpu_seconds,rhs_evaluations,run_seconds,error\n";
    for (const StudyRun& run : runs)
        csv << run.method << ',' << run.varied << ',' << run.emax << ','
            << CountText(run.stepTotal, "") << ',' << run.effectiveStep << ','
            << OptionalText(run.lastTime) << ',' << OptionalText(run.lastY) << ','
            << OptionalText(run.lastQ) << ',' << OptionalText(run.minSpeed) << ','
            << OptionalText(run.amplitude) << ',' << OptionalText(run.share) << ','
            << SecondsText(run.cpuSeconds) << ',' << CountText(run.rhsEvaluations, "") << ','
            << OptionalText(run.runSeconds) << ',' << CsvField(run.error) << '\n';
    return csv.str();
}

}  // namespace phugoid
