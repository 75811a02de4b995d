#include "platform/Speech.h"

#include <string>
#include <string_view>

#include "platform/scripted/WorldState.h"

namespace scripted {

namespace {

using platform::RecognitionResultHandler;

class Request final : public platform::AudioBufferRecognitionRequest {
  public:
    void appendAudioSampleBuffer(const platform::SampleBufferRef&) override {
        record("append", std::to_string(task));
    }
    void endAudio() override;

    // The number of the task made for this request; 0 while there is none.
    std::int64_t task = 0;
};

class Task final : public platform::RecognitionTask {};

class Recognizer final : public platform::SpeechRecognizer {
  public:
    explicit Recognizer(bool isOnDevice) : isOnDevice_(isOnDevice) {}
    bool supportsOnDeviceRecognition() const override { return isOnDevice_; }
    std::shared_ptr<platform::RecognitionTask> recognitionTask(
        const platform::RecognitionRequestRef& request, RecognitionResultHandler handler) override;

  private:
    bool isOnDevice_;
};

struct SpeechState {
    // Every task's handler, by task number from 1, kept after the program drops the task: a real
    // recognizer may still call a replaced task, and scenarios do so on purpose.
    std::vector<RecognitionResultHandler> handlers;
    // By task number from 1: the whole text of its last settled result while the task goes on.
    std::vector<std::string> settled;
};

SpeechState& speech() {
    static SpeechState state;
    return state;
}

void callHandler(std::int64_t task, const std::optional<ResultSpec>& result,
                 const std::optional<ErrorSpec>& error) {
    const auto& handlers = speech().handlers;
    if (task < 1 || task > static_cast<std::int64_t>(handlers.size())) return;
    // A copy: the handler usually makes a new task, which may move the list.
    const auto handler = handlers[static_cast<std::size_t>(task - 1)];

    std::optional<platform::RecognitionResult> recognized;
    if (result) {
        // This recognizer starts afresh after a settled result, as the Linux one does: what a
        // later result of the same task repeats of the settled text is not reported again.
        auto& settled = speech().settled[static_cast<std::size_t>(task - 1)];
        std::string_view text = result->text;
        if (!settled.empty() && text.starts_with(settled)) {
            text.remove_prefix(settled.size());
            while (text.starts_with(' ')) text.remove_prefix(1);
        }
        std::string reported(text);
        if (result->metadata && !result->isFinal) settled = result->text;
        recognized = platform::RecognitionResult{
            .bestTranscription = {std::move(reported)},
            .isFinal = result->isFinal,
            .hasSpeechRecognitionMetadata = result->metadata,
        };
    }
    std::optional<platform::RecognitionError> failure;
    if (error) failure = platform::RecognitionError{error->code};
    handler(recognized, failure);
}

void Request::endAudio() {
    record("endAudio", std::to_string(task));
    const auto& reply = world().scenario.endAudio;
    if (!reply || task == 0) return;
    world().scheduler.scheduleAfter(reply->after, [task = task, reply = *reply] {
        callHandler(task, reply.result, reply.error);
    });
}

std::shared_ptr<platform::RecognitionTask> Recognizer::recognitionTask(
    const platform::RecognitionRequestRef& request, RecognitionResultHandler handler) {
    auto& handlers = speech().handlers;
    handlers.push_back(std::move(handler));
    speech().settled.emplace_back();
    const auto number = static_cast<std::int64_t>(handlers.size());
    if (auto* scripted = dynamic_cast<Request*>(request.get())) scripted->task = number;
    record("task", std::to_string(number));
    return std::make_shared<Task>();
}

}  // namespace

void resetSpeech() {
    speech() = SpeechState{};
}

void callTaskHandler(const HandlerCall& call) {
    const auto current = static_cast<std::int64_t>(speech().handlers.size());
    callHandler(call.task.value_or(current), call.result, call.error);
}

}  // namespace scripted

namespace platform {

using scripted::record;
using scripted::world;

void requestSpeechAuthorization(std::function<void(int status)> handler) {
    record("requestAuthorization");
    const auto& answer = world().scenario.speechAuthorization;
    world().scheduler.scheduleAfter(
        answer.after, [handler = std::move(handler), status = answer.value] { handler(status); });
}

RecognitionRequestRef makeAudioBufferRecognitionRequest() {
    return std::make_shared<scripted::Request>();
}

SpeechRecognizerRef makeSpeechRecognizer(const std::string& localeIdentifier) {
    record("recognizer", localeIdentifier);
    const auto& recognizers = world().scenario.recognizers;
    const auto found = recognizers.find(localeIdentifier);
    if (found == recognizers.end()) return nullptr;
    return std::make_shared<scripted::Recognizer>(found->second);
}

}  // namespace platform
