// A reader that closes its end of a pipe or a socket is noticed without a line written; a file
// has no reader to lose, and gets no watch.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/posix/ReaderWatch.h"

using platform::posix::watchReader;

namespace {

int threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// Tells the test, then never returns, as `watchReader` asks of it.
std::function<void()> noticing(const std::shared_ptr<std::promise<void>>& noticed) {
    return [noticed] {
        noticed->set_value();
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    };
}

}  // namespace

TEST(ReaderWatch, AReaderClosingAPipeOrASocketIsNoticed) {
    const struct {
        const char* kind;
        bool socket;
    } cases[] = {{"pipe", false}, {"socket", true}};
    for (const auto& c : cases) {
        int ends[2] = {-1, -1};
        ASSERT_EQ(c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends), 0);
        const int reader = ends[0], writer = ends[1];
        auto noticed = std::make_shared<std::promise<void>>();
        auto told = noticed->get_future();
        watchReader(writer, noticing(noticed));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(told.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << c.kind;
        ::close(reader);
        EXPECT_EQ(told.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.kind;
    }
}

TEST(ReaderWatch, AFileGetsNoWatch) {
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int before = threadCount();
    watchReader(::fileno(file), [] {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    EXPECT_EQ(threadCount(), before);
    std::fclose(file);
}
