#include "experiments/RunSteps.h"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "experiments/OscillationAnalysis.h"
#include "experiments/StopRequest.h"

namespace phugoid {

namespace {

constexpr long double stepTotalLimit = 0x1p31L;  // one more than the largest step total
constexpr const char* stepTotalExceeded = "Step total exceeds 2147483647";

template <class Number>
KnownState Walk(Method method, const KnownState& start, std::int32_t N,
                std::vector<KnownState>* subSteps)
{
    return method == Method::Euler ? EulerWalk<Number>(start, N, subSteps)
                                   : RungeKuttaWalk<Number>(start, N, subSteps);
}

}  // namespace

RunState StartRun(const ExperimentParams& params, Method method)
{
    if (params.dt <= 0)
        throw Exception("dt must be greater than 0");
    if (params.Emax <= 0)
        throw Exception("Emax must be greater than 0");
    if (method == Method::Euler && params.f > OscillationAnalysis::maxCoefficients)
        throw Exception("f must not exceed 10000");
    // An interval starts at every multiple of dt up to Tmax and walks at least one sub-step. When
    // Tmax ÷ dt shows more intervals than the step total can count, the run is certain to fail
    // with this error (after hours, or never when t + dt no longer moves t): it fails at once.
    // The margin covers the rounding of the division and of the repeated additions of dt, which
    // over 2^31 intervals stays below 2^-32 of the time.
    const long double intervals = params.Tmax.LongDouble() / params.dt.LongDouble();
    if (intervals > stepTotalLimit * (1 + 0x1p-20L))
        throw Exception(stepTotalExceeded);
    modelState.a = params.a;
    modelState.dt = params.dt;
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
    std::int32_t& n = modelState.stepCount;
    n = 1;
    bool coarseKept = n <= limits.replayCount;
    KnownState coarse = Walk<Number>(method, start, n, coarseKept ? &coarseRun : nullptr);
    for (;;) {
        if (StopRequested())
            throw RunStopped();
        n = 2 * n;
        const bool fineKept = n <= limits.replayCount;
        const KnownState fine = Walk<Number>(method, start, n, fineKept ? &fineRun : nullptr);
        if constexpr (std::is_same_v<Number, UncheckedReal>) {
            if (FaultFlags::Raised(fine))
                return std::nullopt;
        }

        const Real dY = Abs(fine.Y - coarse.Y);
        const Real dQ = Abs(fine.Q - coarse.Q);
        const Real larger = dY > dQ ? dY : dQ;
        const Real err = method == Method::Euler ? larger : larger / 15;
        if (err < Emax) {
            modelState.Y = fine.Y;
            modelState.Q = fine.Q;
            return RefinedInterval{n / 2, coarse, fine,
                                   coarseKept ? std::span<const KnownState>(coarseRun)
                                              : std::span<const KnownState>()};
        }
        if (n >= limits.finestCount)
            throw Exception("Emax not reached with " + std::to_string(n) + " sub-steps");
        coarse = fine;
        coarseRun.swap(fineRun);
        coarseKept = fineKept;
    }
}

KnownState NextSubStep(Method method, const RefinedInterval& interval, std::int32_t i,
                       const KnownState& start)
{
    if (!interval.coarseSubSteps.empty())
        return interval.coarseSubSteps[static_cast<std::size_t>(i - 1)];
    const std::int32_t N1 = interval.N1;
    return KnownState::Of(method == Method::Euler ? EulerStep(start, N1)
                                                  : RungeKuttaStep(start, N1));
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
