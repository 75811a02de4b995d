#include "platform/posix/ReaderWatch.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace platform::posix {

void watchReader(int fd, std::function<void()> gone) {
    // Only a pipe's or a socket's reader can go. On macOS a terminal would also wake the watch at
    // every key typed, as asking for a hang-up there watches for input too.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        return;
    }
    try {
        // Never joined: it waits in poll until the process exits. Linux reports an error or a
        // hang-up whatever is asked; macOS reports a hang-up only when it is asked for.
        std::thread([fd, gone = std::move(gone)] {
            pollfd entry{.fd = fd, .events = POLLHUP, .revents = 0};
            for (;;) {
                const int ready = ::poll(&entry, 1, -1);
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0 || (entry.revents & POLLNVAL) != 0) return;
                if ((entry.revents & (POLLERR | POLLHUP)) != 0) gone();
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the next write still tells.
    }
}

}  // namespace platform::posix
