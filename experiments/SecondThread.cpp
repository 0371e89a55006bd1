#include "experiments/SecondThread.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "runtime/Cores.h"
#include "runtime/MemoryBudget.h"
#include "runtime/ProcessSignals.h"

namespace phugoid {

namespace {

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Beside what one thread's records may take and the thread's stack, room for the rest of the
// program.
constexpr std::size_t programMargin = std::size_t{32} << 20;

// The time since it was made, and the part of it that this thread ran: what a walk or a piece
// counts towards the thread's share of a core.
class BusyTime {
public:
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    double Running() const { return ThreadSeconds() - startedRunning; }

private:
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    double startedRunning = ThreadSeconds();
};

}  // namespace

class SecondThread::WalkCheck : public BusyTime {
public:
    explicit WalkCheck(SecondThread& second, const ModelState& own) : second(second), own(own) {}

    bool operator()()
    {
        second.progress.store(own.stepIndex, std::memory_order_relaxed);
        const double walking = Seconds();
        if (walking > 0)
            second.sharePermille.store(static_cast<std::int32_t>(1000 * Running() / walking),
                                       std::memory_order_relaxed);
        return second.walkWanted.load(std::memory_order_relaxed);
    }

private:
    SecondThread& second;
    const ModelState& own;
};

SecondThread::SecondThread(const ModelState& model, Method method, const RunLimits& limits,
                           RunStop& stop)
    : model(model),
      method(method),
      limits(limits),
      stop(stop),
      events(limits.events ? *limits.events : noEvents)
{
    onStop.emplace(stop.Token(), OnStop{this});
}

SecondThread::~SecondThread()
{
    onStop.reset();
    Close();
    if (thread.joinable())
        thread.join();
}

void SecondThread::Close()
{
    {
        const std::lock_guard lock(mutex);
        closing = true;
        walkWanted = false;
        lentCut = true;
    }
    changed.notify_all();
}

void SecondThread::Settle(Offered& offer, Offered::State state)
{
    offer.state = state;
    ++events.settled;
    events.settled.notify_all();
}

void SecondThread::GiveUp(const char* why)
{
    if (!givenUp) {
        events.gaveUp = why;
        events.gaveUp.notify_all();
    }
    givenUp = true;
    closing = true;
    for (Offered& offer : offers)
        if (offer.state == Offered::State::Waiting)
            Settle(offer, Offered::State::Empty);
    changed.notify_all();
}

bool SecondThread::StartThread()
{
    // Its records may take a quarter of the memory that the program may use, within the address
    // space left once one thread's records, the thread itself and the rest are counted.
    const std::size_t oneThread =
        2 * static_cast<std::size_t>(limits.replayCount) * sizeof(KnownState);
    recordAllowance = ProgramMemory() / 4;
    if (const std::optional<std::size_t> headroom = AddressSpaceHeadroom()) {
        const std::size_t needed = oneThread + ThreadStackSize() + programMargin;
        recordAllowance = std::min(recordAllowance, *headroom > needed ? *headroom - needed : 0);
    }
    if (recordAllowance == 0) {
        const std::lock_guard lock(mutex);
        GiveUp("no memory for its records");
        return false;
    }
    // Where the process may run on one core only (taskset, a container's cpuset), no thread has a
    // core of its own: found at once, rather than over its first walks.
    if (limits.coreShare > 0 && UsefulThreads() < 2) {
        const std::lock_guard lock(mutex);
        GiveUp("no core of its own");
        return false;
    }
    // Its allocations come from the process's arena, which the budget above counts, rather than
    // from an arena of its own, which it does not.
    ShareOneAllocatorArena();
    try {
        // It never takes a stop signal, which goes to the run's thread.
        const StopSignalsHeldBack heldBack;
        thread = std::jthread([this] { Work(); });
    } catch (const std::system_error&) {
        const std::lock_guard lock(mutex);
        GiveUp("no thread");
        return false;
    }
    events.started = true;
    return true;
}

bool SecondThread::Offer(const KnownState& start, std::int32_t count, bool keep)
{
    if (!Open() || (!thread.joinable() && !StartThread()))
        return false;
    // Only the run's thread changes an empty offer: its record is reserved without the mutex.
    Offered* offer = nullptr;
    {
        const std::lock_guard lock(mutex);
        const auto empty = std::find_if(offers.begin(), offers.end(), [](const Offered& o) {
            return o.state == Offered::State::Empty;
        });
        if (empty == offers.end())
            return false;
        offer = &*empty;
    }
    if (!keep) {
        offer->record.GiveBack();
    } else {
        SubSteps& record = offer->record.UsedFor(static_cast<std::size_t>(count));
        const std::size_t before = record.capacity();
        const std::size_t needed = static_cast<std::size_t>(count);
        if (recordsGrown + (needed > before ? needed - before : 0) * sizeof(KnownState) >
                recordAllowance ||
            !record.TryReserve(needed)) {
            const std::lock_guard lock(mutex);
            GiveUp("no memory for its records");
            return false;
        }
        recordsGrown += (record.capacity() - before) * sizeof(KnownState);
    }
    {
        const std::lock_guard lock(mutex);
        if (closing)
            return false;
        offer->state = Offered::State::Waiting;
        offer->count = count;
        offer->keep = keep;
        offer->start = start;
        ++events.offers;
    }
    changed.notify_all();
    return true;
}

SecondThread::Offered* SecondThread::Find(std::int32_t count)
{
    for (Offered& offer : offers)
        if (offer.count == count && offer.state != Offered::State::Empty &&
            (offer.state != Offered::State::Walking || offer.wanted))
            return &offer;
    return nullptr;
}

SecondThread::Offered* SecondThread::ShortestWaiting()
{
    Offered* shortest = nullptr;
    for (Offered& offer : offers)
        if (offer.state == Offered::State::Waiting && (!shortest || offer.count < shortest->count))
            shortest = &offer;
    return shortest;
}

bool SecondThread::QuickerHere(const Offered& offer) const
{
    if (Clock::now() - offer.walkStarted < std::chrono::milliseconds(10))
        return false;
    const double share = sharePermille.load(std::memory_order_relaxed) / 1000.0;
    const std::int32_t left = offer.count - progress.load(std::memory_order_relaxed);
    // At its share of a core, what is left takes longer than the whole walk here would.
    return share < limits.coreShare && left > share * offer.count;
}

std::optional<SharedWalk> SecondThread::Take(std::int32_t count, SubStepRecord* record)
{
    std::unique_lock lock(mutex);
    Offered* offer = Find(count);
    if (!offer)
        return std::nullopt;
    while (offer->state == Offered::State::Walking) {
        if (QuickerHere(*offer)) {
            offer->wanted = false;
            walkWanted = false;
            ++events.walkedHere;
            return std::nullopt;
        }
        // The run's thread heeds its stop and makes its looks while it waits.
        if (!changed.wait_for(lock, std::chrono::milliseconds(10),
                              [offer] { return offer->state != Offered::State::Walking; })) {
            lock.unlock();
            stop.Heed();
            lock.lock();
        }
    }
    if (offer->state == Offered::State::Waiting) {
        Settle(*offer, Offered::State::Empty);
        offer->record.GiveBack();
        return std::nullopt;
    }
    if (offer->state != Offered::State::Walked)  // stopped, as the run stops
        return std::nullopt;
    offer->state = Offered::State::Empty;
    if (offer->keep && record)
        swap(*record, offer->record);
    offer->record.GiveBack();  // the record that the trial held before
    ++events.taken;
    return offer->walked;
}

void SecondThread::Withdraw(std::int32_t above)
{
    const std::lock_guard lock(mutex);
    for (Offered& offer : offers) {
        if (offer.count > above) {
            if (offer.state == Offered::State::Walking) {
                offer.wanted = false;
                walkWanted = false;
            } else if (offer.state == Offered::State::Waiting) {
                Settle(offer, Offered::State::Empty);
            } else {
                offer.state = Offered::State::Empty;  // walked, its faults unseen
            }
        }
        // The memory of the records that no offer holds goes back to the store for other records,
        // or to the system once the thread has given up.
        if (offer.state == Offered::State::Empty && givenUp)
            offer.record.Release();
        else if (offer.state == Offered::State::Empty)
            offer.record.GiveBack();
    }
}

bool SecondThread::Lend(std::int32_t count, Piece make)
{
    if (!Working())
        return false;
    {
        const std::lock_guard lock(mutex);
        if (closing)
            return false;
        lent = std::move(make);
        lentCount = count;
        lentNext = 0;
        ++events.lent;
    }
    changed.notify_all();
    return true;
}

void SecondThread::MakeLent()
{
    const std::function<bool()> heed = [this] {
        stop.Heed();
        return true;
    };
    std::unique_lock lock(mutex);
    while (lentNext < lentCount) {
        const std::int32_t piece = lentNext++;
        lock.unlock();
        lent(piece, heed);
        lock.lock();
    }
    // The run's thread heeds its stop while it waits.
    while (!changed.wait_for(lock, std::chrono::milliseconds(10),
                             [this] { return lentMaking == 0; })) {
        lock.unlock();
        stop.Heed();
        lock.lock();
    }
    lent = nullptr;
}

void SecondThread::CutLent()
{
    std::unique_lock lock(mutex);
    lentCount = lentNext;
    lentCut = true;
    changed.wait(lock, [this] { return lentMaking == 0; });
    lentCut = closing;
    lent = nullptr;
}

void SecondThread::CountCoreShare(double busySeconds, double runSeconds)
{
    if (busySeconds < 0.001 || limits.coreShare <= 0)
        return;
    walkingSeconds += busySeconds;
    runningSeconds += runSeconds;
    if (walkingSeconds >= 0.05 && runningSeconds < limits.coreShare * walkingSeconds)
        GiveUp("no core of its own");
    if (walkingSeconds > 0.5) {  // the recent walks and pieces count
        walkingSeconds /= 2;
        runningSeconds /= 2;
    }
}

void SecondThread::Work()
{
    UseExtendedArithmetic();
    ModelState own = model;
    const std::function<bool()> goOn = [this] { return !lentCut.load(std::memory_order_relaxed); };
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return closing || lentNext < lentCount || ShortestWaiting(); });
        if (closing)
            return;
        if (lentNext < lentCount && !ShortestWaiting()) {
            const std::int32_t piece = lentNext++;
            ++lentMaking;
            lock.unlock();
            const BusyTime busy;
            lent(piece, goOn);
            const double making = busy.Seconds();
            const double running = busy.Running();
            lock.lock();
            --lentMaking;
            ++events.pieces;
            events.pieces.notify_all();
            CountCoreShare(making, running);
            changed.notify_all();
            continue;
        }
        Offered& offer = *ShortestWaiting();
        offer.state = Offered::State::Walking;
        offer.wanted = true;
        offer.walkStarted = Clock::now();
        walkWanted = true;
        progress = 0;
        sharePermille = 1000;
        const std::int32_t count = offer.count;
        SubSteps* const subSteps = offer.keep ? &*offer.record : nullptr;
        KnownState from = offer.start;
        lock.unlock();

        WalkCheck check(*this, own);
        FaultFlags::Clear(from);
        const KnownState end = MethodWalk<UncheckedReal>(own, method, from, count, subSteps, check);
        const bool faulted = FaultFlags::Raised(end);
        const bool whole = own.stepIndex > count;
        const double walking = check.Seconds();
        const double running = check.Running();

        lock.lock();
        if (whole && offer.wanted) {
            offer.walked = {end, faulted};
            ++events.walked;
            Settle(offer, Offered::State::Walked);
        } else {
            events.stopped += whole ? 0 : 1;
            Settle(offer, Offered::State::Empty);
        }
        CountCoreShare(walking, running);
        lock.unlock();
        changed.notify_all();
        lock.lock();
    }
}

}  // namespace phugoid
