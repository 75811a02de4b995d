#pragma once

#include <memory>

#include "platform/Speech.h"
#include "platform/linux/speech/ModelLocation.h"
#include "platform/linux/speech/SpeechWorker.h"

namespace platform::linuxworld {

// A recognizer for one installed model. Made only for a model whose files are all there, so it
// supports on-device recognition; the model loads on the worker thread while the session starts.
class PocketSphinxRecognizer final : public SpeechRecognizer {
  public:
    PocketSphinxRecognizer(ModelFiles model, SpeechWorker::Post post)
        : worker_(std::move(model), std::move(post)) {}

    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<RecognitionTask> recognitionTask(const RecognitionRequestRef& request,
                                                     RecognitionResultHandler handler) override {
        return worker_.start(request, std::move(handler));
    }

  private:
    SpeechWorker worker_;
};

}  // namespace platform::linuxworld
