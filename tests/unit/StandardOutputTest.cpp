// Event lines to a reader that stalls: nobody is held up, nothing but stale levels and growing
// texts is dropped, and every line arrives whole and in order once the reader reads again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/StandardOutput.h"
#include "tests/unit/PipeReading.h"

namespace {

using platform::posix::StandardOutput;
using Kind = StandardOutput::Kind;

std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream stream(bytes);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A pipe of one page (or a few) that nobody reads yet.
struct StalledPipe {
    int ends[2] = {-1, -1};
    explicit StalledPipe(int pages = 1) {
        EXPECT_EQ(::pipe(ends), 0);
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096 * pages);
    }
    ~StalledPipe() {
        for (const int fd : ends) {
            if (fd >= 0) ::close(fd);
        }
    }
    // Reads all that `output` writes, as the reader that comes back does.
    std::vector<std::string> readAfterDrain(StandardOutput& output) {
        std::vector<std::string> lines;
        std::thread reader([&] { lines = linesOf(readAll(ends[0])); });
        output.drain();
        closeWriteEnd();
        reader.join();
        return lines;
    }
    void closeWriteEnd() {
        ::close(ends[1]);
        ends[1] = -1;
    }
};

TEST(StandardOutput, AStalledReaderLosesOnlyStaleLevelsAndGrowingTexts) {
    StalledPipe pipe;
    std::vector<std::string> settled;
    std::string lastGrowing;
    std::vector<std::string> lines;
    {
        StandardOutput output(pipe.ends[1], [] { FAIL() << "the reader is still there"; });
        // Far more than the pipe holds; with nobody reading, every call still returns.
        for (int i = 0; i < 20000; ++i) {
            if (i % 100 == 0) {
                lastGrowing = "growing " + std::to_string(i) + std::string(i % 7000, 'g');
                output.write(lastGrowing + "\n", Kind::growing);
            }
            if (i % 500 == 499) {
                settled.push_back("settled " + std::to_string(i) + std::string(i % 7000, 's'));
                output.write(settled.back() + "\n", Kind::kept);
            }
            output.write("level " + std::to_string(i) + "\n", Kind::level);
        }
        output.write("growing last\n", Kind::growing);
        output.write("ended\n", Kind::last);
        output.write("after the end\n", Kind::kept);
        lines = pipe.readAfterDrain(output);
    }
    std::vector<std::string> texts;
    std::size_t levels = 0;
    std::size_t growing = 0;
    for (const auto& line : lines) {
        if (line.starts_with("settled ")) {
            texts.push_back(line);
        } else if (line.starts_with("level ")) {
            ++levels;
        } else if (line.starts_with("growing ")) {
            ++growing;
        }
    }
    EXPECT_TRUE(texts == settled) << texts.size() << " of " << settled.size();
    EXPECT_LT(levels, 1000U);
    // At most the one growing text of each utterance that was waiting when its settled text came.
    EXPECT_LE(growing, settled.size() + 3);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[lines.size() - 3], "level 19999");
    EXPECT_EQ(lines[lines.size() - 2], "growing last");
    EXPECT_EQ(lines.back(), "ended");
}

TEST(StandardOutput, AGrowingTextReplacesOnlyOneOfItsOwnUtterance) {
    StalledPipe pipe;
    StandardOutput output(pipe.ends[1], [] {});
    const std::string fill(4000, 'f');
    output.write(fill + "\n", Kind::kept);  // fills the pipe, so the rest waits
    output.write("a\n", Kind::growing);
    output.write("a b\n", Kind::growing);
    output.write("A b.\n", Kind::kept);
    output.write("c\n", Kind::growing);
    output.write("level\n", Kind::level);
    output.write("c d\n", Kind::growing);
    output.write("ended\n", Kind::last);
    const auto lines = pipe.readAfterDrain(output);
    EXPECT_EQ(lines, (std::vector<std::string>{fill, "a b", "A b.", "level", "c d", "ended"}));
}

TEST(StandardOutput, TheBoundOfKeptLinesAsksOnceForTheStopAndKeepsEverything) {
    StalledPipe pipe;
    int asked = 0;
    std::vector<std::string> lines;
    {
        StandardOutput output(
            pipe.ends[1], [] {}, 64 * 1024);
        output.setFullHandler([&] { ++asked; });
        for (int i = 0; i < 1000; ++i) output.write(std::string(199, 'k') + "\n", Kind::kept);
        EXPECT_EQ(asked, 1);
        output.write("ended\n", Kind::last);
        lines = pipe.readAfterDrain(output);
    }
    ASSERT_EQ(lines.size(), 1001U);
    EXPECT_EQ(lines.back(), "ended");
}

TEST(StandardOutput, AnEndAtOnceLeavesOnlyWholeLinesAndEndedLastWhenItFits) {
    // Lines of a page each into a pipe of two pages: one leaves room for `ended`, two leave none.
    // Only whole lines come out, and `ended` last when it fits.
    const std::string page(4095, 'p');
    for (const int pages : {1, 2}) {
        StalledPipe pipe(2);
        std::vector<std::string> lines;
        {
            StandardOutput output(pipe.ends[1], [] {});
            for (int i = 0; i < pages; ++i) output.write(page + "\n", Kind::kept);
            // Into a full pipe: it waits, and is dropped.
            if (pages == 2) output.write("waiting\n", Kind::kept);
            output.abandon("ended\n");
            output.write("after the end\n", Kind::kept);
            pipe.closeWriteEnd();
            lines = linesOf(readAll(pipe.ends[0]));
        }
        std::vector<std::string> expected(static_cast<std::size_t>(pages), page);
        if (pages == 1) expected.push_back("ended");
        EXPECT_EQ(lines, expected) << pages;
    }
}

TEST(StandardOutput, LinesLeaveAtOnceWhenTheReaderKeepsUp) {
    char path[] = "/tmp/dictate-output-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    {
        StandardOutput output(fd, [] {});
        output.write("one\n", Kind::kept);
        output.write("level\n", Kind::level);
        output.write("growing\n", Kind::growing);
        output.write(std::string(10000, 'y') + "\n", Kind::kept);
        // No drain: a file always has room, so each line is out when its call returns.
        ::lseek(fd, 0, SEEK_SET);
        EXPECT_EQ(readAll(fd), "one\nlevel\ngrowing\n" + std::string(10000, 'y') + "\n");
    }
    ::close(fd);
}

}  // namespace
