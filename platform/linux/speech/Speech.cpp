// The speech operations of the Linux world: PocketSphinx models found by locale, recognized on
// a worker thread, results delivered on the main queue.
#include "platform/Speech.h"

#include <thread>

#include "platform/RunLoop.h"
#include "platform/linux/speech/ModelLocation.h"
#include "platform/linux/speech/PocketSphinxRecognizer.h"
#include "platform/linux/speech/SpeechRequest.h"

namespace platform {

// Linux asks nobody: recognition runs on this machine and hears only what capture, which has
// its own answer, hands it. The answer still comes from another thread, as it would after a
// prompt.
void requestSpeechAuthorization(std::function<void(int status)> handler) {
    std::thread([handler = std::move(handler)] {
        handler(speechAuthorization::authorized);
    }).detach();
}

RecognitionRequestRef makeAudioBufferRecognitionRequest() {
    return std::make_shared<linuxworld::SpeechRequest>();
}

SpeechRecognizerRef makeSpeechRecognizer(const std::string& localeIdentifier) {
    auto model = linuxworld::findModel(localeIdentifier, linuxworld::modelFoldersFromEnvironment(),
                                       linuxworld::embeddedEnglishModel());
    if (!model) return nullptr;
    return std::make_shared<linuxworld::PocketSphinxRecognizer>(
        std::move(*model), [](std::function<void()> work) { dispatchToMain(std::move(work)); });
}

}  // namespace platform
