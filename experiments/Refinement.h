// The refinement of one interval: its trials, the walks they make or take from a second thread,
// and the records of sub-steps that the walks leave for the plotting pass.
//
// A trial compares the interval walked with a count of sub-steps and with twice that count, from
// 1 and 2 on, until the two agree within Emax after dividing their difference by the method's
// Runge divisor, 2^order − 1 (1 for Euler, 3 for Heun, 15 for Runge–Kutta). The coarse walk of a
// trial is the fine walk of the trial before, from the same start, so every count is walked once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/ExperimentParams.h"
#include "core/Integrators.h"

namespace phugoid {

struct RefinedInterval {
    std::int32_t N1;    // the coarser count of the accepted trial
    KnownState coarse;  // the end state after N1 sub-steps
    KnownState fine;    // the end state after 2·N1 sub-steps
    // The end state of every sub-step of the coarse run, in order; empty when it was too long to
    // keep.
    std::span<const KnownState> coarseSubSteps;
};

// A record of sub-steps whose memory outlives the run. The memory that no record holds lies in a
// store that the process keeps, and a record takes from it what serves best for the walk that it
// is to keep, and gives its own back when it keeps none (and at its end): so records that take
// turns share their memory, and its pages are touched once in a process, by the first walk that
// needs them, not again by every run. A record that is never used takes nothing from the store.
class SubStepRecord {
public:
    SubStepRecord() = default;
    ~SubStepRecord();
    SubStepRecord(const SubStepRecord&) = delete;
    SubStepRecord& operator=(const SubStepRecord&) = delete;

    SubSteps* operator->() { return &Used(); }
    SubSteps& operator*() { return Used(); }
    // Room for `count` sub-steps, as far as the store has it: the record's own where it holds
    // them, else the smallest in the store that does, else the larger of its own and the store's
    // largest, which then grows. What it does not use goes back to the store.
    SubSteps& UsedFor(std::size_t count);
    // Gives the memory back to the store, for other records.
    void GiveBack() noexcept;
    // Gives the memory back to the system rather than to the store.
    void Release();
    // Exchanges the memory, which stays where it is: spans into either stay valid.
    friend void swap(SubStepRecord& a, SubStepRecord& b)
    {
        a.subSteps.swap(b.subSteps);
        std::swap(a.taken, b.taken);
    }

private:
    SubSteps& Used()
    {
        if (!taken) [[unlikely]]
            return UsedFor(0);
        return subSteps;
    }

    SubSteps subSteps;
    bool taken = false;  // from the store, or found empty there
};

// The error of a run whose tolerance is not met with `count` sub-steps, the finest count.
Exception EmaxNotReached(std::int32_t count);

// A walk that a second thread made: its end state, and whether it met a fault.
struct SharedWalk {
    KnownState end;
    bool faulted = false;
};

// How a refinement shares its walks with a second thread. It offers the walks that its trials
// will probably reach, takes each back when they do (walked, or to walk it itself), and withdraws
// those that it no longer needs. Every call comes from the refinement's thread. With one thread
// nothing is shared (NoSharing).
class WalkSharing {
public:
    virtual ~WalkSharing() = default;

    // Whether walks may be offered now.
    virtual bool Open() const = 0;
    // Offers the walk of `count` sub-steps from `start`, with its sub-steps kept when `keep`;
    // false when it cannot be shared.
    virtual bool Offer(const KnownState& start, std::int32_t count, bool keep) = 0;
    // The walk offered with `count`, walked, its sub-steps exchanged into `record` when kept and
    // given; nothing when the refinement is to walk it itself. It waits while the other thread
    // walks it, unless walking it here would be quicker.
    virtual std::optional<SharedWalk> Take(std::int32_t count, SubStepRecord* record) = 0;
    // Withdraws every offer of more than `above` sub-steps.
    virtual void Withdraw(std::int32_t above) = 0;
};

class NoSharing final : public WalkSharing {
public:
    bool Open() const override { return false; }
    bool Offer(const KnownState&, std::int32_t, bool) override { return false; }
    std::optional<SharedWalk> Take(std::int32_t, SubStepRecord*) override { return std::nullopt; }
    void Withdraw(std::int32_t) override {}
};

// How a refinement foresees the coarse count G of the trial that will agree, once the trial whose
// fine count is n has not: `err` its difference, `errBefore` that of the trial before. 0 when it
// cannot tell.
using Foresight = std::int32_t (*)(Method method, Real err, Real errBefore, Real Emax,
                                   std::int32_t n, std::int32_t finestCount);

// From how the differences shrink: each doubling divides them by about 2^order (ShrinkPerDoubling:
// 2 for Euler, 4 for Heun, 16 for Runge–Kutta), and by the ratio of the last two where that lies
// within a factor 1.5 of it. From
// the trial of 256 sub-steps on, and up to half the finest count.
std::int32_t ForeseenCount(Method method, Real err, Real errBefore, Real Emax, std::int32_t n,
                           std::int32_t finestCount);

// Whether the differences shrink as the method's order says, the ratio of the last two within a
// factor 1.5 of 2^order: then the count foreseen is sure enough for the
// walk that it names the fine walk of the trial that will agree to keep no sub-steps. Near the
// arithmetic's floor the differences stop shrinking, and a count foreseen there errs.
bool ShrinkingAsExpected(Method method, Real err, Real errBefore);

// The refinement of the intervals of one run, one after another. A trial whose fine count reaches
// the finest count without agreement raises "Emax not reached with <finestCount> sub-steps".
// Afterwards the model state holds the fine result, with stepCount and stepIndex as the fine walk
// of the last trial left them.
//
// The walks run unchecked, a fault only flagged; where a fault was flagged in a walk that the
// trials reached, the refinement starts again with checked walks, which raise its error where it
// arises, with the model state of that moment. So the results, the errors and the model state are
// the same bits whether walks were shared or not, and a walk that the trials never reach is thrown
// away with its faults unseen. A stop (RunStop) ends the refinement within a few thousand
// sub-steps.
//
// A walk keeps its sub-steps for the plotting pass where they fit (`limits.replayCount`), but
// for the walk that the foresight surely names the fine walk of the trial that will agree: no
// pass replays it, and a process that keeps no record of it touches half the memory. Where the
// foresight errs by one trial, the pass integrates that interval again.
//
// With a second thread, after each trial that does not agree the refinement offers walks ahead
// (WalkSharing). Where it foresees the count that will agree, it offers the walks up to twice that
// count, from the longest down, as long as they make up no more than half of the work left to both
// threads: those walks and the points that this thread makes before its next trial. The other
// thread walks them from the shortest up, this one walks the rest in order, and each takes the
// other's walks where it reaches them. Where it cannot foresee, it offers the walk after its own
// next one, unless its next one is the other thread's. The walks offered, taken back or not, never
// reach beyond four times the larger of the interval's work so far and the count accepted in the
// interval before, and none is shorter than `limits.shareFrom`.
class Refinement {
public:
    Refinement(ModelState& model, Method method, const RunLimits& limits, RunStop& stop,
               WalkSharing& sharing, Foresight foresight = ForeseenCount)
        : model(model),
          method(method),
          limits(limits),
          stop(stop),
          sharing(sharing),
          foresight(foresight)
    {}

    // Refines the interval from `start`, going on from Begin where that began it. The span in the
    // result stays valid until the next call of either.
    RefinedInterval Refine(const KnownState& start, Real Emax);

    // Begins the refinement of the next interval while the last result and its span stay as
    // they are, so that the other thread has its offers while the points of the last interval
    // are made (`passSeconds` foreseen): the trials up to 256 sub-steps, or until it has offered a
    // walk. The model state is left as it is until Refine. One thread's two records serve, and a
    // short third one.
    void Begin(const KnownState& start, Real Emax, double passSeconds);

private:
    enum class Verdict {
        Open,
        Agreed,
        Faulted,
        NotReached
    };

    void Start(const KnownState& start, Real Emax);
    // After Begin: the trials' records are coarseRun and fineRun again.
    void TakeBackRecords();
    // Makes trials while the verdict is open and the next trial's fine count is at most `until`
    // (or until an offer is made, when `untilOffered`).
    void Advance(std::int32_t until, bool untilOffered = false);
    // After a trial whose fine count n did not agree, with the count foreseen.
    void OfferAhead();
    // Whether a walk of `count` sub-steps keeps them for the plotting pass: where they fit, unless
    // the foresight surely names it the fine walk of the trial that will agree, which no pass
    // replays, or it was offered to the other thread as such (where the foresight erred, the pass
    // integrates the interval again, to the same bits).
    bool Keeps(std::int32_t count) const
    {
        return count <= limits.replayCount && count != agreeingFine &&
               !(unkept & static_cast<std::uint32_t>(count));
    }
    // A walk of the trials from the start, its sub-steps kept in `record` when given: the other
    // thread's where it made it.
    SharedWalk TrialWalk(std::int32_t count, SubStepRecord* record);
    void Forget(std::int32_t count) { offered &= ~static_cast<std::uint32_t>(count); }
    // The result of the trial that agreed, whose fine count is model.stepCount, with the coarse
    // run in coarseRun when kept; the model state takes the fine end state.
    RefinedInterval Accepted(const KnownState& coarseEnd, const KnownState& fineEnd, bool kept);
    // The same refinement with checked walks, on the run's model state, sharing nothing.
    RefinedInterval RefineChecked(const KnownState& start, Real Emax);

    ModelState& model;
    Method method;
    RunLimits limits;
    RunStop& stop;
    WalkSharing& sharing;
    Foresight foresight;

    // The trials of the interval in progress, on a model state of their own (the run's a and dt).
    ModelState own;
    bool begun = false;
    KnownState start;
    Real Emax;
    std::int32_t n = 0;  // the fine count of the next trial
    KnownState coarse;
    bool coarseKept = false;
    Real errBefore;
    Verdict verdict = Verdict::Open;
    KnownState fine;            // when agreed
    std::int32_t foreseen = 0;  // the coarse count of the trial that will agree, when foreseen
    // Its fine count where the differences shrink as the method's order says (ShrinkingAsExpected),
    // so that the foresight is sure; 0 otherwise.
    std::int32_t agreeingFine = 0;
    // The counts whose walks were offered without their sub-steps in this interval, one bit
    // each: the trials never expect them.
    std::uint32_t unkept = 0;
    // The counts offered and not taken back, one bit each: as a number, their sum.
    std::uint32_t offered = 0;
    std::int32_t acceptedBefore = 0;  // N1 of the interval before
    double passAhead = 0;          // the points made before the next trial, in sub-steps of a walk
    double secondsPerSubStep = 0;  // of this thread's last walk

    // The trials' records: the coarse walk's and the fine walk's. Begin leaves the coarse run of
    // the last result where it lies, in coarseRun, and makes its trials, which are short, in
    // fineRun and aheadRun; Refine moves them back.
    SubStepRecord coarseRun;
    SubStepRecord fineRun;
    SubStepRecord aheadRun;
    SubStepRecord* coarseRecord = &coarseRun;
    SubStepRecord* fineRecord = &fineRun;
};

}  // namespace phugoid
