/*
 * Reads small files under a size limit, replaces them through a temporary file, and turns text
 * into safe fields and hashes. Failures come back as an empty optional or false, not as an error
 * code.
 */
#include "platform/linux/files/StateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace platform::linuxworld {

namespace fs = std::filesystem;

namespace {

// Makes the folders that lead to `folder` that are missing, readable by the user alone, as the
// base-directory convention asks.
bool makeFolders(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return true;
    // Parents come first. The recursion ends at an existing folder, at the root, which is its own
    // parent, or at a relative name without a parent.
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !makeFolders(folder.parent_path())) {
        return false;
    }
    // EEXIST is success if a folder is there: another process may have made it since the check
    // above.
    return ::mkdir(folder.c_str(), 0700) == 0 ||
           (errno == EEXIST && fs::is_directory(folder, error));
}

}  // namespace

std::optional<std::string> readStateFile(const fs::path& path, std::size_t largest) {
    // Never waits: a FIFO or a device put there opens without blocking and is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat facts {};
    // The facts come from the open descriptor, not the path, so they describe the very file that
    // is read.
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
        static_cast<std::uintmax_t>(facts.st_size) <= largest) {
        // One byte more than allowed, so that a file that grew since fstat is refused too.
        std::string read(largest + 1, '\0');
        std::size_t have = 0;
        for (;;) {
            const ssize_t got = ::read(fd, read.data() + have, read.size() - have);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                // A full buffer stands for refusal: with `largest` 100 it holds 101 bytes, and
                // `have` at 101 fails the test after the loop.
                have = read.size();  // unreadable
                break;
            }
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
            if (have == read.size()) break;
        }
        if (have <= largest) contents = read.substr(0, have);
    }
    ::close(fd);
    return contents;
}

bool replaceStateFile(const fs::path& folder, const std::string& name, std::string_view contents,
                      std::string_view temporaryStem) {
    if (!makeFolders(folder)) return false;
    const std::string stem = temporaryStem.empty() ? name : std::string(temporaryStem);
    // Kept in the target's own folder because `rename` cannot cross file systems.
    std::string temporary = (folder / ("." + stem + "-XXXXXX")).string();
    // Fills in the six X in place, so `temporary` then holds the real name for the rename or
    // unlink.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t wrote = ::write(fd, contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    // Closed whether or not the writing succeeded; a close that fails may be reporting a late
    // write error, so it blocks the rename.
    const bool closed = ::close(fd) == 0;
    if (done != contents.size() || !closed ||
        ::rename(temporary.c_str(), (folder / name).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string escapedField(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up compare and shift as 128 to 255, not as negative
        // numbers. `a b%` becomes `a%20b%25`.
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f && c != '%') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

std::uint64_t fnv1a(std::string_view text, std::uint64_t hash) {
    // Empty text returns `hash` unchanged, and hashing `a`, then `b` from that result, equals
    // hashing `ab`. The product wraps modulo 2^64, as the hash requires.
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211u;
    }
    return hash;
}

std::string hexadecimal(std::uint64_t value) {
    // Sixteen digits and the closing NUL; 255 gives 00000000000000ff, so the length is the same
    // for every value.
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(value));
    return hex.data();
}

}  // namespace platform::linuxworld
