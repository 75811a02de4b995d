// On-device recognition with the Speech framework: a recognizer per locale, the permission
// request, audio-buffer requests and tasks whose results arrive on the main operation queue, the
// recognizer's default delivery queue, which is never changed here.
#import <Foundation/Foundation.h>
#import <Speech/Speech.h>

#include "platform/Speech.h"
#include "platform/macos/SampleBuffer.h"
#include "platform/macos/Text.h"

// The core's named statuses are the framework's values.
static_assert(platform::speechAuthorization::notDetermined ==
              SFSpeechRecognizerAuthorizationStatusNotDetermined);
static_assert(platform::speechAuthorization::denied == SFSpeechRecognizerAuthorizationStatusDenied);
static_assert(platform::speechAuthorization::restricted ==
              SFSpeechRecognizerAuthorizationStatusRestricted);
static_assert(platform::speechAuthorization::authorized ==
              SFSpeechRecognizerAuthorizationStatusAuthorized);

namespace platform::macworld {

namespace {

class Request final : public AudioBufferRecognitionRequest {
  public:
    void appendAudioSampleBuffer(const SampleBufferRef& buffer) override {
        if (const auto* captured = dynamic_cast<const SampleBuffer*>(buffer.get())) {
            [request_ appendAudioSampleBuffer:captured->buffer()];
        }
    }
    void endAudio() override { [request_ endAudio]; }

    // The flags are set before the task is made and not changed afterwards, so they are handed
    // to the framework's request here, once.
    SFSpeechAudioBufferRecognitionRequest* prepared() {
        request_.shouldReportPartialResults = shouldReportPartialResults;
        request_.requiresOnDeviceRecognition = requiresOnDeviceRecognition;
        request_.addsPunctuation = addsPunctuation;
        return request_;
    }

  private:
    SFSpeechAudioBufferRecognitionRequest* request_ =
        [[SFSpeechAudioBufferRecognitionRequest alloc] init];
};

class Task final : public RecognitionTask {
  public:
    explicit Task(SFSpeechRecognitionTask* task) : task_(task) {}

  private:
    // Held only: the task reports through its handler, and dropping it cancels nothing.
    [[maybe_unused]] SFSpeechRecognitionTask* task_;
};

std::optional<RecognitionResult> resultFrom(SFSpeechRecognitionResult* _Nullable result) {
    if (!result) return std::nullopt;
    return RecognitionResult{
        .bestTranscription = {.formattedString = utf8(result.bestTranscription.formattedString)},
        .isFinal = static_cast<bool>([result isFinal]),
        .hasSpeechRecognitionMetadata = result.speechRecognitionMetadata != nil,
    };
}

class Recognizer final : public SpeechRecognizer {
  public:
    explicit Recognizer(SFSpeechRecognizer* recognizer) : recognizer_(recognizer) {}

    bool supportsOnDeviceRecognition() const override {
        return recognizer_.supportsOnDeviceRecognition;
    }

    std::shared_ptr<RecognitionTask> recognitionTask(const RecognitionRequestRef& request,
                                                     RecognitionResultHandler handler) override {
        auto* ours = dynamic_cast<Request*>(request.get());
        if (!ours) return nullptr;
        SFSpeechRecognitionTask* task =
            [recognizer_ recognitionTaskWithRequest:ours->prepared()
                                      resultHandler:^(SFSpeechRecognitionResult* _Nullable result,
                                                      NSError* _Nullable error) {
                                        std::optional<RecognitionError> failure;
                                        if (error) failure = RecognitionError{.code = error.code};
                                        handler(resultFrom(result), failure);
                                      }];
        return std::make_shared<Task>(task);
    }

  private:
    SFSpeechRecognizer* recognizer_;
};

}  // namespace

}  // namespace platform::macworld

namespace platform {

void requestSpeechAuthorization(std::function<void(int status)> handler) {
    [SFSpeechRecognizer requestAuthorization:^(SFSpeechRecognizerAuthorizationStatus status) {
      handler(static_cast<int>(status));
    }];
}

RecognitionRequestRef makeAudioBufferRecognitionRequest() {
    return std::make_shared<macworld::Request>();
}

SpeechRecognizerRef makeSpeechRecognizer(const std::string& localeIdentifier) {
    @autoreleasepool {
        // Bytes that are not UTF-8 name no locale.
        NSString* identifier = macworld::stringObject(localeIdentifier);
        if (!identifier) return nullptr;
        SFSpeechRecognizer* recognizer = [[SFSpeechRecognizer alloc]
            initWithLocale:[NSLocale localeWithLocaleIdentifier:identifier]];
        if (!recognizer) return nullptr;
        return std::make_shared<macworld::Recognizer>(recognizer);
    }
}

}  // namespace platform
