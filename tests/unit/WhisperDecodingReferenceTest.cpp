// Decoding with the model's rules over the real whisper-tiny and whisper-base in the 30-s window
// gives the greedy tokens of the transformers reference (fixtures/whisper/README.md), alone and
// after a prompt built from the prompt's text. The sanitizer builds decode goforward on tiny.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/linux/speech/engines/whisper/DecoderLogits.h"
#include "platform/linux/speech/engines/whisper/Decoding.h"
#include "platform/linux/speech/engines/whisper/GenerationConfig.h"
#include "platform/linux/speech/engines/whisper/LogMel.h"
#include "platform/linux/speech/engines/whisper/TextDecoder.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"
#include "tests/unit/TestAudio.h"
#include "tests/unit/WhisperTestModels.h"

using namespace platform::linuxworld::whisper;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant rather than a macro, so the code it turns off below is still compiled in every build.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

}  // namespace

TEST(WhisperDecodingReference, GreedyTokensAreTheReferences) {
    // A missing or malformed fixture makes the parse throw, which fails the test instead of
    // skipping it.
    const auto reference = nlohmann::json::parse(
        std::ifstream(fs::path(DICTATE_UNIT_FIXTURES) / "whisper" / "reference.json"));
    struct Model {
        const char* variable;
        const char* id;
    };
    // Each entry pairs the environment variable that names a model folder with the key of that
    // model's expected tokens in the fixture.
    std::vector<Model> wanted = {{"DICTATE_TEST_WHISPER_TINY", "openai/whisper-tiny"}};
    if (!sanitized) wanted.push_back({"DICTATE_TEST_WHISPER_BASE", "openai/whisper-base"});
    bool any = false;
    for (const auto& m : wanted) {
        const auto folder = testModel(m.variable);
        if (!folder) continue;
        any = true;
        std::string refusal;
        auto model = WhisperModel::load(*folder, refusal);
        auto tokenizer = Tokenizer::load(*folder, refusal);
        ASSERT_TRUE(model && tokenizer) << refusal;
        const auto generation = loadGenerationConfig(*folder, tokenizer->size(), refusal);
        ASSERT_TRUE(generation) << refusal;
        // `at` throws when the generation config lists no "en", so a model without that language
        // fails here.
        const auto rules = DecodingRules::make(
            *generation, Language{"en", generation->languages.at("en")}, *tokenizer);
        EXPECT_EQ(rules.start, reference["start"].get<std::vector<std::int32_t>>());
        const Decoding decoding(rules, *tokenizer);
        const auto& fixture = reference["models"][m.id];
        TextDecoder decoder(*model);
        DecoderLogits logits(decoder);
        const LogMel mel;
        // Encoded audio is kept by clip name, so a prompted decode of a clip already heard reuses
        // its encoding instead of running the encoder again.
        std::map<std::string, AudioContext> contexts;
        const auto decode = [&](const std::string& clip, const std::vector<std::int32_t>& prompt) {
            if (!contexts.contains(clip)) {
                const auto samples = testaudio::asFloats(testaudio::referenceClip(clip));
                EXPECT_TRUE(model->encode(mel.compute(samples, LogMel::windowFrames),
                                          LogMel::windowFrames, contexts[clip]));
            }
            // One decoder serves every clip, so it is started on the clip's own context before
            // each decode.
            EXPECT_TRUE(decoder.start(contexts[clip]));
            // The length given is the whole window's 30 s, not the clip's own. The gate on too
            // many tokens depends on this length, so a short clip such as goforward, 2.8 s, is
            // held to the looser limit.
            return decoding.decode(logits, 30.0, prompt);
        };
        for (const auto& [clip, expected] : fixture["clips"].items()) {
            if (sanitized && clip != "goforward") continue;
            const auto decoded = decode(clip, {});
            EXPECT_EQ(decoded.verdict, Verdict::words) << m.id << " " << clip;
            EXPECT_EQ(decoded.tokens, expected["tokens"].get<std::vector<std::int32_t>>())
                << m.id << " " << clip << ": " << decoded.text;
        }
        if (sanitized) continue;
        for (const auto& prompted : fixture["prompts"]) {
            // The prompt's ids are compared before decoding, so a difference in tokenizing shows
            // up apart from one in the decoder.
            const auto prompt = decoding.prompt(prompted["prompt"].get<std::string>());
            EXPECT_EQ(prompt, prompted["prompt_ids"].get<std::vector<std::int32_t>>());
            const auto decoded = decode(prompted["clip"], prompt);
            EXPECT_EQ(decoded.tokens, prompted["tokens"].get<std::vector<std::int32_t>>())
                << m.id << " prompted " << prompted["clip"] << ": " << decoded.text;
        }
    }
    // The skip needs every wanted model to be absent; one folder is enough to run. Sanitizer
    // builds want only tiny, so naming just the base folder skips there.
    if (!any) GTEST_SKIP() << "no model in DICTATE_TEST_WHISPER_TINY or _BASE";
}
