/*
 * Carries out `get`: finds the commit to use, from the hub or from a cached copy, then reports its
 * snapshot folder and licence and makes it the chosen model. Both routes only have to set
 * `commit`; the steps after them are shared. Choosing comes last, so a failure earlier leaves the
 * previous choice in place.
 */
#include <csignal>

#include "platform/linux/dictate-models/Choice.h"
#include "platform/linux/dictate-models/Commands.h"
#include "platform/linux/dictate-models/Failure.h"
#include "platform/linux/dictate-models/HubClient.h"
#include "platform/linux/dictate-models/Licence.h"
#include "platform/linux/dictate-models/ModelFetch.h"
#include "platform/linux/dictate-models/StopSignals.h"
#include "platform/linux/speech/models/HubCache.h"

namespace dictatemodels {

namespace models = platform::linuxworld::models;

int getModel(const std::string& id, bool json) {
    if (!models::isHubModelId(id)) {
        throw Failure(id + " is not a model id of the hub (organization/name)", usageStatus);
    }
    const auto cache = models::hubCacheFolderFromEnvironment();
    if (cache.empty()) throw Failure("no hub cache folder: set HF_HUB_CACHE, HF_HOME or HOME");
    const HubClient client(hubSettingsFromEnvironment());
    std::string commit;
    if (client.settings().offline) {
        const auto cached = checkedCachedModel(id, cache);
        if (!cached) {
            throw Failure(id + " is not in the hub cache at " + cache.string() +
                          ", and HF_HUB_OFFLINE forbids a download");
        }
        commit = *cached;
    } else {
        catchStopSignals();
        Progress progress(progressStyleFor(json));
        try {
            commit = fetchModel(id, client, cache, progress, say);
        } catch (const Unreachable& unreachable) {
            const auto cached = checkedCachedModel(id, cache);
            // Without a cached copy the original Unreachable goes on to the caller, with its own
            // message and status.
            if (!cached) throw;
            say(std::string(unreachable.what()) + "; using the copy in the cache");
            commit = *cached;
        } catch (const Interrupted&) {
            // The exit status follows the shell's custom of 128 plus the signal number, so SIGINT
            // (2) ends with 130. SIGINT also stands in when no signal is recorded.
            const int number = stopSignal() != 0 ? stopSignal() : SIGINT;
            throw Failure(
                "interrupted; what was downloaded is kept for the next get, and the "
                "choice is unchanged",
                128 + number);
        }
    }
    const auto snapshot = models::HubRepository{cache, id}.snapshot(commit);
    say(id + " at commit " + commit.substr(0, 12) + " is in " + snapshot.string());
    say("licence: " + licenceInFolder(snapshot));
    choose({models::ModelKind::hub, id, commit, {}}, id);
    return 0;
}

}  // namespace dictatemodels
