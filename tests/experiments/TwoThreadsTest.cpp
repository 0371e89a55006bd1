// A run with two threads against the same run with one: every call to the outputs, the result,
// the record, the error and the model record at the end are the same bits, faults included: an
// overflow in a late interval, a division by zero in the first trial, a tolerance never reached,
// a fault in a walk of an interval that the run never takes, a fault in a walk of the second
// thread that the trials reach or never reach, and seeded random inputs. The second thread gives
// up where its records would not fit, and the run goes on as one thread. Stops end a two-thread
// run on both threads, and the window's looks are made on the run's own thread only. The second
// thread counts what it did (SecondThreadEvents): a test waits for that, never for time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <utility>

#include "experiments/EulerExperiment.h"
#include "experiments/Experiment.h"
#include "experiments/Refinement.h"
#include "experiments/RungeKuttaExperiment.h"
#include "experiments/SecondThread.h"
#include "runtime/Cores.h"
#include "runtime/StopRequest.h"
#include "tests/experiments/RecordingOutputs.h"
#include "tests/support/Bits.h"
#include "tests/support/Defaults.h"

using namespace phugoid;
using test::SameBits;

namespace {

// Two threads that hand over every walk that they can, from the shortest on, and never give up
// for want of a core.
RunLimits Eager(RunLimits limits = {})
{
    limits.threads = 2;
    limits.shareFrom = 1;
    limits.coreShare = 0;
    return limits;
}

// Outputs that raise an error of their own at the progress of a given interval (from 1), as the
// window's outputs may. Before they do, the second thread has settled every walk offered to it,
// the first walks of the next interval among them, which it so walked and whose faults it met.
class OutputsThatFail : public RecordingOutputs {
public:
    OutputsThatFail(std::int32_t failingInterval, const SecondThreadEvents* events)
        : failingInterval(failingInterval), events(events)
    {}

    void SetProgress(std::int32_t percent) override
    {
        RecordingOutputs::SetProgress(percent);
        if (++intervals == failingInterval) {
            if (events)
                events->WaitUntilSettled();
            throw Exception("The outputs failed");
        }
    }

private:
    std::int32_t failingInterval;
    const SecondThreadEvents* events;
    std::int32_t intervals = 0;
};

using Outcome = RunOutcome<OutputsThatFail>;

// A run of `method` with `limits`, whose outputs fail at the progress of `failingInterval` where
// it is not 0.
Outcome RunOf(Method method, const ExperimentParams& params, RunLimits limits,
              std::int32_t failingInterval = 0)
{
    return Outcome(
        [&](ModelState& model, RunOutputs& outputs, RecordOutput& records,
            SecondThreadEvents& events) {
            limits.events = &events;
            return RunExperiment(model, method, params, outputs, records, limits);
        },
        [&](const SecondThreadEvents& events) {
            return OutputsThatFail(failingInterval, limits.threads > 1 ? &events : nullptr);
        });
}

void ExpectSame(const Outcome& one, const Outcome& two)
{
    ExpectSameEvents(one.outputs, two.outputs);
    EXPECT_EQ(one.error, two.error);
    ExpectSameEnds(one.result, two.result, one.records, two.records);
    EXPECT_EQ(one.model.stepCount, two.model.stepCount);
    EXPECT_EQ(one.model.stepIndex, two.model.stepIndex);
    EXPECT_TRUE(SameBits(one.model.a, two.model.a) && SameBits(one.model.dt, two.model.dt));
    EXPECT_TRUE(SameBits(one.model.Y, two.model.Y) && SameBits(one.model.Q, two.model.Q));
}

struct Case {
    const char* name;
    void (*change)(ExperimentParams&, RunLimits&);
    const char* error;  // of the run with neither hook nor change of limits; "" when it ends well
};

const Case cases[] = {
    {"defaults", [](ExperimentParams&, RunLimits&) {}, ""},
    {"replaying little", [](ExperimentParams&, RunLimits& l) { l.replayCount = 4; }, ""},
    {"tight", [](ExperimentParams& p, RunLimits&) { p.Emax = 0.000002L; }, ""},
    {"overflow in a late interval",
     [](ExperimentParams& p, RunLimits&) {
         p.a = -0.1L;
         p.Emax = 0.001L;
     },
     "Floating point overflow"},
    {"division by zero in the first trial", [](ExperimentParams& p, RunLimits&) { p.yn = 0; },
     "Floating point division by zero"},
    {"tolerance not reached",
     [](ExperimentParams& p, RunLimits& l) {
         p.Emax = 1e-30L;
         l.finestCount = 64;
     },
     "Emax not reached with 64 sub-steps"},
};

TEST(TwoThreads, GiveTheOneThreadRunsBitForBit)
{
    for (const Case& c : cases) {
        for (Method method : {Method::Euler, Method::Heun, Method::RungeKutta}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(TraitsOf(method).name));
            ExperimentParams params = test::Defaults();
            RunLimits one;
            c.change(params, one);
            const Outcome alone = RunOf(method, params, one);
            if (*c.error) {
                EXPECT_NE(alone.error.find(c.error), std::string::npos) << alone.error;
            }
            RunLimits two = one;
            two.threads = 2;
            for (const RunLimits& limits : {two, Eager(one)}) {
                SCOPED_TRACE("sharing from " + std::to_string(limits.shareFrom));
                const Outcome both = RunOf(method, params, limits);
                ExpectSame(alone, both);
                // Heun's and Runge–Kutta's intervals are too short for the second thread to be
                // sure to begin a walk before the run's thread takes it back.
                if (limits.shareFrom == 1 && alone.outputs.Progress().size() > 1) {
                    EXPECT_GT(method == Method::Euler ? both.events.walked.load()
                                                      : both.events.offers.load(),
                              0);
                }
            }

            // The run ends at the progress of the interval before the last one that it took, once
            // the second thread has walked what it was offered of that last one (and met its
            // fault, if any).
            const auto intervals = static_cast<std::int32_t>(alone.outputs.Progress().size());
            if (intervals < 1)
                continue;
            const Outcome cut = RunOf(method, params, one, intervals);
            EXPECT_NE(cut.error.find("The outputs failed"), std::string::npos) << cut.error;
            ExpectSame(cut, RunOf(method, params, Eager(one), intervals));
        }
    }
}

// A refinement whose walks the second thread makes with a drag of −10^6, so that each of them
// overflows: where the trials take one up, the refinement starts again with its checked walks
// (which are the run's own, and calm); where they never reach it, its fault stays unseen. Either
// way the results and the model state are those of a refinement that shares nothing. The foresight
// is the test's own: it names the count of a walk that the trials reach as the coarse or the fine
// walk of the trial that agrees, or one that they never reach, and it lets the second thread walk
// everything offered before the trials go on (a look that the run's thread makes before each
// trial waits for it), so that a walk offered is walked to its end.
struct Foreseen {
    std::int32_t atCount = 0;  // the fine count of the trial after which it foresees
    std::int32_t G = 0;
    SecondThreadEvents* events = nullptr;
    RunStop* stop = nullptr;
    // Where given, what it foresees after a later trial.
    std::int32_t thenAtCount = 0;
    std::int32_t thenG = 0;
};
Foreseen foreseen;

std::int32_t TestForesight(Method, Real, Real, Real, std::int32_t n, std::int32_t)
{
    foreseen.stop->AskForLook();
    return n == foreseen.atCount ? foreseen.G : n == foreseen.thenAtCount ? foreseen.thenG : 0;
}

void WaitForTheSecondThread() { foreseen.events->WaitUntilSettled(); }

TEST(TwoThreads, AFaultInASharedWalkIsSeenOnlyWhereTheTrialsReachIt)
{
    const KnownState calm = KnownState::Of({4, 4.5L});
    const Real Emax = 0.0000005L;
    const auto withModel = [](ModelState& model, Real a) {
        model.a = a;
        model.dt = 0.25L;
    };
    RunStop stop;
    NoSharing none;
    ModelState alone;
    withModel(alone, 0.1L);
    Refinement sharingNothing(alone, Method::Euler, {}, stop, none);
    const RefinedInterval expected = sharingNothing.Refine(calm, Emax);
    const std::int32_t N1 = expected.N1;
    ASSERT_GE(N1, 8192);
    ModelState poisoned;
    withModel(poisoned, -1e6L);
    KnownState from = calm;
    FaultFlags::Clear(from);
    ASSERT_TRUE(FaultFlags::Raised(EulerWalk<UncheckedReal>(poisoned, from, 4096)));

    // Offered at the trial of n, walks from 4·n up to twice the count foreseen, within 8·n.
    struct Offer {
        const char* name;
        std::int32_t atCount;
        std::int32_t G;
        bool reached;
    };
    for (const Offer& offer : {Offer{"the fine walk that agrees", N1 / 4, N1, true},
                               Offer{"the coarse walk that agrees", N1 / 4, N1 / 2, true},
                               Offer{"beyond the trials", N1, 1 << 20, false}}) {
        SCOPED_TRACE(offer.name);
        SecondThreadEvents events;
        RunLimits limits = Eager();
        limits.shareFrom = 4 * offer.atCount;
        limits.events = &events;
        RunStop waiting(&WaitForTheSecondThread);
        foreseen = {offer.atCount, offer.G, &events, &waiting};
        SecondThread second(poisoned, Method::Euler, limits, waiting);
        ModelState model;
        withModel(model, 0.1L);
        Refinement refinement(model, Method::Euler, limits, waiting, second, TestForesight);
        const RefinedInterval refined = refinement.Refine(calm, Emax);
        EXPECT_EQ(refined.N1, N1);
        EXPECT_TRUE(SameBits(refined.fine.Y, expected.fine.Y) &&
                    SameBits(refined.fine.Q, expected.fine.Q));
        EXPECT_TRUE(std::equal(refined.coarseSubSteps.begin(), refined.coarseSubSteps.end(),
                               expected.coarseSubSteps.begin(), expected.coarseSubSteps.end(),
                               [](const KnownState& a, const KnownState& b) {
                                   return SameBits(a.Y, b.Y) && SameBits(a.Q, b.Q);
                               }));
        EXPECT_EQ(model.stepCount, alone.stepCount);
        EXPECT_EQ(model.stepIndex, alone.stepIndex);
        EXPECT_TRUE(SameBits(model.Y, alone.Y) && SameBits(model.Q, alone.Q));
        EXPECT_GE(events.walked, 1) << "the second thread walked the offer to its end";
        EXPECT_EQ(events.taken, offer.reached ? 1 : 0);
    }
}

// A walk that the foresight names the fine walk of the trial that will agree keeps no sub-steps,
// also where the other thread walks it; when the foresight then changes its mind, and the trials
// take that walk up as the coarse walk of the trial that agrees, the interval has no record to
// replay (its plotting pass integrates it again), never the record of another walk.
TEST(TwoThreads, AWalkOfferedWithoutItsSubStepsIsNeverReplayed)
{
    const KnownState calm = KnownState::Of({4, 4.5L});
    const Real Emax = 0.0000005L;
    ModelState alone;
    alone.a = 0.1L;
    alone.dt = 0.25L;
    RunStop stop;
    NoSharing none;
    Refinement sharingNothing(alone, Method::Euler, {}, stop, none);
    const RefinedInterval expected = sharingNothing.Refine(calm, Emax);
    const std::int32_t N1 = expected.N1;
    ASSERT_GE(N1, 8192);
    ASSERT_EQ(expected.coarseSubSteps.size(), static_cast<std::size_t>(N1));

    SecondThreadEvents events;
    RunLimits limits = Eager();
    limits.shareFrom = N1;
    limits.events = &events;
    RunStop waiting(&WaitForTheSecondThread);
    foreseen = {N1 / 8, N1 / 2, &events, &waiting, N1 / 4, N1};
    ModelState model = alone;
    SecondThread second(model, Method::Euler, limits, waiting);
    Refinement refinement(model, Method::Euler, limits, waiting, second, TestForesight);
    const RefinedInterval refined = refinement.Refine(calm, Emax);
    EXPECT_EQ(events.taken, 1) << "the trials took the walk of N1 from the other thread";
    EXPECT_EQ(refined.N1, N1);
    EXPECT_TRUE(SameBits(refined.coarse.Y, expected.coarse.Y) &&
                SameBits(refined.coarse.Q, expected.coarse.Q));
    EXPECT_TRUE(SameBits(refined.fine.Y, expected.fine.Y) &&
                SameBits(refined.fine.Q, expected.fine.Q));
    EXPECT_TRUE(refined.coarseSubSteps.empty()) << refined.coarseSubSteps.size() << " sub-steps";
}

// Seeded random inputs, as a class tries them, beside the runs that overflow or nearly stall:
// faults in the first interval and in later ones, a speed near 0, tolerances from tiny (below what
// the arithmetic reaches) to huge, and many intervals. One thread against two, with the usual
// limits and with the second thread handed every walk that it can take: the same bits, and two
// threads with the usual limits take no more than a few times as long as one.
TEST(TwoThreads, AgreeWithOneThreadOnRandomInputs)
{
    struct Drawn {
        std::string name;
        Method method;
        ExperimentParams params;
    };
    const auto with = [](void (*change)(ExperimentParams&)) {
        ExperimentParams params = test::Defaults();
        change(params);
        return params;
    };
    std::vector<Drawn> inputs = {
        {"the stall near a = 0.3", Method::Euler, with([](ExperimentParams& p) { p.a = 0.3L; })},
        {"an overflow", Method::Euler,
         with([](ExperimentParams& p) { p = {0.459L, -1.87266L, 5.7L, 0.19L, 12.3L, 0.2L, 17}; })},
        {"a speed of 0", Method::RungeKutta, with([](ExperimentParams& p) { p.yn = 0; })},
        {"below the arithmetic", Method::RungeKutta,
         with([](ExperimentParams& p) { p.Emax = 1e-22L; })},
        {"a huge tolerance", Method::Euler, with([](ExperimentParams& p) { p.Emax = 1e30L; })},
        {"many intervals", Method::Euler, with([](ExperimentParams& p) {
             p.dt = 0.0005L;
             p.Tmax = 3;
         })},
    };
    std::mt19937_64 random(20261217);
    const auto uniform = [&](double low, double high) {
        return static_cast<long double>(std::uniform_real_distribution<double>(low, high)(random));
    };
    // Each method's tolerances from where its work is a few sub-steps to where it is some
    // thousands a unit of time.
    struct Refined {
        Method method;
        double tightest;  // as a power of ten
        double loosest;
    };
    const Refined methods[] = {
        {Method::Euler, -6, -1}, {Method::Heun, -10, -2}, {Method::RungeKutta, -14, -2}};
    for (int i = 0; i < 45; ++i) {
        const Refined& drawnMethod = methods[i % 3];
        const Method method = drawnMethod.method;
        ExperimentParams params;
        params.a = uniform(-0.2, 0.6);
        // A fifth start near a stall.
        params.yn = i % 5 == 0 ? uniform(-0.01, 0.01) : uniform(-3, 5);
        params.qn = uniform(-7, 7);
        params.Emax = std::pow(10.0L, uniform(drawnMethod.tightest, drawnMethod.loosest));
        params.Tmax = uniform(0, 15);
        params.dt = std::pow(10.0L, uniform(-2, 0.3));
        params.f = static_cast<std::int32_t>(uniform(0, 40));
        inputs.push_back({"random " + std::to_string(i), method, params});
    }
    RunLimits one;
    one.finestCount = 1 << 20;
    RunLimits two = one;
    two.threads = 2;
    for (const Drawn& drawn : inputs) {
        SCOPED_TRACE(drawn.name);
        const Outcome alone = RunOf(drawn.method, drawn.params, one);
        const Outcome both = RunOf(drawn.method, drawn.params, two);
        ExpectSame(alone, both);
        ExpectSame(alone, RunOf(drawn.method, drawn.params, Eager(one)));
        EXPECT_LE(both.seconds, 3 * alone.seconds + 0.05) << "one thread: " << alone.seconds;
    }
}

// The plotting pass of an interval of the oscillation's period fails at a point (the charts'
// memory runs out) while the interval's sums are lent to the second thread: the run ends as with
// one thread, and the piece that the second thread makes is cut short.
TEST(TwoThreads, APassThatFailsWhileItsSumsAreLentEndsAsWithOneThread)
{
    using EndAtAPoint = RunOutcome<OutputsThatFailAtAPoint>;
    // Four points a sub-step: sub-step 34000 of 36480, in the period summed from t = 15 on.
    const std::size_t failing = 4 * 34000 + 3;
    const auto runWith = [&](RunLimits limits) {
        return EndAtAPoint(
            [&](ModelState& m, RunOutputs& o, RecordOutput& r, SecondThreadEvents& events) {
                limits.events = &events;
                return EulerExperiment(m, test::Defaults(), o, r, limits);
            },
            [&](const SecondThreadEvents&) { return OutputsThatFailAtAPoint(failing); });
    };
    const EndAtAPoint alone = runWith({});
    const EndAtAPoint both = runWith(Eager());
    EXPECT_TRUE(alone.error.ends_with(": Out of memory")) << alone.error;
    EXPECT_EQ(both.error, alone.error);
    ExpectSameEvents(alone.outputs, both.outputs);
    EXPECT_TRUE(both.records.records.empty());
    EXPECT_GE(both.events.lent, 1) << "the sums of the period's intervals were lent";
    EXPECT_EQ(both.model.stepIndex, alone.model.stepIndex);
    EXPECT_TRUE(SameBits(both.model.Y, alone.model.Y) && SameBits(both.model.Q, alone.model.Q));
}

// The second thread, started by a walk offered to it, with the run's a and dt, and what it did.
struct Started {
    SecondThreadEvents events;
    RunStop stop;
    RunLimits limits;
    ModelState model;
    std::optional<SecondThread> second;

    explicit Started(RunLimits given = Eager()) : limits(given)
    {
        limits.events = &events;
        model.a = 0.1L;
        model.dt = 0.25L;
        second.emplace(model, Method::Euler, limits, stop);
        EXPECT_TRUE(second->Offer(KnownState::Of({4, 4.5L}), 16, false));
        events.WaitUntilSettled();
    }
};

// Each lent piece is made once, and the second thread makes some of them: the run's thread, in the
// first piece that it makes, waits until the second thread has made one (it never waits where the
// second thread made them all).
TEST(TwoThreads, LentPiecesAreMadeOnceEachAndTheSecondThreadTakesThemUp)
{
    Started started;
    std::array<std::atomic<int>, 6> made{};
    std::array<std::atomic<bool>, 6> madeHere{};
    bool waited = false;
    const std::thread::id runThread = std::this_thread::get_id();
    ASSERT_TRUE(started.second->Lend(6, [&](std::int32_t piece, const std::function<bool()>&) {
        ++made[static_cast<std::size_t>(piece)];
        if (std::this_thread::get_id() != runThread)
            return;
        madeHere[static_cast<std::size_t>(piece)] = true;
        if (std::exchange(waited, true))
            return;
        for (std::int64_t now = started.events.pieces; now < 1; now = started.events.pieces)
            started.events.pieces.wait(now);
    }));
    started.second->MakeLent();
    for (const auto& count : made)
        EXPECT_EQ(count, 1);
    EXPECT_GE(started.events.pieces, 1);
    EXPECT_EQ(std::count(madeHere.begin(), madeHere.end(), false), started.events.pieces.load())
        << "the second thread made the pieces that the run's thread did not";
}

// The pieces count towards the second thread's share of a core, as its walks do: with a share that
// no thread reaches, it gives up once it has been busy with pieces for 50 ms, and the run's thread
// makes the rest. (The run's thread waits for that in the first piece that it makes.)
TEST(TwoThreads, GiveUpWherePiecesFindNoCoreOfTheirOwn)
{
    if (UsefulThreads() < 2)
        GTEST_SKIP() << "one core: the thread gives up before it starts";
    RunLimits limits = Eager();
    limits.coreShare = 1.1;
    Started started(limits);
    std::array<std::atomic<int>, 40> made{};
    bool waited = false;
    const std::thread::id runThread = std::this_thread::get_id();
    ASSERT_TRUE(started.second->Lend(40, [&](std::int32_t piece, const std::function<bool()>&) {
        ++made[static_cast<std::size_t>(piece)];
        if (std::this_thread::get_id() != runThread) {
            // Busy for 5 ms of its own time.
            for (const auto begun = std::chrono::steady_clock::now();
                 std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(5);) {
            }
            return;
        }
        if (!std::exchange(waited, true))
            started.events.gaveUp.wait(nullptr);
    }));
    started.second->MakeLent();
    for (const auto& count : made)
        EXPECT_EQ(count, 1);
    ASSERT_NE(started.events.gaveUp.load(), nullptr);
    EXPECT_STREQ(started.events.gaveUp.load(), "no core of its own");
    EXPECT_FALSE(started.second->Open());
}

// A piece that the second thread makes is cut short where the run ends without it: the lent work
// taken back, the run stopped, or a stop request met while the run's thread waits for the piece.
// The piece goes on until it is told to stop, so that each way ends it or the test never ends.
TEST(TwoThreads, ALentPieceInProgressIsCutShort)
{
    for (const char* way : {"taken back", "the run stopped", "a stop request while waiting"}) {
        SCOPED_TRACE(way);
        Started started;
        std::atomic<bool> begun{false};
        ASSERT_TRUE(started.second->Lend(1, [&](std::int32_t, const std::function<bool()>& goOn) {
            begun = true;
            begun.notify_all();
            while (goOn()) {
            }
        }));
        begun.wait(false);
        if (std::string(way) == "the run stopped") {
            EXPECT_THROW(started.stop.Stop(), RunStopped);
        } else if (std::string(way) == "a stop request while waiting") {
            RequestStop();
            EXPECT_THROW(started.second->MakeLent(), RunStopped);
            WithdrawStopRequest();
        }
        started.second->CutLent();
        EXPECT_EQ(started.events.pieces, 1);
    }
}

// Runs a refinement that would not end for hours, on two threads, until `stop` ends it from
// another thread once the second thread has walked: the run ends with RunStopped, and so do both
// of its threads (the test returns). Each run has its stop, made with `look`.
template <class Stop>
void ExpectStoppedWhileBothWalk(RunStop::Look look, Stop stop)
{
    ExperimentParams params = test::Defaults();
    params.Emax = 1e-30L;
    for (Method method : {Method::Euler, Method::RungeKutta}) {
        SecondThreadEvents events;
        RunStop runStop(look);
        RunLimits limits = Eager();
        limits.events = &events;
        limits.stop = &runStop;
        RecordingOutputs outputs;
        RecordingRecords records;
        ModelState model;
        std::jthread stopper([&] {
            for (std::int64_t settled = events.settled; events.walked < 1; settled = events.settled)
                events.settled.wait(settled);
            stop(runStop);
        });
        EXPECT_THROW(method == Method::Euler
                         ? EulerExperiment(model, params, outputs, records, limits)
                         : RungeKuttaExperiment(model, params, outputs, limits),
                     RunStopped);
        EXPECT_TRUE(outputs.events.empty());
        EXPECT_TRUE(runStop.Token().stop_requested()) << "the stop reached the run's other thread";
        WithdrawStopRequest();
    }
}

TEST(TwoThreads, AStopRequestEndsBothThreads)
{
    ExpectStoppedWhileBothWalk(nullptr, [](RunStop&) { RequestStop(); });
}

// A look that ends the run, as Escape does in the window: only the run's own thread makes it,
// and the second thread, stopped through the run's stop, ends its walk.
std::atomic<bool> lookedElsewhere{false};
std::thread::id runThread;

void LookThatStops()
{
    if (std::this_thread::get_id() != runThread)
        lookedElsewhere = true;
    throw RunStopped();
}

TEST(TwoThreads, ALookOnTheRunsThreadEndsBothThreads)
{
    runThread = std::this_thread::get_id();
    ExpectStoppedWhileBothWalk(&LookThatStops, [](RunStop& stop) { stop.AskForLook(); });
    EXPECT_FALSE(lookedElsewhere);
}

// Where the process may run on one core only, the second thread gives up before it starts: the
// run goes on with one thread, to the same bits. (It once found this out over its first walks, by
// how little it ran, which a run's thread that waits for it could hide.)
TEST(TwoThreads, GiveUpWithoutACoreOfTheirOwn)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &before)) {
            CPU_SET(core, &one);
            break;
        }
    }
    ExperimentParams params = test::Defaults();
    params.Emax = 0.000002L;
    const Outcome alone = RunOf(Method::Euler, params, {});
    RunLimits two;
    two.threads = 2;
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const Outcome both = RunOf(Method::Euler, params, two);
    sched_setaffinity(0, sizeof before, &before);
    ExpectSame(alone, both);
    EXPECT_FALSE(both.events.started);
    ASSERT_NE(both.events.gaveUp.load(), nullptr);
    EXPECT_STREQ(both.events.gaveUp.load(), "no core of its own");
}

// Under an address-space limit that leaves no room beside one thread's records, the thread and the
// rest of the program, the second thread gives up at its first offer, and the run goes on with
// one thread: to the same result and record. (The outputs keep nothing, as a recording of every
// point would not fit either.)
TEST(TwoThreads, GiveUpWhereTheirRecordsWouldNotFit)
{
    struct KeepingNothing : RunOutputs {
        bool PlotSwitchOn() override { return true; }
        void AppendPoint(Series, Real, Real) override {}
        void SetProgress(std::int32_t) override {}
    } outputs;
    struct Run {
        RecordingRecords records;
        std::optional<ExperimentResult> result;
    };
    ExperimentParams params = test::Defaults();
    params.Emax = 0.000002L;
    ModelState model;
    Run alone;
    alone.result = EulerExperiment(model, params, outputs, alone.records, {});

    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    const std::size_t mapped = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = mapped + (std::size_t{64} << 20);
    if (before.rlim_cur != RLIM_INFINITY && lowered.rlim_cur > before.rlim_cur)
        GTEST_SKIP() << "the limit lies below the test's already";
    SecondThreadEvents events;
    RunLimits limits;
    limits.threads = 2;
    limits.shareFrom = 1;
    limits.events = &events;
    Run both;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    try {
        both.result = EulerExperiment(model, params, outputs, both.records, limits);
    } catch (...) {
        setrlimit(RLIMIT_AS, &before);
        throw;
    }
    setrlimit(RLIMIT_AS, &before);
    ExpectSameEnds(alone.result, both.result, alone.records, both.records);
    ASSERT_NE(events.gaveUp.load(), nullptr);
    EXPECT_STREQ(events.gaveUp.load(), "no memory for its records");
    EXPECT_FALSE(events.started) << "no thread was started";
}

}  // namespace
