#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Capture.h"

// On-device speech recognition: recognizers per locale, permission, audio-buffer requests and
// tasks with their results and errors.
namespace platform {

// The answers a speech-recognition permission request can carry. Only `authorized` lets
// recognition run; every other value, also one not listed here, means not authorized.
namespace speechAuthorization {
inline constexpr int notDetermined = 0;
inline constexpr int denied = 1;
inline constexpr int restricted = 2;
inline constexpr int authorized = 3;
}  // namespace speechAuthorization

// The code a recognition error carries when dictation is switched off on this machine; no new
// task can help then.
inline constexpr std::int64_t dictationOffErrorCode = 201;

// Asks for speech-recognition permission. `handler` runs once, on a thread of the platform's
// choosing, with the authorization status.
void requestSpeechAuthorization(std::function<void(int status)> handler);

// A request that accepts audio buffers for one task. The three flags are set before the task is
// created and not changed afterwards.
class AudioBufferRecognitionRequest {
  public:
    virtual ~AudioBufferRecognitionRequest() = default;

    bool shouldReportPartialResults = false;
    bool requiresOnDeviceRecognition = false;
    bool addsPunctuation = false;

    // Takes buffers in the order given, without copying them.
    virtual void appendAudioSampleBuffer(const SampleBufferRef& buffer) = 0;
    // No more audio will come; the task goes on to its final result or to an error.
    virtual void endAudio() = 0;
};

using RecognitionRequestRef = std::shared_ptr<AudioBufferRecognitionRequest>;

// A fresh request, created plain.
RecognitionRequestRef makeAudioBufferRecognitionRequest();

struct Transcription {
    std::string formattedString;  // the whole text recognized so far, ready to show
};

struct RecognitionResult {
    Transcription bestTranscription;
    bool isFinal = false;
    bool hasSpeechRecognitionMetadata = false;
};

struct RecognitionError {
    std::int64_t code = 0;
};

// Called on the main thread with results that are not final while audio flows, and at the end
// with a final result, or with no result and an error.
using RecognitionResultHandler = std::function<void(const std::optional<RecognitionResult>& result,
                                                    const std::optional<RecognitionError>& error)>;

// A running task. Held only: dropping it cancels and ends nothing the core relies on, but lets
// the world stop spending effort on it.
class RecognitionTask {
  public:
    virtual ~RecognitionTask() = default;
};

class SpeechRecognizer {
  public:
    virtual ~SpeechRecognizer() = default;
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Returns the task at once; results reach `handler` later, on the main thread.
    virtual std::shared_ptr<RecognitionTask> recognitionTask(const RecognitionRequestRef& request,
                                                             RecognitionResultHandler handler) = 0;
};

using SpeechRecognizerRef = std::shared_ptr<SpeechRecognizer>;

// The recognizer for the locale with this identifier, taken unchanged, or none when the platform
// has none for it.
SpeechRecognizerRef makeSpeechRecognizer(const std::string& localeIdentifier);

}  // namespace platform
