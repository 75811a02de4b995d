// An end at once while the writer thread waits for the reader: whatever moment the writer is at,
// nothing follows `ended` and `ended` leaves once. The moment is chosen by holding the writer in
// its wait for room: `poll` is this program's own, and calls the system's.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "platform/posix/StandardOutput.h"
#include "tests/unit/PipeReading.h"

namespace {

// Runs once, on the thread whose `poll` is the `showingRoom`-th to show room on `watchedFd`.
std::mutex hookMutex;
int watchedFd = -1;
int showingRoom = 0;
std::function<void()> hook;

void watch(int fd, int nth, std::function<void()> run) {
    std::lock_guard lock(hookMutex);
    watchedFd = fd;
    showingRoom = nth;
    hook = std::move(run);
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int milliseconds) {
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const auto systemPoll = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
    const int ready = systemPoll(fds, count, milliseconds);
    if (ready != 1 || count != 1 || !(fds[0].revents & POLLOUT)) return ready;
    std::function<void()> run;
    {
        std::lock_guard lock(hookMutex);
        if (fds[0].fd != watchedFd || !hook || --showingRoom > 0) return ready;
        run = std::exchange(hook, nullptr);
    }
    const int saved = errno;
    run();
    errno = saved;
    return ready;
}

namespace {

using platform::posix::StandardOutput;
using Kind = StandardOutput::Kind;

// Fills the pipe's write end until it would block; returns how many bytes it took.
std::size_t fill(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string page(4096, '.');
    std::size_t filled = 0;
    for (;;) {
        const auto written = ::write(fd, page.data(), page.size());
        if (written <= 0) break;
        filled += static_cast<std::size_t>(written);
    }
    ::fcntl(fd, F_SETFL, flags);
    return filled;
}

TEST(StandardOutputAbandon, NothingFollowsEndedWhereverTheWriterIs) {
    struct Case {
        std::string name;
        Kind kind;
        std::string line;
        int nthRoom;  // the wait for room, counted from the reader's return, that the end meets
    };
    const Case cases[] = {
        {"a text, before the writer takes it", Kind::kept, "{\"type\":\"text\"}\n", 1},
        {"a text, as the writer is about to write it", Kind::kept, "{\"type\":\"text\"}\n", 2},
        {"the last line, before the writer takes it", Kind::last, "{\"type\":\"ended\"}\n", 1},
        {"the last line, as the writer is about to write it", Kind::last, "{\"type\":\"ended\"}\n",
         2},
    };
    const std::string ended = "{\"type\":\"ended\"}\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const std::size_t filled = fill(ends[1]);
        std::string bytes;
        {
            StandardOutput output(ends[1], [] { std::abort(); });
            output.write(c.line, c.kind);
            std::promise<void> abandoned;
            watch(ends[1], c.nthRoom, [&] {
                output.abandon(ended);
                abandoned.set_value();
            });
            // The reader comes back: the pipe has room, and the writer goes on.
            std::string filler;
            while (filler.size() < filled) {
                char chunk[4096];
                const auto count = ::read(ends[0], chunk, sizeof chunk);
                ASSERT_GT(count, 0);
                filler.append(chunk, static_cast<std::size_t>(count));
            }
            ASSERT_EQ(abandoned.get_future().wait_for(std::chrono::seconds(10)),
                      std::future_status::ready);
        }
        watch(-1, 0, nullptr);
        ::close(ends[1]);
        bytes = readAll(ends[0]);
        ::close(ends[0]);
        EXPECT_EQ(bytes, ended);
    }
}

}  // namespace
