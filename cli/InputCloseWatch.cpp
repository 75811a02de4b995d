#include "cli/InputCloseWatch.h"

#include <atomic>

#include "output/Ending.h"
#include "platform/RunLoop.h"
#include "platform/StandardInput.h"
#include "platform/process/OutputLines.h"
#include "platform/process/StopWatch.h"
#include "session/Listener.h"
#include "session/ListenerSlot.h"

namespace {

std::atomic_flag stopWatched = ATOMIC_FLAG_INIT;

// A stop that runs to its bound writes the last line this long after the request, so that the
// exit which follows it (tens of milliseconds with a model mapped) is in within the grace period
// too (bench/README.md).
constexpr double lastLineBound = Listener::gracePeriod - 0.05;

// On the platform's background thread: touches nothing of the session.
void inputBecameReadable() {
    if (platform::standardInput::availableData() > 0) return;
    platform::standardInput::setReadabilityHandler({});
    stopSoon();
}

}  // namespace

// The grace period counts from the moment the stop is asked for, not from the moment a busy (or
// stuck) main queue gets to it.
void stopSoon() {
    if (!stopWatched.test_and_set(std::memory_order_acq_rel)) {
        platform::watchStop(lastLineBound, endAnyway);
    }
    platform::dispatchToMain(stopSession);
}

// On the main queue, where `listener` is set, so the choice cannot overlap its creation.
void stopSession() {
    if (!listener) end();
    listener->stop();
}

void stopWhenInputCloses() {
    stopWatched.clear();
    platform::setOutputFullHandler(stopSoon);
    platform::standardInput::setReadabilityHandler(inputBecameReadable);
}
