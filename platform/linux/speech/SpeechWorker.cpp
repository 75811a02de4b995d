#include "platform/linux/speech/SpeechWorker.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/linux/audio/PcmBuffer.h"
#include "platform/linux/speech/RecognitionErrors.h"
#include "platform/linux/speech/SoxrLibrary.h"

namespace platform::linuxworld {

namespace {

// Voice activity is looked at this often; a pause is noticed within one step.
constexpr std::uint32_t stepsPerSecond = 25;
// Sound gathered before the decoder wakes: in speech, near its end, in silence (bench/README.md,
// "The speech worker's constants").
constexpr double speechBatchSeconds = 0.04;
constexpr double nearEndBatchSeconds = 0;
constexpr double silenceBatchSeconds = 0.1;
// Quiet after speech for this long makes the end near: the voice detector's pause is half a
// second, and its idea of where the quiet began may come before ours.
constexpr double nearEndQuietSeconds = 0.2;

// Words as the formatting takes them: separated by single spaces.
std::string spokenWords(const std::vector<std::string>& words) {
    std::string spoken;
    for (const auto& word : words) {
        if (!spoken.empty()) spoken += ' ';
        spoken += word;
    }
    return spoken;
}

std::string spokenWords(const std::vector<HeardWord>& words) {
    std::string spoken;
    for (const auto& word : words) {
        if (!spoken.empty()) spoken += ' ';
        spoken += word.spelling;
    }
    return spoken;
}

}  // namespace

// What the core holds. Letting go of it tells the worker to stop hearing that task's audio.
class SpeechWorker::TaskHandle final : public RecognitionTask {
  public:
    TaskHandle(std::shared_ptr<Task> task, std::shared_ptr<Wakeup> wakeup)
        : task_(std::move(task)), wakeup_(std::move(wakeup)) {}
    ~TaskHandle() override {
        task_->dropped = true;
        wakeup_->ring();
    }

  private:
    std::shared_ptr<Task> task_;
    std::shared_ptr<Wakeup> wakeup_;
};

SpeechWorker::SpeechWorker(LoadSpeechEngine load, TextFormat format, Post post,
                           std::optional<double> finishWithinSeconds)
    : load_(std::move(load)),
      format_(std::move(format)),
      post_(std::move(post)),
      finishWithinSeconds_(finishWithinSeconds),
      watch_(finishWithinSeconds
                 ? std::make_shared<SettleWatch>(
                       *finishWithinSeconds + settleShownAfterSeconds,
                       [post = post_](const std::shared_ptr<Task>& task, std::string text) {
                           post([task, text = std::move(text)] {
                               if (task->dropped) return;
                               task->handler(
                                   RecognitionResult{.bestTranscription = {std::move(text)},
                                                     .isFinal = true,
                                                     .hasSpeechRecognitionMetadata = true},
                                   std::nullopt);
                           });
                       })
                 : nullptr) {
    thread_ = std::thread([this] { run(); });
}

SpeechWorker::~SpeechWorker() {
    stopping_ = true;
    wakeup_->ring();
    thread_.join();
}

std::shared_ptr<RecognitionTask> SpeechWorker::start(const RecognitionRequestRef& request,
                                                     RecognitionResultHandler handler) {
    auto task = std::make_shared<Task>();
    task->request = std::dynamic_pointer_cast<SpeechRequest>(request);
    task->handler = std::move(handler);
    task->reportsPartials = request && request->shouldReportPartialResults;
    taskAudio_.add(task);
    if (task->request) {
        if (watch_) {
            task->request->atEnd([watch = std::weak_ptr(watch_), weak = std::weak_ptr(task)](
                                     std::chrono::steady_clock::time_point endedAt) {
                const auto task = weak.lock();
                if (const auto watching = watch.lock(); watching && task) {
                    watching->ended(task, endedAt);
                }
            });
        }
        task->request->attach(wakeup_);
    } else {
        wakeup_->ring();
    }
    return std::make_shared<TaskHandle>(task, wakeup_);
}

void SpeechWorker::run() {
    loadEngine();
    while (const auto task = nextTask()) {
        serve(task);
        // The task's request goes with it.
        if (engine_) engine_->setDeadline({});
    }
}

void SpeechWorker::loadEngine() {
    // Without the resampler no capture format but the engine's own could be heard: that is a
    // broken installation too.
    if (!soxrLibrary()) return;
    engine_ = load_(stopping_);
    if (!engine_) return;
    // An engine that starts quick decodes thoroughly again once it has kept up, as after any
    // time behind.
    effort_ = engine_->effort();
    audio_.emplace(engine_->sampleRate());
    samplesPerStep_ = std::max<std::size_t>(1, engine_->sampleRate() / stepsPerSecond);
}

std::shared_ptr<SpeechWorker::Task> SpeechWorker::nextTask() {
    for (;;) {
        if (stopping_) return nullptr;
        if (auto task = taskAudio_.nextTask()) return task;
        if (engine_) engine_->idle();
        wakeup_->wait();
    }
}

void SpeechWorker::serve(const std::shared_ptr<Task>& task) {
    if (!task->request) {
        deliver(task, std::nullopt, RecognitionError{recognitionError::foreignRequest});
        return;
    }
    if (!engine_) {
        taskAudio_.forgetCarryOver();
        deliver(task, std::nullopt, RecognitionError{recognitionError::modelUnusable});
        return;
    }
    // The effort is chosen as an utterance starts, so it is chosen before the first one of the
    // task: after a model load slow enough to leave seconds of speech waiting (a busy machine),
    // that utterance may be all that is said before the stop.
    pace(*task, 0);
    engine_->setDeadline([this, request = task->request] { return deadline(*request); });
    // A task dropped in the middle of an utterance leaves it open; its words belong to nobody.
    engine_->reset();
    steadyWords_.reset();
    lastPartial_.clear();
    lastPartialText_.clear();
    task->end.show({});
    wasInSpeech_ = false;
    trailingQuiet_.reset();
    if (const auto leftover = taskAudio_.takeLeftover(); !leftover.empty()) {
        // Audio a cut left unsettled may be seconds long: it is heard at once, without growing
        // decodes, which resume with the next buffer. The words the engine carried over the cut
        // were shown before it, so they are shown again at once, however far behind.
        engine_->setGrowing(false);
        showsPartials_ = true;
        if (!hearOn(task, leftover)) return;
    }
    for (;;) {
        if (stopping_ || isDropped(*task)) return;
        if (isOutOfTime(*task)) {
            finishOutOfTime(task);
            return;
        }
        if (taskAudio_.waitingSeconds(*task) > mostWaitingSeconds &&
            skipOldest(task) == Outcome::taskEnded) {
            return;
        }
        SampleBufferRef buffer;
        switch (taskAudio_.takeNext(*task, buffer)) {
            case SpeechRequest::Next::buffer:
                break;
            case SpeechRequest::Next::nothingYet:
                engine_->idle();
                wakeup_->wait();
                continue;
            case SpeechRequest::Next::ended:
                finishAtEndOfAudio(task);
                return;
            case SpeechRequest::Next::overflowed:
                engine_->endUtterance();
                if (!lastPartial_.empty()) reportPartial(task, {});
                deliver(task, std::nullopt, RecognitionError{recognitionError::audioBacklog});
                return;
        }
        const auto* pcm = dynamic_cast<const PcmBuffer*>(buffer.get());
        if (!pcm) continue;
        if (pcm->microphone && *pcm->microphone != microphone_) {
            microphone_ = *pcm->microphone;
            engine_->hearFrom(microphone_);
        }
        const auto& samples = audio_->convert(*pcm);
        pace(*task, static_cast<double>(samples.size()) / engine_->sampleRate());
        if (!hearOn(task, samples)) return;
        if (wasInSpeech_) {
            trailingQuiet_.hear(samples, engine_->sampleRate());
        } else {
            trailingQuiet_.reset();
        }
        task->request->setWakeBatch(wakeBatchSeconds());
    }
}

std::optional<std::chrono::steady_clock::time_point> SpeechWorker::deadline(
    SpeechRequest& request) const {
    const auto ended = request.endedAt();
    if (!ended) return std::nullopt;
    if (!finishWithinSeconds_) return std::chrono::steady_clock::time_point::max();
    return *ended + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(*finishWithinSeconds_));
}

double SpeechWorker::secondsLeft(Task& task) const {
    const auto ended = task.request->endedAt();
    if (!finishWithinSeconds_ || !ended) return std::numeric_limits<double>::infinity();
    return *finishWithinSeconds_ -
           std::chrono::duration<double>(std::chrono::steady_clock::now() - *ended).count();
}

bool SpeechWorker::isOutOfTime(Task& task) const {
    if (!finishWithinSeconds_) return false;
    const auto ended = task.request->endedAt();
    return ended && std::chrono::steady_clock::now() - *ended >
                        std::chrono::duration<double>(*finishWithinSeconds_);
}

double SpeechWorker::wakeBatchSeconds() const {
    if (!wasInSpeech_) return silenceBatchSeconds;
    return trailingQuiet_.seconds() >= nearEndQuietSeconds ? nearEndBatchSeconds
                                                           : speechBatchSeconds;
}

bool SpeechWorker::hearOn(const std::shared_ptr<Task>& task,
                          std::span<const std::int16_t> samples) {
    switch (hear(task, samples)) {
        case Outcome::goOn:
            return true;
        case Outcome::taskEnded:
            return false;
        case Outcome::outOfTime:
            finishOutOfTime(task);
            return false;
        case Outcome::modelLost:
            // Without an engine, this task and every later one fail as for a model that never
            // loaded.
            engine_.reset();
            taskAudio_.forgetCarryOver();
            deliver(task, std::nullopt, RecognitionError{recognitionError::modelUnusable});
            return false;
    }
    return false;
}

SpeechWorker::Outcome SpeechWorker::hear(const std::shared_ptr<Task>& task,
                                         std::span<const std::int16_t> samples) {
    for (std::size_t at = 0; at < samples.size(); at += samplesPerStep_) {
        const auto step = samples.subspan(at, std::min(samplesPerStep_, samples.size() - at));
        engine_->hear(step);
        if (engine_->lost()) return Outcome::modelLost;
        if (task->reportsPartials && showsPartials_) {
            // Confirmed words are steady already; a hold would only delay them.
            auto words = engine_->confirmsWords()
                             ? spokenWords(engine_->partialWords())
                             : spokenWords(steadyWords_.hear(engine_->partialWords(),
                                                             engine_->utteranceSeconds()));
            if (words != lastPartial_) reportPartial(task, std::move(words));
        }
        if (isOutOfTime(*task)) return Outcome::outOfTime;
        const bool inSpeech = engine_->inSpeech();
        const bool paused = wasInSpeech_ && !inSpeech;
        wasInSpeech_ = inSpeech;
        const auto window = engine_->longestUtteranceSeconds();
        const bool atLongest =
            engine_->utteranceSeconds() >= window.value_or(longestUtteranceSeconds);
        if (!paused && !atLongest) continue;
        // Once the audio has ended, the session ends at this task's final result: whatever is
        // still queued, however far behind the worker is, must be in it rather than split off
        // to a task that will never come. An engine's own window holds even then: it would hear
        // nothing past it, so that task hears on after the cut.
        if (task->request->hasEnded() && !(window && atLongest && !paused)) continue;
        std::vector<std::int16_t> unsettled;
        if (endOfUtterance(task, paused ? nullptr : &unsettled) == Outcome::taskEnded) {
            unsettled.insert(unsettled.end(), step.end(), samples.end());
            taskAudio_.splitAtPause(task, unsettled);
            return Outcome::taskEnded;
        }
    }
    return Outcome::goOn;
}

SpeechWorker::Outcome SpeechWorker::endOfUtterance(const std::shared_ptr<Task>& task,
                                                   std::vector<std::int16_t>* unsettled) {
    auto words = unsettled ? engine_->cutUtterance(*unsettled) : engine_->endUtterance();
    if (!words.empty()) {
        reportSplit(task, words);
        return Outcome::taskEnded;
    }
    // Noise the decoder found no words in: the task goes on listening. What it showed of that
    // noise is taken back; what a cut left unsettled begins the next utterance.
    if (!lastPartial_.empty()) reportPartial(task, {});
    engine_->reset();
    steadyWords_.reset();
    wasInSpeech_ = false;
    if (unsettled && !unsettled->empty()) {
        engine_->hear(*unsettled);
        unsettled->clear();
    }
    return Outcome::goOn;
}

SpeechWorker::Outcome SpeechWorker::skipOldest(const std::shared_ptr<Task>& task) {
    taskAudio_.skipOldest(*task, keptWaitingSeconds);
    // What comes next did not follow the words heard so far, so their utterance ends here. Once
    // the audio has ended it goes on: the session ends at this task's final result.
    if (!wasInSpeech_ || task->request->hasEnded()) return Outcome::goOn;
    if (endOfUtterance(task) == Outcome::goOn) return Outcome::goOn;
    taskAudio_.splitAtPause(task, {});
    return Outcome::taskEnded;
}

void SpeechWorker::pace(Task& task, double heardSeconds) {
    const double waiting = taskAudio_.waitingSeconds(task);
    leastWaiting_ = std::min(waiting, leastWaiting_.value_or(waiting));
    showsPartials_ = waiting < behindSeconds || task.request->hasEnded();
    // Behind, the engine still grows its text, on a longer step, so that a stop has words to
    // settle; once the audio has ended only the final result counts.
    engine_->setGrowing(task.reportsPartials && !task.request->hasEnded());
    auto effort = effort_;
    if (waiting > *leastWaiting_ + behindSeconds || waiting > slowLoadSeconds) {
        if (effort_ == SpeechEngine::Effort::thorough && keptUpFor_ >= keepUpFor_) {
            keepUpFor_ *= 2;
        }
        effort = SpeechEngine::Effort::quick;
        keptUpFor_ = 0;
    } else if (waiting < caughtUpSeconds) {
        keptUpFor_ += heardSeconds;
        if (keptUpFor_ >= keepUpFor_) effort = SpeechEngine::Effort::thorough;
    }
    if (effort == effort_) return;
    effort_ = effort;
    engine_->setEffort(effort);
}

void SpeechWorker::finishOutOfTime(const std::shared_ptr<Task>& task) {
    auto words = engine_->endUtteranceWithin(0);
    taskAudio_.forgetCarryOver();
    // Words shown settle even when the decoder's own end of the utterance gives none.
    if (words.empty()) words = lastPartial_;
    if (!words.empty()) {
        reportFinal(task, words);
        return;
    }
    deliver(task, std::nullopt, RecognitionError{recognitionError::noSpeech});
}

void SpeechWorker::finishAtEndOfAudio(const std::shared_ptr<Task>& task) {
    auto words = engine_->endUtteranceWithin(secondsLeft(*task));
    taskAudio_.forgetCarryOver();
    if (!words.empty()) {
        reportFinal(task, words);
        return;
    }
    if (!lastPartial_.empty()) reportPartial(task, {});
    deliver(task, std::nullopt, RecognitionError{recognitionError::noSpeech});
}

void SpeechWorker::reportPartial(const std::shared_ptr<Task>& task, std::string words) {
    auto text = formatText(words, format_, false);
    // Should the worker overrun its bound, the watch settles what was last shown.
    if (!task->end.show(words.empty() ? std::string() : formatText(words, format_, true))) return;
    lastPartial_ = std::move(words);
    // New words may show nothing new yet: a number that the next word could still change waits.
    if (text == lastPartialText_) return;
    lastPartialText_ = text;
    deliver(task, RecognitionResult{.bestTranscription = {std::move(text)}}, std::nullopt);
}

void SpeechWorker::reportFinal(const std::shared_ptr<Task>& task, const std::string& words) {
    deliver(task,
            RecognitionResult{.bestTranscription = {formatText(words, format_, true)},
                              .isFinal = true,
                              .hasSpeechRecognitionMetadata = true},
            std::nullopt);
}

void SpeechWorker::reportSplit(const std::shared_ptr<Task>& task, const std::string& words) {
    // Its words settle here, unless the watch has ended the task.
    if (!task->end.show({})) return;
    // Before the post: the main thread may take the result before the split is recorded.
    task->handOff.split();
    post_([task, wakeup = wakeup_, text = formatText(words, format_, true)]() mutable {
        if (task->dropped) return;
        RecognitionResult result{.bestTranscription = {std::move(text)},
                                 .isFinal = true,
                                 .hasSpeechRecognitionMetadata = true};
        // The audio ended before this result arrived, so no next task will come: the result only
        // settles its words, and the worker hears the task on to the end of its audio.
        if (task->request->hasEnded() && task->handOff.hearOn()) {
            result.isFinal = false;
            wakeup->ring();
        }
        task->handler(result, std::nullopt);
    });
}

void SpeechWorker::deliver(const std::shared_ptr<Task>& task,
                           std::optional<RecognitionResult> result,
                           std::optional<RecognitionError> error) {
    if ((!result || result->isFinal) && !task->end.claimForWorker()) return;
    post_([task, result = std::move(result), error] {
        if (!task->dropped) task->handler(result, error);
    });
}

}  // namespace platform::linuxworld
