/*
 * Deletes a hub model's whole folder from the cache and, if that model was the chosen one, sets
 * the choice back to the packaged model. The id and the folder are checked before the deletion,
 * and the choice is touched only after it has succeeded.
 */
#include <system_error>

#include "platform/linux/dictate-models/Commands.h"
#include "platform/linux/dictate-models/Failure.h"
#include "platform/linux/speech/models/ChosenModel.h"
#include "platform/linux/speech/models/HubCache.h"

namespace dictatemodels {

namespace fs = std::filesystem;
namespace models = platform::linuxworld::models;

int removeModel(const std::string& id) {
    if (id == models::packagedModelId) {
        throw Failure("Debian's model is removed with apt (apt-get remove pocketsphinx-en-us)");
    }
    // Text that is not a hub id is turned away here, before it can name a folder for remove_all.
    if (!models::isHubModelId(id)) {
        throw Failure(id + " is not a model id of the hub; dictate-models removes only models "
                           "in the hub cache",
                      usageStatus);
    }
    const models::HubRepository repository{models::hubCacheFolderFromEnvironment(), id};
    std::error_code error;
    if (repository.cache.empty() || !fs::is_directory(repository.folder(), error)) {
        throw Failure(id + " is not in the hub cache");
    }
    // Unlinks every file: a session that has mapped a blob keeps reading it until it lets go.
    fs::remove_all(repository.folder(), error);
    // Some files may already be gone at this point; the saved choice is left as it was.
    if (error) {
        throw Failure("cannot remove all of " + repository.folder().string() + ": " +
                      error.message());
    }
    say("removed " + id + " from " + repository.cache.string());
    const auto config = models::configFolderFromEnvironment();
    const auto chosen = models::readChosenModel(config);
    if (chosen && chosen->kind == models::ModelKind::hub && chosen->id == id) {
        // Failing to save the choice does not fail the command: the model is gone, so only the
        // message differs and the status stays 0.
        if (models::writeChosenModel(
                config, {models::ModelKind::packaged, models::packagedModelId, {}, {}})) {
            say("it was the chosen model: dictate listen now uses Debian's model");
        } else {
            say("it was the chosen model: dictate listen uses Debian's model while it is gone");
        }
    }
    return 0;
}

}  // namespace dictatemodels
