#include "experiments/Refinement.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace phugoid {

Exception EmaxNotReached(std::int32_t count)
{
    return Exception("Emax not reached with " + std::to_string(count) + " sub-steps");
}

namespace {

// The difference of a trial's two walks that must stay below Emax, divided by the method's Runge
// divisor (Euler's is 1: its difference is not divided); its faults are raised.
Real Difference(Method method, const KnownState& fine, const KnownState& coarse)
{
    const Real dY = Abs(fine.Y - coarse.Y);
    const Real dQ = Abs(fine.Q - coarse.Q);
    const Real larger = dY > dQ ? dY : dQ;
    const std::int32_t divisor = TraitsOf(method).rungeDivisor;
    return divisor == 1 ? larger : larger / divisor;
}

// The records of sub-steps that no run holds now, with their memory.
class SubStepStore {
public:
    // The smallest record that holds `count` sub-steps, else the largest; an empty one for none.
    SubSteps Take(std::size_t count)
    {
        const std::lock_guard lock(mutex);
        if (records.empty())
            return {};
        auto best = records.begin();
        for (auto record = records.begin(); record != records.end(); ++record) {
            const bool holds = record->capacity() >= count;
            const bool bestHolds = best->capacity() >= count;
            if (holds ? !bestHolds || record->capacity() < best->capacity()
                      : !bestHolds && record->capacity() > best->capacity())
                best = record;
        }
        SubSteps record = std::move(*best);
        records.erase(best);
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

SubSteps& SubStepRecord::UsedFor(std::size_t count)
{
    if (taken && subSteps.capacity() >= count)
        return subSteps;
    SubSteps found = Store().Take(count);
    if (found.capacity() > subSteps.capacity())
        found.swap(subSteps);
    taken = true;
    if (found.capacity() > 0) {
        try {
            Store().GiveBack(std::move(found));
        } catch (const std::bad_alloc&) {
            // The store could not grow: the memory goes back to the system instead.
        }
    }
    return subSteps;
}

void SubStepRecord::GiveBack() noexcept
{
    if (subSteps.capacity() > 0) {
        try {
            Store().GiveBack(std::move(subSteps));
        } catch (const std::bad_alloc&) {
            return;  // the store could not grow: the record keeps its memory
        }
    }
    taken = false;
}

void SubStepRecord::Release() { subSteps.Release(); }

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

namespace {

// A difference or tolerance that the doubles take, with room for the foresight's divisions.
bool InDoubleRange(Real value)
{
    return value.LongDouble() > 0x1p-1000L && value.LongDouble() < 0x1p1000L;
}

}  // namespace

// Worked out in doubles, away from the x87, whose flags stand for the walks' faults.
bool ShrinkingAsExpected(Method method, Real err, Real errBefore)
{
    if (!InDoubleRange(err) || !InDoubleRange(errBefore))
        return false;
    const double ratio =
        static_cast<double>(errBefore.LongDouble()) / static_cast<double>(err.LongDouble());
    const double expected = ShrinkPerDoubling(method);
    return ratio >= expected / 1.5 && ratio <= expected * 1.5;
}

// Worked out in doubles, away from the x87, whose flags stand for the walks' faults.
std::int32_t ForeseenCount(Method method, Real err, Real errBefore, Real Emax, std::int32_t n,
                           std::int32_t finestCount)
{
    if (n < 256 || !InDoubleRange(err) || !InDoubleRange(errBefore) || !InDoubleRange(Emax))
        return 0;
    const double now = static_cast<double>(err.LongDouble());
    const double tolerance = static_cast<double>(Emax.LongDouble());
    const double expected = ShrinkPerDoubling(method);
    const double ratio = std::clamp(static_cast<double>(errBefore.LongDouble()) / now,
                                    expected / 1.5, expected * 1.5);
    double next = now / ratio;  // the trial (n, 2·n)
    std::int32_t count = n;
    while (!(next < tolerance)) {
        if (count > finestCount / 4)
            return 0;
        next /= ratio;
        count *= 2;
    }
    return count;
}

void Refinement::Start(const KnownState& from, Real tolerance)
{
    own = model;
    start = from;
    Emax = tolerance;
    verdict = Verdict::Open;
    offered = 0;
    errBefore = 0;
    foreseen = 0;
    agreeingFine = 0;
    unkept = 0;
    own.stepCount = 1;
    coarseKept = Keeps(1);
    const SharedWalk first = TrialWalk(1, coarseKept ? coarseRecord : nullptr);
    coarse = first.end;
    if (first.faulted)
        verdict = Verdict::Faulted;
    n = 2;
}

SharedWalk Refinement::TrialWalk(std::int32_t count, SubStepRecord* record)
{
    if (offered & static_cast<std::uint32_t>(count)) {
        Forget(count);
        if (const std::optional<SharedWalk> walked = sharing.Take(count, record)) {
            own.stepIndex = count + 1;  // as the walk leaves it
            return *walked;
        }
    }
    KnownState from = start;
    const auto check = [this] {
        stop.Heed();
        return true;
    };
    const auto started = std::chrono::steady_clock::now();
    FaultFlags::Clear(from);
    const KnownState end = MethodWalk<UncheckedReal>(
        own, method, from, count,
        record ? &record->UsedFor(static_cast<std::size_t>(count)) : nullptr, check);
    const bool faulted = FaultFlags::Raised(end);
    if (count >= 256) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        secondsPerSubStep = seconds / count;
    }
    return {end, faulted};
}

void Refinement::Advance(std::int32_t until, bool untilOffered)
{
    while (verdict == Verdict::Open && n <= until) {
        stop.Heed();
        own.stepCount = n;
        const bool fineKept = Keeps(n);
        if (!fineKept)
            fineRecord->GiveBack();
        const SharedWalk walked = TrialWalk(n, fineKept ? fineRecord : nullptr);
        if (walked.faulted) {
            verdict = Verdict::Faulted;
            return;
        }
        Real err;
        try {
            err = Difference(method, walked.end, coarse);
        } catch (const Exception&) {
            // The checked refinement raises it, with the model state of that moment.
            verdict = Verdict::Faulted;
            return;
        }
        if (err < Emax) {
            fine = walked.end;
            verdict = Verdict::Agreed;
            return;
        }
        if (n >= limits.finestCount) {
            verdict = Verdict::NotReached;
            return;
        }
        foreseen = foresight(method, err, errBefore, Emax, n, limits.finestCount);
        agreeingFine =
            foreseen != 0 && ShrinkingAsExpected(method, err, errBefore) ? 2 * foreseen : 0;
        OfferAhead();
        errBefore = err;
        coarse = walked.end;
        std::swap(coarseRecord, fineRecord);
        coarseKept = fineKept;
        n = 2 * n;
        if (untilOffered && offered != 0)
            return;
    }
}

void Refinement::OfferAhead()
{
    if (!sharing.Open())
        return;
    const std::int64_t next = 2 * std::int64_t{n};  // this refinement's own next walk
    // The longest walk wanted: twice the count foreseen, or where none can be foreseen the walk
    // after the next one, which the other thread walks while this one walks the next.
    const std::int32_t G = foreseen;
    const auto top = static_cast<std::int32_t>(
        std::min<std::int64_t>(G != 0 ? 2 * std::int64_t{G} : 2 * next, limits.finestCount));
    sharing.Withdraw(top);
    offered &= static_cast<std::uint32_t>(2 * std::int64_t{top} - 1);
    // Not while the other thread walks the next one, which this one then waits for: the two take
    // turns.
    if (offered & static_cast<std::uint32_t>(next))
        return;
    // The other thread's share of the work left, the walks up to the top and the points that this
    // thread makes first, counted in sub-steps of a walk: half of it, and no more than four times
    // the larger of the interval's work so far and the count accepted in the interval before.
    double left = passAhead;
    for (std::int64_t count = next; count <= top; count *= 2)
        left += static_cast<double>(count);
    const double share = G != 0 ? left / 2 : static_cast<double>(top);
    const double budget =
        4 * std::max({static_cast<double>(next), static_cast<double>(acceptedBefore), passAhead});
    // Chosen from the longest down, the longest always, as it is needed last; and offered from the
    // shortest up, the order in which the other thread walks them, so that it begins with the one
    // needed first.
    std::uint32_t chosen = 0;
    std::int64_t pledged = offered;
    for (std::int64_t count = top; count > next && count >= limits.shareFrom; count /= 2) {
        const auto after = static_cast<double>(pledged + count);
        if ((offered & static_cast<std::uint32_t>(count)) || after > budget ||
            (after > share && count != top))
            continue;
        chosen |= static_cast<std::uint32_t>(count);
        pledged += count;
    }
    for (; chosen != 0; chosen &= chosen - 1) {
        const auto count = static_cast<std::int32_t>(chosen & -chosen);
        const bool keep = Keeps(count);
        if (!keep)
            unkept |= static_cast<std::uint32_t>(count);
        if (!sharing.Offer(start, count, keep))
            return;
        offered |= static_cast<std::uint32_t>(count);
    }
}

void Refinement::Begin(const KnownState& from, Real tolerance, double passSeconds)
{
    passAhead = secondsPerSubStep > 0 ? passSeconds / secondsPerSubStep : 0;
    coarseRecord = &fineRun;
    fineRecord = &aheadRun;
    try {
        Start(from, tolerance);
        Advance(256, true);
        begun = true;
    } catch (const std::bad_alloc&) {
        // Refine begins it again, once the points of the last interval are made, as one thread
        // would.
        sharing.Withdraw(0);
        offered = 0;
        coarseRecord = &coarseRun;
        fineRecord = &fineRun;
    }
}

void Refinement::TakeBackRecords()
{
    if (coarseRecord == &aheadRun) {
        SubSteps& record = coarseRun.UsedFor(aheadRun->size());
        record.clear();
        record.reserve(aheadRun->size());
        for (const KnownState& end : *aheadRun)
            record.push_back(end);
    } else {
        swap(coarseRun, fineRun);
    }
    coarseRecord = &coarseRun;
    fineRecord = &fineRun;
}

RefinedInterval Refinement::Refine(const KnownState& from, Real tolerance)
{
    if (begun)
        TakeBackRecords();
    else
        Start(from, tolerance);
    begun = false;
    passAhead = 0;
    struct Withdrawal {
        Refinement& refinement;
        ~Withdrawal()
        {
            refinement.sharing.Withdraw(0);
            refinement.offered = 0;
        }
    } withdrawal{*this};
    Advance(std::numeric_limits<std::int32_t>::max());
    // The coarse run lies in coarseRun, where Begin leaves it.
    if (coarseRecord != &coarseRun)
        swap(coarseRun, fineRun);
    coarseRecord = &coarseRun;
    fineRecord = &fineRun;
    switch (verdict) {
    case Verdict::Agreed:
        model.stepCount = own.stepCount;
        model.stepIndex = own.stepIndex;
        return Accepted(coarse, fine, coarseKept);
    case Verdict::NotReached:
        model.stepCount = own.stepCount;
        model.stepIndex = own.stepIndex;
        throw EmaxNotReached(n);
    default: return RefineChecked(from, tolerance);
    }
}

RefinedInterval Refinement::Accepted(const KnownState& coarseEnd, const KnownState& fineEnd,
                                     bool kept)
{
    model.Y = fineEnd.Y;
    model.Q = fineEnd.Q;
    acceptedBefore = model.stepCount / 2;
    return {acceptedBefore, coarseEnd, fineEnd,
            kept ? std::span<const KnownState>(*coarseRun) : std::span<const KnownState>()};
}

RefinedInterval Refinement::RefineChecked(const KnownState& from, Real tolerance)
{
    std::int32_t& count = model.stepCount;
    const auto check = [this] {
        stop.Heed();
        return true;
    };
    count = 1;
    bool kept = count <= limits.replayCount;
    KnownState coarseEnd =
        MethodWalk<Real>(model, method, from, count, kept ? &coarseRun.UsedFor(1) : nullptr, check);
    for (;;) {
        stop.Heed();
        count = 2 * count;
        const bool fineKept = count <= limits.replayCount;
        const KnownState fineEnd = MethodWalk<Real>(
            model, method, from, count,
            fineKept ? &fineRun.UsedFor(static_cast<std::size_t>(count)) : nullptr, check);
        if (Difference(method, fineEnd, coarseEnd) < tolerance)
            return Accepted(coarseEnd, fineEnd, kept);
        if (count >= limits.finestCount)
            throw EmaxNotReached(count);
        coarseEnd = fineEnd;
        swap(coarseRun, fineRun);
        kept = fineKept;
    }
}

}  // namespace phugoid
