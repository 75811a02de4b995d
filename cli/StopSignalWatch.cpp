#include "cli/StopSignalWatch.h"

#include <atomic>

#include "cli/InputCloseWatch.h"
#include "output/Ending.h"
#include "platform/RunLoop.h"
#include "platform/StopSignals.h"

namespace {

std::atomic<int> signalsSeen = 0;

// On the platform's background thread: only counts, and hands the decision to the main queue.
// The user who presses Ctrl-C again no longer waits for the last words.
void signalled() {
    if (signalsSeen.fetch_add(1) == 0) {
        platform::dispatchToMain(stopSession);
    } else {
        platform::dispatchToMain([] { end(); });
    }
}

}  // namespace

void stopWhenSignalled() {
    signalsSeen = 0;
    platform::stopSignals::setHandler(signalled);
}
