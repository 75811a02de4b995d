#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/dictate-models/HubClient.h"
#include "platform/linux/dictate-models/Progress.h"

// A Whisper model's files brought into the hub cache, each checked before it joins a snapshot:
// downloaded into `blobs/<etag>.incomplete` under the hub's lock for that blob (so that two
// downloads of one model, by this program or another hub client, fetch it once), resumed from
// what is there, checked against its etag, renamed to `blobs/<etag>`, and linked from
// `snapshots/<commit>/<file>`; `refs/main` names the commit once every file is in.
namespace dictatemodels {

using Say = std::function<void(const std::string& line)>;

// Fetches `id` at its main revision; the commit. Throws Failure, Unreachable or Interrupted; a
// failure leaves every blob already checked, and the partial file for a resume.
std::string fetchModel(const std::string& id, const HubClient& client,
                       const std::filesystem::path& cache, Progress& progress, const Say& say);

// The commit of `id`'s main revision when the cache holds all of its files, each one matching
// the etag it is stored under; none otherwise.
std::optional<std::string> checkedCachedModel(const std::string& id,
                                              const std::filesystem::path& cache);

}  // namespace dictatemodels
