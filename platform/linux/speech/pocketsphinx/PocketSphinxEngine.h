#pragma once

#include <optional>
#include <string_view>

#include "platform/linux/speech/engine/SpeechEngine.h"
#include "platform/linux/speech/pocketsphinx/ModelLocation.h"

namespace platform::linuxworld::pocketsphinx {

// Loads PocketSphinx with `model` once the model has proved safe: the packaged model that only
// the package manager could have written, or any model that survived the trial in the model
// check helper. Switches the decoder's logging off at once, on the calling thread, before any
// worker thread exists.
LoadSpeechEngine engineFor(ModelFiles model);

// The engine for `locale`, when a model serves it (see ModelLocation.h), and the model folder's
// `punctuation.txt`.
std::optional<EngineChoice> engineForLocale(std::string_view locale);

}  // namespace platform::linuxworld::pocketsphinx
