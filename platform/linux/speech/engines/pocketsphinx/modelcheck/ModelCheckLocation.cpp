/*
 * Looks for the helper in two places derived from the running executable's own folder and returns
 * the first that is an executable regular file.
 */
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckLocation.h"

#include <unistd.h>

#include <system_error>

#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheck.h"

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    // Folders can pass the X_OK test too, so the file type is checked first.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> findModelCheck() {
    std::error_code error;
    // The link names the file that runs, whatever symbolic link or relative path started it.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute()) return std::nullopt;
    const fs::path folder = self.parent_path();
    // The second path is normalised as text, so any ".." in it goes without links being followed.
    for (const auto& candidate :
         {folder / modelCheckName,
          (folder / DICTATE_LIBEXEC_FROM_BINDIR / modelCheckName).lexically_normal()}) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace platform::linuxworld::pocketsphinx
