#include "session/Recognition.h"

#include <utility>

#include "output/Output.h"
#include "platform/RunLoop.h"

namespace {

// A task that fails younger than this counts as a quick failure.
constexpr double quickFailureAge = 2.0;

// The third quick failure in a row means recognition is not working at all.
constexpr std::int64_t quickFailureLimit = 3;

}  // namespace

std::shared_ptr<Recognition> Recognition::create(platform::SpeechRecognizerRef recognizer,
                                                 std::function<void(Problem)> onFailure) {
    return std::shared_ptr<Recognition>(
        new Recognition(std::move(recognizer), std::move(onFailure)));
}

Recognition::Recognition(platform::SpeechRecognizerRef recognizer,
                         std::function<void(Problem)> onFailure)
    : recognizer(std::move(recognizer)),
      onFailure(std::move(onFailure)),
      startedAt(platform::now()) {}

void Recognition::begin() {
    auto fresh = platform::makeAudioBufferRecognitionRequest();
    fresh->shouldReportPartialResults = true;
    fresh->requiresOnDeviceRecognition = true;
    fresh->addsPunctuation = true;

    // Current before the task exists, so that even an immediate result finds its task current.
    request = fresh;
    startedAt = platform::now();
    auto handler = [weakSelf = weak_from_this(), fresh](const auto& result, const auto& error) {
        if (const auto self = weakSelf.lock()) self->handle(fresh, result, error);
    };
    task = recognizer->recognitionTask(fresh, std::move(handler));
}

void Recognition::append(const platform::SampleBufferRef& buffer) {
    if (request) request->appendAudioSampleBuffer(buffer);
}

void Recognition::finish(std::function<void()> completion) {
    onFinished = std::move(completion);
    if (request) request->endAudio();
}

void Recognition::handle(const platform::RecognitionRequestRef& madeFor,
                         const std::optional<platform::RecognitionResult>& result,
                         const std::optional<platform::RecognitionError>& error) {
    // Identity, not equality: a replaced task's late calls must change nothing.
    if (request != madeFor) return;

    if (result) {
        const bool isSettled = result->isFinal || result->hasSpeechRecognitionMetadata;
        Output::text(result->bestTranscription.formattedString, isSettled);
        // A task that is still going may report an error alongside; only its end matters.
        if (!result->isFinal) return;
    }

    if (onFinished) {
        onFinished();
        return;
    }

    if (error && !canContinue(*error)) return;
    begin();
}

bool Recognition::canContinue(const platform::RecognitionError& after) {
    if (after.code == platform::dictationOffErrorCode) {
        onFailure(Problem::dictationOff);
        return false;
    }

    const double elapsed = platform::now() - startedAt;
    if (elapsed >= quickFailureAge) {
        quickFailures = 0;
        return true;
    }

    ++quickFailures;
    if (quickFailures < quickFailureLimit) return true;
    onFailure(Problem::failed);
    return false;
}
