// The speech operations of the Linux world: an engine found by locale, recognizing on a worker
// thread, results delivered on the main queue.
#include "platform/Speech.h"

#include <thread>

#include "platform/RunLoop.h"
#include "platform/linux/speech/Recognizer.h"
#include "platform/linux/speech/SpeechRequest.h"
#include "platform/linux/speech/engines/pocketsphinx/PocketSphinxEngine.h"
#include "platform/linux/speech/engines/whisper/WhisperEngine.h"
#include "platform/linux/speech/formatting/TextFormat.h"
#include "platform/posix/StopWatch.h"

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
    // The worker's bound at a stop counts from the stop's request, as the stop's own bound does.
    return std::make_shared<linuxworld::SpeechRequest>(posix::stopRequestedAt);
}

// The Whisper model that `dictate-models` chose wins for a language it knows; PocketSphinx's
// models serve every other locale they can.
SpeechRecognizerRef makeSpeechRecognizer(const std::string& localeIdentifier) {
    auto engine = linuxworld::whisper::engineForLocale(localeIdentifier);
    if (!engine) engine = linuxworld::pocketsphinx::engineForLocale(localeIdentifier);
    if (!engine) return nullptr;
    return std::make_shared<linuxworld::Recognizer>(
        std::move(engine->load),
        linuxworld::textFormatFor(localeIdentifier, engine->punctuationTable),
        [](std::function<void()> work) { dispatchToMain(std::move(work)); },
        linuxworld::SpeechWorker::sessionFinishSeconds);
}

}  // namespace platform
