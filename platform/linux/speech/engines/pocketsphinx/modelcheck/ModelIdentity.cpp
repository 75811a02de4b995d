#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelIdentity.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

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
    for (fs::directory_iterator entry(model.acousticModel, error), end; !error && entry != end;
         entry.increment(error)) {
        paths.push_back(entry->path());
    }
    if (error) return std::nullopt;
    // The order the file system lists them in may change while the files do not.
    std::sort(paths.begin(), paths.end());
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

bool lastChangedBefore(const ModelIdentity& identity, std::int64_t moment, std::int64_t settled) {
    return std::ranges::all_of(identity, [&](const FileIdentity& file) {
        return file.modifiedNanoseconds <= moment - settled &&
               file.changedNanoseconds <= moment - settled;
    });
}

}  // namespace platform::linuxworld::pocketsphinx
