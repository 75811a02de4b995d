#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/speech/models/HubCache.h"

// The model that `dictate listen` uses, as `dictate-models get` or `use` chose it: one small file,
// `model`, in dictate's config folder ($XDG_CONFIG_HOME/dictate/, ~/.config/dictate/ when that is
// unset, empty or relative), apart from the state folder that a user may remove. The choice is a
// hub model at one commit (its snapshot in the hub cache), Debian's packaged PocketSphinx model,
// or a folder of the user's in the transformers layout. A session reads it once as it starts;
// with no choice, Debian's model chosen, or a chosen Whisper model whose files are not all there
// (removed from the cache, say), it uses the models it would use without a choice.
namespace platform::linuxworld::models {

enum class ModelKind { hub, packaged, folder };

// The name `dictate-models` gives Debian's pocketsphinx-en-us; no hub id looks like it.
inline constexpr const char* packagedModelId = "pocketsphinx-en-us";

struct ChosenModel {
    ModelKind kind = ModelKind::packaged;
    std::string id;                // hub: `org/name`; packaged: packagedModelId
    std::string commit;            // hub: the snapshot's commit
    std::filesystem::path folder;  // folder: the user's absolute folder
    bool operator==(const ChosenModel&) const = default;
};

std::filesystem::path configFolder(const char* configHome, const char* home);
std::filesystem::path configFolderFromEnvironment();

// The choice in `folder`; none when there is none, or the file is not one that this writes.
std::optional<ChosenModel> readChosenModel(const std::filesystem::path& folder);

// Replaces the choice whole (a new file renamed over the old); false, the old choice kept, when
// that fails.
bool writeChosenModel(const std::filesystem::path& folder, const ChosenModel& model);

// The folder holding a chosen Whisper model's files when every one of them is there now: the
// snapshot in `cache` for a hub model, the user's folder for a folder. None for Debian's model.
std::optional<std::filesystem::path> whisperFolder(const ChosenModel& model,
                                                   const std::filesystem::path& cache);

// What a session uses: the Whisper folder of the choice in the environment's config folder and
// hub cache. None means the models a session uses without a choice.
std::optional<std::filesystem::path> chosenWhisperFolder();

}  // namespace platform::linuxworld::models
