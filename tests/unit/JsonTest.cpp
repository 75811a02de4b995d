/*
 * Checks the JSON writer at the level of bytes: json::appendString through a small helper,
 * json::appendNumber directly. Both append to a string owned by the caller. Fixed tables pin the
 * exact text, and parsing the output again shows that a reader gets a valid string or the same
 * number back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "output/Json.h"

namespace {

std::string encoded(std::string_view text) {
    std::string out;
    json::appendString(out, text);
    return out;
}

struct EscapeCase {
    const char* name;
    std::string text;
    std::string json;
};

class JsonStringEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscaping, WritesTheExactBytes) {
    EXPECT_EQ(encoded(GetParam().text), GetParam().json);
}

// Malformed UTF-8 gives one U+FFFD for each offending byte, not one per sequence: C0 AF becomes
// two, ED A0 80 three and F4 90 80 80 four. The range of escaped C1 controls ends at U+009F;
// U+00A0 passes through as it is. The text with a NUL needs its explicit length of 3, or it would
// end before its first character.
INSTANTIATE_TEST_SUITE_P(
    CharacterClasses, JsonStringEscaping,
    testing::Values(
        EscapeCase{"plain", "hello world", R"("hello world")"}, EscapeCase{"empty", "", R"("")"},
        EscapeCase{"quote", "say \"hi\"", R"("say \"hi\"")"},
        EscapeCase{"reverseSolidus", "a\\b", R"("a\\b")"},
        EscapeCase{"solidus", "a/b", R"("a\/b")"},
        EscapeCase{"namedControls", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        EscapeCase{"otherControls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        EscapeCase{"delete", "\x7f", R"("\u007f")"},
        EscapeCase{"c1Controls", "\xC2\x80\xC2\x85\xC2\x9F", R"("\u0080\u0085\u009f")"},
        EscapeCase{"justAboveC1", "\xC2\xA0", "\"\xC2\xA0\""},
        EscapeCase{"accentedLetters", "caf\xC3\xA9 na\xC3\xAFve", "\"caf\xC3\xA9 na\xC3\xAFve\""},
        EscapeCase{"emoji", "\xF0\x9F\x8E\xA4", "\"\xF0\x9F\x8E\xA4\""},
        EscapeCase{"lineAndParagraphSeparators", "\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        EscapeCase{"strayContinuationByte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
        EscapeCase{"truncatedSequenceAtEnd", "a\xC3", "\"a\xEF\xBF\xBD\""},
        EscapeCase{"overlongSolidus", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        EscapeCase{"surrogateHalf", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        EscapeCase{"beyondUnicode", "\xF4\x90\x80\x80",
                   "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const auto& info) { return info.param.name; });

// Whatever bytes come in, the result must read back as one JSON string with no character that any
// reader takes for a line break: Python's splitlines() breaks on all of these.
TEST(JsonString, AnyBytesGiveValidJson) {
    std::string everyByte;
    // Counts in an int: an unsigned char would wrap from 255 to 0 and never reach 256.
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    // Bytes in rising order never form a valid multi-byte sequence, so the three line breaks
    // outside ASCII are added whole.
    const auto text = encoded(everyByte + everyByte + "\xC2\x85\xE2\x80\xA8\xE2\x80\xA9");
    for (const std::string_view lineBreak : {"\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e",
                                             "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        EXPECT_EQ(text.find(lineBreak), std::string::npos) << testing::PrintToString(lineBreak);
    }
    // The parser throws on invalid JSON or UTF-8, so getting this far already proves the text well
    // formed.
    EXPECT_TRUE(nlohmann::json::parse(text).is_string());
}

struct NumberCase {
    double value;
    // Kept apart from the value to spell out what a float widened to double really holds: 0.6f is
    // 0.6000000238418579, and those digits must survive.
    double readBack;
};

class JsonNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, ReadBackAsExactlyTheSameDouble) {
    std::string out;
    ASSERT_TRUE(json::appendNumber(out, GetParam().value));
    // Compared without tolerance, since a writer that drops digits would come close but not match.
    EXPECT_EQ(std::stod(out), GetParam().readBack) << out;
}

INSTANTIATE_TEST_SUITE_P(Levels, JsonNumbers,
                         testing::Values(NumberCase{0.0, 0.0}, NumberCase{0.5, 0.5},
                                         NumberCase{1.0, 1.0},
                                         NumberCase{static_cast<double>(0.6f), 0.6000000238418579},
                                         NumberCase{1e-7, 1e-7}));

// Whole numbers carry no decimal point: 1.0 is written as "1".
TEST(JsonNumber, ShortestTextForCommonLevels) {
    for (const auto& [value, text] : {std::pair{0.0, "0"}, {0.5, "0.5"}, {1.0, "1"}}) {
        std::string out;
        ASSERT_TRUE(json::appendNumber(out, value));
        EXPECT_EQ(out, text);
    }
}

// JSON has no NaN or infinity. The refusal is told by the return value, and the text written so
// far stays untouched.
TEST(JsonNumber, NonFiniteHasNoForm) {
    for (const double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        std::string out = "unchanged";
        EXPECT_FALSE(json::appendNumber(out, value));
        EXPECT_EQ(out, "unchanged");
    }
}

}  // namespace
