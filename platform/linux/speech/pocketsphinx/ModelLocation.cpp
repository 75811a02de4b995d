/*
 * Finds the model files for a locale and checks that they are present. modelFolders lists the
 * places to look, most important first; findModel tries each with two spellings of the locale, and
 * modelInFolder builds the paths and lets isComplete judge them. The first complete model wins, so
 * an incomplete one is passed over and the search goes on. The embedded English model comes last.
 * Only the presence and size of files are checked, so loading can still fail.
 */
#include "platform/linux/speech/pocketsphinx/ModelLocation.h"

#include <array>
#include <cstdlib>
#include <string>
#include <system_error>

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longestLocaleIdentifier = 35;

bool isPlainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The base-directory convention ignores relative entries: they would depend on the working
// directory the editor happened to start us in.
std::optional<fs::path> absoluteEntry(std::string_view entry) {
    if (entry.empty() || entry.front() != '/') return std::nullopt;
    return fs::path(entry);
}

bool isFile(const fs::path& path) {
    std::error_code error;
    // An empty file counts as missing. On failure file_size returns the largest value of its type,
    // which is above zero, so `error` has to be tested after it.
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::optional<ModelFiles> modelInFolder(const fs::path& folder) {
    if (!isFolder(folder)) return std::nullopt;
    ModelFiles model{.acousticModel = folder / "acoustic-model",
                     .languageModel = folder / "language-model.lm.bin",
                     .dictionary = folder / "dictionary.dict"};
    // The binary language model is preferred; the text one takes its place when the binary is
    // missing or empty, and isComplete then checks whichever was chosen.
    if (!isFile(model.languageModel)) model.languageModel = folder / "language-model.lm";
    if (!isComplete(model)) return std::nullopt;
    return model;
}

}  // namespace

bool isPlainLocaleIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > longestLocaleIdentifier) return false;
    // Neither `.` nor `/` passes, so `..` and `a/b` never reach the path that findModel joins.
    for (const char c : identifier) {
        if (!isPlainCharacter(c)) return false;
    }
    return true;
}

std::vector<fs::path> modelFolders(const char* dataHome, const char* home, const char* dataDirs) {
    const fs::path below = fs::path("dictate") / "models";
    std::vector<fs::path> folders;
    // The data home and HOME are alternatives: the second is used only when the first is null,
    // empty or relative.
    if (const auto base = absoluteEntry(dataHome ? dataHome : "")) {
        folders.push_back(*base / below);
    } else if (const auto user = absoluteEntry(home ? home : "")) {
        folders.push_back(*user / ".local" / "share" / below);
    }
    std::string_view list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/";
    while (!list.empty()) {
        const auto colon = list.find(':');
        // A relative or empty entry is skipped without ending the list; for the last entry `colon`
        // is npos, and substr takes all that remains.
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

ModelFiles embeddedEnglishModel() {
    const fs::path root = "/usr/share/pocketsphinx/model/en-us";
    return {.acousticModel = root / "en-us",
            .languageModel = root / "en-us.lm.bin",
            .dictionary = root / "cmudict-en-us.dict"};
}

bool isComplete(const ModelFiles& model) {
    // Each of these must be there, whereas the mixture weights below may come in either of two
    // files.
    for (const char* part : {"mdef", "means", "variances", "transition_matrices"}) {
        if (!isFile(model.acousticModel / part)) return false;
    }
    // Semi-continuous and PTM models keep their mixture weights compressed in `sendump`.
    if (!isFile(model.acousticModel / "sendump") &&
        !isFile(model.acousticModel / "mixture_weights")) {
        return false;
    }
    return isFile(model.languageModel) && isFile(model.dictionary);
}

std::optional<ModelFiles> findModel(std::string_view locale, const std::vector<fs::path>& folders,
                                    const ModelFiles& embeddedEnglish) {
    // This has to come before any path is built from the locale.
    if (!isPlainLocaleIdentifier(locale)) return std::nullopt;
    // Exchanges the two separators: `en-US` is also looked for as `en_US`, and `en_US` as `en-US`.
    // Without a separator both spellings are the same, and the second look only repeats the first.
    std::string swapped(locale);
    for (char& c : swapped) {
        if (c == '-') {
            c = '_';
        } else if (c == '_') {
            c = '-';
        }
    }
    const std::array<std::string, 2> spellings{std::string(locale), swapped};
    // Folders are the outer loop, so the swapped spelling in a more important folder wins over the
    // given spelling in a later one.
    for (const auto& folder : folders) {
        for (const auto& spelling : spellings) {
            if (auto model = modelInFolder(folder / spelling)) return model;
        }
    }
    // Reached only when no folder held a complete model, so a user's or system's own English model
    // takes precedence.
    if ((locale == "en-US" || locale == "en_US") && isComplete(embeddedEnglish)) {
        return embeddedEnglish;
    }
    return std::nullopt;
}

}  // namespace platform::linuxworld::pocketsphinx
