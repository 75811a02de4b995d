// Placeholder speech for the Linux world: no recognizer for any locale until one is built.
#include "platform/Speech.h"

namespace platform {

void requestSpeechAuthorization(std::function<void(int)>) {}
RecognitionRequestRef makeAudioBufferRecognitionRequest() { return nullptr; }
SpeechRecognizerRef makeSpeechRecognizer(const std::string&) { return nullptr; }

}  // namespace platform
