#include "platform/posix/ReaderWatch.h"

#include <poll.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace platform::posix {

void watchReader(int fd, std::function<void()> gone) {
    try {
        // Never joined: it waits in poll until the process exits. No events are asked for: an
        // error or a hang-up is reported whatever is asked.
        std::thread([fd, gone = std::move(gone)] {
            pollfd entry{.fd = fd, .events = 0, .revents = 0};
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
