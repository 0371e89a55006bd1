// A run's second thread and everything that it shares with the run's own thread, in one place:
// the walks that the run's refinement offers it, their records, the hand-over of a walk made, and
// its stop.
//
// Who owns what, and when:
// - The run's thread makes the offers, takes them back and withdraws them (WalkSharing). It
//   reserves every offer's record before it offers it, so that the second thread never takes
//   memory: what the records take beyond the memory they find in the store counts towards what
//   the program may use, beside one thread's records, and where it would not fit (or cannot be
//   had), the second thread gives up and the run goes on with one thread.
// - The second thread walks the shortest offer that waits, on a model state of its own (the run's
//   a and dt), into the offer's record. While it walks, the offer's start, count and record are
//   its own; the run's thread reads only its progress and its share of a core. Everything else,
//   the offers' states and the records of the offers that wait or are walked among them, belongs
//   to whoever holds `mutex`.
// - A walk that is withdrawn while it is walked stops within a few thousand sub-steps; so does
//   every walk when the run stops (its RunStop's token) or ends (this object's end).
// - Work that the run's thread lends it while it makes an interval's points (Lend) comes in
//   pieces that touch nothing of one another's. Each thread takes the next piece not begun, under
//   `mutex`, and what the piece touches is that thread's until the piece is made; the second
//   thread takes them once no offer waits (the offers came first). The run's thread takes the rest
//   once its points are made (MakeLent) and waits for the piece that the second thread makes; where
//   the run ends first, that piece is cut short within a few thousand sub-steps (CutLent), as it is
//   when the run stops.
//
// The thread starts with the first offer. It gives up for the rest of the run (Open turns false)
// when its records would not fit, when no thread can be had, or when it does not get a core of
// its own: when the process may run on one core only, or when, over its walks and pieces, it ran
// for less than `coreShare` of the time it was busy (other programs keep the other cores busy).
// While it walks a walk that the run's thread needs, the run's thread waits for it, unless walking
// it from the start would be quicker, as it is for a thread that runs for a small share of the
// time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "experiments/Refinement.h"

namespace phugoid {

// What a run's second thread did, counted where RunLimits::events asks for it, as it happens.
struct SecondThreadEvents {
    std::atomic<bool> started{false};
    std::atomic<std::int64_t> offers{0};       // walks offered to it
    std::atomic<std::int64_t> walked{0};       // walks it made to their end
    std::atomic<std::int64_t> taken{0};        // of those, the walks that the trials took
    std::atomic<std::int64_t> stopped{0};      // walks it stopped part-way, no longer wanted
    std::atomic<std::int64_t> walkedHere{0};   // walks that the run's thread walked itself
    std::atomic<std::int64_t> lent{0};         // works lent to it
    std::atomic<std::int64_t> pieces{0};       // pieces of lent work that it made
    std::atomic<const char*> gaveUp{nullptr};  // why it gave up for the rest of the run
    // Offers that it will walk no further: walked, stopped, or withdrawn before it began them.
    std::atomic<std::int64_t> settled{0};

    // Waits until every offer made so far is settled.
    void WaitUntilSettled() const
    {
        for (std::int64_t now = settled.load(); now < offers.load(); now = settled.load())
            settled.wait(now);
    }
};

class SecondThread final : public WalkSharing {
public:
    // `model` holds the run's a and dt.
    SecondThread(const ModelState& model, Method method, const RunLimits& limits, RunStop& stop);
    ~SecondThread() override;
    SecondThread(const SecondThread&) = delete;
    SecondThread& operator=(const SecondThread&) = delete;

    bool Open() const override { return !givenUp.load(std::memory_order_relaxed); }
    // Started and not given up: from the run's thread.
    bool Working() const { return thread.joinable() && Open(); }
    bool Offer(const KnownState& start, std::int32_t count, bool keep) override;
    std::optional<SharedWalk> Take(std::int32_t count, SubStepRecord* record) override;
    void Withdraw(std::int32_t above) override;

    // A piece of lent work: make(piece, goOn), with goOn asked every few thousand sub-steps; false
    // leaves the piece unmade.
    using Piece = std::function<void(std::int32_t piece, const std::function<bool()>& goOn)>;
    // Lends `count` pieces, to be made once each by either thread, in any order. False where the
    // thread does not work now: the run's thread makes them itself then.
    bool Lend(std::int32_t count, Piece make);
    // From the run's thread: makes the pieces not begun, heeding the run's stop, then waits for
    // those that the second thread makes.
    void MakeLent();
    // Takes back the pieces not begun, and waits for the one in progress, which is cut short.
    void CutLent();

private:
    using Clock = std::chrono::steady_clock;

    struct Offered {
        enum class State {
            Empty,
            Waiting,
            Walking,
            Walked
        };
        State state = State::Empty;
        bool wanted = false;  // while walking: the run's thread still wants it
        std::int32_t count = 0;
        bool keep = false;
        KnownState start;
        Clock::time_point walkStarted;
        SharedWalk walked;
        SubStepRecord record;
    };

    // What the walk in progress heeds every few thousand sub-steps: whether it is still wanted.
    // It also tells the run's thread how far it has come and its share of a core.
    class WalkCheck;

    void Work();
    bool StartThread();
    // With the mutex held.
    void GiveUp(const char* why);
    void Settle(Offered& offer, Offered::State state);
    void Close();
    Offered* Find(std::int32_t count);
    Offered* ShortestWaiting();
    bool QuickerHere(const Offered& offer) const;
    // After a walk or a piece of `busySeconds`, in which it ran for `runSeconds`.
    void CountCoreShare(double busySeconds, double runSeconds);

    const ModelState model;
    const Method method;
    const RunLimits& limits;
    RunStop& stop;
    SecondThreadEvents noEvents;
    SecondThreadEvents& events;

    std::mutex mutex;
    std::condition_variable changed;
    static constexpr std::size_t maxOffers = 8;
    std::array<Offered, maxOffers> offers;
    bool closing = false;
    // The lent work: its pieces, the next one not begun, and those that the second thread makes.
    Piece lent;
    std::int32_t lentCount = 0;
    std::int32_t lentNext = 0;
    std::int32_t lentMaking = 0;
    // The memory that the offers' records may take beyond what they found in the store, and
    // what they took: from the run's thread.
    std::size_t recordAllowance = 0;
    std::size_t recordsGrown = 0;
    double walkingSeconds = 0;  // over the recent walks and pieces: their time, and the part it ran
    double runningSeconds = 0;

    std::atomic<bool> givenUp{false};
    std::atomic<bool> walkWanted{false};
    std::atomic<bool> lentCut{false};               // the piece in progress is no longer wanted
    std::atomic<std::int32_t> progress{0};          // sub-steps of the walk in progress
    std::atomic<std::int32_t> sharePermille{1000};  // of a core, while it walks

    struct OnStop {
        SecondThread* thread;
        void operator()() const { thread->Close(); }
    };
    std::optional<std::stop_callback<OnStop>> onStop;
    std::jthread thread;  // last: it starts once everything else is made
};

}  // namespace phugoid
