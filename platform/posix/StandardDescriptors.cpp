#include "platform/posix/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {

void openMissingStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // open gives the lowest free number, so going upwards it is normally `fd` itself, which
        // must then stay open.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void silenceStandardError() {
#ifndef DICTATE_KEEP_STDERR
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
        return;
    }
    // No descriptor left for a second one (a parent's tight limit): 2 itself is reopened, as the
    // lowest free descriptor once 0 and 1 are open.
    if (errno != EMFILE) return;
    ::close(STDERR_FILENO);
    [[maybe_unused]] const int reopened = ::open("/dev/null", O_WRONLY);
#endif
}

}  // namespace platform::posix
