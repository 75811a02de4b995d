#include "platform/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

// The same on every POSIX world. A signal handler may do almost nothing: it writes one byte to a
// pipe, and a thread of its own reads the bytes and runs the callback, as ordinary code with locks
// and allocations.
namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int wakeRead = -1;
int wakeWrite = -1;
std::mutex handlerMutex;
std::function<void()> handler;

void onSignal(int) {
    const int saved = errno;
    const char wake = 0;
    // The pipe is non-blocking: with bytes already waiting a lost one changes nothing.
    [[maybe_unused]] const auto written = ::write(wakeWrite, &wake, 1);
    errno = saved;
}

void watch() {
    for (;;) {
        char wake = 0;
        const auto count = ::read(wakeRead, &wake, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        std::function<void()> current;
        {
            std::lock_guard lock(handlerMutex);
            current = handler;
        }
        if (current) current();
    }
}

void install() {
    int wake[2];
    if (::pipe(wake) != 0) return;
    wakeRead = wake[0];
    wakeWrite = wake[1];
    for (const int fd : wake) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(wakeWrite, F_SETFL, ::fcntl(wakeWrite, F_GETFL) | O_NONBLOCK);
    // Never joined: it waits in read until the process exits.
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : stopSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

namespace platform::stopSignals {

void setHandler(std::function<void()> newHandler) {
    static std::once_flag installed;
    {
        std::lock_guard lock(handlerMutex);
        handler = std::move(newHandler);
    }
    std::call_once(installed, install);
}

}  // namespace platform::stopSignals
