/*
 * Works out where a model's files lie in the Hugging Face cache, and which strings may name a
 * model, a commit or a blob. HubRepository joins what it is given without checking it, so testing
 * ids and commits is left to the caller, as whisperFolder does. Its paths all use one folder name
 * made from the id, and only commitOf reads a file.
 */
#include "platform/linux/speech/models/HubCache.h"

#include <algorithm>
#include <cstdlib>

#include "platform/linux/files/StateFiles.h"

namespace platform::linuxworld::models {

namespace fs = std::filesystem;

namespace {

bool isSet(const char* value) {
    return value != nullptr && *value != '\0';
}

// True for empty text as well; isCommit and isBlobName rule that out by length.
bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isIdPart(std::string_view part) {
    if (part.empty() || part.size() > 96) return false;
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    };
    if (!std::all_of(part.begin(), part.end(), allowed)) return false;
    const auto edge = [](char c) { return c == '.' || c == '-'; };
    if (edge(part.front()) || edge(part.back())) return false;
    // A slash becomes "--" in the folder name, so with "--" inside a part two ids could share a
    // folder: "a--b/c" and "a/b--c" would both give "models--a--b--c". A dash at an edge would do
    // the same, as in "a-/b" and "a/-b".
    return part.find("--") == std::string_view::npos && part.find("..") == std::string_view::npos;
}

}  // namespace

fs::path hubCacheFolder(const char* hubCache, const char* hfHome, const char* home) {
    if (isSet(hubCache)) return fs::path(hubCache);
    if (isSet(hfHome)) return fs::path(hfHome) / "hub";
    if (isSet(home)) return fs::path(home) / ".cache" / "huggingface" / "hub";
    return {};
}

fs::path hubCacheFolderFromEnvironment() {
    return hubCacheFolder(std::getenv("HF_HUB_CACHE"), std::getenv("HF_HOME"), std::getenv("HOME"));
}

bool isHubModelId(std::string_view id) {
    const auto slash = id.find('/');
    if (slash == std::string_view::npos) return false;
    // Splitting at the first slash is enough: a second one lands in the latter part, where
    // isIdPart refuses it.
    return isIdPart(id.substr(0, slash)) && isIdPart(id.substr(slash + 1));
}

bool isCommit(std::string_view text) {
    return text.size() == 40 && isLowerHex(text);
}

bool isBlobName(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) && isLowerHex(text);
}

fs::path HubRepository::folder() const {
    std::string name = "models--" + id;
    const auto slash = name.find('/');
    if (slash != std::string::npos) name.replace(slash, 1, "--");
    return cache / name;
}

fs::path HubRepository::blobs() const {
    return folder() / "blobs";
}

fs::path HubRepository::blob(std::string_view etag) const {
    return blobs() / std::string(etag);
}

fs::path HubRepository::snapshot(std::string_view commit) const {
    return folder() / "snapshots" / std::string(commit);
}

fs::path HubRepository::ref(std::string_view revision) const {
    return folder() / "refs" / std::string(revision);
}

fs::path HubRepository::lock(std::string_view etag) const {
    return cache / ".locks" / folder().filename() / (std::string(etag) + ".lock");
}

std::optional<std::string> HubRepository::commitOf(std::string_view revision) const {
    auto text = readStateFile(ref(revision), 256);
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    // The trimmed text must be a commit and nothing else, so an empty file gives none.
    if (!isCommit(*text)) return std::nullopt;
    return text;
}

}  // namespace platform::linuxworld::models
