#include "experiments/RunSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "experiments/OscillationAnalysis.h"
#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

constexpr std::int32_t maxStepTotal = std::numeric_limits<std::int32_t>::max();
constexpr const char* stepTotalExceeded = "Step total exceeds 2147483647";

template <class Number>
KnownState Walk(ModelState& model, Method method, const KnownState& start, std::int32_t N,
                SubSteps* subSteps)
{
    return method == Method::Euler ? EulerWalk<Number>(model, start, N, subSteps)
                                   : RungeKuttaWalk<Number>(model, start, N, subSteps);
}

// The records of sub-steps that no run holds now, with their memory.
class SubStepStore {
public:
    SubSteps Take()
    {
        const std::lock_guard lock(mutex);
        if (records.empty())
            return {};
        SubSteps record = std::move(records.back());
        records.pop_back();
        return record;
    }

    void GiveBack(SubSteps&& record)
    {
        const std::lock_guard lock(mutex);
        records.push_back(std::move(record));
    }

private:
    std::mutex mutex;
    std::vector<SubSteps> records;
};

SubStepStore& Store()
{
    static SubStepStore store;
    return store;
}

}  // namespace

void SubStepRecord::Take()
{
    subSteps = Store().Take();
    taken = true;
}

SubStepRecord::~SubStepRecord()
{
    if (subSteps.capacity() == 0)
        return;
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

bool SharedWalk::Offer(const KnownState& from, std::int32_t walkCount, bool keepSubSteps)
{
    {
        const std::lock_guard lock(mutex);
        if (state != State::Empty)
            return false;
        state = State::Offered;
        start = from;
        count = walkCount;
        keep = keepSubSteps;
    }
    changed.notify_all();
    return true;
}

std::optional<SharedWalk::Walked> SharedWalk::TakeBack(SubStepRecord* kept)
{
    std::unique_lock lock(mutex);
    WaitHeedingStops(lock, changed, [this] { return state != State::Walking; });
    const State found = state;
    state = State::Empty;
    if (found != State::Walked)
        return std::nullopt;
    if (keep && kept)
        swap(*kept, subSteps);
    return walked;
}

void SharedWalk::Withdraw()
{
    const std::lock_guard lock(mutex);
    if (state == State::Walking)
        wanted = false;
    else
        state = State::Empty;
}

void SharedWalk::WalkOffered(std::unique_lock<std::mutex>& lock, const ModelState& model,
                             Method method)
{
    state = State::Walking;
    wanted = true;
    lock.unlock();
    ModelState own = model;
    KnownState from = start;
    std::optional<Walked> result;
    try {
        FaultFlags::Clear(from);
        const KnownState end =
            Walk<UncheckedReal>(own, method, from, count, keep ? &*subSteps : nullptr);
        result = Walked{end, FaultFlags::Raised(end)};
    } catch (...) {
        lock.lock();
        state = wanted ? State::Refused : State::Empty;
        lock.unlock();
        changed.notify_all();
        lock.lock();
        throw;
    }
    lock.lock();
    walked = *result;
    state = wanted ? State::Walked : State::Empty;
    lock.unlock();
    changed.notify_all();
    lock.lock();
}

// Worked out in doubles, away from the x87, whose flags stand for the walks' faults; n where a
// value lies outside the doubles' range.
std::int32_t ForeseenCount(Method method, Real err, Real errBefore, Real Emax, std::int32_t n,
                           std::int32_t finestCount)
{
    const auto inRange = [](Real value) {
        return value.LongDouble() > 0x1p-1000L && value.LongDouble() < 0x1p1000L;
    };
    if (n < 256 || !inRange(err) || !inRange(errBefore) || !inRange(Emax))
        return n;
    const double now = static_cast<double>(err.LongDouble());
    const double tolerance = static_cast<double>(Emax.LongDouble());
    const double expected = method == Method::Euler ? 2 : 16;
    const double ratio = std::clamp(static_cast<double>(errBefore.LongDouble()) / now,
                                    expected / 1.5, expected * 1.5);
    double next = now / ratio;  // the trial (n, 2·n)
    std::int32_t count = n;
    while (!(next < tolerance) && count <= finestCount / 4) {
        next /= ratio;
        count *= 2;
    }
    return count;
}

RefinedInterval Refinement::Refine(const KnownState& start, Real Emax)
{
    KnownState from = start;
    FaultFlags::Clear(from);
    std::optional<RefinedInterval> refined;
    {
        // An offer that the trials did not take back is given up, whatever ended them.
        struct Withdrawal {
            std::span<SharedWalk> shared;
            ~Withdrawal()
            {
                for (SharedWalk& walk : shared)
                    walk.Withdraw();
            }
        } withdrawal{shared};
        refined = RefineWith<UncheckedReal>(from, Emax);
    }
    // A fault was flagged: the checked walks raise its error where it arises.
    if (!refined)
        refined = RefineWith<Real>(start, Emax);
    return *refined;
}

template <class Number>
std::optional<RefinedInterval> Refinement::RefineWith(const KnownState& start, Real Emax)
{
    constexpr bool unchecked = std::is_same_v<Number, UncheckedReal>;
    std::int32_t& n = model.stepCount;

    // The walks of G and 2·G made ahead once G is foreseen: G offered to the run's thread, and G/4
    // before it where there are two shared walks. The count offered in each, 0 for none.
    std::int32_t G = 0;
    bool ahead = false;
    std::array<std::int32_t, 2> offered{};
    std::optional<SharedWalk::Walked> walkedAhead;
    Real errBefore = 0;

    n = 1;
    bool coarseKept = n <= limits.replayCount;
    KnownState coarse = Walk<Number>(model, method, start, n, coarseKept ? &*coarseRun : nullptr);
    for (;;) {
        HeedStopRequest();
        n = 2 * n;
        const bool fineKept = n <= limits.replayCount;
        std::optional<SharedWalk::Walked> madeAhead;
        const auto offer = std::find(offered.begin(), offered.end(), n);
        if (offer != offered.end()) {
            madeAhead = shared[static_cast<std::size_t>(offer - offered.begin())].TakeBack(
                fineKept ? &fineRun : nullptr);
        } else if (ahead && n == 2 * G) {
            madeAhead = walkedAhead;
            if (fineKept)
                swap(fineRun, aheadRun);
        }
        KnownState fine;
        if (madeAhead) {
            if (madeAhead->faulted)
                return std::nullopt;
            fine = madeAhead->end;
            model.stepIndex = n + 1;
        } else {
            fine = Walk<Number>(model, method, start, n, fineKept ? &*fineRun : nullptr);
        }
        if constexpr (unchecked) {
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
        if (unchecked && !shared.empty() && !ahead) {
            G = foresight(method, err, errBefore, Emax, n, limits.finestCount);
            ahead = G >= 2 * n && G <= limits.finestCount / 2;
        }
        if (ahead && !walkedAhead) {
            // The run's thread walks the offers in order, the shorter first: the trials reach it
            // first. G/4 only where it is still to come.
            std::size_t slot = 0;
            const auto offer = [&](std::int32_t count) {
                if (shared[slot].Offer(start, count, count <= limits.replayCount))
                    offered[slot] = count;
                ++slot;
            };
            if (shared.size() > 1 && G / 4 >= 2 * n)
                offer(G / 4);
            offer(G);
            KnownState from = start;
            FaultFlags::Clear(from);
            const KnownState end = Walk<Number>(model, method, from, 2 * G,
                                                2 * G <= limits.replayCount ? &*aheadRun : nullptr);
            walkedAhead = SharedWalk::Walked{end, FaultFlags::Raised(end)};
            // The trials' walks flag their own faults only.
            FaultFlags::Clear(from);
        }
        errBefore = err;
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
