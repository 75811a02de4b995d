// The Listener and the Recognition driven in process on the scripted world, for what a whole run
// cannot show: calls the world never makes by itself (a buffer after capture stopped, `finish`
// twice, operations before the first `begin`) and callbacks that outlive their target. Nothing
// here may reach an ending: in process that would claim the one ending of the test binary.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "output/Problem.h"
#include "platform/Capture.h"
#include "platform/Speech.h"
#include "platform/scripted/World.h"
#include "session/Listener.h"
#include "session/Recognition.h"
#include "tests/scenario/ScenarioCopies.h"

namespace {

// Carries no samples: in these tests the loudness comes from the channels of the
// CaptureConnection, not from the buffer.
class Sound : public platform::SampleBuffer {};

// One object serves every test here, since they only look at whether a buffer was passed on.
const platform::SampleBufferRef buffer = std::make_shared<Sound>();

// The trace entries with this word, without their times.
std::vector<std::string> traced(const std::string& word) {
    std::vector<std::string> found;
    for (const auto& entry : scripted::trace()) {
        // "1.000 append 1" becomes "append 1". For an entry without a space, find gives npos, npos
        // + 1 wraps to 0, and the entry stays whole.
        const auto rest = entry.substr(entry.find(' ') + 1);
        if (rest == word || rest.starts_with(word + " ")) found.push_back(rest);
    }
    return found;
}

// Any problem reported through the callback fails the test and prints its wire name, so tests
// using this need no check of their own for failures.
std::shared_ptr<Recognition> recognitionThatMustNotFail() {
    return Recognition::create(platform::makeSpeechRecognizer("en-US"),
                               [](Problem problem) { ADD_FAILURE() << wireString(problem); });
}

// Sees each request as the task is asked for, and answers at once, before `recognitionTask` has
// even returned.
class ImpatientRecognizer : public platform::SpeechRecognizer {
  public:
    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<platform::RecognitionTask> recognitionTask(
        const platform::RecognitionRequestRef& request,
        platform::RecognitionResultHandler handler) override {
        // The values are copied before the handler is called, so flags set on the request after
        // this point would not show up.
        flags.push_back({request->shouldReportPartialResults, request->requiresOnDeviceRecognition,
                         request->addsPunctuation});
        // Runs inside the caller's begin(). The text is written only if the recognition already
        // counts this request as its current one.
        handler(platform::RecognitionResult{.bestTranscription = {"at once"}}, std::nullopt);
        // No task object exists, so the recognition has to manage with a null one.
        return nullptr;
    }

    // One entry for each request, in the order partial results, on-device, punctuation.
    std::vector<std::vector<bool>> flags;
};

// Two begins make two requests. Both texts must be written: one missing would mean that its
// request was not yet current when the answer came.
TEST(RecognitionInProcess, EachRequestIsFlaggedAndCurrentBeforeItsTaskIsAskedFor) {
    loadKeptScenario("{}");
    const auto recognizer = std::make_shared<ImpatientRecognizer>();
    const auto recognition = Recognition::create(
        recognizer, [](Problem problem) { ADD_FAILURE() << wireString(problem); });

    recognition->begin();
    recognition->begin();

    EXPECT_EQ(recognizer->flags,
              (std::vector<std::vector<bool>>{{true, true, true}, {true, true, true}}));
    EXPECT_EQ(traced("write"), (std::vector<std::string>{
                                   R"(write {"type":"text","text":"at once","isSettled":false})",
                                   R"(write {"type":"text","text":"at once","isSettled":false})"}));
}

// The completion passed to finish fails the test if it runs. Running the world until idle gives
// anything wrongly queued the chance to show before the trace is checked.
TEST(RecognitionInProcess, BeforeTheFirstBeginAppendDropsAndFinishEndsNoAudio) {
    loadKeptScenario("{}");
    const auto recognition = recognitionThatMustNotFail();

    recognition->append(buffer);
    recognition->finish([] { ADD_FAILURE() << "no request, so nothing can end"; });
    scripted::runUntilIdle();

    EXPECT_EQ(traced("append"), std::vector<std::string>{});
    EXPECT_EQ(traced("endAudio"), std::vector<std::string>{});
    EXPECT_EQ(traced("task"), std::vector<std::string>{});
}

// Both trace entries name request 1 and there is a single task, so the second finish acts on the
// same request. The check on the later completion is "more than 0": how often it runs is left
// open.
TEST(RecognitionInProcess, FinishTwiceEndsTheAudioAgainAndOnlyTheLaterCompletionRuns) {
    // The error arrives 0.1 s after the audio ends. The recognition must take it as the end of the
    // task, since reporting it as a problem would fail the test.
    loadKeptScenario(R"({"endAudio": {"after": 0.1, "error": {"code": 1}}})");
    const auto recognition = recognitionThatMustNotFail();
    recognition->begin();

    int earlier = 0;
    int later = 0;
    recognition->finish([&] { ++earlier; });
    recognition->finish([&] { ++later; });
    scripted::runUntilIdle();

    EXPECT_EQ(traced("endAudio"), (std::vector<std::string>{"endAudio 1", "endAudio 1"}));
    EXPECT_EQ(earlier, 0);
    EXPECT_GT(later, 0);
    EXPECT_EQ(traced("task"), std::vector<std::string>{"task 1"});
}

// "task 1" in the trace proves that a task was started, so the result at 1 and the error at 2 do
// have something to arrive at after the recognition is gone.
TEST(RecognitionInProcess, ResultsForARecognitionThatIsGoneDoNothing) {
    loadKeptScenario(R"({"events": [{"at": 1, "result": {"text": "late", "isFinal": true}},
                                          {"at": 2, "error": {"code": 1}}]})");
    auto recognition = recognitionThatMustNotFail();
    recognition->begin();
    // Gives up the test's reference while the task is still under way.
    recognition.reset();
    scripted::runUntilIdle();

    EXPECT_EQ(traced("write"), std::vector<std::string>{});
    EXPECT_EQ(traced("task"), std::vector<std::string>{"task 1"});
}

// The test holds the returned reference; dropping it is how a test lets the Listener go.
std::shared_ptr<Listener> startedListener() {
    auto listener = std::make_shared<Listener>(platform::defaultAudioDevice(),
                                               platform::makeSpeechRecognizer("en-US"));
    listener->start();
    return listener;
}

// The same call is made before and after stop. The first is the control: it yields "append 1" and,
// for a channel at -25, the level 0.5. The second must add nothing to either list.
TEST(ListenerInProcess, BufferDeliveredAfterStopIsNeitherAppendedNorMetered) {
    loadKeptScenario("{}");
    const auto listener = startedListener();
    const auto output = platform::makeAudioDataOutput();
    const platform::AudioChannel channels[] = {{-25.0f}};

    listener->captureOutput(*output, buffer, platform::CaptureConnection(channels));
    listener->stop();
    listener->captureOutput(*output, buffer, platform::CaptureConnection(channels));

    EXPECT_EQ(traced("append"), std::vector<std::string>{"append 1"});
    EXPECT_EQ(traced("write"),
              (std::vector<std::string>{
                  R"(write {"microphone":"Built-in Microphone","type":"listening"})",
                  R"(write {"type":"level","level":0.5})"}));
}

// A second finish on a Recognition does end the audio again, as
// FinishTwiceEndsTheAudioAgainAndOnlyTheLaterCompletionRuns shows, so it is the Listener that has
// to ignore the second stop.
TEST(ListenerInProcess, StopTwiceFinishesOnce) {
    loadKeptScenario("{}");
    const auto listener = startedListener();

    listener->stop();
    listener->stop();

    EXPECT_EQ(traced("stopRunning"), std::vector<std::string>{"stopRunning"});
    EXPECT_EQ(traced("endAudio"), std::vector<std::string>{"endAudio 1"});
}

// The observers and the failure callback refer to the Listener weakly: once it is gone, a
// disconnect, a runtime error or a recognition failure ends nothing.
TEST(ListenerInProcess, ProblemsAfterTheListenerIsGoneDoNothing) {
    loadKeptScenario(R"({"events": [{"at": 1, "disconnect": "builtin"},
                                          {"at": 2, "runtimeError": true},
                                          {"at": 3, "error": {"code": 201}}]})");
    // The result is not kept, so the test's reference ends with this statement, before any of the
    // three events is due.
    startedListener();
    scripted::runUntilIdle();

    // The one line comes from start(), while the Listener was still there; a problem or an ending
    // would appear after it.
    EXPECT_EQ(traced("write"),
              (std::vector<std::string>{
                  R"(write {"microphone":"Built-in Microphone","type":"listening"})"}));
}

}  // namespace
