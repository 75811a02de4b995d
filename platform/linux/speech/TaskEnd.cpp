/*
 * Settles which of two threads ends a task: under one mutex the first claim is recorded in `by_`,
 * and the other side's claim then fails.
 */
#include "platform/linux/speech/TaskEnd.h"

#include <utility>

namespace platform::linuxworld {

bool TaskEnd::show(std::string settled) {
    std::lock_guard lock(mutex_);
    if (by_ == By::watch) return false;
    shown_ = std::move(settled);
    return true;
}

bool TaskEnd::claimForWorker() {
    std::lock_guard lock(mutex_);
    if (by_ == By::watch) return false;
    by_ = By::worker;
    return true;
}

std::optional<std::string> TaskEnd::claimShown() {
    std::lock_guard lock(mutex_);
    // An empty text leaves the end unclaimed, so the worker can still take it.
    if (by_ != By::nobody || shown_.empty()) return std::nullopt;
    by_ = By::watch;
    return std::exchange(shown_, {});
}

}  // namespace platform::linuxworld
