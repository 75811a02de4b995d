/*
 * Turns the values of the XDG variables into an ordered list of model folders, working on the text
 * alone, so a listed folder need not exist.
 */
#include "platform/linux/speech/models/ModelFolders.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace platform::linuxworld::models {

namespace fs = std::filesystem;

namespace {

// The base-directory convention ignores relative entries: they would depend on the working
// directory the editor happened to start us in.
std::optional<fs::path> absoluteEntry(std::string_view entry) {
    if (entry.empty() || entry.front() != '/') return std::nullopt;
    return fs::path(entry);
}

}  // namespace

std::vector<fs::path> modelFolders(const char* dataHome, const char* home, const char* dataDirs) {
    const fs::path below = fs::path("dictate") / "models";
    std::vector<fs::path> folders;
    // HOME counts only when the data home is null, empty or relative, so there is at most one user
    // folder, and it comes first.
    if (const auto base = absoluteEntry(dataHome ? dataHome : "")) {
        folders.push_back(*base / below);
    } else if (const auto user = absoluteEntry(home ? home : "")) {
        folders.push_back(*user / ".local" / "share" / below);
    }
    std::string_view list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/";
    // `/a::b:/c` gives `/a/dictate/models` and `/c/dictate/models`: the empty and the relative
    // entry are dropped, the order is kept, and duplicates stay.
    while (!list.empty()) {
        const auto colon = list.find(':');
        if (const auto base = absoluteEntry(list.substr(0, colon)))
            folders.push_back(*base / below);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return folders;
}

std::vector<fs::path> modelFoldersFromEnvironment() {
    return modelFolders(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                        std::getenv("XDG_DATA_DIRS"));
}

}  // namespace platform::linuxworld::models
