// A run with two threads against the same run with one: every call to the outputs, the result,
// the record, the error and the model record at the end are the same bits, faults included: an
// overflow in a late interval, a division by zero in the first trial, a tolerance never reached,
// and a fault in an interval that the run never takes because it ended before (the second thread
// has refined it already). Stops end a two-thread run on both threads, and the window's looks are
// made on the run's own thread only.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>

#include "experiments/EulerExperiment.h"
#include "experiments/RunSteps.h"
#include "experiments/RungeKuttaExperiment.h"
#include "runtime/StopRequest.h"
#include "tests/experiments/RecordingOutputs.h"
#include "tests/support/Bits.h"
#include "tests/support/Defaults.h"

using namespace phugoid;
using test::SameBits;

namespace {

// Outputs that raise an error of their own at the progress of a given interval (from 1), as the
// window's outputs may.
class OutputsThatFail : public RecordingOutputs {
public:
    explicit OutputsThatFail(std::int32_t failingInterval) : failingInterval(failingInterval) {}

    void SetProgress(std::int32_t percent) override
    {
        RecordingOutputs::SetProgress(percent);
        if (++intervals == failingInterval) {
            // Time for the second thread to refine the next interval, and to meet its fault.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            throw Exception("The outputs failed");
        }
    }

private:
    std::int32_t failingInterval;
    std::int32_t intervals = 0;
};

struct Outcome {
    OutputsThatFail outputs;
    RecordingRecords records;
    ModelState model;
    std::optional<ExperimentResult> result;
    std::string error;

    Outcome(Method method, const ExperimentParams& params, RunLimits limits,
            std::int32_t failingInterval)
        : outputs(failingInterval)
    {
        try {
            result = method == Method::Euler
                         ? EulerExperiment(model, params, outputs, records, limits)
                         : RungeKuttaExperiment(model, params, outputs, limits);
        } catch (const Exception& e) {
            error = std::string(typeid(e).name()) + ": " + e.Message();
        }
    }
};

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
        for (Method method : {Method::Euler, Method::RungeKutta}) {
            SCOPED_TRACE(std::string(c.name) + (method == Method::Euler ? ", Euler" : ", RK"));
            ExperimentParams params = test::Defaults();
            RunLimits one;
            c.change(params, one);
            RunLimits two = one;
            two.threads = 2;
            const Outcome alone(method, params, one, 0);
            if (*c.error) {
                EXPECT_NE(alone.error.find(c.error), std::string::npos) << alone.error;
            }
            ExpectSame(alone, Outcome(method, params, two, 0));

            // The run ends at the progress of the interval before the last one that it took: the
            // second thread has already refined that last one (and met its fault, if any).
            const auto intervals = static_cast<std::int32_t>(alone.outputs.Progress().size());
            if (intervals < 1)
                continue;
            const Outcome cut(method, params, one, intervals);
            EXPECT_NE(cut.error.find("The outputs failed"), std::string::npos) << cut.error;
            ExpectSame(cut, Outcome(method, params, two, intervals));
        }
    }
}

// A refinement that shares its walks makes the walks of G and 2·G ahead, G the count that it
// foresees, and offers G, and with two shared walks G/4 as well. A walk that its trials never reach
// leaves its faults unseen; one that they reach and that faulted has the refinement start again
// with its checked walks. Here the walks offered to the other thread overflow (that thread walks
// them with a drag of −10^6), and the foresight, a test's own, names a G that the trials never
// reach, or one whose G or G/4 is the very next count. Taken up by the other thread or not, the
// results and the model state are those of a refinement that shares nothing.
TEST(TwoThreads, AFaultInASharedWalkIsSeenOnlyWhereTheTrialsReachIt)
{
    const KnownState calm = KnownState::Of({4, 4.5L});
    const Real Emax = 0.0000005L;
    const auto withModel = [](ModelState& model, Real a) {
        model.a = a;
        model.dt = 0.25L;
    };
    ModelState alone;
    withModel(alone, 0.1L);
    Refinement sharingNothing(alone, Method::Euler, {});
    const RefinedInterval expected = sharingNothing.Refine(calm, Emax);
    ASSERT_GE(expected.N1, 8192);
    ASSERT_LT(2 * expected.N1, 1 << 18) << "the trials never reach 2^18";
    ModelState poisoned;
    withModel(poisoned, -1e6L);
    KnownState from = calm;
    FaultFlags::Clear(from);
    ASSERT_TRUE(FaultFlags::Raised(EulerWalk<UncheckedReal>(poisoned, from, 4096)));

    // From a count whose walk ahead takes long enough for the other thread to take up the offer.
    struct Case {
        const char* name;
        Foresight foresight;
        std::size_t sharedWalks;
    };
    const Case cases[] = {
        {"never reached",
         [](Method, Real, Real, Real, std::int32_t n, std::int32_t) {
             return n >= 4096 ? 1 << 20 : n;
         },
         1},
        {"never reached, two offers",
         [](Method, Real, Real, Real, std::int32_t n, std::int32_t) {
             return n >= 4096 ? 1 << 20 : n;
         },
         2},
        {"G reached",
         [](Method, Real, Real, Real, std::int32_t n, std::int32_t) {
             return n >= 4096 ? 2 * n : n;
         },
         2},
        {"G/4 reached",
         [](Method, Real, Real, Real, std::int32_t n, std::int32_t) {
             return n >= 4096 ? 8 * n : n;
         },
         2},
    };
    for (const Case& c : cases) {
        for (bool takenUp : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (takenUp ? ", taken up" : ", not taken up"));
            std::mutex mutex;
            std::condition_variable_any changed;
            std::array<SharedWalk, 2> shared{{{mutex, changed}, {mutex, changed}}};
            ModelState model;
            withModel(model, 0.1L);
            Refinement refinement(model, Method::Euler, {}, {shared.data(), c.sharedWalks},
                                  c.foresight);
            // The other thread walks each offer, as the run's thread does while it waits.
            std::jthread other([&](std::stop_token stop) {
                if (!takenUp)
                    return;
                std::unique_lock lock(mutex);
                while (!stop.stop_requested()) {
                    if (SharedWalk* offered = FirstOffered(shared))
                        offered->WalkOffered(lock, poisoned, Method::Euler);
                    else
                        changed.wait(lock, stop, [&] { return FirstOffered(shared) != nullptr; });
                }
            });
            const RefinedInterval refined = refinement.Refine(calm, Emax);
            EXPECT_EQ(refined.N1, expected.N1);
            EXPECT_TRUE(SameBits(refined.fine.Y, expected.fine.Y) &&
                        SameBits(refined.fine.Q, expected.fine.Q));
            EXPECT_EQ(model.stepCount, alone.stepCount);
            EXPECT_EQ(model.stepIndex, alone.stepIndex);
            EXPECT_TRUE(SameBits(model.Y, alone.Y) && SameBits(model.Q, alone.Q));
        }
    }
}

// Runs a refinement that would not end for hours, on two threads, until `stop` ends it from
// another thread: the run ends with RunStopped, and so do both of its threads (the test returns).
template <class Stop>
void ExpectStoppedSoon(Stop stop)
{
    ExperimentParams params = test::Defaults();
    params.Emax = 1e-30L;
    RunLimits limits;
    limits.threads = 2;
    for (Method method : {Method::Euler, Method::RungeKutta}) {
        RecordingOutputs outputs;
        RecordingRecords records;
        ModelState model;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop();
        });
        EXPECT_THROW(method == Method::Euler
                         ? EulerExperiment(model, params, outputs, records, limits)
                         : RungeKuttaExperiment(model, params, outputs, limits),
                     RunStopped);
        EXPECT_TRUE(outputs.events.empty());
        WithdrawStopRequest();
    }
}

TEST(TwoThreads, AStopRequestEndsBothThreads)
{
    ExpectStoppedSoon([] { RequestStop(); });
}

// A look that ends the run, as Escape does in the window: only the run's own thread makes it,
// and the second thread, given up, ends its refinement.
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
    const StopLook look(&LookThatStops);
    ExpectStoppedSoon([] { AskForStopLook(); });
    EXPECT_FALSE(lookedElsewhere);
}

}  // namespace
