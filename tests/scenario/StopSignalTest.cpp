// Interrupt, terminate and hang-up: the orderly stop of the end of input, and a second signal
// that no longer waits for the last words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/ScenarioRunner.h"
#include "tests/scenario/SessionExpectations.h"

namespace {

using session::endedAt;
using session::events;
using session::traced;

const std::string listening = R"({"type":"listening","microphone":"Built-in Microphone"})";
const std::string ended = R"({"type":"ended"})";
// A fragment without outer braces, so that each case can put it between "{" and further members.
// The reply it scripts comes 0.3 s after endAudio: a stop at 2 s gets its final result at 2.3 s.
const std::string lastWords =
    R"("endAudio":{"after":0.3,"result":{"text":"Hello.","isFinal":true}})";

class StopSignal : public testing::TestWithParam<std::string> {};

TEST_P(StopSignal, StopsLikeTheEndOfInputWithTheLastWords) {
    const auto run =
        runScenario("{" + lastWords + R"(,"events":[{"at":2,"signal":")" + GetParam() + R"("}]})",
                    {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines),
              events({listening, R"({"type":"text","text":"Hello.","isSettled":true})", ended}));
    // Capture stops and the audio ends at the very time of the signal. The 1 after the time is the
    // number of the task whose request was ended.
    EXPECT_EQ(traced(run, "stopRunning"), std::vector<std::string>{"2.000"});
    EXPECT_EQ(traced(run, "endAudio"), std::vector<std::string>{"2.000 1"});
    // 2 + 0.3 s: the session outlives the signal until the final result has come.
    EXPECT_EQ(endedAt(run), "2.300");
}

INSTANTIATE_TEST_SUITE_P(EachSignal, StopSignal, testing::Values("SIGINT", "SIGTERM", "SIGHUP"));

struct SignalCase {
    std::string name;
    std::string scenario;
    std::vector<std::string> lines;
    std::string endedAt;
};

class StopSignals : public testing::TestWithParam<SignalCase> {};

// The end time tells a stop that waited for the reply from one that did not.
TEST_P(StopSignals, EndOnceWithEndedLast) {
    const auto run = runScenario(GetParam().scenario, {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines), events(GetParam().lines));
    EXPECT_EQ(endedAt(run), GetParam().endedAt);
}

// The first two cases put something at 2.1 s, while the reply due at 2.3 s is still awaited. A
// second SIGINT gives that reply up, so no text line appears and the end is at 2.100. The closing
// of stdin leaves the wait alone, so the text still comes and the end stays at 2.300.
INSTANTIATE_TEST_SUITE_P(
    Stop, StopSignals,
    testing::Values(
        SignalCase{"ASecondSignalEndsAtOnce",
                   "{" + lastWords + R"(,"events":[{"at":2,"signal":"SIGINT"},
                                                   {"at":2.1,"signal":"SIGINT"}]})",
                   {listening, ended},
                   "2.100"},
        SignalCase{"TheEndOfInputAfterASignalChangesNothing",
                   "{" + lastWords + R"(,"stdinClosesAt":2.1,
                                        "events":[{"at":2,"signal":"SIGTERM"}]})",
                   {listening, R"({"type":"text","text":"Hello.","isSettled":true})", ended},
                   "2.300"},
        // No Listener yet: the session ends, and none is made once permission comes.
        SignalCase{"BeforeTheListenerEndsAtOnce",
                   R"({"speechAuthorization":{"after":2},"events":[{"at":1,"signal":"SIGHUP"}]})",
                   {ended},
                   "1.000"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
