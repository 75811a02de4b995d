// The Listener: building the capture pipeline, the problems that end a running session, the input
// level, and the orderly stop with its grace period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/ScenarioRunner.h"
#include "tests/scenario/SessionExpectations.h"

namespace {

using session::callOrder;
using session::endedAt;
using session::events;
using session::traced;

// The calls picked out of the trace to compare their order. A name also covers entries with a
// detail after it: `observe` selects both `observe disconnected` and `observe runtimeError`.
// Writes are not among them, so the expected orders below leave out the listening line.
const std::vector<std::string> pipelineCalls = {
    "deviceInput", "canAddInput", "canAddOutput", "addInput",     "addOutput",
    "setDelegate", "observe",     "task",         "startRunning", "stopRunning"};

// The virtual times of the level events, in order.
std::vector<std::string> levelTimes(const ScenarioRun& run) {
    std::vector<std::string> times;
    for (const auto& write : traced(run, "write")) {
        // Searches the raw text of the entry, so it depends on the program writing its JSON
        // without spaces and with these two parts side by side.
        if (write.find(R"("type":"level")") != std::string::npos) {
            // An entry begins with its time, so everything before the first space is kept: `1.100
            // {"type":"level",...}` gives `1.100`.
            times.push_back(write.substr(0, write.find(' ')));
        }
    }
    return times;
}

// One entry for each buffer handed on to recognition, whether or not a level was written for it.
std::vector<std::string> appends(const ScenarioRun& run) {
    return traced(run, "append");
}

TEST(ListenerStart, BuildsThePipelineInOrderThenWritesListeningFirst) {
    // Closing standard input at 1 s ends the session without a problem, so the order also covers
    // the stop.
    const auto run = runScenario(R"({"stdinClosesAt":1})", {"listen", "en-US"});

    session::expectEndsOnce(run);
    // Delegate, observers and recognition task must all be in place before `startRunning`, so that
    // no buffer or failure arrives with nobody to receive it.
    EXPECT_EQ(callOrder(run, pipelineCalls),
              (std::vector<std::string>{"deviceInput", "canAddInput", "canAddOutput", "addInput",
                                        "addOutput", "setDelegate", "observe disconnected",
                                        "observe runtimeError", "task 1", "startRunning",
                                        "stopRunning"}));
    // The expected lines go through the same `events` function as the written ones, so both sides
    // are compared in one form.
    EXPECT_EQ(events(run.lines),
              events({R"({"type":"listening","microphone":"Built-in Microphone"})",
                      R"({"type":"ended"})"}));
}

// `capture` is the JSON text of the scenario's capture settings, and `calls` is the exact sequence
// left after the failure, including the final stop.
struct StartFailure {
    std::string name;
    std::string capture;
    std::vector<std::string> calls;
};

class ListenerStartFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(ListenerStartFailure, EndsWithFailedBeforeListeningAfterTheCallsItNeeded) {
    // The pieces join to, for example, `{"capture":{"runs":false}}`. Standard input is given no
    // closing time, so the failure itself has to end the session.
    const auto run = runScenario(R"({"capture":)" + GetParam().capture + "}", {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines),
              events({R"({"type":"problem","problem":"failed"})", R"({"type":"ended"})"}));
    // `stopRunning` is expected even where `startRunning` was never reached: every ending goes
    // through the same stop.
    EXPECT_EQ(callOrder(run, pipelineCalls), GetParam().calls);
}

// Each case makes one step refuse, and the sequence breaks off right after that step.
// `InputRefused`, for example, ends at `canAddInput` and then stops.
INSTANTIATE_TEST_SUITE_P(
    Capture, ListenerStartFailure,
    testing::Values(
        StartFailure{"NoDeviceInput", R"({"deviceInput":false})", {"deviceInput", "stopRunning"}},
        // The output is not even asked about once the input is refused.
        StartFailure{"InputRefused",
                     R"({"canAddInput":false})",
                     {"deviceInput", "canAddInput", "stopRunning"}},
        StartFailure{"OutputRefused",
                     R"({"canAddOutput":false})",
                     {"deviceInput", "canAddInput", "canAddOutput", "stopRunning"}},
        // Recognition has begun and the observers are armed by the time capture fails to run.
        StartFailure{"NotRunning",
                     R"({"runs":false})",
                     {"deviceInput", "canAddInput", "canAddOutput", "addInput", "addOutput",
                      "setDelegate", "observe disconnected", "observe runtimeError", "task 1",
                      "startRunning", "stopRunning"}}),
    [](const auto& info) { return info.param.name; });

// `events` is the text of a JSON array put into the scenario as it is, and `problem` is the one
// word expected in the problem line.
struct RunningProblem {
    std::string name;
    std::string events;
    std::string problem;
};

class ListenerProblem : public testing::TestWithParam<RunningProblem> {};

TEST_P(ListenerProblem, StopsCaptureAndEndsWithItsProblem) {
    const auto run = runScenario(R"({"events":)" + GetParam().events + "}", {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines),
              events({R"({"type":"listening","microphone":"Built-in Microphone"})",
                      R"({"type":"problem","problem":")" + GetParam().problem + R"("})",
                      R"({"type":"ended"})"}));
    // A single entry shows that a second problem at the same instant does not stop capture again.
    EXPECT_EQ(traced(run, "stopRunning"), std::vector<std::string>{"1.000"});
    // A problem ends the session at once. The grace period belongs only to the stop caused by
    // standard input closing.
    EXPECT_EQ(endedAt(run), "1.000");
}

// Events at the same time take effect in the order they are listed, which decides the reported
// problem in the last two cases. Code 201 alone would give `dictation_off`, but the runtime error
// before it has already settled on `failed`.
INSTANTIATE_TEST_SUITE_P(
    Running, ListenerProblem,
    testing::Values(
        RunningProblem{"OwnDeviceDisconnected", R"([{"at":1,"disconnect":"builtin"}])",
                       "not_connected"},
        RunningProblem{"RuntimeError", R"([{"at":1,"runtimeError":true}])", "failed"},
        // Two problems at one instant: the first ends the session, the second finds it stopping.
        RunningProblem{"DisconnectThenRuntimeError",
                       R"([{"at":1,"disconnect":"builtin"},{"at":1,"runtimeError":true}])",
                       "not_connected"},
        RunningProblem{"RuntimeErrorThenDictationOff",
                       R"([{"at":1,"runtimeError":true},{"at":1,"error":{"code":201}}])",
                       "failed"}),
    [](const auto& info) { return info.param.name; });

// The disconnect comes while the session is still running, so it is ignored because of the device
// it names and not because of the stop.
TEST(ListenerProblem, AnotherDeviceDisconnectingIsIgnored) {
    const auto run = runScenario(R"({
        "devices": [{"uniqueID": "builtin", "localizedName": "Built-in Microphone", "type": "microphone"},
                    {"uniqueID": "usb-1", "localizedName": "Desk Mic", "type": "external"}],
        "events": [{"at": 1, "disconnect": "usb-1"}],
        "stdinClosesAt": 2})",
                                 {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines),
              events({R"({"type":"listening","microphone":"Built-in Microphone"})",
                      R"({"type":"ended"})"}));
    // Standard input closes at 2 s and no final result follows, so the full grace period of 1.5 s
    // passes: 2 + 1.5 = 3.5.
    EXPECT_EQ(endedAt(run), "3.500");
}

struct LevelCase {
    std::string name;
    // JSON text rather than numbers, because JSON has no NaN or infinity; the scenario spells
    // those as strings such as `"-inf"`.
    std::string channels;
    double level;
};

class InputLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(InputLevel, MapsTheFirstChannelsPowerInSinglePrecision) {
    const auto run = runScenario(R"({"stdinClosesAt":2,"events":[{"at":1,"buffer":{"channels":)" +
                                     GetParam().channels + "}}]}",
                                 {"listen", "en-US"});

    session::expectEndsOnce(run);
    // Listening, one level and the ending. The test must stop here if the count differs, since the
    // next line reads the second entry.
    ASSERT_EQ(run.lines.size(), 3u);
    const auto level = nlohmann::json::parse(run.lines[1]);
    EXPECT_EQ(level["type"], "level");
    // Exact equality is intended, since the expected values are floats widened to double. They fit
    // 1 + power / 50: for -40, the float quotient is about -0.800000012 and the sum
    // 0.19999998807907104. Computing (power + 50) / 50 instead would give about 0.200000003 and
    // fail.
    EXPECT_EQ(level["level"].get<double>(), GetParam().level);
}

// Results outside 0 to 1 are held at the nearer end: 6 would give 1.12 and becomes 1, while -80
// would give -0.6 and becomes 0. NaN must come out as 0, which a plain clamp does not ensure
// because comparisons with NaN are false. In the last case the louder second channel must have no
// effect.
INSTANTIATE_TEST_SUITE_P(
    Power, InputLevel,
    testing::Values(LevelCase{"Minus80", "[-80]", 0}, LevelCase{"Minus50", "[-50]", 0},
                    LevelCase{"Minus40", "[-40]", 0.19999998807907104},
                    LevelCase{"Minus25", "[-25]", 0.5},
                    LevelCase{"Minus20", "[-20]", 0.6000000238418579},
                    LevelCase{"Minus10", "[-10]", 0.800000011920929}, LevelCase{"Zero", "[0]", 1},
                    LevelCase{"Plus6", "[6]", 1}, LevelCase{"NaN", R"(["nan"])", 0},
                    LevelCase{"MinusInfinity", R"(["-inf"])", 0},
                    LevelCase{"PlusInfinity", R"(["inf"])", 1},
                    LevelCase{"OnlyFirstChannelCounts", "[-20, 0]", 0.6000000238418579}),
    [](const auto& info) { return info.param.name; });

struct ThrottleCase {
    std::string name;
    std::string events;
    std::vector<std::string> levelTimes;
    // Counts all buffers of the case, including those that are held back or have no channels: the
    // throttle limits levels, not the sound sent to recognition.
    std::size_t appends;
};

class LevelThrottle : public testing::TestWithParam<ThrottleCase> {};

TEST_P(LevelThrottle, AppendsEveryBufferAndMetersAtMostEvery80ms) {
    // Standard input closes at 20 s, well after the last buffer at 11.10, so no buffer is lost to
    // the stop.
    const auto run = runScenario(R"({"events":)" + GetParam().events + R"(,"stdinClosesAt":20})",
                                 {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(levelTimes(run), GetParam().levelTimes);
    EXPECT_EQ(appends(run).size(), GetParam().appends);
}

// The time is passed as text so that `1.079999999` enters the scenario digit for digit. The
// default power of -25 gives a level of 0.5, and `[]` stands for a buffer without channels.
std::string buffer(const std::string& at, const std::string& channels = "[-25]") {
    return R"({"at":)" + at + R"(,"buffer":{"channels":)" + channels + "}}";
}

// The interval is measured from the last level written, not from the last buffer: 1.10 is metered
// because it is 100 ms after 1.00, although 1.05 was held in between. In `ClockSetBack` the clock
// reads 1.00 at 11.00, 1.05 at 11.05 and 1.10 at 11.10, so only the last is at least 0.08 s past
// the level at 1.00. The expected times are the trace's own, which the step does not move.
INSTANTIATE_TEST_SUITE_P(
    Buffers, LevelThrottle,
    testing::Values(
        ThrottleCase{"FiftyMillisecondsApart",
                     "[" + buffer("1.00") + "," + buffer("1.05") + "," + buffer("1.10") + "," +
                         buffer("1.15") + "," + buffer("1.20") + "," + buffer("1.25") + "," +
                         buffer("1.30") + "]",
                     {"1.000", "1.100", "1.200", "1.300"},
                     7},
        // The boundary: an interval of 0.08 s is metered, one a nanosecond shorter is not.
        ThrottleCase{"ExactlyEightyMillisecondsPasses",
                     "[" + buffer("1.00") + "," + buffer("1.08") + "]",
                     {"1.000", "1.080"},
                     2},
        ThrottleCase{"ANanosecondShortIsHeld",
                     "[" + buffer("1.00") + "," + buffer("1.079999999") + "]",
                     {"1.000"},
                     2},
        // An empty channel list leaves the last level's time alone, so the next buffer is metered.
        ThrottleCase{"EmptyChannelsDoNotCount",
                     "[" + buffer("1.00") + "," + buffer("1.10", "[]") + "," + buffer("1.15") + "]",
                     {"1.000", "1.150"},
                     3},
        ThrottleCase{"FirstBufferWithoutChannels",
                     "[" + buffer("1.00", "[]") + "," + buffer("1.01") + "]",
                     {"1.010"},
                     2},
        // Set back by 10 s: no level until the clock has passed the last one by 0.08 s again.
        ThrottleCase{"ClockSetBack",
                     "[" + buffer("1.00") + R"(,{"at":1.5,"clockStep":-10},)" + buffer("2.00") +
                         "," + buffer("11.00") + "," + buffer("11.05") + "," + buffer("11.10") +
                         "]",
                     {"1.000", "11.100"},
                     5}),
    [](const auto& info) { return info.param.name; });

struct StopCase {
    std::string name;
    std::string scenario;  // standard input closes at 2 s in every case
    // Only the lines between listening and the ending; the test adds those two itself.
    std::vector<std::string> lines;
    std::string endedAt;
};

class ListenerStop : public testing::TestWithParam<StopCase> {};

TEST_P(ListenerStop, LetsTheLastWordsThroughWithinTheGracePeriod) {
    // The scenario is parsed so that the closing time can be set in one place. It works for `{}`
    // as well, and would replace a closing time given by a case.
    auto scenario = nlohmann::json::parse(GetParam().scenario);
    scenario["stdinClosesAt"] = 2;
    const auto run = runScenario(scenario.dump(), {"listen", "en-US"});

    session::expectEndsOnce(run);
    std::vector<std::string> expected = {
        R"({"type":"listening","microphone":"Built-in Microphone"})"};
    expected.insert(expected.end(), GetParam().lines.begin(), GetParam().lines.end());
    expected.push_back(R"({"type":"ended"})");
    EXPECT_EQ(events(run.lines), events(expected));
    EXPECT_EQ(endedAt(run), GetParam().endedAt);
    // Capture stops when standard input closes, not when the grace period is over. The single
    // entry also shows that the end of the session does not stop it a second time.
    EXPECT_EQ(traced(run, "stopRunning"), std::vector<std::string>{"2.000"});
    // Recognition is told at the same moment that no more sound will come, which is what lets it
    // send its final result.
    EXPECT_EQ(traced(run, "endAudio"), std::vector<std::string>{"2.000 1"});
}

// A final result ends the session early, at 2 + 0.3 = 2.3 s; otherwise the timer ends it at 3.5 s.
// Partial results do not extend that time: the one at 3.4 is still written, while those at 3.6 and
// 4.0 come too late. A disconnect or runtime error at 2.5 adds no problem line and does not
// shorten the wait.
INSTANTIATE_TEST_SUITE_P(
    EndOfInput, ListenerStop,
    testing::Values(
        StopCase{"FinalResultEndsAtOnce",
                 R"({"endAudio":{"after":0.3,"result":{"text":"Hello.","isFinal":true}}})",
                 {R"({"type":"text","text":"Hello.","isSettled":true})"},
                 "2.300"},
        StopCase{"PartialThenFinal",
                 R"({"events":[{"at":2.1,"result":{"text":"Hel"}}],
                     "endAudio":{"after":0.3,"result":{"text":"Hello.","isFinal":true}}})",
                 {R"({"type":"text","text":"Hel","isSettled":false})",
                  R"({"type":"text","text":"Hello.","isSettled":true})"},
                 "2.300"},
        StopCase{"NoAnswerEndsAtTheGraceTimer", "{}", {}, "3.500"},
        // A recognizer that keeps talking and never ends its request is cut off all the same.
        StopCase{"EndlessPartialsEndAtTheGraceTimer",
                 R"({"events":[{"at":2.5,"result":{"text":"a"}},{"at":3.0,"result":{"text":"a b"}},
                               {"at":3.4,"result":{"text":"a b c"}},{"at":3.6,"result":{"text":"x"}},
                               {"at":4.0,"result":{"text":"y","isFinal":true}}]})",
                 {R"({"type":"text","text":"a","isSettled":false})",
                  R"({"type":"text","text":"a b","isSettled":false})",
                  R"({"type":"text","text":"a b c","isSettled":false})"},
                 "3.500"},
        StopCase{"DisconnectDuringGraceIsIgnored",
                 R"({"events":[{"at":2.5,"disconnect":"builtin"}]})",
                 {},
                 "3.500"},
        StopCase{"RuntimeErrorDuringGraceIsIgnored",
                 R"({"events":[{"at":2.5,"runtimeError":true}]})",
                 {},
                 "3.500"}),
    [](const auto& info) { return info.param.name; });

TEST(ListenerStop, NoLevelAndNoAppendAfterStop) {
    // The buffers at 2.5 and 3.0 fall inside the grace period, while the session is still open.
    // Both are far more than 80 ms after the first, so the throttle cannot be the reason their
    // levels are missing.
    const auto run = runScenario("{\"stdinClosesAt\":2,\"events\":[" + buffer("1.0") + "," +
                                     buffer("2.5") + "," + buffer("3.0") + "]}",
                                 {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(levelTimes(run), std::vector<std::string>{"1.000"});
    // Later buffers must not reach recognition, because its audio has already been declared ended
    // at 2 s.
    EXPECT_EQ(appends(run), std::vector<std::string>{"1.000 1"});
}

}  // namespace
