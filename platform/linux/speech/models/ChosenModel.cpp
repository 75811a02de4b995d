/*
 * Keeps the user's choice of speech model in a small text file and turns it into a folder of model
 * files. Writing checks the choice before it touches the file and reading checks it again after
 * parsing, so the two have to agree on keys and rules. A session runs the steps in order:
 * environment to config folder, file to choice, then choice and hub cache to a Whisper folder. A
 * step that fails ends the run with none.
 */
#include "platform/linux/speech/models/ChosenModel.h"

#include <cstdlib>
#include <sstream>

#include "platform/linux/files/StateFiles.h"
#include "platform/linux/speech/models/WhisperFiles.h"

namespace platform::linuxworld::models {

namespace fs = std::filesystem;

namespace {

constexpr const char* choiceFile = "model";
// Reading compares the whole line, so changing this text makes every choice already saved read as
// none.
constexpr const char* firstLine = "dictate-model 1";
constexpr std::size_t largestChoice = 8192;

// The inverse of escapedField; none for a malformed escape.
std::optional<std::string> unescapedField(const std::string& field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] != '%') {
            text += field[at];
            continue;
        }
        // Both digits must lie inside the field: in "a%4" the sign is at 1 and 1 + 2 reaches the
        // size 3, so it is malformed, while "%41" passes and gives 4 * 16 + 1 = 65, an "A".
        if (at + 2 >= field.size()) return std::nullopt;
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int high = digit(field[at + 1]), low = digit(field[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        text += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return text;
}

}  // namespace

fs::path configFolder(const char* configHome, const char* home) {
    if (configHome != nullptr && fs::path(configHome).is_absolute()) {
        return fs::path(configHome) / "dictate";
    }
    if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / "dictate";
    // The empty path stands for no folder. Reading and writing both test for it first, since
    // joining the file name to it would give a path relative to the working directory.
    return {};
}

fs::path configFolderFromEnvironment() {
    return configFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::optional<ChosenModel> readChosenModel(const fs::path& folder) {
    if (folder.empty()) return std::nullopt;
    const auto text = readStateFile(folder / choiceFile, largestChoice);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    if (!std::getline(lines, line) || line != firstLine) return std::nullopt;
    std::string kind, id, commit, path;
    // Keys may come in any order and a repeated key keeps its last value, because the checks wait
    // until the loop ends. Unknown keys are passed over, but a line without a space, even a blank
    // one, voids the whole file.
    while (std::getline(lines, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        const auto value = unescapedField(line.substr(space + 1));
        if (!value) return std::nullopt;
        const auto key = line.substr(0, space);
        if (key == "kind") kind = *value;
        if (key == "id") id = *value;
        if (key == "commit") commit = *value;
        if (key == "folder") path = *value;
    }
    ChosenModel model;
    if (kind == "hub" && isHubModelId(id) && isCommit(commit)) {
        model.kind = ModelKind::hub;
        model.id = id;
        model.commit = commit;
    } else if (kind == "packaged" && id == packagedModelId) {
        model.kind = ModelKind::packaged;
        model.id = id;
    } else if (kind == "folder" && fs::path(path).is_absolute()) {
        model.kind = ModelKind::folder;
        model.folder = path;
        model.id = path;
    } else {
        return std::nullopt;
    }
    return model;
}

bool writeChosenModel(const fs::path& folder, const ChosenModel& model) {
    if (folder.empty()) return false;
    std::string text = std::string(firstLine) + "\n";
    switch (model.kind) {
        case ModelKind::hub:
            // What passes these checks holds no space, line break or percent sign, so it can be
            // written without escaping and still reads back unchanged.
            if (!isHubModelId(model.id) || !isCommit(model.commit)) return false;
            text += "kind hub\nid " + model.id + "\ncommit " + model.commit + "\n";
            break;
        case ModelKind::packaged:
            text += "kind packaged\nid " + std::string(packagedModelId) + "\n";
            break;
        case ModelKind::folder:
            if (!model.folder.is_absolute()) return false;
            text += "kind folder\nfolder " + escapedField(model.folder.string()) + "\n";
            break;
    }
    return replaceStateFile(folder, choiceFile, text);
}

std::optional<fs::path> whisperFolder(const ChosenModel& model, const fs::path& cache) {
    fs::path folder;
    if (model.kind == ModelKind::hub) {
        if (cache.empty() || !isHubModelId(model.id) || !isCommit(model.commit)) {
            return std::nullopt;
        }
        folder = HubRepository{cache, model.id}.snapshot(model.commit);
    } else if (model.kind == ModelKind::folder) {
        folder = model.folder;
    } else {
        return std::nullopt;
    }
    if (!hasWhisperFiles(folder)) return std::nullopt;
    return folder;
}

std::optional<fs::path> chosenWhisperFolder() {
    const auto model = readChosenModel(configFolderFromEnvironment());
    if (!model) return std::nullopt;
    return whisperFolder(*model, hubCacheFolderFromEnvironment());
}

}  // namespace platform::linuxworld::models
