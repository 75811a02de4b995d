#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The hub's shared cache, in the layout every hub client uses, so that dictate-models and other
// tools reuse each other's downloads: `models--<org>--<name>/` holding `blobs/<etag>`,
// `snapshots/<commit>/<file>` (links into blobs/) and `refs/<revision>` (a commit), and lock files
// in `.locks/models--<org>--<name>/<etag>.lock`.
namespace platform::linuxworld::models {

// The cache folder: HF_HUB_CACHE, else $HF_HOME/hub, else ~/.cache/huggingface/hub (each only
// when set and not empty). Empty when none of them can be found.
std::filesystem::path hubCacheFolder(const char* hubCache, const char* hfHome, const char* home);
std::filesystem::path hubCacheFolderFromEnvironment();

// `org/name` as the hub spells a model: two parts of 1 to 96 ASCII letters, digits, `.`, `_` or
// `-`, neither starting nor ending with `.` or `-`, with no `--` or `..`. Only such an id is ever
// made part of a path.
bool isHubModelId(std::string_view id);

// A commit as the hub names one: 40 lower-case hexadecimal digits.
bool isCommit(std::string_view text);

// A blob's name: its etag, 40 (git blob SHA-1) or 64 (SHA-256) lower-case hexadecimal digits.
bool isBlobName(std::string_view text);

// The places of one model in a cache; `id` must be a hub model id.
struct HubRepository {
    std::filesystem::path cache;
    std::string id;

    std::filesystem::path folder() const;  // models--org--name
    std::filesystem::path blobs() const;
    std::filesystem::path blob(std::string_view etag) const;
    std::filesystem::path snapshot(std::string_view commit) const;
    std::filesystem::path ref(std::string_view revision = "main") const;
    std::filesystem::path lock(std::string_view etag) const;

    // The commit that `refs/<revision>` holds, when it holds one.
    std::optional<std::string> commitOf(std::string_view revision = "main") const;
};

}  // namespace platform::linuxworld::models
