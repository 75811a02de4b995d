#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/linux/speech/models/Locale.h"

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;
using models::foldedLocaleIdentifier;
using models::isPlainLocaleIdentifier;

namespace {

// A part is there unless it is missing, a folder or an empty file. One of another kind (a FIFO,
// a device) is there too, so that the model that has it is refused at its load, with a sign,
// rather than passed over for another.
bool isFile(const fs::path& path) {
    std::error_code error;
    const auto kind = fs::status(path, error);
    if (error || !fs::exists(kind) || fs::is_directory(kind)) return false;
    return !fs::is_regular_file(kind) || (fs::file_size(path, error) > 0 && !error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::optional<ModelFiles> modelInFolder(const fs::path& folder) {
    if (!isFolder(folder)) return std::nullopt;
    ModelFiles model{.acousticModel = folder / "acoustic-model",
                     .languageModel = folder / "language-model.lm.bin",
                     .dictionary = folder / "dictionary.dict",
                     .folder = folder};
    if (!isFile(model.languageModel)) model.languageModel = folder / "language-model.lm";
    if (!isComplete(model)) return std::nullopt;
    return model;
}

// The other names in `folder` for the language of `locale`, sorted so that the choice among
// several never depends on the order the file system lists them in. Only plain names count: the
// path is then made of the folder and a name that could have been typed as a locale.
std::vector<std::string> sameLanguageEntries(const fs::path& folder, std::string_view locale) {
    const std::string wanted = foldedLocaleIdentifier(locale);
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name != locale && isPlainLocaleIdentifier(name) &&
            foldedLocaleIdentifier(name) == wanted) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

ModelFiles embeddedEnglishModel() {
    const fs::path root = "/usr/share/pocketsphinx/model/en-us";
    return {.acousticModel = root / "en-us",
            .languageModel = root / "en-us.lm.bin",
            .dictionary = root / "cmudict-en-us.dict"};
}

bool isComplete(const ModelFiles& model) {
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
    if (!isPlainLocaleIdentifier(locale)) return std::nullopt;
    const std::string wanted = foldedLocaleIdentifier(locale);
    for (const auto& folder : folders) {
        if (auto model = modelInFolder(folder / std::string(locale))) return model;
        for (const auto& name : sameLanguageEntries(folder, locale)) {
            if (auto model = modelInFolder(folder / name)) return model;
        }
    }
    if (wanted == "en-us" && isComplete(embeddedEnglish)) return embeddedEnglish;
    return std::nullopt;
}

}  // namespace platform::linuxworld::pocketsphinx
