#include "platform/linux/speech/engines/whisper/ModelText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::linuxworld::whisper {

std::optional<std::string> readModelText(const std::filesystem::path& folder, const char* name,
                                         std::size_t limit, std::string& refusal) {
    const auto path = folder / name;
    // Not blocking: a FIFO in the user's folder is refused below rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        refusal = std::string(name) + " cannot be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!ok) refusal = std::string(name) + " is not a regular file";
    // Read to the end rather than to the size seen, so that a file that grows is bounded too.
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            refusal = std::string(name) + " cannot be read: " + std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(got) > limit) {
            refusal = std::string(name) + " is larger than " + std::to_string(limit) + " bytes";
            ok = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace platform::linuxworld::whisper
