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
#include "platform/linux/speech/SettleWatch.h"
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

    // An utterance ends after this much speech even without a pause, unless its engine has a
    // longest of its own (bench/README.md, "The speech worker's constants", as for every
    // constant here).
    static constexpr double longestUtteranceSeconds = 15;

    // Quick once the waiting audio grew by `behindSeconds` or passed `slowLoadSeconds`; thorough
    // again after `keptUpSeconds` (doubled per relapse) under `caughtUpSeconds` waiting.
    static constexpr double behindSeconds = 1.0;
    static constexpr double caughtUpSeconds = 0.25;
    static constexpr double slowLoadSeconds = 3;
    static constexpr double keptUpSeconds = 60;

    // Beyond `mostWaitingSeconds` of waiting audio the oldest is skipped down to
    // `keptWaitingSeconds`, and the utterance heard ends there as at a pause.
    static constexpr double mostWaitingSeconds = 20;
    static constexpr double keptWaitingSeconds = 10;

    // A session's worker, still behind this long after the audio ended, settles what it has
    // decoded and leaves the rest unheard.
    static constexpr double sessionFinishSeconds = 1.25;
    // A worker given that bound and still not done this much later (its engine overran the
    // deadline) has the growing text shown settled without it, before the session's 1.5 s.
    static constexpr double settleShownAfterSeconds = 0.1;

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
    enum class Outcome { goOn, taskEnded, outOfTime, modelLost };

    void run();
    void loadEngine();
    std::shared_ptr<Task> nextTask();
    void serve(const std::shared_ptr<Task>& task);
    // Hears `samples` for `task`, finishing it when out of time; false once the task has ended.
    bool hearOn(const std::shared_ptr<Task>& task, std::span<const std::int16_t> samples);
    Outcome hear(const std::shared_ptr<Task>& task, std::span<const std::int16_t> samples);
    // Ends the open utterance at a pause, or cuts it at its longest when `unsettled` is given:
    // the audio the cut left unsettled, for the next utterance.
    Outcome endOfUtterance(const std::shared_ptr<Task>& task,
                           std::vector<std::int16_t>* unsettled = nullptr);
    Outcome skipOldest(const std::shared_ptr<Task>& task);
    void pace(Task& task, double heardSeconds);
    double wakeBatchSeconds() const;
    // Whether the audio of `task` ended longer ago than the worker may take to finish it.
    bool isOutOfTime(Task& task) const;
    // When the worker must have finished the task of `request`, as its engine is told.
    std::optional<std::chrono::steady_clock::time_point> deadline(SpeechRequest& request) const;
    // Seconds left before the worker must have finished `task`: infinite while its audio goes on.
    double secondsLeft(Task& task) const;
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
    // With a bound: settles for the worker when it overruns it.
    const std::shared_ptr<SettleWatch> watch_;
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
