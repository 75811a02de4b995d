#pragma once

#include <filesystem>
#include <optional>

namespace platform::linuxworld::pocketsphinx {

// The model check helper that belongs to this program: found from the real path of the running
// executable only, never from PATH, the environment or the working directory, so that nobody
// else can choose what runs. First `<dir>/dictate-model-check` (a build tree, where every
// executable is in one folder), then the installed one, `<dir>/<bin to libexec>/dictate/...`.
// None when neither is there: the installation is broken.
std::optional<std::filesystem::path> findModelCheck();

}  // namespace platform::linuxworld::pocketsphinx
