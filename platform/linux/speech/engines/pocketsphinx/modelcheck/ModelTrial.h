#pragma once

#include <atomic>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"

namespace platform::linuxworld::pocketsphinx {

// Whether the model loads and decodes without taking the process down. PocketSphinx calls exit()
// on some damaged files and reads past the end of others, so the first load and a short decode
// run in the model check helper, a process of its own; only a model that survived there is
// loaded in this process. The helper is killed when it takes longer than `timeoutSeconds` or
// when `abandon` becomes true, and dies with this process. False as well when the helper is
// missing or cannot be started.
bool modelLoadsSafely(const ModelFiles& model, const std::atomic<bool>& abandon,
                      double timeoutSeconds = 20);

}  // namespace platform::linuxworld::pocketsphinx
