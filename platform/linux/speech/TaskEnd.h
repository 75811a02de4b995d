#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace platform::linuxworld {

// Who ends a task: the worker, with its final result or error, or the watch that settles the
// growing text shown when the worker overran its bound at a stop (SettleWatch). The first to
// claim the end has it; the other posts nothing more for the task.
class TaskEnd {
  public:
    // On the worker's thread: the growing text shown now, as it would settle; empty once taken
    // back or settled. False once the watch has ended the task: nothing more is to be shown.
    bool show(std::string settled);
    // On the worker's thread, before it posts the task's end: false when the watch came first.
    bool claimForWorker();
    // On the watch's thread: the text shown, which the watch then settles as the task's end;
    // none when nothing is shown or the worker came first.
    std::optional<std::string> claimShown();

  private:
    enum class By { nobody, worker, watch };
    std::mutex mutex_;
    std::string shown_;
    By by_ = By::nobody;
};

}  // namespace platform::linuxworld
