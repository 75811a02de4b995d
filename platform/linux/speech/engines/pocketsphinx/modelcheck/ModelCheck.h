#pragma once

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"

namespace platform::linuxworld::pocketsphinx {

// The name of the helper executable that runs `checkModel` in a process of its own.
inline constexpr const char* modelCheckName = "dictate-model-check";

// Loads the model and decodes a third of a second of low noise with every senone scored and
// silence kept, which reads the whole acoustic model. False when PocketSphinx refuses the model;
// on some damaged files it exits the process or crashes instead, which is why only the helper
// calls this.
bool checkModel(const ModelFiles& model);

}  // namespace platform::linuxworld::pocketsphinx
