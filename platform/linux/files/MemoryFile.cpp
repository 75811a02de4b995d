/*
 * Writes the bytes to an anonymous memory file and gives it a path under /proc/self/fd, such as
 * /proc/self/fd/5. The object owns the descriptor, and the path works only while that stays open.
 */
#include "platform/linux/files/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace platform::linuxworld {

std::optional<MemoryFile> MemoryFile::holding(std::string_view contents) {
    const int descriptor = ::memfd_create("dictate", MFD_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    // Owned from here on, so each early return below closes the descriptor.
    MemoryFile file(descriptor);
    while (!contents.empty()) {
        const auto written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::nullopt;
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::access(file.path_.c_str(), R_OK) != 0) return std::nullopt;
    return file;
}

MemoryFile::MemoryFile(int descriptor)
    : descriptor_(descriptor), path_("/proc/self/fd/" + std::to_string(descriptor)) {}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
    // Marks the source as empty; otherwise both destructors would close the same number.
    other.descriptor_ = -1;
}

MemoryFile::~MemoryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace platform::linuxworld
