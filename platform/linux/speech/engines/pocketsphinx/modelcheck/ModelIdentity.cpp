/*
 * Takes stat snapshots of a model's files and of the files that judge it, so that comparing two
 * snapshots shows whether anything changed. Both lists use the same per-file lookup, and one
 * failed lookup voids the whole list rather than leaving a partial one. A similar folder walk
 * checks the kinds of file before use, and the recorded times show how long the files have been
 * left alone.
 */
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelIdentity.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "platform/linux/speech/engines/pocketsphinx/SpeechLibraries.h"

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<FileIdentity> identityOf(const fs::path& path) {
    // stat follows links: what counts is the file the decoder will read.
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
    return FileIdentity{.path = path,
                        .device = static_cast<std::uint64_t>(facts.st_dev),
                        .inode = static_cast<std::uint64_t>(facts.st_ino),
                        .size = static_cast<std::int64_t>(facts.st_size),
                        .modifiedNanoseconds = nanoseconds(facts.st_mtim),
                        .changedNanoseconds = nanoseconds(facts.st_ctim)};
}

}  // namespace

std::optional<ModelIdentity> identityOf(const ModelFiles& model) {
    std::vector<fs::path> paths;
    std::error_code error;
    // A listing error ends the loop just as the last entry does, so the test after it tells a cut
    // list from a complete one.
    for (fs::directory_iterator entry(model.acousticModel, error), end; !error && entry != end;
         entry.increment(error)) {
        paths.push_back(entry->path());
    }
    if (error) return std::nullopt;
    // The order the file system lists them in may change while the files do not.
    std::sort(paths.begin(), paths.end());
    // Added after the sort, so these two stay last whatever their paths are.
    paths.push_back(model.languageModel);
    paths.push_back(model.dictionary);
    ModelIdentity identity;
    for (const auto& path : paths) {
        auto file = identityOf(path);
        if (!file) return std::nullopt;
        identity.push_back(std::move(*file));
    }
    return identity;
}

bool holdsOnlyRegularFiles(const ModelFiles& model) {
    std::error_code error;
    for (fs::directory_iterator entry(model.acousticModel, error), end; !error && entry != end;
         entry.increment(error)) {
        // The status is that of a link's target, so a link to a FIFO is refused, and so is a
        // dangling link.
        const auto kind = fs::status(entry->path(), error);
        if (error || !(fs::is_regular_file(kind) || fs::is_directory(kind))) return false;
    }
    if (error) return false;
    return fs::is_regular_file(model.languageModel, error) &&
           fs::is_regular_file(model.dictionary, error);
}

namespace {

// The file a function of an opened library was loaded from.
std::optional<fs::path> libraryOf(const void* function) {
    Dl_info info{};
    if (!function || ::dladdr(function, &info) == 0 || !info.dli_fname) return std::nullopt;
    return fs::path(info.dli_fname);
}

}  // namespace

std::optional<ModelIdentity> checkerIdentity(const fs::path& helper) {
    const auto* libraries = speechLibraries();
    if (!libraries) return std::nullopt;
    // One function from each library is enough, since its address leads back to the file it was
    // loaded from.
    const auto pocketsphinx = libraryOf(reinterpret_cast<const void*>(libraries->ps_init));
    const auto sphinxbase = libraryOf(reinterpret_cast<const void*>(libraries->cmd_ln_init));
    if (!pocketsphinx || !sphinxbase) return std::nullopt;
    ModelIdentity identity;
    for (const auto& path : {helper, *pocketsphinx, *sphinxbase}) {
        auto file = identityOf(path);
        if (!file) return std::nullopt;
        identity.push_back(std::move(*file));
    }
    return identity;
}

// With a moment of 10 s and 3 s to settle, a file last changed at 7 s passes and one at 7.5 s does
// not. Times later than the moment fail too, and an empty identity passes.
bool lastChangedBefore(const ModelIdentity& identity, std::int64_t moment, std::int64_t settled) {
    return std::ranges::all_of(identity, [&](const FileIdentity& file) {
        return file.modifiedNanoseconds <= moment - settled &&
               file.changedNanoseconds <= moment - settled;
    });
}

}  // namespace platform::linuxworld::pocketsphinx
