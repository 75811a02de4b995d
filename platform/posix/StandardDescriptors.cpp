/*
 * Puts /dev/null behind closed standard descriptors and, unless DICTATE_KEEP_STDERR is defined,
 * behind standard error.
 */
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
    if (null < 0) return;
    ::dup2(null, STDERR_FILENO);
    ::close(null);
#endif
}

}  // namespace platform::posix
