// Event lines to a reader that stalls: nobody is held up, nothing but stale levels is dropped,
// and every line arrives whole and in order once the reader reads again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/StandardOutput.h"

namespace {

using platform::linuxworld::StandardOutput;

std::string readAll(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const auto count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream stream(bytes);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(StandardOutput, AStalledReaderLosesOnlyStaleLevels) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::vector<std::string> written;
    {
        StandardOutput output(ends[1], [] { FAIL() << "the reader is still there"; });
        // Far more than the pipe holds; with nobody reading, every call still returns.
        for (int i = 0; i < 20000; ++i) {
            if (i % 500 == 0) {
                written.push_back("text " + std::to_string(i) + std::string(i % 7000, 'x'));
                output.write(written.back() + "\n");
            }
            output.writeReplaceable("level " + std::to_string(i) + "\n");
        }
        output.write("ended\n");
        std::thread reader([&] {
            const auto lines = linesOf(readAll(ends[0]));
            std::vector<std::string> texts;
            std::size_t levels = 0;
            for (const auto& line : lines) {
                if (line.starts_with("text "))
                    texts.push_back(line);
                else if (line.starts_with("level "))
                    ++levels;
                else
                    EXPECT_EQ(line, "ended");
            }
            EXPECT_EQ(texts, written);
            EXPECT_LT(levels, 1000U);
            ASSERT_GE(lines.size(), 2U);
            EXPECT_EQ(lines[lines.size() - 2], "level 19999");
            EXPECT_EQ(lines.back(), "ended");
        });
        output.drain();
        ::close(ends[1]);
        reader.join();
    }
    ::close(ends[0]);
}

TEST(StandardOutput, LinesLeaveAtOnceWhenTheReaderKeepsUp) {
    char path[] = "/tmp/dictate-output-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    {
        StandardOutput output(fd, [] {});
        output.write("one\n");
        output.writeReplaceable("level\n");
        output.write(std::string(10000, 'y') + "\n");
        // No drain: a file always has room, so each line is out when its call returns.
        ::lseek(fd, 0, SEEK_SET);
        EXPECT_EQ(readAll(fd), "one\nlevel\n" + std::string(10000, 'y') + "\n");
    }
    ::close(fd);
}

}  // namespace
