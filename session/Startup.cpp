#include "session/Startup.h"

#include <memory>

#include "devices/Microphones.h"
#include "output/Ending.h"
#include "platform/Capture.h"
#include "platform/RunLoop.h"
#include "platform/Speech.h"
#include "session/Listener.h"
#include "session/ListenerSlot.h"

std::shared_ptr<Listener> listener;

namespace {

// On the main queue, where `listener` lives. If the end of input got there first, the process
// has already ended and this never runs.
void handOver(const platform::CaptureDeviceRef& device,
              const platform::SpeechRecognizerRef& recognizer) {
    listener = std::make_shared<Listener>(device, recognizer);
    if (listener) listener->start();
}

// The permission callbacks run on threads of the platform's choosing: they touch no state of the
// session, and a refusal ends the process from right there.
void askForMicrophone(platform::CaptureDeviceRef device, platform::SpeechRecognizerRef recognizer) {
    platform::requestMicrophoneAccess([device, recognizer](bool granted) {
        if (!granted) refuse(Problem::microphoneDenied);
        platform::dispatchToMain([device, recognizer] { handOver(device, recognizer); });
    });
}

}  // namespace

void listen(const std::optional<std::string>& to, const std::string& language) {
    // The microphone is settled before the language, and both before any permission is asked.
    const auto device = Microphones::device(to);
    if (!device) refuse(to ? Problem::notConnected : Problem::noMicrophone);

    const auto recognizer = platform::makeSpeechRecognizer(language);
    if (!recognizer) refuse(Problem::languageUnavailable);
    if (!recognizer->supportsOnDeviceRecognition()) refuse(Problem::languageUnavailable);

    platform::requestSpeechAuthorization([device, recognizer](int status) {
        if (status != platform::speechAuthorization::authorized) refuse(Problem::speechDenied);
        askForMicrophone(device, recognizer);
    });
}
