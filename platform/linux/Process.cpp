#include "platform/Process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

void initialize(int, char**) { std::signal(SIGPIPE, SIG_IGN); }

void writeStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void exitProcess(int status) { ::_exit(status); }

void parkForever() {
    for (;;) ::pause();
}

}  // namespace platform
