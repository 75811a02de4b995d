/*
 * Feeds pairs of UTF-8 strings to canonicallyEqual and checks that different spellings of the same
 * characters match, while differences in case, spaces or compatibility forms do not. Each row of
 * the table runs as a test of its own.
 */
#include <gtest/gtest.h>

#include "devices/CanonicalText.h"

namespace {

struct EqualityCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string a;
    std::string b;
    bool equal;
};

class CanonicalEquality : public testing::TestWithParam<EqualityCase> {};

TEST_P(CanonicalEquality, ComparesAsCanonicallyEquivalentText) {
    const auto& c = GetParam();
    EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal);
    // Equality must not depend on the order of the arguments; normalizing one side alone could
    // pass the check above and fail here.
    EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal);
}

// The byte FF can't occur in UTF-8. Decoding it to U+FFFD before comparing would make the last
// pair equal.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, CanonicalEquality,
    testing::Values(
        EqualityCase{"identicalAscii", "alsa_input.usb-mic", "alsa_input.usb-mic", true},
        EqualityCase{"bothEmpty", "", "", true},
        EqualityCase{"emptyAgainstText", "", "builtin", false},
        EqualityCase{"letterCaseMatters", "Builtin", "builtin", false},
        EqualityCase{"leadingSpaceMatters", " builtin", "builtin", false},
        EqualityCase{"trailingSpaceMatters", "builtin ", "builtin", false},
        // "é" precomposed (U+00E9) against "e" + combining acute (U+0301).
        EqualityCase{"precomposedAgainstDecomposed", "Micr\xC3\xA9", "Micre\xCC\x81", true},
        EqualityCase{"accentedCaseStillMatters", "MICR\xC3\x89", "Micr\xC3\xA9", false},
        // Combining marks in a different order but the same canonical order.
        EqualityCase{"reorderedMarks", "a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81", true},
        // The ligature "ﬁ" is only compatibility-equivalent to "fi".
        EqualityCase{"compatibilityIsNotCanonical", "\xEF\xAC\x81", "fi", false},
        EqualityCase{"invalidUtf8MatchesOnlyItself", "a\xFF", "a\xFF", true},
        EqualityCase{"invalidUtf8DiffersFromReplacement", "a\xFF", "a\xEF\xBF\xBD", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
