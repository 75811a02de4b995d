#pragma once

#include <optional>
#include <string>

// The way into a dictation session: resolves the microphone, then the recognizer for the language,
// then asks for speech-recognition and microphone permission, and finally hands over to the one
// Listener on the main queue. Each refusal ends the process with its problem.
void listen(const std::optional<std::string>& to, const std::string& language);
