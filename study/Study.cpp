/*
 * Turns the reports of runs into measurements and fits straight lines to them on logarithmic axes.
 * ReadRun makes a StudyRun of a report; CompareWithReference and MeasureInvariantDrift then fill
 * in its optional errors and drift. FitSlopes and FitOrders read those fields, so they must come
 * after both: a value that is still empty is not an error to them, its point is just not drawn.
 * The Emax texts that the grids and the reference candidates share come from EmaxText, and
 * TextValue turns such texts back into numbers.
 */
#include "study/Study.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "text/NumberText.h"

namespace phugoid {

namespace {

// The slope through the fitted points, with the points left out beside it.
Slope Fitted(std::vector<FigurePoint> fitted, std::vector<FigurePoint> leftOut)
{
    // With fewer than two points the value stays empty and the line's range stays 0 to 0, but the
    // points are still returned for drawing. Every x and y must be above 0 for log10, which
    // Sorted::Add sees to.
    Slope slope;
    slope.fitted = std::move(fitted);
    slope.leftOut = std::move(leftOut);
    const std::vector<FigurePoint>& points = slope.fitted;
    if (points.size() < 2)
        return slope;
    double meanX = 0;
    double meanY = 0;
    slope.fromX = std::log10(points.front().x);
    slope.toX = slope.fromX;
    for (const FigurePoint& point : points) {
        const double x = std::log10(point.x);
        meanX += x;
        meanY += std::log10(point.y);
        slope.fromX = std::min(slope.fromX, x);
        slope.toX = std::max(slope.toX, x);
    }
    meanX /= static_cast<double>(points.size());
    meanY /= static_cast<double>(points.size());
    double sxy = 0;
    double sxx = 0;
    for (const FigurePoint& point : points) {
        const double x = std::log10(point.x) - meanX;
        sxy += x * (std::log10(point.y) - meanY);
        sxx += x * x;
    }
    // Where all points share one x there is no slope, and the value stays empty. Otherwise, the
    // points (0.01, 0.0001) and (0.1, 0.01) have means -1.5 and -3, sxy 1 and sxx 0.5, which gives
    // slope 2 and intercept 0.
    if (sxx > 0) {
        slope.value = sxy / sxx;
        slope.intercept = meanY - *slope.value * meanX;
    }
    return slope;
}

// Points sorted out as they are drawn: fitted or left out, and those that cannot be drawn on
// logarithmic axes (a value of 0 or none) not at all.
class Sorted {
public:
    void Add(std::optional<double> x, std::optional<double> y, bool fits)
    {
        // Written as "not above 0" so that a NaN, for which every comparison is false, is dropped
        // as well.
        if (!x || !y || !(*x > 0) || !(*y > 0))
            return;
        (fits ? fitted : leftOut).push_back({*x, *y});
    }
    Slope Fit() const { return Fitted(fitted, leftOut); }
    // Of the points that would fit, those in the asymptotic range (FitOrders); the others are
    // left out with the rest.
    Slope FitAsymptoticRange() const;

private:
    std::vector<FigurePoint> fitted;
    std::vector<FigurePoint> leftOut;
};

// Finds the run of neighbouring points whose local slopes agree with the median of the finest
// three. With local slopes 1.2, 2.0, 2.1, 1.9 and 1.5 the anchor is 2.0 and the band 1.7 to 2.3:
// slopes 1 to 3 lie in it, so points 1 to 4 are fitted, and points 0 and 5 are left out.
Slope Sorted::FitAsymptoticRange() const
{
    std::vector<FigurePoint> candidates = fitted;
    std::vector<FigurePoint> out = leftOut;
    std::sort(candidates.begin(), candidates.end(),
              [](const FigurePoint& a, const FigurePoint& b) { return a.x < b.x; });
    if (candidates.size() <= 2)
        return Fitted(candidates, out);
    // local[i]: the slope between points i and i + 1, the finest first.
    std::vector<double> local;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        local.push_back(std::log10(candidates[i].y / candidates[i - 1].y) /
                        std::log10(candidates[i].x / candidates[i - 1].x));
    std::vector<double> finest(local.begin(),
                               local.begin() + std::min<std::size_t>(3, local.size()));
    std::sort(finest.begin(), finest.end());
    // With three candidates there are only two local slopes, and the index 1 takes the larger of
    // them.
    const double anchor = finest[finest.size() / 2];
    const auto near = [&](double slope) {
        return std::fabs(slope - anchor) <= 0.15 * std::fabs(anchor);
    };
    // From the finest pair that lies near the anchor (one of the finest three), on towards
    // coarser steps while each pair does.
    std::size_t first = 0;
    while (first < finest.size() && !near(local[first]))
        ++first;
    std::size_t last = first;
    while (last < local.size() && near(local[last]))
        ++last;
    // A finite anchor is near itself and is one of the finest slopes, so a pair is found. Nothing
    // is found only where the anchor is not finite, as two points of equal x can make it; then all
    // candidates are fitted.
    if (last == first)
        return Fitted(candidates, out);
    std::vector<FigurePoint> in;
    // Slope i joins points i and i + 1, so the slopes from first up to but not including last
    // cover the points first to last, both included.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        (i >= first && i <= last ? in : out).push_back(candidates[i]);
    return Fitted(in, out);
}

// The Euler run's record: the amplitude and the share, each in the text the coefficient file
// gives it.
void ReadRecord(const std::string& record, StudyRun& run)
{
    double values[2];
    const char* at = record.data();
    const char* const end = at + record.size();
    for (double& value : values) {
        // from_chars does not skip leading spaces itself.
        while (at < end && *at == ' ')
            ++at;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc())
            return;
        at = next;
    }
    // Set only once both numbers are read, so a record with one number gives neither.
    run.amplitude = values[0];
    run.share = values[1];
}

}  // namespace

std::string EmaxText(double emax)
{
    std::string text = RoundedText(emax, std::chars_format::scientific, 2);
    const std::size_t exponent = text.find('e');
    // Trailing zeros of the mantissa go first, then a point left bare: 1.00e-02 becomes 1e-02,
    // while 2.50e-03 becomes 2.5e-03.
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
    // A range the wrong way round, an end that is not above 0, or a NaN gives an empty grid.
    if (!(from >= to && to > 0) || perDecade < 1)
        return grid;
    // The 1e-9 keeps an end of the range that log10 puts a hair off a whole k; other ends round
    // inwards. From 1e-2 to 1e-3 with 2 per decade, k runs from 4 to 6: 1e-02, 3.16e-03, 1e-03.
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
    // Text that does not begin with a number gives 0, and whatever follows the number is ignored.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

StudyRun ReadRun(const RunReport& report)
{
    StudyRun run;
    run.method = report.inputs.method;
    run.emax = report.inputs.fields.Emax;
    run.dt = report.inputs.fields.dt;
    run.fixedCount = report.inputs.fixedCount;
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
    // Both charts must have a last point, so that Y and Q are not taken from one chart alone; the
    // time is the speed chart's.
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
            // One incomplete end drops the whole list, since CompareWithReference pairs the ends
            // by index. An empty list means there is nothing to compare along the run.
            if (!end[0] || !end[1] || !end[2]) {
                run.intervalEnds.clear();
                break;
            }
            run.intervalEnds.push_back({*end[0], *end[1], *end[2]});
        }
    if (report.record)
        ReadRecord(*report.record, run);
    // The report's own error comes first; the general message is only for a report that names
    // none.
    if (report.error)
        run.error = *report.error;
    else if (!run.stepTotal || !run.lastY)
        run.error = "phugoid-run gave no result.";
    return run;
}

std::vector<std::string> ReferenceCandidates(double smallestEmax, int perDecade)
{
    // Rounding recovers the grid index k of the smallest Emax. For 1e-7 with 2 per decade it is 14
    // and the loosest index 16, so k goes 22, 20, 18, 16: 1e-11 to 1e-08, the tightest first. For
    // 1e-16 it is 32, the loosest is 32 too, and the list goes from 1e-20 to 1e-16.
    const int smallest = static_cast<int>(std::lround(-std::log10(smallestEmax) * perDecade));
    // Up to a tenth of the smallest, or up to 1e-16 where that is smaller.
    const int loosest = std::min(smallest + perDecade, std::max(smallest, 16 * perDecade));
    std::vector<std::string> candidates;
    for (int k = smallest + 4 * perDecade; k >= loosest; k -= perDecade)
        candidates.push_back(EmaxText(std::pow(10.0, -static_cast<double>(k) / perDecade)));
    return candidates;
}

// The reference must have succeeded: its last Y and Q are read without a check.
void CompareWithReference(std::vector<StudyRun>& runs, const StudyRun& reference)
{
    for (StudyRun& run : runs) {
        // The times are compared exactly: a run that ended elsewhere has no point to measure
        // against, and its errors stay empty.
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
                // -1 marks ends at differing times, so that errorAlong stays empty, while a
                // largest error of 0 is still recorded. The errors at the last point, set above,
                // are kept.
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
        // Such a run keeps an empty drift, which the fits then do not draw.
        if (!run.Succeeded() || run.intervalEnds.empty())
            continue;
        long double largest = 0;
        double rounding = 0;
        for (const std::array<double, 3>& end : run.intervalEnds) {
            largest = std::max(largest, std::fabs(invariant(end[1], end[2]) - start));
            // |∂I/∂Y|·|ΔY| + |∂I/∂Q|·|ΔQ|, with ΔY and ΔQ a double's rounding of Y and Q.
            const double Y = std::fabs(end[1]);
            rounding = std::max(rounding, ((Y * Y + 1) * Y + Y * std::fabs(end[2])) *
                                              std::numeric_limits<double>::epsilon());
        }
        run.invariantDrift = static_cast<double>(largest);
        run.driftRounding = rounding;
    }
}

std::optional<double> LargerError(const StudyRun& run)
{
    // One error alone could understate the larger, so both are required.
    if (!run.errorY || !run.errorQ)
        return std::nullopt;
    return std::max(*run.errorY, *run.errorQ);
}

namespace {

bool AboveDriftFloor(const StudyRun& run)
{
    return run.invariantDrift && *run.invariantDrift > 10 * run.driftRounding;
}

}  // namespace

// Passes each successful run of the method to six collections; the flag given to Add decides only
// whether a point is fitted or drawn beside the fit.
MethodSlopes FitSlopes(const std::vector<StudyRun>& runs, const std::string& method, double floor)
{
    Sorted steps;
    Sorted overWork;
    Sorted overTime;
    Sorted overSteps;
    Sorted alongOverWork;
    Sorted driftOverWork;
    for (const StudyRun& run : runs) {
        if (run.method != method || !run.Succeeded())
            continue;
        // A run of 100 intervals and 100 steps is not refined; with 101 steps it is.
        const bool refined = *run.stepTotal > run.intervals;
        const auto total = static_cast<double>(*run.stepTotal);
        std::optional<double> work;
        if (run.rhsEvaluations)
            work = static_cast<double>(*run.rhsEvaluations);
        steps.Add(TextValue(run.emax), total, refined);
        const std::optional<double> error = LargerError(run);
        // With the default floor of 0, every error above 0 passes.
        const bool aboveFloor = error && *error > 10 * floor;
        overSteps.Add(total, error, refined && aboveFloor);
        overWork.Add(work, error, refined && aboveFloor);
        overTime.Add(run.runSeconds, error, refined && aboveFloor);
        alongOverWork.Add(work, run.errorAlong,
                          refined && run.errorAlong && *run.errorAlong > 10 * floor);
        driftOverWork.Add(work, run.invariantDrift, refined && AboveDriftFloor(run));
    }
    // The order must follow the members of MethodSlopes: six of them have the same type, so a swap
    // would still compile.
    return {method,          steps.Fit(),         overWork.Fit(),     overTime.Fit(),
            overSteps.Fit(), alongOverWork.Fit(), driftOverWork.Fit()};
}

double StepLength(const StudyRun& run)
{
    // A run without a fixed count gets 0, which Sorted::Add does not draw. A dt of 0.1 with 4
    // sub-steps gives 0.025.
    return run.fixedCount > 0 ? TextValue(run.dt) / run.fixedCount : 0;
}

// Works in two passes: the first finds the asymptotic range against the step length, the second
// carries that choice of runs over to the work and the time, where it is not judged anew.
MethodOrders FitOrders(const std::vector<StudyRun>& runs, const std::string& method, double floor)
{
    Sorted overStep;
    Sorted alongOverStep;
    Sorted driftOverStep;
    for (const StudyRun& run : runs) {
        if (run.method != method || !run.Succeeded())
            continue;
        const double step = StepLength(run);
        const std::optional<double> error = LargerError(run);
        overStep.Add(step, error, error && *error > 10 * floor);
        alongOverStep.Add(step, run.errorAlong, run.errorAlong && *run.errorAlong > 10 * floor);
        driftOverStep.Add(step, run.invariantDrift, AboveDriftFloor(run));
    }
    MethodOrders orders{method,
                        overStep.FitAsymptoticRange(),
                        alongOverStep.FitAsymptoticRange(),
                        driftOverStep.FitAsymptoticRange(),
                        {},
                        {}};
    // Against the work and the time, the runs fitted against the step length.
    Sorted work;
    Sorted time;
    for (const StudyRun& run : runs) {
        if (run.method != method || !run.Succeeded())
            continue;
        const std::optional<double> error = LargerError(run);
        const double step = StepLength(run);
        // Exact comparison works here because the fitted points hold the very values that
        // StepLength and LargerError gave in the first pass, and give again for the same run.
        const bool inFit =
            std::any_of(orders.errorOverStep.fitted.begin(), orders.errorOverStep.fitted.end(),
                        [&](const FigurePoint& point) {
                            return point.x == step && error && point.y == *error;
                        });
        if (run.rhsEvaluations)
            work.Add(static_cast<double>(*run.rhsEvaluations), error, inFit);
        time.Add(run.runSeconds, error, inFit);
    }
    // Plain Fit, as the range was already chosen through inFit.
    orders.errorOverRhsEvaluations = work.Fit();
    orders.errorOverRunSeconds = time.Fit();
    return orders;
}

}  // namespace phugoid
