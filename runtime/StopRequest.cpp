#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

std::atomic<void (*)()> currentLook{nullptr};

// Set on a helping thread: its run's flag of abandonment.
thread_local const std::atomic<bool>* helpAbandoned = nullptr;

}  // namespace

StopLook::StopLook(void (*look)()) { currentLook.store(look); }

StopLook::~StopLook() { currentLook.store(nullptr); }

HelpingThread::HelpingThread(const std::atomic<bool>& abandoned) { helpAbandoned = &abandoned; }

HelpingThread::~HelpingThread() { helpAbandoned = nullptr; }

void HeedAttention()
{
    if (StopRequested())
        throw RunStopped();
    if (helpAbandoned) {
        if (helpAbandoned->load())
            throw RunStopped();
        return;
    }
    stopRequest::attention.store(false);
    // A request made between the check and the store above set the flag before it was cleared.
    if (StopRequested())
        throw RunStopped();
    if (void (*look)() = currentLook.load())
        look();
}

}  // namespace phugoid
