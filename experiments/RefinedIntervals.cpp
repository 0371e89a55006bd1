#include "experiments/RefinedIntervals.h"

#include <algorithm>
#include <sched.h>
#include <stdexcept>

#include "runtime/ProcessSignals.h"
#include "runtime/StopRequest.h"

namespace phugoid {

std::int32_t UsefulThreads()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return std::clamp(CPU_COUNT(&cores), 1, 2);
}

RefinedIntervals::RefinedIntervals(ModelState& model, Method method, const ExperimentParams& params,
                                   const RunLimits& limits, const KnownState& start)
    : model(model), method(method), params(params), limits(limits), start(start), workerModel(model)
{
    if (limits.threads < 2) {
        refinement.emplace(model, method, limits);
    } else {
        const StopSignalsHeldBack heldBack;
        worker = std::jthread([this](std::stop_token stop) { Work(stop); });
    }
}

RefinedIntervals::~RefinedIntervals()
{
    if (!worker.joinable())
        return;
    bool workDone;
    {
        const std::lock_guard lock(mutex);
        workDone = handover.workDone;
    }
    if (!workDone)
        AbandonHelp(abandoned);
    worker.request_stop();
    worker.join();
}

RefinedInterval RefinedIntervals::Next()
{
    if (refinement) {
        const RefinedInterval interval = refinement->Refine(start, params.Emax);
        start = method == Method::Euler ? interval.coarse : interval.fine;
        return interval;
    }

    std::unique_lock lock(mutex);
    for (;;) {
        WaitHeedingStops(lock, changed, [this] {
            return handover.ready || handover.workDone || FirstOffered(sharedWalks);
        });
        if (handover.ready)
            break;
        SharedWalk* const offered = FirstOffered(sharedWalks);
        if (!offered)
            throw std::logic_error("No interval follows the last one");
        offered->WalkOffered(lock, model, method);
    }
    swap(taken, handover.kept);
    model = handover.model;
    const std::optional<RefinedInterval> interval = handover.interval;
    const std::exception_ptr error = handover.error;
    handover.ready = false;
    lock.unlock();
    changed.notify_all();
    if (error)
        std::rethrow_exception(error);
    return *interval;
}

void RefinedIntervals::Work(std::stop_token stop)
{
    UseExtendedArithmetic();
    const HelpingThread helping(abandoned);
    Refinement own(workerModel, method, limits, sharedWalks);
    KnownState from = start;
    // The run's clock, moved as it moves it, to know whether another interval follows.
    long double t = 0;
    for (;;) {
        std::optional<RefinedInterval> interval;
        std::exception_ptr error;
        try {
            interval = own.Refine(from, params.Emax);
        } catch (...) {
            error = std::current_exception();
        }
        t = t + params.dt.LongDouble();
        const bool last = error || !(t <= params.Tmax.LongDouble());
        {
            std::unique_lock lock(mutex);
            if (!changed.wait(lock, stop, [this] { return !handover.ready; }))
                return;
            if (interval)
                own.HandOverCoarseRun(handover.kept);
            handover.interval = interval;
            handover.error = error;
            handover.model = workerModel;
            handover.workDone = last;
            handover.ready = true;
        }
        changed.notify_all();
        if (last)
            return;
        from = method == Method::Euler ? interval->coarse : interval->fine;
    }
}

}  // namespace phugoid
