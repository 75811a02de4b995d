#include "cli/StopSignalWatch.h"

#include <atomic>

#include "cli/InputCloseWatch.h"
#include "output/Ending.h"
#include "platform/StopSignals.h"
#include "platform/process/ProcessExit.h"

namespace {

std::atomic<int> signalsSeen = 0;

// On the platform's background thread: the first hands the stop to the main queue. The user who
// presses Ctrl-C again no longer waits for the last words, nor for a reader that does not read,
// nor for a main thread that is held up: the process ends from right here.
void signalled() {
    if (signalsSeen.fetch_add(1) == 0) {
        stopSoon();
    } else {
        endAtOnce();
    }
}

}  // namespace

void endWhenSignalled() {
    platform::stopSignals::setHandler([] { platform::exitProcessAtOnce({}); });
}

void stopWhenSignalled() {
    signalsSeen = 0;
    platform::stopSignals::setHandler(signalled);
}
