#include "platform/process/StopWatch.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/posix/DueWrites.h"
#include "platform/posix/StopWatch.h"

// The same on every POSIX world: a thread of its own per stop, which sleeps on the monotonic clock
// and is never joined (the process ends first, or the overrun ends it).
namespace platform {

namespace {

std::mutex requestMutex;
std::optional<std::chrono::steady_clock::time_point> firstRequest;

}  // namespace

std::optional<std::chrono::steady_clock::time_point> posix::stopRequestedAt() {
    std::lock_guard lock(requestMutex);
    return firstRequest;
}

void watchStop(double seconds, std::function<void()> overrun) {
    const auto requested = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(requestMutex);
        if (!firstRequest) firstRequest = requested;
    }
    const auto due = requested + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(seconds));
    // An exit before then waits for the files still owed no longer than the stop may last.
    posix::boundExitBy(due);
    std::thread([due, overrun = std::move(overrun)] {
        std::this_thread::sleep_until(due);
        overrun();
    }).detach();
}

}  // namespace platform
