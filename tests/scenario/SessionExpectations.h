#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/scenario/ScenarioRunner.h"

// What every test of a listen session looks at: the event lines as JSON values (map events have
// no key order, so lines are compared as values, not as text), the trace, and the shape every
// session must end with.
namespace session {

inline nlohmann::json events(const std::vector<std::string>& lines) {
    auto parsed = nlohmann::json::array();
    for (const auto& line : lines) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
}

// The trace entries with this word, each as "<time> <detail>".
inline std::vector<std::string> traced(const ScenarioRun& run, const std::string& word) {
    std::vector<std::string> found;
    for (const auto& entry : run.trace) {
        const auto space = entry.find(' ');
        if (space == std::string::npos) continue;
        const auto rest = entry.substr(space + 1);
        if (rest == word || rest.starts_with(word + " ")) {
            found.push_back(entry.substr(0, space) + rest.substr(word.size()));
        }
    }
    return found;
}

inline bool wasCalled(const ScenarioRun& run, const std::string& word) {
    return !traced(run, word).empty();
}

// The words of the trace, in order, without times or details, keeping only those asked for.
inline std::vector<std::string> callOrder(const ScenarioRun& run,
                                          const std::vector<std::string>& words) {
    std::vector<std::string> order;
    for (const auto& entry : run.trace) {
        const auto space = entry.find(' ');
        if (space == std::string::npos) continue;
        const auto rest = entry.substr(space + 1);
        const auto word = rest.substr(0, rest.find(' '));
        for (const auto& wanted : words) {
            if (word == wanted) order.push_back(rest);
        }
    }
    return order;
}

// The virtual time at which the process wrote `{"type":"ended"}` and exited.
inline std::optional<std::string> endedAt(const ScenarioRun& run) {
    const auto exits = traced(run, "exit");
    if (exits.size() != 1) return std::nullopt;
    return exits.front().substr(0, exits.front().find(' '));
}

// Every session ends with `ended` as its last line, at most one problem directly before it,
// status 0, and nothing on stderr.
inline void expectEndsOnce(const ScenarioRun& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stderrText, "");
    ASSERT_FALSE(run.lines.empty());
    const auto all = events(run.lines);
    EXPECT_EQ(all.back(), nlohmann::json({{"type", "ended"}}));
    int endedCount = 0;
    int problemCount = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]["type"] == "ended") ++endedCount;
        if (all[i]["type"] == "problem") {
            ++problemCount;
            EXPECT_EQ(i + 2, all.size()) << "a problem must come directly before ended";
        }
    }
    EXPECT_EQ(endedCount, 1);
    EXPECT_LE(problemCount, 1);
}

}  // namespace session
