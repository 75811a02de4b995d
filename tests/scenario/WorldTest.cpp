// The scripted world itself, driven in process: the order of things at equal times, the clock,
// buffer delivery, task handlers, notifications, the end of stdin and the trace.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/Capture.h"
#include "platform/RunLoop.h"
#include "platform/Speech.h"
#include "platform/StandardInput.h"
#include "platform/process/OutputLines.h"
#include "platform/process/Park.h"
#include "platform/process/ProcessExit.h"
#include "platform/scripted/World.h"
#include "tests/scenario/ScenarioCopies.h"

namespace {

using platform::RecognitionError;
using platform::RecognitionResult;

// What the program saw, in order.
std::vector<std::string> seen;

void note(const std::string& what) {
    seen.push_back(what);
}

// A test loads its scenario first, registers its callbacks, then lets scripted::runUntilIdle()
// play everything on the virtual clock and compares what was noted. Callbacks that capture locals
// by reference rely on that call returning before the test body ends.
class World : public testing::Test {
  protected:
    // The list outlives each test, so entries of an earlier one would otherwise show up in the
    // next comparison.
    void SetUp() override { seen.clear(); }

    // A task whose handler notes every call as "<task> <text|-> <final> <metadata> <code|->".
    static std::shared_ptr<platform::RecognitionTask> noteTask(
        const std::string& name, const platform::RecognitionRequestRef& request) {
        // The static holds the lambda, not a recognizer: each call makes a new one, which is why
        // traces show a "recognizer en-US" line before every task.
        static const auto recognizer = [] { return platform::makeSpeechRecognizer("en-US"); };
        return recognizer()->recognitionTask(
            request, [name](const std::optional<RecognitionResult>& result,
                            const std::optional<RecognitionError>& error) {
                // Flags that are not set leave no placeholder. Task 2 with the final text "b",
                // metadata and code 201 gives "2 b final metadata error 201"; a call with neither
                // result nor error gives "2 -".
                std::string call = name;
                call += result ? " " + result->bestTranscription.formattedString : " -";
                call += result && result->isFinal ? " final" : "";
                call += result && result->hasSpeechRecognitionMetadata ? " metadata" : "";
                call += error ? " error " + std::to_string(error->code) : "";
                note(call);
            });
    }
};

TEST_F(World, NothingRunsBeforeTheRunLoopThenScenarioEventsComeFirstAtEqualTimes) {
    loadKeptScenario(R"({"events": [{"at": 1, "result": {"text": "first"}},
                                          {"at": 1, "result": {"text": "second"}}]})");
    const auto request = platform::makeAudioBufferRecognitionRequest();
    const auto task = noteTask("task", request);
    // With no delay in the scenario the answer is still queued, not given inside the call. It was
    // queued before "main", so it comes first, while the block it submits in turn has to wait
    // behind "main".
    platform::requestSpeechAuthorization([](int status) {
        note("authorization " + std::to_string(status));
        platform::dispatchToMain([] { note("submitted by the authorization"); });
    });
    // Due at 1.0 together with both scenario events, yet noted after them. The block it submits
    // runs last, still at 1.0, so the trace ends with "1.000 idle".
    platform::dispatchToMainAfter(1.0, [] {
        note("after 1 s");
        platform::dispatchToMain([] { note("submitted after 1 s"); });
    });
    platform::dispatchToMain([] { note("main"); });
    // None of the calls above may run its callback synchronously.
    EXPECT_EQ(seen, std::vector<std::string>{});

    scripted::runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::string>{"authorization 3", "main",
                                              "submitted by the authorization", "task first",
                                              "task second", "after 1 s", "submitted after 1 s"}));
    EXPECT_EQ(scripted::trace().back(), "1.000 idle");
}

TEST_F(World, PermissionAnswersComeAfterTheirDelays) {
    loadKeptScenario(R"({"speechAuthorization": {"status": 2, "after": 1.5},
                               "microphoneAccess": {"granted": false, "after": 0.25}})");
    // The microphone is asked for only inside the first answer, so its delay counts from there:
    // 1.5 + 0.25 = 1.75. Four characters of "1.750000" keep two decimals.
    platform::requestSpeechAuthorization([](int status) {
        note(std::to_string(platform::now()).substr(0, 4) + " status " + std::to_string(status));
        platform::requestMicrophoneAccess([](bool granted) {
            note(std::to_string(platform::now()).substr(0, 4) + " granted " +
                 std::to_string(granted));
        });
    });

    scripted::runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::string>{"1.50 status 2", "1.75 granted 0"}));
    // The trace records when a request was made, not when it was answered: the access request
    // stands at 1.500 although its answer comes at 1.750.
    EXPECT_EQ(scripted::trace(), (std::vector<std::string>{"0.000 requestAuthorization",
                                                           "1.500 requestAccess", "1.750 idle"}));
}

// Readings every `interval` seconds, each checked against the one before, with a probe a
// nanosecond short of the next step.
struct ClockChain {
    double interval;
    // Steps still to schedule. It ends at -1, because the last reading decrements it once more
    // before stopping.
    int left;
    // Lets the first reading pass the interval check, having no real predecessor.
    double previous = platform::distantPast;
    int wrong = 0;
};

// Takes one reading, then schedules the probe and the next step relative to the current time, so a
// rounding error could add up over thousands of steps. The callbacks share ownership of the chain
// and keep it alive between steps.
void stepChain(const std::shared_ptr<ClockChain>& chain) {
    const double reading = platform::now();
    // Negating the comparison, rather than writing <, also counts a NaN reading as wrong.
    if (!(reading - chain->previous >= chain->interval)) ++chain->wrong;
    chain->previous = reading;
    if (chain->left-- == 0) return;
    // For 0.08 this fires at 0.079999999 after the reading and must still measure less than 0.08.
    // It catches a clock that rounds up, as the check above catches one that rounds down.
    platform::dispatchToMainAfter(chain->interval - 1e-9, [chain] {
        if (!(platform::now() - chain->previous < chain->interval)) ++chain->wrong;
    });
    platform::dispatchToMainAfter(chain->interval, [chain] { stepChain(chain); });
}

// One chain takes steps + 1 readings, beginning at startAt. Late starts such as 7200.1 matter
// because doubles are spaced more coarsely at larger values, which makes differences between
// readings less exact.
struct ClockCase {
    double interval;
    double startAt;
    int steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it, so it has
// to stay in the namespace of ClockCase.
void PrintTo(const ClockCase& c, std::ostream* out) {
    *out << c.interval << " s from " << c.startAt << " s";
}

class ClockInterval : public testing::TestWithParam<ClockCase> {};

// Decimal times have no exact binary form; readings must still give exact intervals.
TEST_P(ClockInterval, IsExactToTheNanosecond) {
    // Far beyond the longest chain, which ends at 7200.1 + 100 * 2.0 = 7400.1 s, so the world does
    // not give up halfway.
    loadKeptScenario(R"({"until": 100000})");
    const auto chain =
        std::make_shared<ClockChain>(ClockChain{GetParam().interval, GetParam().steps});
    platform::dispatchToMainAfter(GetParam().startAt, [chain] { stepChain(chain); });

    scripted::runUntilIdle();

    // Shows that the chain ran to its end; zero wrong readings alone would also fit a chain that
    // never started.
    EXPECT_EQ(chain->left, -1);
    EXPECT_EQ(chain->wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Readings, ClockInterval,
                         testing::Values(ClockCase{0.08, 0, 8000}, ClockCase{0.08, 3599.96, 1000},
                                         ClockCase{0.05, 0.01, 12000}, ClockCase{2.0, 0.3, 400},
                                         ClockCase{2.0, 7200.1, 100}));

TEST_F(World, ClockStepsMoveTheWallClockButNotTimers) {
    loadKeptScenario(R"({"events": [{"at": 1, "clockStep": -5}, {"at": 2, "clockStep": 0.5}]})");
    for (const double at : {0.5, 1.0, 1.5, 2.5}) {
        platform::dispatchToMainAfter(at, [] { note(std::to_string(platform::now())); });
    }

    scripted::runUntilIdle();

    // The step at 1 comes before the timer due at 1, which therefore reads 1 - 5 = -4. At 2 the
    // offset becomes -4.5, so the timer at 2.5 reads -2.
    EXPECT_EQ(seen, (std::vector<std::string>{"0.500000", "-4.000000", "-3.500000", "-2.000000"}));
    // The trace keeps to the virtual time, untouched by clock steps.
    EXPECT_EQ(scripted::trace().back(), "2.500 idle");
    EXPECT_LT(platform::distantPast, -1e15);
}

// Notes each delivery as the time with one decimal, a colon and the power of every channel. The
// levels are read from the connection, not from the buffer, and a delivery without channels leaves
// just "1.2:".
class NotingDelegate : public platform::SampleBufferDelegate {
  public:
    void captureOutput(const platform::AudioDataOutput&, const platform::SampleBufferRef& buffer,
                       const platform::CaptureConnection& from) override {
        std::string powers = std::to_string(platform::now()).substr(0, 3) + ":";
        for (const auto& channel : from.audioChannels()) {
            powers += " " + std::to_string(channel.averagePowerLevel);
        }
        note(powers);
        EXPECT_NE(buffer, nullptr);
    }
};

TEST_F(World, BuffersReachTheDelegateOnlyWhileTheSessionRuns) {
    // Only the buffers at 1 and 1.2 fall between the start at 0.5 and the stop at 1.5. JSON has no
    // literals for NaN and infinity, hence the strings; 1e300 lies beyond the range of a float and
    // arrives as inf.
    loadKeptScenario(R"({"events": [
        {"at": 0, "buffer": {"channels": [-1]}},
        {"at": 1, "buffer": {"channels": ["nan", "inf", "-inf", -20.5, 1e300]}},
        {"at": 1.2, "buffer": {"channels": []}},
        {"at": 2, "buffer": {"channels": [-2]}}]})");
    const auto session = platform::makeCaptureSession();
    const auto output = platform::makeAudioDataOutput();
    const auto unused = platform::makeAudioDataOutput();
    const auto delegate = std::make_shared<NotingDelegate>();
    session->addOutput(output);
    output->setSampleBufferDelegate(delegate);
    // It shares the delegate with the connected output, so a delivery through it would show as a
    // second entry for the same time.
    unused->setSampleBufferDelegate(delegate);  // never added to a session
    platform::dispatchToMainAfter(0.5, [session] { session->startRunning(); });
    platform::dispatchToMainAfter(1.5, [session] { session->stopRunning(); });

    scripted::runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::string>{"1.0: nan inf -inf -20.500000 inf", "1.2:"}));
}

TEST_F(World, BuffersAreDroppedWhenTheSessionDoesNotRunOrTheDelegateIsGone) {
    // With "runs" false, startRunning() returns but the session stays stopped, so the buffer at 1
    // s finds no session to go through.
    loadKeptScenario(R"({"capture": {"runs": false},
                               "events": [{"at": 1, "buffer": {"channels": [-1]}}]})");
    const auto notRunning = platform::makeCaptureSession();
    const auto running = platform::makeCaptureSession();
    const auto delegate = std::make_shared<NotingDelegate>();
    for (const auto& session : {notRunning, running}) {
        const auto output = platform::makeAudioDataOutput();
        session->addOutput(output);
        output->setSampleBufferDelegate(delegate);
        session->startRunning();
    }
    EXPECT_FALSE(running->isRunning());

    scripted::runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{});

    // A second load within one test starts a new world. This time the session does run, and only
    // the delegate is missing.
    loadKeptScenario(R"({"events": [{"at": 1, "buffer": {"channels": [-1]}}]})");
    const auto session = platform::makeCaptureSession();
    const auto output = platform::makeAudioDataOutput();
    auto gone = std::make_shared<NotingDelegate>();
    session->addOutput(output);
    output->setSampleBufferDelegate(gone);
    session->startRunning();
    // Gives up the last reference the test holds. The output must not keep the delegate alive, or
    // the buffer would be noted as "1.0: -1.000000".
    gone.reset();

    scripted::runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{});
}

TEST_F(World, HandlerActionsGoToTheTaskNamedOrTheCurrentOne) {
    // Tasks are numbered from 1 in the order they are created, and an event without "task" goes to
    // the newest. At 0.5 no task exists yet and number 3 never does, so both of those events are
    // dropped.
    loadKeptScenario(R"({"events": [
        {"at": 0.5, "result": {"text": "too early"}},
        {"at": 1, "result": {"text": "a"}},
        {"at": 1, "task": 1, "error": {"code": 7}},
        {"at": 1, "task": 3, "nothing": true},
        {"at": 1, "task": "current", "result": {"text": "b", "isFinal": true, "metadata": true},
         "error": {"code": 201}},
        {"at": 1, "nothing": true}]})");
    // Declared outside the callback so that both tasks stay referenced for the whole run.
    std::vector<std::shared_ptr<platform::RecognitionTask>> tasks;
    platform::dispatchToMainAfter(0.75, [&tasks] {
        tasks.push_back(noteTask("1", platform::makeAudioBufferRecognitionRequest()));
        tasks.push_back(noteTask("2", platform::makeAudioBufferRecognitionRequest()));
    });

    scripted::runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::string>{"2 a", "1 - error 7", "2 b final metadata error 201",
                                              "2 -"}));
}

TEST_F(World, EndAudioRepliesGoToTheTaskOfTheRequestAfterTheirDelay) {
    loadKeptScenario(
        R"({"endAudio": {"after": 0.3, "result": {"text": "done", "isFinal": true}}})");
    const auto first = platform::makeAudioBufferRecognitionRequest();
    const auto second = platform::makeAudioBufferRecognitionRequest();
    const auto firstTask = noteTask("1", first);
    const auto secondTask = noteTask("2", second);
    platform::dispatchToMainAfter(1.0, [first] {
        // Every call is answered separately, so two calls bring two replies, both at 1.0 + 0.3 =
        // 1.3. The second request never ends its audio and its task hears nothing.
        first->endAudio();
        first->endAudio();
    });

    scripted::runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::string>{"1 done final", "1 done final"}));
    // Calls made by the program are traced, replies delivered to it are not: 1.300 appears only as
    // the time the world went idle.
    EXPECT_EQ(scripted::trace(),
              (std::vector<std::string>{"0.000 recognizer en-US", "0.000 task 1",
                                        "0.000 recognizer en-US", "0.000 task 2",
                                        "1.000 endAudio 1", "1.000 endAudio 1", "1.300 idle"}));
}

TEST_F(World, WithoutAnEndAudioReplyTheTaskNeverAnswers) {
    loadKeptScenario("{}");
    const auto request = platform::makeAudioBufferRecognitionRequest();
    const auto task = noteTask("1", request);
    // A null buffer is accepted here, since this test is only about the missing reply.
    request->appendAudioSampleBuffer(nullptr);
    request->endAudio();

    scripted::runUntilIdle();

    EXPECT_EQ(seen, std::vector<std::string>{});
    // Going idle at 0.000 shows that endAudio left nothing scheduled.
    EXPECT_EQ(scripted::trace().back(), "0.000 idle");
}

TEST_F(World, NotificationsReachOnlyTheObserversOfTheirObject) {
    // Devices are matched by uniqueID, with case: "A" is only the display name of the first one,
    // so the event at 2 reaches nobody.
    loadKeptScenario(R"({
        "devices": [{"uniqueID": "a", "localizedName": "A", "type": "microphone"},
                    {"uniqueID": "b", "localizedName": "B", "type": "external"}],
        "events": [{"at": 1, "disconnect": "a"}, {"at": 2, "disconnect": "A"},
                   {"at": 3, "runtimeError": true}]})");
    const auto devices = platform::discoverDevices(
        {platform::DeviceType::microphone, platform::DeviceType::external});
    ASSERT_EQ(devices.size(), 2u);
    platform::observeDeviceWasDisconnected(devices[0], [] { note("a disconnected"); });
    platform::observeDeviceWasDisconnected(devices[1], [] { note("b disconnected"); });
    const auto session = platform::makeCaptureSession();
    auto dropped = platform::makeCaptureSession();
    platform::observeSessionRuntimeError(session, [] { note("session failed"); });
    platform::observeSessionRuntimeError(dropped, [] { note("dropped session failed"); });
    // Observing must neither keep the session alive nor fire for it once it is gone; the runtime
    // error then reaches the remaining session alone.
    dropped.reset();

    scripted::runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::string>{"a disconnected", "session failed"}));
}

TEST_F(World, TheDefaultDeviceMayBeOneThatDiscoveryNeverReturns) {
    // The default device is found by its uniqueID whatever its type, while discovery returns only
    // devices of the types asked for, and "other" is none of the four below.
    loadKeptScenario(R"({
        "devices": [{"uniqueID": "monitor", "localizedName": "Monitor", "type": "other"}],
        "defaultDevice": "monitor"})");
    const auto device = platform::defaultAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->localizedName(), "Monitor");
    EXPECT_TRUE(
        platform::discoverDevices({platform::DeviceType::microphone, platform::DeviceType::external,
                                   platform::DeviceType::builtInMicrophone,
                                   platform::DeviceType::externalUnknown})
            .empty());
}

struct InputEnd {
    std::string name;
    double installAt;
    double clearAt;  // negative: never cleared from outside
    std::vector<std::string> calls;
};

void PrintTo(const InputEnd& c, std::ostream* out) {
    *out << c.name;
}

// World already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class StandardInputEnd : public World, public testing::WithParamInterface<InputEnd> {};

TEST_P(StandardInputEnd, ComesOnceAtItsTimeToTheInstalledCallback) {
    loadKeptScenario(R"({"stdinClosesAt": 2})");
    platform::dispatchToMainAfter(GetParam().installAt, [] {
        // The callback does not remove itself, so the single expected entry also shows that the
        // end is announced just once. Reading 0 bytes is how the end of input looks to the
        // program.
        platform::standardInput::setReadabilityHandler([] {
            note(std::to_string(platform::now()).substr(0, 3) + " read " +
                 std::to_string(platform::standardInput::availableData()));
        });
    });
    if (GetParam().clearAt >= 0) {
        platform::dispatchToMainAfter(GetParam().clearAt,
                                      [] { platform::standardInput::setReadabilityHandler({}); });
    }

    scripted::runUntilIdle();

    EXPECT_EQ(seen, GetParam().calls);
}

// Standard input closes at 2. A callback cleared at 1 never hears of it, while one installed at 3
// is told right then instead of having missed it.
INSTANTIATE_TEST_SUITE_P(Stdin, StandardInputEnd,
                         testing::Values(InputEnd{"AtItsTime", 0, -1, {"2.0 read 0"}},
                                         InputEnd{"ClearedBefore", 0, 1, {}},
                                         InputEnd{"InstalledAfterItsTime", 3, -1, {"3.0 read 0"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(World, WithoutAnEndStdinNeverCalls) {
    loadKeptScenario("{}");
    platform::standardInput::setReadabilityHandler([] { note("called"); });
    scripted::runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{});
}

TEST_F(World, GivesUpAtUntil) {
    // The limit is inclusive: the events at 4 and 5 both reach the task, the one at 6 does not.
    loadKeptScenario(R"({"until": 5, "events": [{"at": 4, "nothing": true},
                                                      {"at": 5, "nothing": true},
                                                      {"at": 6, "nothing": true}]})");
    const auto task = noteTask("1", platform::makeAudioBufferRecognitionRequest());

    scripted::runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::string>{"1 -", "1 -"}));
    EXPECT_EQ(scripted::trace().back(), "5.000 idle");
}

TEST_F(World, TraceTimesHaveThreeDecimalsAndDetailsStayOnOneLine) {
    loadKeptScenario("{}");
    // Times are rounded, not cut: 0.0004 becomes 0.000 and 1.0005 becomes 1.001. Control
    // characters in a detail are written as \x0a and \x09, so an entry cannot break into two
    // lines.
    platform::dispatchToMainAfter(0.0004, [] { platform::makeSpeechRecognizer("en\nUS\t"); });
    // The newline that ends the written line is left out of the trace entry.
    platform::dispatchToMainAfter(1.0005, [] { platform::writeStandardOutput("{\"a\":1}\n"); });
    platform::dispatchToMainAfter(61.25, [] { platform::makeSpeechRecognizer("x y"); });

    scripted::runUntilIdle();

    EXPECT_EQ(scripted::trace(),
              (std::vector<std::string>{"0.000 recognizer en\\x0aUS\\x09", "1.001 write {\"a\":1}",
                                        "61.250 recognizer x y", "61.250 idle"}));
}

TEST_F(World, EndingTheProcessInProcessThrowsInsteadOfExiting) {
    loadKeptScenario("{}");
    try {
        platform::exitProcess(5);
        // Reached only if exitProcess comes back, which its callers must never see.
        FAIL() << "exitProcess returned";
    } catch (const scripted::ProcessEnd& end) {
        EXPECT_EQ(end.status, 5);
    }
    try {
        // With nothing scheduled the loop goes idle at once and ends the process with status 3,
        // the world's way of giving up.
        platform::runMainRunLoop();
    } catch (const scripted::ProcessEnd& end) {
        EXPECT_EQ(end.status, 3);
    }
    // Parking throws as well but adds no trace entry, so the three lines below belong to the two
    // calls before it.
    EXPECT_THROW(platform::parkForever(), scripted::ProcessEnd);
    EXPECT_EQ(scripted::trace(),
              (std::vector<std::string>{"0.000 exit 5", "0.000 idle", "0.000 exit 3"}));
}

TEST_F(World, AMalformedScenarioLeavesTheWorldAsItWas) {
    loadKeptScenario(R"({"recognizers": {"fr-FR": {"onDevice": false}}})");
    // An array where an object is expected is refused, and the scenario loaded before must remain
    // in force.
    EXPECT_THROW(loadKeptScenario(R"({"recognizers": []})"), std::invalid_argument);
    const auto recognizer = platform::makeSpeechRecognizer("fr-FR");
    ASSERT_NE(recognizer, nullptr);
    EXPECT_FALSE(recognizer->supportsOnDeviceRecognition());
    // Listing recognizers replaces the default ones, so en-US is absent. Had the failed load reset
    // the world, this would return a recognizer again.
    EXPECT_EQ(platform::makeSpeechRecognizer("en-US"), nullptr);
}

}  // namespace
