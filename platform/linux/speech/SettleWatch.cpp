/*
 * Keeps a list of deadlines and one thread that sleeps until the earliest. ended() adds an entry
 * and wakes run(), which removes an entry once it is due and passes the task's text to the
 * callback if claimShown() yields one.
 */
#include "platform/linux/speech/SettleWatch.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace platform::linuxworld {

SettleWatch::SettleWatch(double afterSeconds, Settle settle)
    : after_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(afterSeconds))),
      settle_(std::move(settle)) {}

SettleWatch::~SettleWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    // The thread uses the members, so it must finish before they are destroyed.
    if (thread_.joinable()) thread_.join();
}

void SettleWatch::ended(const std::shared_ptr<SpeechTask>& task,
                        std::chrono::steady_clock::time_point endedAt) {
    {
        std::lock_guard lock(mutex_);
        due_.push_back(Due{endedAt + after_, task});
        try {
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the worker alone ends its tasks, as it would in time.
            due_.clear();
            return;
        }
    }
    changed_.notify_one();
}

void SettleWatch::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto first = std::ranges::min_element(due_, {}, &Due::at);
        if (const auto at = first->at; std::chrono::steady_clock::now() < at) {
            // A notification ends this wait early: with 5 s left, a new entry due in 2 s is then
            // served first.
            changed_.wait_until(lock, at);
            continue;
        }
        const auto task = first->task.lock();
        due_.erase(first);
        if (!task) continue;
        // The callback runs unlocked, so ended() need not wait for it.
        lock.unlock();
        if (auto shown = task->end.claimShown()) settle_(task, std::move(*shown));
        lock.lock();
    }
}

}  // namespace platform::linuxworld
