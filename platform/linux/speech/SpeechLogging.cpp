#include "platform/linux/speech/SpeechLogging.h"

#include <mutex>

#include "platform/linux/speech/SpeechLibraries.h"

namespace platform::linuxworld {

void silenceDecoderLogging() {
    static std::once_flag once;
    // Also installs the library's default callback, which is the one that honours the file.
    std::call_once(once, [] {
        if (const auto* libraries = speechLibraries()) libraries->err_set_logfp(nullptr);
    });
}

}  // namespace platform::linuxworld
