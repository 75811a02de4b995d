// Recognition: every result of the current task written, a fresh task whenever one ends, the
// restart policy (dictation off, three quick failures), and the end of the session while
// finishing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/ScenarioRunner.h"
#include "tests/scenario/SessionExpectations.h"

namespace {

using session::endedAt;
using session::events;
using session::traced;

struct RecognitionCase {
    std::string name;
    std::string events;
    std::vector<std::string> lines;  // between listening and the ending
    std::vector<std::string> tasks;  // "<time> <number>" of every task created
    std::string endedAt;             // standard input closes at 20 s, so 21.500 unless cut short
};

class Recognition : public testing::TestWithParam<RecognitionCase> {};

TEST_P(Recognition, WritesResultsAndRestartsAsItMust) {
    const auto run = runScenario(R"({"stdinClosesAt":20,"events":)" + GetParam().events + "}",
                                 {"listen", "en-US"});

    session::expectEndsOnce(run);
    std::vector<std::string> expected = {
        R"({"type":"listening","microphone":"Built-in Microphone"})"};
    expected.insert(expected.end(), GetParam().lines.begin(), GetParam().lines.end());
    expected.push_back(R"({"type":"ended"})");
    EXPECT_EQ(events(run.lines), events(expected));
    EXPECT_EQ(traced(run, "task"), GetParam().tasks);
    EXPECT_EQ(endedAt(run), GetParam().endedAt);
}

std::string text(const std::string& text, bool isSettled) {
    return nlohmann::json({{"type", "text"}, {"text", text}, {"isSettled", isSettled}}).dump();
}

const std::string failed = R"({"type":"problem","problem":"failed"})";
const std::string dictationOff = R"({"type":"problem","problem":"dictation_off"})";

INSTANTIATE_TEST_SUITE_P(
    Results, Recognition,
    testing::Values(
        RecognitionCase{"PartialIsNotSettled",
                        R"([{"at":1,"result":{"text":"Hel"}}])",
                        {text("Hel", false)},
                        {"0.000 1"},
                        "21.500"},
        // Metadata settles the utterance, but the task goes on.
        RecognitionCase{"PartialWithMetadataIsSettledAndStartsNoTask",
                        R"([{"at":1,"result":{"text":"Hello","metadata":true}}])",
                        {text("Hello", true)},
                        {"0.000 1"},
                        "21.500"},
        // After a settled text the next texts start afresh, even where a result of the same
        // task repeats the settled words; what does not begin with them is written whole.
        RecognitionCase{"TextsAfterASettledOneStartAfresh",
                        R"([{"at":1,"result":{"text":"Hello.","metadata":true}},
                            {"at":1.5,"result":{"text":"Hello. Open"}},
                            {"at":1.6,"result":{"text":"Hello. Open it.","metadata":true}},
                            {"at":1.7,"result":{"text":"Hello. Open it. Now"}},
                            {"at":1.8,"result":{"text":"Yellow."}}])",
                        {text("Hello.", true), text("Open", false), text("Open it.", true),
                         text("Now", false), text("Yellow.", false)},
                        {"0.000 1"},
                        "21.500"},
        RecognitionCase{"FinalStartsTheNextTaskAtOnce",
                        R"([{"at":1,"result":{"text":"Hello.","isFinal":true}},
                            {"at":1.5,"result":{"text":"Again"}}])",
                        {text("Hello.", true), text("Again", false)},
                        {"0.000 1", "1.000 2"},
                        "21.500"},
        RecognitionCase{"ReplacedTaskChangesNothing",
                        R"([{"at":1,"result":{"text":"One.","isFinal":true}},
                            {"at":1.5,"task":1,"result":{"text":"late"}},
                            {"at":1.6,"task":1,"error":{"code":201}},
                            {"at":1.7,"task":1,"result":{"text":"late.","isFinal":true}},
                            {"at":1.8,"task":1,"nothing":true}])",
                        {text("One.", true)},
                        {"0.000 1", "1.000 2"},
                        "21.500"},
        RecognitionCase{"EmptyAndRepeatedTextsAreWritten",
                        R"([{"at":1,"result":{"text":""}},{"at":1.1,"result":{"text":"a"}},
                            {"at":1.2,"result":{"text":"a"}}])",
                        {text("", false), text("a", false), text("a", false)},
                        {"0.000 1"},
                        "21.500"},
        // The task is still going: its error is not looked at.
        RecognitionCase{"ErrorWithPartialResult",
                        R"([{"at":1,"result":{"text":"so"},"error":{"code":201}}])",
                        {text("so", false)},
                        {"0.000 1"},
                        "21.500"},
        RecognitionCase{"ErrorWithFinalResultRestarts",
                        R"([{"at":5,"result":{"text":"So.","isFinal":true},"error":{"code":1}}])",
                        {text("So.", true)},
                        {"0.000 1", "5.000 2"},
                        "21.500"},
        RecognitionCase{"NeitherResultNorErrorRestarts",
                        R"([{"at":1,"nothing":true}])",
                        {},
                        {"0.000 1", "1.000 2"},
                        "21.500"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    RestartPolicy, Recognition,
    testing::Values(
        RecognitionCase{"SlowFailureRestartsSilently",
                        R"([{"at":3,"error":{"code":1}}])",
                        {},
                        {"0.000 1", "3.000 2"},
                        "21.500"},
        RecognitionCase{"ThirdQuickFailureFails",
                        R"([{"at":0.5,"error":{"code":1}},{"at":1.0,"error":{"code":1}},
                            {"at":1.5,"error":{"code":1}}])",
                        {failed},
                        {"0.000 1", "0.500 2", "1.000 3"},
                        "1.500"},
        // A final result in between does not set the count back.
        RecognitionCase{"QuickFinalQuickQuickFails",
                        R"([{"at":0.5,"error":{"code":1}},
                            {"at":1.0,"result":{"text":"Yes.","isFinal":true}},
                            {"at":1.5,"error":{"code":1}},{"at":2.0,"error":{"code":1}}])",
                        {text("Yes.", true), failed},
                        {"0.000 1", "0.500 2", "1.000 3", "1.500 4"},
                        "2.000"},
        // A task that failed at exactly 2.0 s counts as long and sets the count back to 0.
        RecognitionCase{"FailureAtExactlyTwoSecondsResets",
                        R"([{"at":0.5,"error":{"code":1}},{"at":1.0,"error":{"code":1}},
                            {"at":3.0,"error":{"code":1}},{"at":3.5,"error":{"code":1}},
                            {"at":4.0,"error":{"code":1}}])",
                        {},
                        {"0.000 1", "0.500 2", "1.000 3", "3.000 4", "3.500 5", "4.000 6"},
                        "21.500"},
        RecognitionCase{"FailureANanosecondShortOfTwoSecondsIsQuick",
                        R"([{"at":0.5,"error":{"code":1}},{"at":1.0,"error":{"code":1}},
                            {"at":2.999999999,"error":{"code":1}}])",
                        {failed},
                        {"0.000 1", "0.500 2", "1.000 3"},
                        "3.000"},
        RecognitionCase{"DictationOffAfterTenSeconds",
                        R"([{"at":10,"error":{"code":201}}])",
                        {dictationOff},
                        {"0.000 1"},
                        "10.000"},
        // Code 201 is looked at before the age: a quick one is not counted as a quick failure.
        RecognitionCase{"QuickDictationOff",
                        R"([{"at":0.5,"error":{"code":1}},{"at":1.0,"error":{"code":201}}])",
                        {dictationOff},
                        {"0.000 1", "0.500 2"},
                        "1.000"}),
    [](const auto& info) { return info.param.name; });

// While finishing, the end of the current request ends the session with `ended` alone, whatever
// the error; standard input closes at 2 s.
struct FinishingCase {
    std::string name;
    std::string scenario;
    std::string endedAt;
};

class RecognitionFinishing : public testing::TestWithParam<FinishingCase> {};

TEST_P(RecognitionFinishing, EndsWithEndedAloneWhenTheRequestEnds) {
    auto scenario = nlohmann::json::parse(GetParam().scenario);
    scenario["stdinClosesAt"] = 2;
    const auto run = runScenario(scenario.dump(), {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(events(run.lines),
              events({R"({"type":"listening","microphone":"Built-in Microphone"})",
                      R"({"type":"ended"})"}));
    EXPECT_EQ(endedAt(run), GetParam().endedAt);
    for (const auto& task : traced(run, "task")) {
        EXPECT_LT(std::stod(task), 2.0) << "no task may begin once finishing: " << task;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndOfInput, RecognitionFinishing,
    testing::Values(
        FinishingCase{"Error", R"({"endAudio":{"after":0.2,"error":{"code":1}}})", "2.200"},
        FinishingCase{"DictationOff", R"({"endAudio":{"after":0.2,"error":{"code":201}}})",
                      "2.200"},
        FinishingCase{"NeitherResultNorError", R"({"events":[{"at":2.2,"nothing":true}]})",
                      "2.200"},
        // Two quick failures already counted: a third while finishing is no problem.
        FinishingCase{"QuickFailureAfterTwo",
                      R"({"events":[{"at":0.5,"error":{"code":1}},{"at":1.0,"error":{"code":1}}],
                          "endAudio":{"after":0.1,"error":{"code":1}}})",
                      "2.100"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
