#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the recognizer for a locale finds its model. Only a plain locale identifier is ever
// joined into a path, so a language from the command line cannot point the decoder at a file of
// its choosing.
namespace platform::linuxworld::pocketsphinx {

// The three parts PocketSphinx needs: acoustic model folder, language model, dictionary.
struct ModelFiles {
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;
    // The model folder these were found in; empty for the packaged model.
    std::filesystem::path folder = {};
};

// ASCII letters, digits, '-' and '_', 1 to 35 characters: the shape of a BCP 47 or POSIX locale
// identifier, and nothing that can climb out of a folder.
bool isPlainLocaleIdentifier(std::string_view identifier);

// Language tags are case-insensitive, and POSIX locales write '_' where tags write '-': `en-us`,
// `EN-US` and `en_US` all name `en-US`. Two identifiers name the same language when their folded
// forms (ASCII lower case, '-' for '_') are equal.
std::string foldedLocaleIdentifier(std::string_view identifier);

// The folders that may hold `<locale>/` model folders, most important first: the user's data
// home, then the system's data dirs, as the XDG base-directory convention orders them.
std::vector<std::filesystem::path> modelFolders(const char* dataHome, const char* home,
                                                const char* dataDirs);
std::vector<std::filesystem::path> modelFoldersFromEnvironment();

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
