#include "platform/process/StopWatch.h"

#include <chrono>
#include <thread>

#include "platform/posix/DueWrites.h"

// The same on every POSIX world: a thread of its own per stop, which sleeps on the monotonic clock
// and is never joined (the process ends first, or the overrun ends it).
namespace platform {

void watchStop(double seconds, std::function<void()> overrun) {
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    // An exit before then waits for the files still owed no longer than the stop may last.
    posix::boundExitBy(due);
    std::thread([due, overrun = std::move(overrun)] {
        std::this_thread::sleep_until(due);
        overrun();
    }).detach();
}

}  // namespace platform
