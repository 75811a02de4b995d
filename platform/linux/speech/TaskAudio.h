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
#include "platform/linux/speech/TaskEnd.h"

namespace platform::linuxworld {

// A task's hand-off at a pause, between the worker and the main thread: serving -> split (the
// worker posts the result that ends the utterance) -> hearsOn (that result arrived after the audio
// ended: no next task will come) -> serving (the worker hears it on to the end of its audio). A
// next task started instead leaves it split.
class SplitHandOff {
  public:
    enum class State { serving, split, hearsOn };

    State state() const { return state_.load(); }

    // On the worker's thread, before the split result is posted: the main thread may take it at
    // once.
    void split() { state_ = State::split; }

    // On the main thread, for a split result that arrived after the audio ended. False when the
    // task was not split.
    bool hearOn() { return move(State::split, State::hearsOn); }

    // On the worker's thread: whether the task hears on, now served again.
    bool takeHearingOn() { return move(State::hearsOn, State::serving); }

  private:
    bool move(State from, State to) { return state_.compare_exchange_strong(from, to); }

    std::atomic<State> state_{State::serving};
};

// One recognition task as the speech worker sees it.
struct SpeechTask {
    std::shared_ptr<SpeechRequest> request;  // none when the request was not made here
    RecognitionResultHandler handler;        // called on the main thread only
    bool reportsPartials = false;
    std::atomic<bool> dropped{false};
    SplitHandOff handOff;
    TaskEnd end;
};

// Which task the worker serves next, and which audio it hears for it. The audio of one task's
// request is not always that task's:
//
// - The core queues each captured buffer in the request of the task that is current on the main
//   thread, and starts the next task only once a final result has reached it there.
// - The worker ends a task at the pause that ends an utterance with words. The sound after that
//   pause starts the next utterance, so it belongs to the next task: the rest of the samples the
//   pause was heard in (the leftover; after an engine's cut at its longest, the audio it left
//   unsettled first), then everything the ended task's request still holds or gets until the
//   next task starts (its carry-over). The next task hears those first, in that order, and only
//   then its own request.
// - When the audio ended before the split result reached the main thread, no next task comes:
//   the session ends at that task's final result. The result then only settles its words, the
//   task hears on (`SplitHandOff`), and the same task is served again, hearing its leftover and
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
