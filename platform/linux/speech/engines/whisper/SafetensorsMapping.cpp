/*
 * Keeps a model file mapped read-only for as long as the object lives, together with its guard
 * slot and its open descriptor. Data can be reached through the mapping, where the guard turns a
 * fault into zeros, or copied through the descriptor, which cannot fault on a shrunken file. Both
 * views start at file offset 0, so a pointer's distance from the mapping's start is also its place
 * in the file.
 */
#include "platform/linux/speech/engines/whisper/SafetensorsMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/linux/speech/engines/whisper/SafetensorsGuard.h"

namespace platform::linuxworld::whisper {

std::unique_ptr<SafetensorsMapping> SafetensorsMapping::open(const std::filesystem::path& path,
                                                             std::string& refusal) {
    // Not blocking: the file is in the user's folder, and a FIFO there is refused below.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        refusal = "cannot open " + path.filename().string() + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        refusal = path.filename().string() + " is not a regular file";
        return nullptr;
    }
    // A mapping of length 0 is an error, and the cast below needs a positive size.
    if (status.st_size <= 0) {
        ::close(descriptor);
        refusal = path.filename().string() + " is empty";
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    // Saved at once, because closing the descriptor may change errno.
    const int mapError = errno;
    if (data == MAP_FAILED) {
        ::close(descriptor);
        refusal = "cannot map " + path.filename().string() + ": " + std::strerror(mapError);
        return nullptr;
    }
    // Registered before anyone can read through the mapping; without a slot the file is refused,
    // not left unguarded.
    const int slot = guard::add(data, size);
    if (slot < 0) {
        ::munmap(data, size);
        ::close(descriptor);
        refusal = "too many model files are mapped at once";
        return nullptr;
    }
    return std::unique_ptr<SafetensorsMapping>(
        new SafetensorsMapping(static_cast<const std::byte*>(data), size, slot, descriptor));
}

SafetensorsMapping::SafetensorsMapping(const std::byte* data, std::size_t size, int slot,
                                       int descriptor)
    : data_(data), size_(size), slot_(slot), descriptor_(descriptor) {}

SafetensorsMapping::~SafetensorsMapping() {
    // The slot goes first: once unmapped, the addresses may be reused, and a fault there would put
    // zeros over someone else's mapping.
    guard::remove(slot_);
    ::munmap(const_cast<std::byte*>(data_), size_);
    ::close(descriptor_);
}

bool SafetensorsMapping::read(const void* from, void* to, std::size_t bytes) const {
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    const auto at = reinterpret_cast<std::uintptr_t>(from);
    auto* out = static_cast<char*>(to);
    std::size_t done = 0;
    // Compared by subtraction so that a huge `bytes` cannot wrap; a range outside the mapping
    // skips the loop and yields only zeros and false.
    if (at >= begin && at - begin <= size_ && bytes <= size_ - (at - begin)) {
        while (done < bytes) {
            const auto n = ::pread(descriptor_, out + done, bytes - done,
                                   static_cast<off_t>(at - begin + done));
            if (n < 0 && errno == EINTR) continue;
            // 0 means the file now ends before this point.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    // The output is always fully defined: if 60 of 100 bytes arrive, the other 40 are zeroed and
    // the result is false.
    std::memset(out + done, 0, bytes - done);
    return done == bytes;
}

void SafetensorsMapping::release(const void* from, std::size_t bytes) const {
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    const auto at = reinterpret_cast<std::uintptr_t>(from);
    if (at < begin || at - begin > size_ || bytes > size_ - (at - begin)) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The mapping starts on a page; its last page may run past the file's end.
    const std::uintptr_t first = at / page * page;
    // Rounded outwards to whole pages: with 4096-byte pages, 100 bytes at offset 5000 release 4096
    // to 8192. Neighbouring data dropped along with them is read in again at its next use.
    const std::uintptr_t end = (at + bytes + page - 1) / page * page;
    if (end <= first) return;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

// One flag covers the whole mapping, so data read through it is known to be real only if this is
// still false afterwards.
bool SafetensorsMapping::gone() const {
    return guard::gone(slot_);
}

}  // namespace platform::linuxworld::whisper
