// The stdin watch on each kind of descriptor a parent may hand over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "platform/linux/StandardInputWatch.h"

namespace {

using platform::linuxworld::StandardInputWatch;

struct Outcome {
    std::size_t bytes = 0;
    int callsAfterEnd = 0;
};

// Watches `fd` the way the input-close watch does: discard bytes, clear at the end.
Outcome watchUntilEnd(int fd) {
    StandardInputWatch watch(fd);
    Outcome outcome;
    bool ended = false;
    std::promise<void> endSeen;
    watch.setReadabilityHandler([&] {
        // Tested first so that a late call is only counted: reading on would reach set_value a
        // second time, which throws.
        if (ended) {
            ++outcome.callsAfterEnd;
            return;
        }
        const auto count = watch.availableData();
        outcome.bytes += count;
        if (count > 0) return;
        ended = true;
        // The handler removes itself from within its own call, before the waiting thread is told,
        // so a call counted later came despite the removal.
        watch.setReadabilityHandler({});
        endSeen.set_value();
    });
    EXPECT_EQ(endSeen.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Gives a stray call time to arrive and be counted before the watch is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return outcome;
}

std::string temporaryFileWith(std::size_t bytes) {
    char path[] = "/tmp/stdin-watch-XXXXXX";
    const int fd = ::mkstemp(path);
    const std::string content(bytes, 'x');
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(bytes));
    ::close(fd);
    return path;
}

TEST(StandardInputWatch, ReadsEveryByteThenEndsOnceOnEachKindOfDescriptor) {
    const auto file = temporaryFileWith(300 * 1024);
    struct Case {
        const char* what;
        const char* path;
        std::size_t bytes;
    };
    // A directory cannot be read: the error counts as the end.
    const Case cases[] = {
        {"/dev/null", "/dev/null", 0},
        {"a regular file", file.c_str(), 300 * 1024},
        {"a directory", "/", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::open(c.path, O_RDONLY);
        // Holds for the directory as well: opening it read-only succeeds, and only reading it
        // fails.
        ASSERT_GE(fd, 0);
        const auto outcome = watchUntilEnd(fd);
        EXPECT_EQ(outcome.bytes, c.bytes);
        EXPECT_EQ(outcome.callsAfterEnd, 0);
        ::close(fd);
    }
    std::remove(file.c_str());
}

TEST(StandardInputWatch, PipeEndsWhenItsWriterCloses) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        // A parent may hand over a non-blocking pipe: no bytes yet must not read as the end.
        if (nonBlocking) ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
        // Sends 64 chunks of 4096 bytes, 256 KiB in all, pausing before chunks 0, 16, 32 and 48 so
        // that the reader can find the pipe empty while it is still open. O_NONBLOCK is set on the
        // read end alone, so these writes wait for room when the pipe is full.
        std::thread writer([fd = pipe[1]] {
            const std::string chunk(4096, 'y');
            for (int i = 0; i < 64; ++i) {
                if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_EQ(::write(fd, chunk.data(), chunk.size()), 4096);
            }
            ::close(fd);
        });
        const auto outcome = watchUntilEnd(pipe[0]);
        // The writer must finish before the read end is closed below, since writing to a pipe
        // without a reader raises SIGPIPE.
        writer.join();
        EXPECT_EQ(outcome.bytes, 64u * 4096u);
        EXPECT_EQ(outcome.callsAfterEnd, 0);
        ::close(pipe[0]);
    }
}

}  // namespace
