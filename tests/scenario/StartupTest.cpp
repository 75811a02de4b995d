// Start-up of a listen session: the order in which the microphone, the language and the two
// permissions are settled, the refusal each one gives, and the calls a refusal must prevent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/ScenarioRunner.h"
#include "tests/scenario/SessionExpectations.h"

namespace {

using session::events;
using session::wasCalled;

// The steps of start-up in their order, and the calls that show each later step was reached.
enum Step { microphone, language, speechPermission, microphonePermission };
// Indexed by Step, so the rows must stay in the order of the enum. A refusal at speechPermission,
// index 2, selects {"requestAccess", "deviceInput", "task"}: the speech request itself has been
// made by then and is not in the list.
const std::vector<std::vector<std::string>> callsAfter = {
    {"recognizer", "requestAuthorization", "requestAccess", "deviceInput", "task"},
    {"requestAuthorization", "requestAccess", "deviceInput", "task"},
    {"requestAccess", "deviceInput", "task"},
    {"deviceInput", "startRunning", "task"}};

// One way for start-up to be refused, with the problem it must report and the step at which it
// must stop.
struct Refusal {
    // Becomes part of the test's name, so it has to be unique in the suite and made of letters and
    // digits.
    std::string name;
    std::string scenario;
    std::vector<std::string> args;
    // Spliced into the expected JSON without escaping, so it must be a plain word.
    std::string problem;
    // Selects the row of callsAfter.
    Step refusedAt;
};

class StartupRefusal : public testing::TestWithParam<Refusal> {};

// Compares the complete output, so a "listening" line before the problem would fail as well. The
// trace then shows that the steps after the refusal were not even tried, which the output alone
// cannot tell.
TEST_P(StartupRefusal, WritesItsProblemThenEndedAndGoesNoFurther) {
    const auto& refusal = GetParam();
    const auto run = runScenario(refusal.scenario, refusal.args);

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines),
              events({R"({"type":"problem","problem":")" + refusal.problem + R"("})",
                      R"({"type":"ended"})"}));
    // Each word is looked up in the whole trace, at whatever time it was entered.
    for (const auto& call : callsAfter[refusal.refusedAt]) {
        EXPECT_FALSE(wasCalled(run, call)) << call << " must not happen";
    }
}

// The cases follow the order of Step. NoMicrophoneBeatsBadLanguage breaks two things at once to
// prove that the microphone is settled first. Speech statuses 0, 1 and 2 must all give
// "speech_denied", and the "after" values cover answers that come at once as well as answers that
// come after 0.5 s.
INSTANTIATE_TEST_SUITE_P(
    Listen, StartupRefusal,
    testing::Values(
        Refusal{"NoDefaultMicrophone",
                R"({"defaultDevice":null})",
                {"listen", "en-US"},
                "no_microphone",
                microphone},
        Refusal{"NoMicrophoneBeatsBadLanguage",
                R"({"devices":[],"defaultDevice":null})",
                {"listen", "xx-XX"},
                "no_microphone",
                microphone},
        Refusal{"UnknownId", "{}", {"listen", "en-US", "usb"}, "not_connected", microphone},
        // An empty id is an id, not an absent one: the default microphone is not taken.
        Refusal{"EmptyId", "{}", {"listen", "en-US", ""}, "not_connected", microphone},
        Refusal{
            "IdDiffersInCase", "{}", {"listen", "en-US", "Builtin"}, "not_connected", microphone},
        Refusal{"NoRecognizer", "{}", {"listen", "fr-FR"}, "language_unavailable", language},
        Refusal{
            "MalformedLanguage", "{}", {"listen", "en-US/../x"}, "language_unavailable", language},
        Refusal{"NotOnDevice",
                R"({"recognizers":{"en-US":{"onDevice":false}}})",
                {"listen", "en-US"},
                "language_unavailable",
                language},
        Refusal{"SpeechDenied",
                R"({"speechAuthorization":{"status":2,"after":0.5}})",
                {"listen", "en-US"},
                "speech_denied",
                speechPermission},
        Refusal{"SpeechNotDetermined",
                R"({"speechAuthorization":{"status":0,"after":0}})",
                {"listen", "en-US"},
                "speech_denied",
                speechPermission},
        Refusal{"SpeechRestricted",
                R"({"speechAuthorization":{"status":1,"after":0}})",
                {"listen", "en-US"},
                "speech_denied",
                speechPermission},
        Refusal{"MicrophoneDenied",
                R"({"microphoneAccess":{"granted":false,"after":0.5}})",
                {"listen", "en-US"},
                "microphone_denied",
                microphonePermission}),
    [](const auto& info) { return info.param.name; });

// Nothing is refused here, so every step must be reached. The microphone is given by its id, and
// stdin closing at 1 is what brings the session to its end.
TEST(Startup, SettlesMicrophoneThenLanguageThenBothPermissionsInOrder) {
    const auto run = runScenario(R"({"stdinClosesAt":1})", {"listen", "en-US", "builtin"});

    session::expectEndsOnce(run);
    // callOrder keeps the details, so this also checks which kinds of device are looked for and
    // which language is asked for. Calls with other words may lie in between, but a repeat of one
    // of these five would fail.
    EXPECT_EQ(session::callOrder(run, {"discover", "recognizer", "requestAuthorization",
                                       "requestAccess", "deviceInput"}),
              (std::vector<std::string>{"discover microphone external", "recognizer en-US",
                                        "requestAuthorization", "requestAccess", "deviceInput"}));
    // Compared as a value, so the order of the two keys in the line does not matter.
    EXPECT_EQ(events(run.lines).front(),
              nlohmann::json({{"type", "listening"}, {"microphone", "Built-in Microphone"}}));
}

// The scenario lists two devices and the id picks the second. The name in the "listening" line
// tells them apart: "Desk Mic" rather than "Built-in Microphone". The extra last argument must
// change nothing.
TEST(Startup, ListensOnTheMicrophoneNamedByIdNotTheDefault) {
    const auto run = runScenario(R"({
        "devices": [{"uniqueID": "builtin", "localizedName": "Built-in Microphone", "type": "microphone"},
                    {"uniqueID": "usb-1", "localizedName": "Desk Mic", "type": "external"}],
        "stdinClosesAt": 1})",
                                 {"listen", "en-US", "usb-1", "ignored"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines).front(),
              nlohmann::json({{"type", "listening"}, {"microphone", "Desk Mic"}}));
}

// Before a Listener exists, the end of input ends the session with `ended` alone, and no capture
// is ever set up afterwards, however the permission answers come out.
struct EarlyEnd {
    // Used as the test's name under the same limits as in Refusal: unique, letters and digits
    // only.
    std::string name;
    // Sets when the input ends relative to the permission answers; the arguments are the same for
    // every case.
    std::string scenario;
};

class EndOfInputBeforeListener : public testing::TestWithParam<EarlyEnd> {};

// The single expected line rules out both a "listening" line and a problem. The trace checks cover
// what produces no output: opening the device, starting the capture and asking for a task.
TEST_P(EndOfInputBeforeListener, EndsWithEndedAloneAndNeverCaptures) {
    const auto run = runScenario(GetParam().scenario, {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines), events({R"({"type":"ended"})"}));
    EXPECT_FALSE(wasCalled(run, "deviceInput"));
    EXPECT_FALSE(wasCalled(run, "startRunning"));
    EXPECT_FALSE(wasCalled(run, "task"));
}

// The answers given here are ones that would let start-up go on: status 3 is not among the refused
// ones in StartupRefusal, and access is granted. With an answer due at 5 and the input ending at
// 1, the session must end without waiting for it. In the last case the speech answer and the end
// of input both fall at 1.
INSTANTIATE_TEST_SUITE_P(
    Listen, EndOfInputBeforeListener,
    testing::Values(EarlyEnd{"AtEndFromTheStart", R"({"stdinClosesAt":0})"},
                    EarlyEnd{"WhileSpeechAnswerPending",
                             R"({"speechAuthorization":{"status":3,"after":5},"stdinClosesAt":1})"},
                    EarlyEnd{
                        "WhileMicrophoneAnswerPending",
                        R"({"microphoneAccess":{"granted":true,"after":5},"stdinClosesAt":1})"},
                    // The stop step is queued before the microphone answer can queue the hand-over.
                    EarlyEnd{"AsTheAnswersArrive",
                             R"({"speechAuthorization":{"status":3,"after":1},
                     "microphoneAccess":{"granted":true,"after":0},"stdinClosesAt":1})"}),
    [](const auto& info) { return info.param.name; });

// A refusal that is settled synchronously comes before an input that is already at its end.
TEST(Startup, SynchronousRefusalComesBeforeInputAlreadyAtItsEnd) {
    // Both reasons to end exist from time 0. AtEndFromTheStart has the same "stdinClosesAt" with a
    // microphone present and expects "ended" alone, so the problem line here can only come from
    // the refusal being handled first.
    const auto run =
        runScenario(R"({"defaultDevice":null,"stdinClosesAt":0})", {"listen", "en-US"});

    session::expectEndsOnce(run);
    // The order of the array counts: the problem has to stand before "ended", and neither may
    // appear twice.
    EXPECT_EQ(events(run.lines),
              events({R"({"type":"problem","problem":"no_microphone"})", R"({"type":"ended"})"}));
}

}  // namespace
