#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "output/Problem.h"
#include "platform/Speech.h"

// Keeps on-device recognition going for a whole session: one task per request, every result
// written as a text event, a fresh task as soon as one ends, until recognition cannot go on
// (dictation switched off, or three quick failures) or the session is finishing.
//
// Result callbacks refer to the Recognition weakly, so it is always owned through a shared_ptr;
// `create` is the only way to make one.
class Recognition : public std::enable_shared_from_this<Recognition> {
  public:
    static std::shared_ptr<Recognition> create(platform::SpeechRecognizerRef recognizer,
                                               std::function<void(Problem)> onFailure);

    Recognition(const Recognition&) = delete;
    Recognition& operator=(const Recognition&) = delete;

    // Starts a new task on a fresh request; the previous request and task are dropped as they are.
    void begin();

    // Hands the buffer to the current request; without one the buffer is dropped.
    void append(const platform::SampleBufferRef& buffer);

    // From now on the end of the current task calls `completion` instead of starting another.
    // A later call replaces the completion and ends the audio of the current request again.
    void finish(std::function<void()> completion);

  private:
    Recognition(platform::SpeechRecognizerRef recognizer, std::function<void(Problem)> onFailure);

    void handle(const platform::RecognitionRequestRef& madeFor,
                const std::optional<platform::RecognitionResult>& result,
                const std::optional<platform::RecognitionError>& error);

    // Whether another task may follow the one that ended with `after`; when not, `onFailure` has
    // been told why.
    bool canContinue(const platform::RecognitionError& after);

    const platform::SpeechRecognizerRef recognizer;
    const std::function<void(Problem)> onFailure;
    platform::RecognitionRequestRef request;
    std::shared_ptr<platform::RecognitionTask> task;
    double startedAt;
    std::int64_t quickFailures = 0;
    std::function<void()> onFinished;
};
