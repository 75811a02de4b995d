#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/Speech.h"
#include "platform/linux/speech/SpeechRequest.h"

namespace platform::linuxworld {

// Where a task stands in the hand-off at a pause. The worker moves it from `serving` to `split`
// as it posts the result that ends the utterance; on the main thread that result moves it on to
// `hearsOn` when the audio ended meanwhile (no next task will come); the worker then serves it
// again, `serving`, to the end of its audio. A next task started instead leaves it `split`.
enum class SplitState { serving, split, hearsOn };

// One recognition task as the speech worker sees it.
struct SpeechTask {
    std::shared_ptr<SpeechRequest> request;  // none when the request was not made here
    RecognitionResultHandler handler;        // called on the main thread only
    bool reportsPartials = false;
    std::atomic<bool> dropped{false};
    std::atomic<SplitState> split{SplitState::serving};

    // On the main thread, for a split result that arrived after the audio ended: the worker is
    // to hear the rest of the audio for this same task. False when the task was not split.
    bool hearOnAfterSplit() {
        auto expected = SplitState::split;
        return split.compare_exchange_strong(expected, SplitState::hearsOn);
    }
};

// Which task the worker serves next, and which audio it hears for it. The audio of one task's
// request is not always that task's:
//
// - The core queues each captured buffer in the request of the task that is current on the main
//   thread, and starts the next task only once a final result has reached it there.
// - The worker ends a task at the pause that ends an utterance with words. The sound after that
//   pause starts the next utterance, so it belongs to the next task: the rest of the samples the
//   pause was heard in (the leftover), then everything the ended task's request still holds or
//   gets until the next task starts (its carry-over). The next task hears those first, in that
//   order, and only then its own request.
// - When the audio ended before the split result reached the main thread, no next task comes:
//   the session ends at that task's final result. The result then only settles its words, the
//   task hears on (`SplitState`), and the same task is served again, hearing its leftover and
//   the rest of its own request to the end of its audio.
//
// `add` runs on the main thread; everything else on the worker's thread.
class TaskAudio {
  public:
    // A task that has just started.
    void add(std::shared_ptr<SpeechTask> task);

    // The task to serve now: the split task when it hears on, else the oldest started one not
    // dropped; none while there is neither.
    std::shared_ptr<SpeechTask> nextTask();

    // The samples left over from the buffer in which the previous task's utterance ended, for
    // `task` to hear first; empty when there are none.
    std::vector<std::int16_t> takeLeftover();

    // The next buffer for `task`: carried over from the tasks before it, then its own.
    SpeechRequest::Next takeNext(SpeechTask& task, SampleBufferRef& buffer);

    // `task` ended at a pause with `rest` of the samples heard still unheard: they, and what its
    // request still queues, go to the next task (or to `task` again, when it hears on).
    void splitAtPause(const std::shared_ptr<SpeechTask>& task, std::span<const std::int16_t> rest);

    // The audio ended, or nothing can be heard: nothing carries over to the next task.
    void forgetCarryOver();

    // Seconds of audio waiting to be heard for `task`, its carry-over included.
    double waitingSeconds(SpeechTask& task);

    // Drops the oldest audio waiting for `task`, carry-over first, until at most `keptSeconds`
    // wait.
    void skipOldest(SpeechTask& task, double keptSeconds);

  private:
    static bool isDropped(const SpeechTask& task) { return task.dropped.load(); }

    std::mutex mutex_;
    std::deque<std::shared_ptr<SpeechTask>> tasks_;  // guarded by mutex_

    // Owned by the worker's thread.
    std::deque<std::shared_ptr<SpeechRequest>> carryOver_;
    std::vector<std::int16_t> leftover_;
    // The task that last ended at a pause, until the next task starts: it may have to hear on.
    std::shared_ptr<SpeechTask> split_;
};

}  // namespace platform::linuxworld
