#include "platform/posix/StopSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/StopSignals.h"

// The same on every POSIX world. A signal handler may do almost nothing: it writes one byte to a
// pipe, and a thread of its own reads the bytes and runs the callback, as ordinary code with locks
// and allocations.
namespace {

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

int wakeRead = -1;
int wakeWrite = -1;
std::mutex handlerMutex;
std::function<void()> handler;
int unhandled = 0;  // signals that came before the handler was set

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
            if (!handler) {
                ++unhandled;
                continue;
            }
            current = handler;
        }
        current();
    }
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : caughtSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

namespace platform::posix {

void holdStopSignals() {
    const sigset_t set = stopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// The pipe and its reader; false, with nothing left open, when either cannot be had.
bool startWatching() {
    int wake[2];
    if (::pipe(wake) != 0) return false;
    for (const int fd : wake) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(wake[1], F_SETFL, ::fcntl(wake[1], F_GETFL) | O_NONBLOCK);
    wakeRead = wake[0];
    try {
        // Never joined: it waits in read until the process exits. It starts with the signals
        // blocked, so they go to the other threads, whose handler wakes it.
        std::thread(watch).detach();
    } catch (const std::system_error&) {
        ::close(wake[0]);
        ::close(wake[1]);
        wakeRead = -1;
        return false;
    }
    wakeWrite = wake[1];
    return true;
}

}  // namespace

void catchStopSignals() {
    const sigset_t set = stopSignalSet();
    struct sigaction action {};
    if (startWatching()) {
        action.sa_handler = onSignal;
        action.sa_mask = set;
        action.sa_flags = SA_RESTART;
    } else {
        // No handler could wake anyone: such a signal ends the process, as it would have
        // without this program's help.
        action.sa_handler = SIG_DFL;
    }
    for (const int signal : caughtSignals) ::sigaction(signal, &action, nullptr);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace platform::posix

namespace platform::stopSignals {

void setHandler(std::function<void()> newHandler) {
    int early = 0;
    {
        std::lock_guard lock(handlerMutex);
        handler = newHandler;
        if (handler) std::swap(early, unhandled);
    }
    for (int i = 0; i < early; ++i) newHandler();
}

}  // namespace platform::stopSignals
