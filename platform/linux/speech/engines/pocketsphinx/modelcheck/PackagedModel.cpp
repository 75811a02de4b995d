#include "platform/linux/speech/engines/pocketsphinx/modelcheck/PackagedModel.h"

#include <system_error>
#include <vector>

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

bool isRootOnly(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && onlyRootMayChange(status);
}

// A path and every folder above it. Each prefix is looked at through its links, and the real
// path as well: a link is only as safe as the folder it sits in and the one it leads to.
bool isRootOnlyAllTheWay(const fs::path& path) {
    if (!path.is_absolute()) return false;
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    for (const auto& chain : {path, real}) {
        fs::path prefix;
        for (const auto& part : chain) {
            prefix /= part;
            if (!isRootOnly(prefix)) return false;
        }
    }
    return true;
}

bool isSameModel(const ModelFiles& a, const ModelFiles& b) {
    return a.acousticModel == b.acousticModel && a.languageModel == b.languageModel &&
           a.dictionary == b.dictionary;
}

}  // namespace

bool onlyRootMayChange(const struct stat& status) {
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isTrustedPackagedModel(const ModelFiles& model, const ModelFiles& packaged) {
    if (!isSameModel(model, packaged)) return false;
    std::vector<fs::path> files{model.acousticModel, model.languageModel, model.dictionary};
    // The decoder opens whichever parts of the acoustic model are there (noisedict, feat.params),
    // so every entry counts.
    std::error_code error;
    for (fs::directory_iterator entry(model.acousticModel, error), end; !error && entry != end;
         entry.increment(error)) {
        files.push_back(entry->path());
    }
    if (error) return false;
    for (const auto& file : files) {
        if (!isRootOnlyAllTheWay(file)) return false;
    }
    return true;
}

}  // namespace platform::linuxworld::pocketsphinx
