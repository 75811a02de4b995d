#pragma once

#include <memory>

#include "platform/Speech.h"
#include "platform/linux/speech/SpeechEngine.h"
#include "platform/linux/speech/SpeechWorker.h"
#include "platform/linux/speech/formatting/TextFormat.h"

namespace platform::linuxworld {

// A recognizer for one installed model of some engine. Made only for a model whose files are all
// there, so it supports on-device recognition; the model loads on the worker thread while the
// session starts.
class Recognizer final : public SpeechRecognizer {
  public:
    // `finishWithinSeconds`: see SpeechWorker.
    Recognizer(LoadSpeechEngine load, TextFormat format, SpeechWorker::Post post,
               std::optional<double> finishWithinSeconds = std::nullopt)
        : worker_(std::move(load), std::move(format), std::move(post), finishWithinSeconds) {}

    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<RecognitionTask> recognitionTask(const RecognitionRequestRef& request,
                                                     RecognitionResultHandler handler) override {
        return worker_.start(request, std::move(handler));
    }

  private:
    SpeechWorker worker_;
};

}  // namespace platform::linuxworld
