#pragma once

#include <condition_variable>
#include <mutex>

namespace platform::linuxworld {

// The decoder thread's doorbell: rung by whatever gives it work, remembered until it looks.
class Wakeup {
  public:
    void ring() {
        {
            std::lock_guard lock(mutex_);
            rung_ = true;
        }
        changed_.notify_one();
    }

    // Returns at once when rung since the last wait.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return rung_; });
        rung_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool rung_ = false;
};

}  // namespace platform::linuxworld
