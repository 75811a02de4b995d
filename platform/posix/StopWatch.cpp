#include <chrono>
#include <thread>

#include "platform/Process.h"

// The same on every POSIX world: a thread of its own per stop, which sleeps on the monotonic clock
// and is never joined (the process ends first, or the overrun ends it).
namespace platform {

void watchStop(double seconds, std::function<void()> overrun) {
    const auto due = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::thread([due, overrun = std::move(overrun)] {
        std::this_thread::sleep_until(due);
        overrun();
    }).detach();
}

}  // namespace platform
