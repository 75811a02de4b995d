#include "platform/RunLoop.h"

#include "platform/process/ProcessExit.h"
#include "platform/scripted/WorldState.h"

namespace platform {

namespace {

// The clock runs one part in 10^10 fast. Decimal times have no exact binary form, so without it an
// interval of exactly 0.08 s between two readings could come out a hair short of the constant
// 0.08; with it an exact interval always reads as at least itself, while one that is a nanosecond
// shorter still reads as shorter, for intervals up to seconds and times up to hours.
constexpr double clockRate = 1.0 + 1.0e-10;

}  // namespace

void runMainRunLoop() {
    scripted::runToIdle();
    exitProcess(3);
}

void dispatchToMain(std::function<void()> work) {
    auto& scheduler = scripted::world().scheduler;
    scheduler.scheduleAt(scheduler.now(), std::move(work));
}

void dispatchToMainAfter(double seconds, std::function<void()> work) {
    scripted::world().scheduler.scheduleAfter(seconds, std::move(work));
}

double now() {
    const auto& state = scripted::world();
    return static_cast<double>(state.scheduler.now()) / 1.0e9 * clockRate + state.clockSteps;
}

}  // namespace platform
