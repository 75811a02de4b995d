// Repeating scenario events ("every", "count"): exact times on the virtual clock, their rank among
// things due at the same time, and the scenarios that misuse them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/ScenarioRunner.h"
#include "tests/scenario/SessionExpectations.h"

namespace {

using session::traced;

// The virtual times of the trace entries with this word.
std::vector<std::string> timesOf(const ScenarioRun& run, const std::string& word) {
    std::vector<std::string> times;
    for (const auto& entry : traced(run, word)) times.push_back(entry.substr(0, entry.find(' ')));
    return times;
}

TEST(RepeatingEvent, HappensCountTimesAtExactMultiplesOfItsPeriod) {
    // 0.02 has no exact binary form; fifty repeats must still land on whole milliseconds.
    const auto run = runScenario(R"({"stdinClosesAt": 3, "events": [
        {"at": 1, "every": 0.02, "count": 51, "buffer": {"channels": [-20]}}]})",
                                 {"listen", "en-US"});

    session::expectEndsOnce(run);
    const auto appended = timesOf(run, "append");
    ASSERT_EQ(appended.size(), 51u);
    EXPECT_EQ(appended.front(), "1.000");
    EXPECT_EQ(appended[25], "1.500");
    EXPECT_EQ(appended.back(), "2.000");
    // A level every 0.08 s: the repeats meet the Listener's interval exactly.
    EXPECT_EQ(timesOf(run, "write").size(), 1u + 13u + 1u);
}

TEST(RepeatingEvent, WithoutACountRepeatsUntilTheWorldGivesUp) {
    const auto run = runScenario(R"({"until": 3.2, "events": [
        {"at": 0.5, "every": 1, "result": {"text": "again"}}]})",
                                 {"listen", "en-US"});

    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(timesOf(run, "write"),
              (std::vector<std::string>{"0.000", "0.500", "1.500", "2.500"}));
}

TEST(RepeatingEvent, EveryRepeatComesBeforeWhatTheProgramScheduledForTheSameTime) {
    // At 1.0 the repeat and the end of stdin are due together; at 2.5 the repeat and the grace
    // timer armed by the stop. Both times the repeat, as a scenario event, goes first.
    const auto run = runScenario(R"({"stdinClosesAt": 1, "events": [
        {"at": 0.5, "every": 0.5, "result": {"text": "more"}}]})",
                                 {"listen", "en-US"});

    session::expectEndsOnce(run);
    EXPECT_EQ(timesOf(run, "write"), (std::vector<std::string>{"0.000", "0.500", "1.000", "1.500",
                                                               "2.000", "2.500", "2.500"}));
    EXPECT_EQ(run.lines.back(), R"({"type":"ended"})");
    EXPECT_EQ(timesOf(run, "endAudio"), std::vector<std::string>{"1.000"});
}

struct Misuse {
    std::string name;
    std::string event;
    std::string where;
};

class RepeatingEventMisuse : public testing::TestWithParam<Misuse> {};

TEST_P(RepeatingEventMisuse, IsAMalformedScenario) {
    const auto run = runScenario(R"({"events": [)" + GetParam().event + "]}", {"list"});

    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_NE(run.stderrText.find(GetParam().where), std::string::npos) << run.stderrText;
}

INSTANTIATE_TEST_SUITE_P(
    Scenario, RepeatingEventMisuse,
    testing::Values(
        // A period of nothing would bring the event back at the same time, for ever.
        Misuse{"ZeroPeriod", R"({"at": 0, "every": 0, "nothing": true})", "events[0].every"},
        Misuse{"TooShortPeriod", R"({"at": 0, "every": 1e-10, "nothing": true})",
               "events[0].every"},
        Misuse{"NegativePeriod", R"({"at": 0, "every": -1, "nothing": true})", "events[0].every"},
        Misuse{"PeriodNotANumber", R"({"at": 0, "every": "1", "nothing": true})",
               "events[0].every"},
        Misuse{"CountWithoutPeriod", R"({"at": 0, "count": 2, "nothing": true})",
               "events[0].count"},
        Misuse{"ZeroCount", R"({"at": 0, "every": 1, "count": 0, "nothing": true})",
               "events[0].count"},
        Misuse{"FractionalCount", R"({"at": 0, "every": 1, "count": 1.5, "nothing": true})",
               "events[0].count"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
