#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/linux/dictate-models/HubSettings.h"

// HTTP with the hub through libcurl: the facts of one file of a model at a revision, and its
// download. The standard proxy variables and the system's trust store are libcurl's own; the
// token goes to the hub's host alone, never to a host a redirect leads to.
namespace dictatemodels {

// What the hub says of `{endpoint}/{repo}/resolve/{revision}/{file}`: the commit the revision is
// at, the etag naming its contents (for large files the SHA-256, for small ones the git blob
// hash) and its size. Every field checked: a commit and an etag that are not hexadecimal of the
// right length are refused, as they become file names.
struct FileFacts {
    std::string commit;
    std::string etag;
    std::uint64_t size = 0;
};

// Called as a download goes: bytes in the file so far and the file's whole size. A false answer
// stops the download.
using DownloadProgress = std::function<bool(std::uint64_t have, std::uint64_t total)>;

class HubClient {
  public:
    explicit HubClient(HubSettings settings);

    // Throws Failure for a refusal (401, 403, 404, other statuses) and Unreachable when no
    // answer came; `missingIsFine` makes a 404 an empty answer (etag empty) instead.
    FileFacts facts(const std::string& repo, const std::string& revision, const std::string& file,
                    bool missingIsFine = false) const;

    // Appends the rest of the file to `partial` (asking for a range when it holds some already,
    // starting over when the server sends all of it). Throws Failure, Unreachable, or Interrupted
    // when `progress` stopped it.
    void download(const std::string& repo, const std::string& commit, const std::string& file,
                  const std::filesystem::path& partial, std::uint64_t total,
                  const DownloadProgress& progress) const;

    const HubSettings& settings() const { return settings_; }

  private:
    std::string urlOf(const std::string& repo, const std::string& revision,
                      const std::string& file) const;
    HubSettings settings_;
};

// A download stopped on purpose (a signal); the partial file is kept.
struct Interrupted {};

}  // namespace dictatemodels
