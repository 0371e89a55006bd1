#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

std::atomic<void (*)()> currentLook{nullptr};

}  // namespace

StopLook::StopLook(void (*look)()) { currentLook.store(look); }

StopLook::~StopLook() { currentLook.store(nullptr); }

void HeedAttention()
{
    if (StopRequested())
        throw RunStopped();
    stopRequest::attention.store(false);
    // A request made between the check and the store above set the flag before it was cleared.
    if (StopRequested())
        throw RunStopped();
    if (void (*look)() = currentLook.load())
        look();
}

}  // namespace phugoid
