#include "platform/linux/speech/SpeechWorker.h"

#include <algorithm>

#include "platform/linux/PcmBuffer.h"
#include "platform/linux/speech/ModelCheckLocation.h"
#include "platform/linux/speech/ModelTrial.h"
#include "platform/linux/speech/PackagedModel.h"
#include "platform/linux/speech/RecognitionErrors.h"
#include "platform/linux/speech/SpeechLogging.h"

namespace platform::linuxworld {

namespace {

// Voice activity is looked at this often; a pause is noticed within one piece of this size.
constexpr std::size_t samplesPerStep = Decoder::sampleRate / 25;

}  // namespace

struct SpeechWorker::Task {
    std::shared_ptr<SpeechRequest> request;  // none when the request was not made here
    RecognitionResultHandler handler;        // called on the main thread only
    bool reportsPartials = false;
    std::atomic<bool> dropped{false};
};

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

SpeechWorker::SpeechWorker(ModelFiles model, Post post)
    : model_(std::move(model)), post_(std::move(post)) {
    silenceDecoderLogging();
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
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(task);
    }
    if (task->request) {
        task->request->attach(wakeup_);
    } else {
        wakeup_->ring();
    }
    return std::make_shared<TaskHandle>(task, wakeup_);
}

void SpeechWorker::run() {
    loadModel();
    while (const auto task = nextTask()) serve(task);
}

void SpeechWorker::loadModel() {
    // A missing helper still counts as a broken installation when the model needs no trial, so
    // that an installation behaves the same whichever model a session picks.
    const bool safe = isTrustedPackagedModel(model_) ? findModelCheck().has_value()
                                                     : modelLoadsSafely(model_, stopping_);
    if (safe) decoder_ = Decoder::load(model_);
    modelFailed_ = !decoder_;
}

std::shared_ptr<SpeechWorker::Task> SpeechWorker::nextTask() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            while (!tasks_.empty() && isDropped(*tasks_.front())) tasks_.pop_front();
            if (stopping_) return nullptr;
            if (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                return task;
            }
        }
        wakeup_->wait();
    }
}

bool SpeechWorker::isDropped(const Task& task) const {
    return task.dropped.load();
}

void SpeechWorker::serve(const std::shared_ptr<Task>& task) {
    if (!task->request) {
        deliver(task, std::nullopt, RecognitionError{recognitionError::foreignRequest});
        return;
    }
    if (modelFailed_) {
        carryOver_.clear();
        leftover_.clear();
        deliver(task, std::nullopt, RecognitionError{recognitionError::modelUnusable});
        return;
    }
    // A task dropped in the middle of an utterance leaves it open; its words belong to nobody.
    if (decoder_->isInUtterance()) decoder_->endUtterance();
    decoder_->startUtterance();
    lastPartial_.clear();
    wasInSpeech_ = false;
    if (!leftover_.empty()) {
        const auto samples = std::move(leftover_);
        leftover_.clear();
        if (hear(task, samples) == Outcome::taskEnded) return;
    }
    for (;;) {
        if (stopping_ || isDropped(*task)) return;
        SampleBufferRef buffer;
        if (!carryOver_.empty()) {
            if (carryOver_.front()->takeNext(buffer) != SpeechRequest::Next::buffer) {
                carryOver_.pop_front();
                continue;
            }
        } else {
            switch (task->request->takeNext(buffer)) {
                case SpeechRequest::Next::buffer:
                    break;
                case SpeechRequest::Next::nothingYet:
                    wakeup_->wait();
                    continue;
                case SpeechRequest::Next::ended:
                    finishAtEndOfAudio(task);
                    return;
                case SpeechRequest::Next::overflowed:
                    decoder_->endUtterance();
                    if (!lastPartial_.empty()) reportPartial(task, {});
                    deliver(task, std::nullopt, RecognitionError{recognitionError::audioBacklog});
                    return;
            }
        }
        const auto* pcm = dynamic_cast<const PcmBuffer*>(buffer.get());
        if (pcm && hear(task, audio_.convert(*pcm)) == Outcome::taskEnded) return;
    }
}

SpeechWorker::Outcome SpeechWorker::hear(const std::shared_ptr<Task>& task,
                                         std::span<const std::int16_t> samples) {
    for (std::size_t at = 0; at < samples.size(); at += samplesPerStep) {
        const auto step = samples.subspan(at, std::min(samplesPerStep, samples.size() - at));
        decoder_->process(step);
        if (task->reportsPartials) {
            auto text = decoder_->hypothesis();
            if (text != lastPartial_) reportPartial(task, std::move(text));
        }
        const bool inSpeech = decoder_->inSpeech();
        const bool paused = wasInSpeech_ && !inSpeech;
        wasInSpeech_ = inSpeech;
        if (!paused && decoder_->utteranceFrames() < longestUtteranceFrames) continue;
        if (endOfUtterance(task) == Outcome::taskEnded) {
            leftover_.assign(step.end(), samples.end());
            return Outcome::taskEnded;
        }
    }
    return Outcome::goOn;
}

SpeechWorker::Outcome SpeechWorker::endOfUtterance(const std::shared_ptr<Task>& task) {
    auto text = decoder_->endUtterance();
    if (!text.empty()) {
        carryOver_.push_back(task->request);
        deliver(task,
                RecognitionResult{.bestTranscription = {std::move(text)},
                                  .isFinal = true,
                                  .hasSpeechRecognitionMetadata = true},
                std::nullopt);
        return Outcome::taskEnded;
    }
    // Noise the decoder found no words in: the task goes on listening. What it showed of that
    // noise is taken back.
    if (!lastPartial_.empty()) reportPartial(task, {});
    decoder_->startUtterance();
    wasInSpeech_ = false;
    return Outcome::goOn;
}

void SpeechWorker::finishAtEndOfAudio(const std::shared_ptr<Task>& task) {
    auto text = decoder_->endUtterance();
    carryOver_.clear();
    leftover_.clear();
    if (!text.empty()) {
        deliver(task,
                RecognitionResult{.bestTranscription = {std::move(text)},
                                  .isFinal = true,
                                  .hasSpeechRecognitionMetadata = true},
                std::nullopt);
        return;
    }
    if (!lastPartial_.empty()) reportPartial(task, {});
    deliver(task, std::nullopt, RecognitionError{recognitionError::noSpeech});
}

void SpeechWorker::reportPartial(const std::shared_ptr<Task>& task, std::string text) {
    lastPartial_ = text;
    deliver(task, RecognitionResult{.bestTranscription = {std::move(text)}}, std::nullopt);
}

void SpeechWorker::deliver(const std::shared_ptr<Task>& task,
                           std::optional<RecognitionResult> result,
                           std::optional<RecognitionError> error) {
    post_([task, result = std::move(result), error] {
        if (!task->dropped) task->handler(result, error);
    });
}

}  // namespace platform::linuxworld
