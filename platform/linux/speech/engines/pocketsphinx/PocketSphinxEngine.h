#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/linux/speech/SpeechEngine.h"
#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"

namespace platform::linuxworld::pocketsphinx {

// Loads PocketSphinx with `model` once the model has proved safe: the packaged model that only
// the package manager could have written, or any model that survived the trial in the model
// check helper. Switches the decoder's logging off at once, on the calling thread, before any
// worker thread exists. What it learns of each microphone is kept in `stateFolder`
// (MicrophoneMemory.h); without one, it is forgotten at the end of the session.
LoadSpeechEngine engineFor(ModelFiles model,
                           std::optional<std::filesystem::path> stateFolder = std::nullopt);

// The engine for `locale`, when a model serves it (see ModelLocation.h), and the model folder's
// `punctuation.txt`. It remembers each microphone in the user's state folder.
std::optional<EngineChoice> engineForLocale(std::string_view locale);

}  // namespace platform::linuxworld::pocketsphinx
