// Arbitrary bytes as a locale and as the XDG variables: a model is only ever found in a folder
// directly inside one of the model folders whose plain name names the locale's language (or is
// the embedded English model for a spelling of en-US), a locale that is not plain finds nothing,
// and every model folder is absolute.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/models/Locale.h"
#include "platform/linux/speech/models/ModelFolders.h"

namespace {

namespace fs = std::filesystem;
using platform::linuxworld::pocketsphinx::ModelFiles;

void writeModel(const fs::path& folder, bool complete) {
    fs::create_directories(folder / "acoustic-model");
    for (const char* part :
         {"acoustic-model/mdef", "acoustic-model/means", "acoustic-model/variances",
          "acoustic-model/transition_matrices", "acoustic-model/sendump", "language-model.lm.bin",
          "dictionary.dict"}) {
        // An incomplete model has an empty dictionary, which must make it no model at all.
        const bool isEmpty = !complete && std::string_view(part) == "dictionary.dict";
        std::ofstream(folder / part) << (isEmpty ? "" : "x");
    }
}

// Two model folders holding a few locales (one of them incomplete) and a stand-in for the
// embedded model. It lives beside the fuzzer, in the build tree, since libFuzzer ends without
// running exit handlers; it is made in a scratch folder and renamed into place, so that fuzzers
// running side by side never see it half made.
struct Fixture {
    fs::path root;
    std::vector<fs::path> folders;
    ModelFiles embedded;

    Fixture() {
        root = fs::read_symlink("/proc/self/exe").parent_path() / "model-location-fixture";
        folders = {root / "home" / "dictate" / "models", root / "share" / "dictate" / "models"};
        embedded = {root / "embedded" / "acoustic-model",
                    root / "embedded" / "language-model.lm.bin",
                    root / "embedded" / "dictionary.dict"};
        if (fs::exists(root / "complete")) return;

        std::string scratch = root.string() + "-XXXXXX";
        if (!::mkdtemp(scratch.data())) std::abort();
        const fs::path made = scratch;
        const auto relative = [&](const fs::path& path) {
            return made / path.lexically_relative(root);
        };
        writeModel(relative(folders[0] / "en-US"), true);
        writeModel(relative(folders[0] / "fr-FR"), false);
        writeModel(relative(folders[1] / "fr_FR"), true);
        writeModel(relative(folders[1] / "pt_BR"), true);
        writeModel(relative(folders[1] / "x"), true);
        writeModel(made / "embedded", true);
        std::ofstream(made / "complete") << "x";
        // Another fuzzer may have won the race; its fixture is the same.
        std::error_code ignored;
        fs::rename(made, root, ignored);
        if (ignored) fs::remove_all(made, ignored);
    }
};

bool isModelOf(const ModelFiles& model, const fs::path& folder) {
    return model.acousticModel.parent_path() == folder &&
           model.languageModel.parent_path() == folder && model.dictionary.parent_path() == folder;
}

void checkModel(std::string_view locale) {
    static const Fixture fixture;
    const auto model =
        platform::linuxworld::pocketsphinx::findModel(locale, fixture.folders, fixture.embedded);
    if (!platform::linuxworld::models::isPlainLocaleIdentifier(locale)) {
        if (model) std::abort();
        return;
    }
    if (!model) return;
    if (!platform::linuxworld::pocketsphinx::isComplete(*model)) std::abort();
    const auto language = platform::linuxworld::models::foldedLocaleIdentifier(locale);
    if (model->acousticModel == fixture.embedded.acousticModel) {
        if (language != "en-us") std::abort();
        return;
    }
    // A folder directly inside a model folder, whose plain name names the same language.
    const auto folder = model->acousticModel.parent_path();
    const auto name = folder.filename().string();
    if (!isModelOf(*model, folder) ||
        !platform::linuxworld::models::isPlainLocaleIdentifier(name) ||
        platform::linuxworld::models::foldedLocaleIdentifier(name) != language) {
        std::abort();
    }
    for (const auto& modelFolder : fixture.folders) {
        if (folder.parent_path() == modelFolder) return;
    }
    std::abort();
}

void checkFolders(const std::string& dataHome, const std::string& home,
                  const std::string& dataDirs) {
    for (const auto& folder : platform::linuxworld::models::modelFolders(
             dataHome.c_str(), home.c_str(), dataDirs.c_str())) {
        if (!folder.is_absolute()) std::abort();
        if (folder.filename() != "models" || folder.parent_path().filename() != "dictate") {
            std::abort();
        }
    }
}

}  // namespace

// The input is the locale, then, after NUL bytes, the data home, the home and the data dirs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    while (parts.size() < 3) {
        const auto nul = rest.find('\0');
        parts.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(nul + 1);
    }
    parts.emplace_back(rest);
    parts.resize(4);

    checkModel(parts[0]);
    checkFolders(parts[1], parts[2], parts[3]);
    return 0;
}
