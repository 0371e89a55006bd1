#include "experiments/RunSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "experiments/OscillationAnalysis.h"
#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

constexpr std::int32_t maxStepTotal = std::numeric_limits<std::int32_t>::max();
constexpr const char* stepTotalExceeded = "Step total exceeds 2147483647";

template <class Number>
KnownState Walk(ModelState& model, Method method, const KnownState& start, std::int32_t N,
                std::vector<KnownState>* subSteps)
{
    return method == Method::Euler ? EulerWalk<Number>(model, start, N, subSteps)
                                   : RungeKuttaWalk<Number>(model, start, N, subSteps);
}

// The records of sub-steps that no run holds now, with their memory.
class SubStepStore {
public:
    std::vector<KnownState> Take()
    {
        const std::lock_guard lock(mutex);
        if (records.empty())
            return {};
        std::vector<KnownState> record = std::move(records.back());
        records.pop_back();
        return record;
    }

    void GiveBack(std::vector<KnownState>&& record)
    {
        const std::lock_guard lock(mutex);
        records.push_back(std::move(record));
    }

private:
    std::mutex mutex;
    std::vector<std::vector<KnownState>> records;
};

SubStepStore& Store()
{
    static SubStepStore store;
    return store;
}

}  // namespace

SubStepRecord::SubStepRecord() : subSteps(Store().Take()) {}

SubStepRecord::~SubStepRecord()
{
    try {
        Store().GiveBack(std::move(subSteps));
    } catch (const std::bad_alloc&) {
        // The store could not grow: the memory is given back to the system instead.
    }
}

void CheckRunInputs(const ExperimentParams& params, Method method)
{
    if (params.dt <= 0)
        throw Exception("dt must be greater than 0");
    if (params.Emax <= 0)
        throw Exception("Emax must be greater than 0");
    if (method == Method::Euler && params.f > OscillationAnalysis::maxCoefficients)
        throw Exception("f must not exceed " +
                        std::to_string(OscillationAnalysis::maxCoefficients));
    // Every interval walks at least one sub-step, so a run of more intervals than the step total
    // can count is certain to fail with this error (after hours, or never when t + dt no longer
    // moves t): it fails at once.
    if (IntervalClock::TimeAfter(params.dt.LongDouble(), maxStepTotal) <= params.Tmax.LongDouble())
        throw Exception(stepTotalExceeded);
}

RunState StartRun(ModelState& model, const ExperimentParams& params, Method method)
{
    CheckRunInputs(params, method);
    model.a = params.a;
    model.dt = params.dt;
    return {IntervalClock{}, 0, FlightPath{}, KnownState::Of({params.yn, params.qn})};
}

RefinedInterval Refinement::Refine(const KnownState& start, Real Emax)
{
    KnownState from = start;
    FaultFlags::Clear(from);
    if (const std::optional<RefinedInterval> refined = RefineWith<UncheckedReal>(from, Emax))
        return *refined;
    // A fault was flagged: the checked walks raise its error where it arises.
    return *RefineWith<Real>(start, Emax);
}

template <class Number>
std::optional<RefinedInterval> Refinement::RefineWith(const KnownState& start, Real Emax)
{
    std::int32_t& n = model.stepCount;
    n = 1;
    bool coarseKept = n <= limits.replayCount;
    KnownState coarse = Walk<Number>(model, method, start, n, coarseKept ? &*coarseRun : nullptr);
    for (;;) {
        HeedStopRequest();
        n = 2 * n;
        const bool fineKept = n <= limits.replayCount;
        const KnownState fine =
            Walk<Number>(model, method, start, n, fineKept ? &*fineRun : nullptr);
        if constexpr (std::is_same_v<Number, UncheckedReal>) {
            if (FaultFlags::Raised(fine))
                return std::nullopt;
        }

        const Real dY = Abs(fine.Y - coarse.Y);
        const Real dQ = Abs(fine.Q - coarse.Q);
        const Real larger = dY > dQ ? dY : dQ;
        const Real err = method == Method::Euler ? larger : larger / 15;
        if (err < Emax) {
            model.Y = fine.Y;
            model.Q = fine.Q;
            return RefinedInterval{n / 2, coarse, fine,
                                   coarseKept ? std::span<const KnownState>(*coarseRun)
                                              : std::span<const KnownState>()};
        }
        if (n >= limits.finestCount)
            throw Exception("Emax not reached with " + std::to_string(n) + " sub-steps");
        coarse = fine;
        swap(coarseRun, fineRun);
        coarseKept = fineKept;
    }
}

KnownState NextSubStep(const ModelState& model, Method method, const RefinedInterval& interval,
                       std::int32_t i, const KnownState& start)
{
    if (!interval.coarseSubSteps.empty())
        return interval.coarseSubSteps[static_cast<std::size_t>(i - 1)];
    const std::int32_t N1 = interval.N1;
    return KnownState::Of(method == Method::Euler ? EulerStep(model, start, N1)
                                                  : RungeKuttaStep(model, start, N1));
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
