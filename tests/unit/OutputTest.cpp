/*
 * Checks the exact lines the program writes to standard output, and how it ends when two threads
 * try to end it together. The event tests run one write under a capture and compare the text, byte
 * for byte where the key order is fixed and as parsed JSON where it is not. The ending test cannot
 * work that way, because an ending exits the process. It forks a child whose standard output is a
 * pipe, and the parent judges the bytes and the exit status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "output/Ending.h"
#include "output/Output.h"
#include "tests/unit/StandardOutputCapture.h"

namespace {

// The capture has to exist before the write runs, and its text is read while it is still in place.
std::string writtenBy(const std::function<void()>& write) {
    StandardOutputCapture capture;
    write();
    return capture.text();
}

TEST(EventLines, RecordEventsKeepTheirFieldOrder) {
    EXPECT_EQ(writtenBy([] { Output::level(0.5); }), "{\"type\":\"level\",\"level\":0.5}\n");
    // The float 0.6 widened to double is not 0.6. The line must carry the digits of the double it
    // was given, not a value rounded back.
    EXPECT_EQ(writtenBy([] { Output::level(static_cast<double>(0.6f)); }),
              "{\"type\":\"level\",\"level\":0.6000000238418579}\n");
    // Quotes, line feeds and also slashes are escaped. The line feed matters most: a raw one would
    // split the event into two lines.
    EXPECT_EQ(writtenBy([] { Output::text("a \"b\"\n/c", true); }),
              "{\"type\":\"text\",\"text\":\"a \\\"b\\\"\\n\\/c\",\"isSettled\":true}\n");
    EXPECT_EQ(writtenBy([] { Output::text("", false); }),
              "{\"type\":\"text\",\"text\":\"\",\"isSettled\":false}\n");
}

TEST(EventLines, MapEventsCarryTheirKeysInAnyOrder) {
    // Parsing before comparing makes the key order irrelevant.
    const auto problem = nlohmann::json::parse(writtenBy([] { Output::problem(Problem::failed); }));
    EXPECT_EQ(problem, (nlohmann::json{{"type", "problem"}, {"problem", "failed"}}));
    const auto listening =
        nlohmann::json::parse(writtenBy([] { Output::listening("Caf\xC3\xA9 \"Mic\""); }));
    EXPECT_EQ(listening, (nlohmann::json{{"type", "listening"}, {"microphone", "Café \"Mic\""}}));
    // With a single key there is no order to vary, so the bytes can be compared directly.
    EXPECT_EQ(writtenBy([] { Output::event("ended"); }), "{\"type\":\"ended\"}\n");
}

// JSON has no way to write NaN or an infinity, so such a level must produce no line, not even a
// partial one.
TEST(EventLines, ANonFiniteLevelWritesNothingAtAll) {
    for (const double level :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(writtenBy([level] { Output::level(level); }), "");
    }
}

TEST(EventLines, MicrophoneListIsOneArrayLine) {
    // An empty list still writes its line, so a reader gets an answer instead of silence.
    EXPECT_EQ(writtenBy([] { Output::write(std::vector<Microphone>{}); }), "[]\n");
    EXPECT_EQ(writtenBy([] {
                  Output::write(std::vector<Microphone>{{"a/b", "A\tB", true}, {"", "", false}});
              }),
              "[{\"id\":\"a\\/b\",\"name\":\"A\\tB\",\"isDefault\":true},"
              "{\"id\":\"\",\"name\":\"\",\"isDefault\":false}]\n");
}

// Two threads reach an ending at once, as end of input and a permission refusal can before a
// Listener exists: exactly one ending may reach standard output, and the process exits with 0.
TEST(Endings, TwoThreadsEndingAtOnceWriteExactlyOneEnding) {
    // Which thread wins depends on scheduling, so the race is run several times.
    for (int round = 0; round < 20; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // An ending exits the whole process, which would take the test runner with it, so each
        // round ends in a child of its own.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::close(pipeEnds[0]);
            // Both threads spin on this flag until they are both created, so that their calls come
            // as close together as possible.
            std::atomic<bool> go{false};
            std::thread a([&] {
                while (!go) {
                }
                end();
            });
            std::thread b([&] {
                while (!go) {
                }
                refuse(Problem::speechDenied);
            });
            go = true;
            // The winning ending exits the process from its own thread, so these joins should not
            // both return. If they do, the child leaves with 99 and the status check below fails.
            a.join();
            b.join();
            ::_exit(99);
        }
        ::close(pipeEnds[1]);
        // The pipe is read to its end before the child is waited for, so a full pipe cannot block
        // the child. The end comes only because the parent has closed its own write end.
        std::string bytes;
        char chunk[256];
        for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
        ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::vector<nlohmann::json> lines;
        for (std::size_t at = 0, next; (next = bytes.find('\n', at)) != std::string::npos;
             at = next + 1) {
            lines.push_back(nlohmann::json::parse(bytes.substr(at, next - at)));
        }
        const nlohmann::json ended{{"type", "ended"}};
        const nlohmann::json refused{{"type", "problem"}, {"problem", "speech_denied"}};
        const std::vector<nlohmann::json> endedAlone{ended};
        const std::vector<nlohmann::json> refusal{refused, ended};
        // If end() wins there is one line; if refuse() wins, the problem comes first and then the
        // ending. Anything else, such as two endings or a problem after the ending, fails.
        EXPECT_TRUE(lines == endedAlone || lines == refusal) << bytes;
    }
}

}  // namespace
