#pragma once

#include <sys/stat.h>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"

namespace platform::linuxworld::pocketsphinx {

// Whether a file or folder could only have been put there or changed by root: owned by root and
// not writable by its group or by others.
bool onlyRootMayChange(const struct stat& status);

// Whether `model` is the packaged model and the package manager alone could have written every
// file the decoder opens, the folders holding them and the folders leading to those, seen both
// as written and with links resolved. Such a model was verified when it was installed, so the
// trial in a helper process buys nothing; any other model (a user's or an XDG folder, or the
// packaged one with odd ownership) is not trusted.
bool isTrustedPackagedModel(const ModelFiles& model,
                            const ModelFiles& packaged = embeddedEnglishModel());

}  // namespace platform::linuxworld::pocketsphinx
