#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"

namespace platform::linuxworld::pocketsphinx {

// Which file a path led to when it was looked at, and what that file was then: its device and
// inode (through any links, to the file that is read), its size, and the times of its last write
// and of its last change of any kind, to the nanosecond. The kernel sets the change time on every
// write, rename, link or chmod, and nobody can set it back, so a file rewritten in place with its
// old size and an old modification time still looks changed, and so does one replaced by another.
struct FileIdentity {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of every file the decoder may read of a model, in a fixed order.
using ModelIdentity = std::vector<FileIdentity>;

// Every entry of the acoustic model folder (PocketSphinx opens whichever of its optional parts
// are there: feat.params, noisedict, mixture_weights or sendump, ...), then the language model
// and the dictionary. None when the folder cannot be listed or any of them cannot be looked at.
std::optional<ModelIdentity> identityOf(const ModelFiles& model);

// Whether every entry of the acoustic model folder but its subfolders, the language model and the
// dictionary are regular files: PocketSphinx would wait forever on a FIFO and read a device
// without end, so a model with one is refused, not tried.
bool holdsOnlyRegularFiles(const ModelFiles& model);

// What judged a model: the model check helper at `helper` and the speech libraries as this
// process opened them, which the helper opens too. A pass judged by an earlier build or library
// is no pass for this one. None when any of them cannot be looked at.
std::optional<ModelIdentity> checkerIdentity(const std::filesystem::path& helper);

// Whether every file of `identity` last changed at least `settled` nanoseconds before `moment`
// (nanoseconds since the epoch). File times advance in steps, a clock tick on most file systems
// and 2 s on FAT, so a file changed again within the step of its last change keeps its identity:
// only for files that have been left alone for longer than a step does an unchanged identity
// mean unchanged contents.
bool lastChangedBefore(const ModelIdentity& identity, std::int64_t moment, std::int64_t settled);

}  // namespace platform::linuxworld::pocketsphinx
