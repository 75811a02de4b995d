/*
 * Turns the argument of `use` into a recorded choice of model. It is tried as the packaged id,
 * then as a folder path, then as a hub id. The first form that fits decides: a failure there
 * throws instead of trying the next. `choose` is reached only after the branch's check for the
 * model has passed, so a refused argument changes no choice.
 */
#include <system_error>

#include "platform/linux/dictate-models/Choice.h"
#include "platform/linux/dictate-models/Commands.h"
#include "platform/linux/dictate-models/Failure.h"
#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/models/HubCache.h"
#include "platform/linux/speech/models/WhisperFiles.h"

namespace dictatemodels {

namespace fs = std::filesystem;
namespace models = platform::linuxworld::models;

namespace {

// A folder is named by a path: `/`, `.` or `~/` at its start. Anything else is a model id.
bool namesAFolder(const std::string& argument) {
    // The test is on spelling alone: `./m`, `../m` and `.m` are folders, while a relative
    // `models/m` goes on to be read as a hub id.
    return argument.starts_with("/") || argument.starts_with(".") || argument.starts_with("~/");
}

fs::path expandedFolder(const std::string& argument) {
    if (argument.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0')
            throw Failure("HOME is not set to expand " + argument);
        // Both characters of `~/` are dropped, because appending the absolute `/m` would replace
        // the home folder: with HOME=/home/u, `~/m` becomes /home/u/m.
        return fs::path(home) / argument.substr(2);
    }
    return argument;
}

}  // namespace

int useModel(const std::string& argument) {
    if (argument == models::packagedModelId) {
        if (!platform::linuxworld::pocketsphinx::isComplete(
                platform::linuxworld::pocketsphinx::embeddedEnglishModel())) {
            throw Failure("Debian's model is not installed (apt-get install pocketsphinx-en-us)");
        }
        choose({models::ModelKind::packaged, models::packagedModelId, {}, {}},
               "Debian's PocketSphinx model for en-US");
        return 0;
    }
    if (namesAFolder(argument)) {
        std::error_code error;
        // `canonical` fails on a path that does not exist and otherwise gives an absolute one
        // without symbolic links, so the choice holds from any working directory.
        const fs::path folder = fs::canonical(expandedFolder(argument), error);
        if (error || !fs::is_directory(folder, error)) {
            throw Failure(argument + " is not a folder that can be read");
        }
        if (!models::hasWhisperFiles(folder)) {
            std::string missing;
            for (const auto name : models::whisperFiles) {
                // Stops at the first absent file, so the message names one at most. The error code
                // keeps an unreadable entry from throwing; it counts as missing.
                if (!fs::is_regular_file(folder / std::string(name), error)) {
                    missing = std::string(name);
                    break;
                }
            }
            throw Failure(folder.string() + " is not a Whisper model in the transformers layout" +
                          (missing.empty() ? "" : ": it has no readable " + missing));
        }
        choose({models::ModelKind::folder, folder.string(), {}, folder}, folder.string());
        return 0;
    }
    if (!models::isHubModelId(argument)) {
        throw Failure(
            argument + " is neither a model id, " + models::packagedModelId + ", nor a folder",
            usageStatus);
    }
    const models::HubRepository repository{models::hubCacheFolderFromEnvironment(), argument};
    const auto commit = repository.commitOf();
    // The order matters: `*commit` is read only once `commit` is known to hold a value.
    if (repository.cache.empty() || !commit ||
        !models::hasWhisperFiles(repository.snapshot(*commit))) {
        throw Failure(argument + " is not in the hub cache; dictate-models get " + argument +
                      " fetches it");
    }
    choose({models::ModelKind::hub, argument, *commit, {}}, argument);
    return 0;
}

}  // namespace dictatemodels
