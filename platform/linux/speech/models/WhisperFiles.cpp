/*
 * Tells whether a folder holds the files that `whisperFiles` names, stopping at the first that
 * fails; what is in them is not examined.
 */
#include "platform/linux/speech/models/WhisperFiles.h"

#include <unistd.h>

#include <string>
#include <system_error>

namespace platform::linuxworld::models {

bool hasWhisperFiles(const std::filesystem::path& folder) {
    for (const auto name : whisperFiles) {
        const auto path = folder / std::string(name);
        // With an error code, a missing file or a broken link gives false instead of an exception.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return false;
        if (::access(path.c_str(), R_OK) != 0) return false;
    }
    return true;
}

}  // namespace platform::linuxworld::models
