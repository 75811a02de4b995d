/*
 * Checks that problem codes and their wire strings convert into each other in both directions, and
 * that near misses convert to nothing.
 */
#include <gtest/gtest.h>

#include "output/Problem.h"

namespace {

TEST(Problem, EveryCodeRoundTripsThroughItsWireString) {
    const std::pair<Problem, std::string_view> table[] = {
        {Problem::microphoneDenied, "microphone_denied"},
        {Problem::speechDenied, "speech_denied"},
        {Problem::notConnected, "not_connected"},
        {Problem::noMicrophone, "no_microphone"},
        {Problem::languageUnavailable, "language_unavailable"},
        {Problem::dictationOff, "dictation_off"},
        {Problem::failed, "failed"},
    };
    for (const auto& [code, wire] : table) {
        EXPECT_EQ(wireString(code), wire);
        EXPECT_EQ(problemFromWireString(wire), code);
    }
}

TEST(Problem, OnlyTheWholeExactWireStringConverts) {
    // Matching is exact: a different case, added space, a prefix such as "fail" or another
    // separator must give no code, not the nearest one.
    for (const std::string_view text :
         {"FAILED", "failed ", " failed", "", "fail", "Failed", "notConnected", "not-connected"}) {
        EXPECT_EQ(problemFromWireString(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
