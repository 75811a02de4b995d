#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/speech/TaskAudio.h"

namespace platform::linuxworld {

// A thread that ends the tasks a worker could not end in time: `afterSeconds` after a task's
// audio ended, the growing text it shows goes to `settle` (on this thread) unless the worker
// ended the task first (TaskEnd). The thread starts with the first end it is told of.
class SettleWatch {
  public:
    using Settle = std::function<void(const std::shared_ptr<SpeechTask>&, std::string text)>;

    SettleWatch(double afterSeconds, Settle settle);
    SettleWatch(const SettleWatch&) = delete;
    SettleWatch& operator=(const SettleWatch&) = delete;
    ~SettleWatch();

    // From any thread: the audio of `task` ended at `endedAt`.
    void ended(const std::shared_ptr<SpeechTask>& task,
               std::chrono::steady_clock::time_point endedAt);

  private:
    struct Due {
        std::chrono::steady_clock::time_point at;
        std::weak_ptr<SpeechTask> task;
    };
    void run();

    const std::chrono::steady_clock::duration after_;
    const Settle settle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Due> due_;  // guarded by mutex_, as are the two below
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::linuxworld
