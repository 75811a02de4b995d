#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The hashes the hub names its files by, of a file's contents as lower-case hexadecimal: the
// SHA-256 for large (LFS) files, the git blob hash (SHA-1 of `blob <size>\0` and the contents)
// for small ones. None when the file cannot be read.
namespace dictatemodels {

std::optional<std::string> sha256OfFile(const std::filesystem::path& path);
std::optional<std::string> gitBlobHashOfFile(const std::filesystem::path& path);

// Whether `path` holds the contents that `etag` (40 or 64 hexadecimal digits) names.
bool matchesEtag(const std::filesystem::path& path, std::string_view etag);

}  // namespace dictatemodels
