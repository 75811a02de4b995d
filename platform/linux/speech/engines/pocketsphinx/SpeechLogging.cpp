#include "platform/linux/speech/engines/pocketsphinx/SpeechLogging.h"

#include <mutex>

#include "platform/linux/speech/engines/pocketsphinx/SpeechLibraries.h"

namespace platform::linuxworld::pocketsphinx {

void silenceDecoderLogging() {
    static std::once_flag once;
    // Also installs the library's default callback, which is the one that honours the file.
    std::call_once(once, [] {
        if (const auto* libraries = speechLibraries()) libraries->err_set_logfp(nullptr);
    });
}

}  // namespace platform::linuxworld::pocketsphinx
