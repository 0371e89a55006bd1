#include "experiments/RunSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "experiments/Experiment.h"
#include "experiments/OscillationAnalysis.h"

namespace phugoid {

namespace {

constexpr std::int32_t maxStepTotal = std::numeric_limits<std::int32_t>::max();
constexpr const char* stepTotalExceeded = "Step total exceeds 2147483647";

}  // namespace

void CheckRunInputs(const ExperimentParams& params, Method method)
{
    if (params.dt <= 0)
        throw Exception("dt must be greater than 0");
    if (params.fixedCount < 0)
        throw Exception("The fixed count must not be negative");
    if (params.fixedCount == 0 && params.Emax <= 0)
        throw Exception("Emax must be greater than 0");
    if (TraitsOf(method).measuresOscillation && params.f > OscillationAnalysis::maxCoefficients)
        throw Exception("f must not exceed " +
                        std::to_string(OscillationAnalysis::maxCoefficients));
    // Every interval walks at least one sub-step (with a fixed count, that many), so a run of more
    // intervals than the step total can count is certain to fail with this error (after hours, or
    // never when t + dt no longer moves t): it fails at once.
    const std::int32_t leastPerInterval = std::max(params.fixedCount, 1);
    if (MoreIntervalsThan(params, maxStepTotal / leastPerInterval))
        throw Exception(stepTotalExceeded);
}

bool MoreIntervalsThan(const ExperimentParams& params, std::int64_t count)
{
    return IntervalClock::TimeAfter(params.dt.LongDouble(), count) <= params.Tmax.LongDouble();
}

RunState StartRun(ModelState& model, const ExperimentParams& params, Method method)
{
    CheckRunInputs(params, method);
    model.a = params.a;
    model.dt = params.dt;
    RunState run{IntervalClock{}, 0, FlightPath{}, KnownState::Of({params.yn, params.qn})};
    run.evaluations = TraitsOf(method).evaluationsToStart;
    return run;
}

void PlottedPoints::Add(Real tp, const KnownState& end, const FlightPath& path)
{
    block[held] = {tp, end.Y, end.Q, path.X, path.H};
    stepIndex[held] = model.stepIndex;
    if (++held == blockLength)
        HandOver();
}

void PlottedPoints::HandOver()
{
    const std::size_t count = std::exchange(held, 0);
    if (count == 0)
        return;
    std::size_t taken = 0;
    try {
        outputs.AppendSubSteps(series, std::span(block.data(), count), taken);
    } catch (...) {
        model.stepIndex = stepIndex[std::min(taken, count - 1)];
        throw;
    }
}

// Inside one binade [2^e, 2^(e+1)) the sums t + dt round to the same grid, so that each addition
// adds the same amount d once two additions have been made there: dt's part below the grid
// rounds the same way every time, and a tie, rounding to even, leaves t even and so rounds the
// same way from then on. The additions that stay well inside the binade are then made at once,
// as t + J·d, which is exact (a multiple of the grid below 2^(e+1)); the others one by one.
long double IntervalClock::TimeAfter(long double dt, std::int64_t intervals)
{
    long double t = 0;
    bool lastInBinade = false;  // whether the last addition started in t's binade
    for (std::int64_t done = 0; done < intervals;) {
        const long double next = t + dt;
        ++done;
        if (next == t || !std::isfinite(next))
            return next;
        int exponent;
        std::frexp(next, &exponent);
        const long double top = std::ldexp(1.0L, exponent);  // next lies in [top / 2, top)
        const bool inBinade = t >= top / 2;
        const long double d = next - t;  // exact: next lies in [t, 2t] or t is 0
        t = next;
        if (!(inBinade && lastInBinade)) {
            lastInBinade = inBinade;
            continue;
        }
        // Additions from t + j·d whose exact sum stays below top − grid round within the binade.
        const long double grid = std::ldexp(1.0L, exponent - 64);
        const long double room = (top - grid - dt - t) / d;
        if (room > 3) {
            const long double jumps = std::min<long double>(
                std::floor(room) - 2, static_cast<long double>(intervals - done));
            t = t + jumps * d;
            done += static_cast<std::int64_t>(jumps);
        }
    }
    return t;
}

bool RunState::EndInterval(const ExperimentParams& params, std::int32_t N1, const KnownState& last,
                           RunOutputs& outputs, bool passed)
{
    const bool more = clock.EndInterval(params, N1, outputs);
    IntervalEnd end{clock.t, last.Y, last.Q, {}, {}, {}};
    if (passed) {
        end.X = path.X;
        end.H = path.H;
    }
    if (everySpeedSeen)
        end.minSpeed = Real(slowest);
    outputs.IntervalEnded(end);
    slowest = std::numeric_limits<long double>::infinity();
    everySpeedSeen = false;
    return more;
}

bool IntervalClock::EndInterval(const ExperimentParams& params, std::int32_t N1,
                                RunOutputs& outputs)
{
    t = t + params.dt;
    outputs.SetProgress(Round((t / params.Tmax) * 100));
    if (stepTotal > std::numeric_limits<std::int32_t>::max() - N1)
        throw Exception(stepTotalExceeded);
    stepTotal += N1;
    return t <= params.Tmax;
}

}  // namespace phugoid
