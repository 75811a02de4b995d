#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Speech.h"
#include "platform/linux/speech/DecoderAudio.h"
#include "platform/linux/speech/SpeechEngine.h"
#include "platform/linux/speech/SpeechRequest.h"
#include "platform/linux/speech/SteadyWords.h"
#include "platform/linux/speech/TaskAudio.h"
#include "platform/linux/speech/TrailingQuiet.h"
#include "platform/linux/speech/Wakeup.h"
#include "platform/linux/speech/formatting/TextFormat.h"

namespace platform::linuxworld {

// The thread that owns a recognizer's engine and serves its tasks, one after the other, in the
// order they were started. It loads the engine first; audio of tasks started meanwhile waits in
// their requests. The engine's words are written as `format` says; results go out through
// `post`, which runs them on the main thread.
class SpeechWorker {
  public:
    using Post = std::function<void(std::function<void()>)>;

    // Seconds of speech after which an utterance ends even without a pause: the passes that run
    // at its end take longer the longer it is, and must fit in the time the session gives the
    // last words once its input closes.
    static constexpr double longestUtteranceSeconds = 15;

    // The engine decodes quickly once the audio waiting for it has grown by `behindSeconds`
    // (a busy machine), and thoroughly again once it has kept up, with less than
    // `caughtUpSeconds` waiting, for `keptUpSeconds` of audio; twice as long after each time
    // it fell behind again: a machine busy enough to leave it behind usually stays busy, and
    // each thorough utterance would fall behind anew. The audio that waited while the engine
    // loaded only shrinks when the machine keeps up, so it counts only beyond
    // `slowLoadSeconds`: a load that slow shows a busy machine too. While more than
    // `behindSeconds` wait, no partial results are reported either: they would show words long
    // gone by, and the time is better spent catching up. Once the audio has ended they are
    // reported again: a stop ends the session within its grace period, and words the worker
    // has not settled by then are the user's last words, kept by the editor as shown.
    static constexpr double behindSeconds = 1.0;
    static constexpr double caughtUpSeconds = 0.25;
    static constexpr double slowLoadSeconds = 3;
    static constexpr double keptUpSeconds = 60;

    // The audio waiting for the engine is bounded in total, whatever the machine does: a request
    // holds at most its own 30 s, but each pause moves what it holds on to the next task, whose
    // request starts from nothing. Once more than `mostWaitingSeconds` wait (a machine that
    // leaves even the quick search far behind), the oldest is skipped until `keptWaitingSeconds`
    // are left, and the utterance being heard ends there as at a pause: the person dictating
    // looks for what they said last, text that comes ever later shows nothing they can act on,
    // and memory stays flat.
    static constexpr double mostWaitingSeconds = 20;
    static constexpr double keptWaitingSeconds = 10;

    // Once the audio has ended, a session gives the last words its grace period of 1.5 s, and
    // ends without them if they come later. A worker told to finish within some seconds of the
    // end, and still behind by then (a busy machine), ends the utterance on what it has decoded
    // so far, and the rest of the audio is not heard: its words would not come in time anyway,
    // and those decoded settle instead of staying a growing text. A session's worker finishes
    // within `sessionFinishSeconds`: what is left of the grace period is for the text to reach
    // the editor.
    static constexpr double sessionFinishSeconds = 1.25;

    SpeechWorker(LoadSpeechEngine load, TextFormat format, Post post,
                 std::optional<double> finishWithinSeconds = std::nullopt);
    SpeechWorker(const SpeechWorker&) = delete;
    SpeechWorker& operator=(const SpeechWorker&) = delete;
    ~SpeechWorker();

    std::shared_ptr<RecognitionTask> start(const RecognitionRequestRef& request,
                                           RecognitionResultHandler handler);

  private:
    using Task = SpeechTask;
    class TaskHandle;
    enum class Outcome { goOn, taskEnded, outOfTime };

    void run();
    void loadEngine();
    std::shared_ptr<Task> nextTask();
    void serve(const std::shared_ptr<Task>& task);
    // Hears `samples` for `task`, finishing it when out of time; false once the task has ended.
    bool hearOn(const std::shared_ptr<Task>& task, std::span<const std::int16_t> samples);
    Outcome hear(const std::shared_ptr<Task>& task, std::span<const std::int16_t> samples);
    Outcome endOfUtterance(const std::shared_ptr<Task>& task);
    Outcome skipOldest(const std::shared_ptr<Task>& task);
    void pace(Task& task, double heardSeconds);
    double wakeBatchSeconds() const;
    // Whether the audio of `task` ended longer ago than the worker may take to finish it.
    bool isOutOfTime(Task& task) const;
    // Ends the utterance on what is decoded, and the task with it, the rest of its audio unheard.
    void finishOutOfTime(const std::shared_ptr<Task>& task);
    void finishAtEndOfAudio(const std::shared_ptr<Task>& task);
    void reportPartial(const std::shared_ptr<Task>& task, std::string words);
    void reportFinal(const std::shared_ptr<Task>& task, const std::string& words);
    // The final result of an utterance that ended at a pause, while more audio may follow.
    void reportSplit(const std::shared_ptr<Task>& task, const std::string& words);
    void deliver(const std::shared_ptr<Task>& task, std::optional<RecognitionResult> result,
                 std::optional<RecognitionError> error);
    static bool isDropped(const Task& task) { return task.dropped.load(); }

    const LoadSpeechEngine load_;
    const TextFormat format_;
    const Post post_;
    const std::optional<double> finishWithinSeconds_;
    const std::shared_ptr<Wakeup> wakeup_ = std::make_shared<Wakeup>();
    std::atomic<bool> stopping_{false};

    // Which task is served, and which audio it hears: the tasks started, and the audio of one
    // carried over to the next.
    TaskAudio taskAudio_;

    // Owned by the worker thread.
    std::unique_ptr<SpeechEngine> engine_;
    std::optional<DecoderAudio> audio_;  // at the engine's rate, once it has loaded
    std::size_t samplesPerStep_ = 0;
    SteadyWords steadyWords_;      // which words of the open utterance the growing text shows
    std::string lastPartial_;      // the engine's words, as last shown
    std::string lastPartialText_;  // the growing text they were shown as
    bool wasInSpeech_ = false;
    TrailingQuiet trailingQuiet_;  // of the speech heard, while there is some
    SpeechEngine::Effort effort_ = SpeechEngine::Effort::thorough;
    std::optional<double> leastWaiting_;  // seconds of audio, since the engine loaded
    double keptUpFor_ = 0;
    double keepUpFor_ = keptUpSeconds;  // before decoding thoroughly again
    bool showsPartials_ = true;
    std::string microphone_;  // the identifier of the source last heard

    std::thread thread_;
};

}  // namespace platform::linuxworld
