#pragma once

#include <atomic>

#include "platform/linux/speech/ModelLocation.h"

namespace platform::linuxworld {

// Whether the model loads and decodes without taking the process down. PocketSphinx calls exit()
// on some damaged files and reads past the end of others, so the first load and a short decode
// run in a forked child; only a model that survived there is loaded in this process. The child
// is killed when it takes longer than `timeoutSeconds` or when `abandon` becomes true.
bool modelLoadsSafely(const ModelFiles& model, const std::atomic<bool>& abandon,
                      double timeoutSeconds = 20);

}  // namespace platform::linuxworld
