// A model's decoding rules, and the language it transcribes for a locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/GenerationConfig.h"
#include "platform/linux/speech/engines/whisper/Languages.h"
#include "tests/unit/WhisperTestModels.h"

using namespace platform::linuxworld::whisper;

namespace {

// The tests look languages up by bare code ("haw"), so reading must strip the <| and |> around
// each name. The table is a chosen subset that the locale cases rest on: adding <|pt|> here would
// give pt-BR a language and break its expected nullopt.
const char* multilingual = R"({
  "decoder_start_token_id": 50258, "eos_token_id": 50257, "no_timestamps_token_id": 50363,
  "prev_sot_token_id": 50361, "suppress_tokens": [1, 2, 7], "begin_suppress_tokens": [220, 50257],
  "task_to_id": {"transcribe": 50359, "translate": 50358}, "max_length": 448,
  "lang_to_id": {"<|en|>": 50259, "<|de|>": 50261, "<|fr|>": 50265, "<|no|>": 50288,
                 "<|nn|>": 50342, "<|jw|>": 50356, "<|zh|>": 50260, "<|haw|>": 50352,
                 "<|he|>": 50279, "<|id|>": 50275, "<|tl|>": 50348, "<|yi|>": 50335}
})";

// With no lang_to_id, task_to_id or prev_sot_token_id, this still has to be read without a
// refusal. Their absence is what leaves languages empty and transcribe and previous unset, and
// what makes the locale test expect only English from it.
const char* englishOnly = R"({
  "decoder_start_token_id": 50257, "eos_token_id": 50256, "no_timestamps_token_id": 50362,
  "suppress_tokens": [1], "begin_suppress_tokens": [220, 50256], "max_length": 448
})";

// A refusal is an EXPECT failure, since ASSERT cannot be used in a function that returns a value.
// The test then goes on with a default GenerationConfig, so failures that follow this one may be
// mere consequences of it. The ids are held against 51865: 50363 passes, while 99999 is refused
// below with the same argument.
GenerationConfig read(const char* json) {
    std::string refusal;
    const auto config = readGenerationConfig(json, 51865, refusal);
    EXPECT_TRUE(config) << refusal;
    return config.value_or(GenerationConfig{});
}

}  // namespace

TEST(WhisperGenerationConfig, ReadsTheModelsRules) {
    const auto config = read(multilingual);
    EXPECT_EQ(config.decoderStart, 50258);
    EXPECT_EQ(config.endOfText, 50257);
    EXPECT_EQ(config.noTimestamps, 50363);
    EXPECT_EQ(config.previous, 50361);
    EXPECT_EQ(config.transcribe, 50359);
    EXPECT_EQ(config.suppress, (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(config.beginSuppress, (std::vector<int>{220, 50257}));
    EXPECT_EQ(config.languages.at("haw"), 50352);
    EXPECT_EQ(config.maxLength, 448);
    const auto english = read(englishOnly);
    EXPECT_TRUE(english.languages.empty());
    EXPECT_EQ(english.transcribe, std::nullopt);
    EXPECT_EQ(english.previous, std::nullopt);

    // The files of the hub's whisper-tiny.
    if (const auto folder = testModel("DICTATE_TEST_WHISPER_TINY")) {
        // This part runs only when testModel finds the folder; otherwise the checks above are the
        // whole test. ASSERT is needed on the result because the next lines dereference it.
        std::string refusal;
        const auto tiny = loadGenerationConfig(*folder, 51865, refusal);
        ASSERT_TRUE(tiny) << refusal;
        EXPECT_EQ(tiny->languages.size(), 99u);
        EXPECT_EQ(tiny->suppress.size(), 88u);
        EXPECT_EQ(tiny->languages.at("en"), 50259);
    }
}

TEST(WhisperGenerationConfig, RefusesWhatIsNotItsFormat) {
    struct Case {
        std::string json;
        const char* reason;
    };
    // Each object carries one fault, so that the reason can be tied to it. The id cases go out of
    // range at both ends, 99999 above 51865 and -3 below zero. A lang_to_id without a transcribe
    // task is refused, though englishOnly, which has neither, is accepted: the task is required
    // only along with languages.
    const std::vector<Case> cases = {
        {"", "not a JSON object"},
        {"[]", "not a JSON object"},
        {R"({"eos_token_id": 1, "no_timestamps_token_id": 2})", "no decoder_start_token_id"},
        {R"({"decoder_start_token_id": 1, "eos_token_id": 99999, "no_timestamps_token_id": 2})",
         "eos_token_id is not a token id"},
        {R"({"decoder_start_token_id": 1, "eos_token_id": 1, "no_timestamps_token_id": 2,
             "suppress_tokens": 5})",
         "suppress_tokens is not a list"},
        {R"({"decoder_start_token_id": 1, "eos_token_id": 1, "no_timestamps_token_id": 2,
             "suppress_tokens": [1, -3]})",
         "suppress_tokens is not a token id"},
        {R"({"decoder_start_token_id": 1, "eos_token_id": 1, "no_timestamps_token_id": 2,
             "lang_to_id": {"<|en|>": 3}})",
         "no transcribe task"},
        {R"({"decoder_start_token_id": 1, "eos_token_id": 1, "no_timestamps_token_id": 2,
             "task_to_id": {"transcribe": 4}, "lang_to_id": {"en": 3}})",
         "lang_to_id names en"},
        {R"({"decoder_start_token_id": 1, "eos_token_id": 1, "no_timestamps_token_id": 2,
             "max_length": 1e9})",
         "max_length is out of range"},
    };
    for (const auto& c : cases) {
        std::string refusal;
        EXPECT_FALSE(readGenerationConfig(c.json, 51865, refusal)) << c.json;
        // The reason need only occur somewhere in the refusal, so the message may say more around
        // it. A refusal left empty fails here too, as no reason in the table is an empty string.
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.json << ": " << refusal;
    }
}

TEST(WhisperLanguages, TheLocaleGivesTheModelsLanguage) {
    const auto config = read(multilingual);
    const auto english = read(englishOnly);
    // One locale is tried against both models, and nullopt means the model has no language for it.
    // For the English-only model, English is a Language without a token id, which differs from
    // nullopt: it can transcribe, but has no language token to give.
    struct Case {
        const char* locale;
        std::optional<Language> multilingual;
        std::optional<Language> englishOnly;
    };
    // The first subtag decides, in either case and before either separator: EN_gb is en. Some
    // codes go by another name in Whisper's table: nb becomes no, jv becomes jw, fil becomes tl,
    // and the old codes iw, in and ji become he, id and yi. A subtag must match whole, so
    // "english" is not cut to en.
    const std::vector<Case> cases = {
        {"en-US", Language{"en", 50259}, Language{"en", std::nullopt}},
        {"EN_gb", Language{"en", 50259}, Language{"en", std::nullopt}},
        {"de-DE", Language{"de", 50261}, std::nullopt},
        {"fr-CA", Language{"fr", 50265}, std::nullopt},
        {"nb-NO", Language{"no", 50288}, std::nullopt},
        {"nn-NO", Language{"nn", 50342}, std::nullopt},
        {"jv-ID", Language{"jw", 50356}, std::nullopt},
        // Chinese is one token whatever the script: the model writes the script it writes.
        {"zh-TW", Language{"zh", 50260}, std::nullopt},
        {"zh-Hant-HK", Language{"zh", 50260}, std::nullopt},
        {"yue-HK", Language{"zh", 50260}, std::nullopt},
        {"haw", Language{"haw", 50352}, std::nullopt},
        {"iw-IL", Language{"he", 50279}, std::nullopt},
        {"in", Language{"id", 50275}, std::nullopt},
        {"fil-PH", Language{"tl", 50348}, std::nullopt},
        {"ji", Language{"yi", 50335}, std::nullopt},
        {"pt-BR", std::nullopt, std::nullopt},  // a language this small table leaves out
        {"tlh", std::nullopt, std::nullopt},    // none Whisper knows
        {"C", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"x1-US", std::nullopt, std::nullopt},
        {"english", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseLanguage(c.locale, config), c.multilingual) << c.locale;
        EXPECT_EQ(chooseLanguage(c.locale, english), c.englishOnly) << c.locale;
    }
}
