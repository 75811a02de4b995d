#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Where the recognizer for a locale finds its PocketSphinx model, in the shared model folders. Only
// a plain locale identifier is ever joined into a path (models/Locale.h).
namespace platform::linuxworld::pocketsphinx {

// The three parts PocketSphinx needs: acoustic model folder, language model, dictionary.
struct ModelFiles {
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;
    // The model folder these were found in; empty for the packaged model.
    std::filesystem::path folder = {};
};

// Debian's pocketsphinx-en-us, the model that `en-US` uses when no model folder overrides it.
ModelFiles embeddedEnglishModel();

// Whether every file the decoder will open is there: the acoustic model's parts, the language
// model and the dictionary. A quick look, not a load.
bool isComplete(const ModelFiles& model);

// The model for `locale`: in the first folder that has a complete one, `<folder>/<locale>/`, else
// a complete `<folder>/<name>/` whose plain name names the same language (in name order), else
// the embedded model for en-US. None for an identifier that is not plain.
std::optional<ModelFiles> findModel(std::string_view locale,
                                    const std::vector<std::filesystem::path>& folders,
                                    const ModelFiles& embeddedEnglish);

}  // namespace platform::linuxworld::pocketsphinx
