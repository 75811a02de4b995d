// The real whisper-tiny and whisper-base against the transformers reference in
// fixtures/whisper/ (its README gives the format and the tolerances): the logits of the first
// steps on goforward, and the greedy tokens of every clip, alone and after a prompt, in the 30-s
// window. The models come from DICTATE_TEST_WHISPER_TINY and DICTATE_TEST_WHISPER_BASE (snapshot
// folders); a test skips without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/linux/speech/engines/whisper/LogMel.h"
#include "platform/linux/speech/engines/whisper/TextDecoder.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"
#include "tests/unit/TestAudio.h"
#include "tests/unit/TestFiles.h"

using namespace platform::linuxworld::whisper;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Decodes known audio with real models and compares the result with numbers stored in
// reference.json. A Reference pairs a loaded model with the tokens it must not choose; its id
// selects the model's part of the fixture. A mel window is encoded once into a context, and
// decoders then run on it: directly for single logits, or through expectGreedy for whole token
// sequences. An empty model list skips a test, while a model that is named but does not load fails
// it.
const fs::path fixtures = fs::path(DICTATE_UNIT_FIXTURES) / "whisper";
// Also the token wanted once the expected list is used up, since the lists are checked as if it
// followed them.
constexpr std::int32_t endOfText = 50257;
// The README's tolerances: a logit of the top 20, and the margin of a near tie.
constexpr float logitTolerance = 2e-2f;
// Two logits that are each off by the 0.02 allowed above can shift their distance by 0.04, which
// is still under this margin.
constexpr float nearTie = 0.05f;

// The sanitizer builds run goforward on tiny alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Parsed at the first call and then shared. A missing or damaged file throws inside the test that
// asks for it, not while the program starts.
const json& reference() {
    static const json loaded = json::parse(std::ifstream(fixtures / "reference.json"));
    return loaded;
}

// A loaded model with the suppression of its generation_config.json.
struct Reference {
    // Must match a key under "models" in reference.json. The unique_ptr below makes the struct
    // movable but not copyable, which is why models() moves it into the vector.
    std::string id;
    std::unique_ptr<WhisperModel> model;
    std::set<std::int32_t> suppressed, suppressedAtBegin;
};

// An unset or empty variable gives nullopt with no failure. A folder that does not load also gives
// nullopt, but the EXPECT has already marked the test as failed.
std::optional<Reference> loadReference(const char* variable, const std::string& id) {
    const char* folder = std::getenv(variable);
    if (!folder || !*folder) return std::nullopt;
    Reference reference{id, nullptr, {}, {}};
    std::string refusal;
    reference.model = WhisperModel::load(folder, refusal);
    EXPECT_TRUE(reference.model) << folder << ": " << refusal;
    if (!reference.model) return std::nullopt;
    const auto generation = json::parse(contentsOf(fs::path(folder) / "generation_config.json"));
    for (std::int32_t token : generation["suppress_tokens"]) reference.suppressed.insert(token);
    for (std::int32_t token : generation["begin_suppress_tokens"]) {
        reference.suppressedAtBegin.insert(token);
    }
    return reference;
}

std::vector<Reference> models(bool allOfThem) {
    std::vector<Reference> found;
    if (auto tiny = loadReference("DICTATE_TEST_WHISPER_TINY", "openai/whisper-tiny")) {
        found.push_back(std::move(*tiny));
    }
    if (allOfThem) {
        if (auto base = loadReference("DICTATE_TEST_WHISPER_BASE", "openai/whisper-base")) {
            found.push_back(std::move(*base));
        }
    }
    return found;
}

std::vector<float> goforwardWindow() {
    // The fixture holds the window's first frames; the rest is padding at the window's floor.
    const auto bytes = contentsOf(fixtures / "goforward-mel.f32");
    const std::size_t frames = reference()["mel"]["frames"];
    const float floor = reference()["mel"]["min"];
    std::vector<float> window(LogMel::bins * LogMel::windowFrames, floor);
    // The file packs each bin's `frames` values directly after the last bin's, while the window
    // has windowFrames per bin. Bin 1 is thus read from byte frames * 4 but written at index
    // windowFrames; one copy of the whole block would misplace all bins after the first.
    for (std::size_t bin = 0; bin < LogMel::bins; ++bin) {
        std::memcpy(&window[bin * LogMel::windowFrames], bytes.data() + bin * frames * 4,
                    frames * 4);
    }
    return window;
}

// Computes the mel with LogMel itself, so the clips test the features together with the model.
// goforwardWindow() takes the stored mel and leaves LogMel's arithmetic out of the comparison.
std::vector<float> clipWindow(const std::string& clip) {
    return LogMel().compute(testaudio::asFloats(testaudio::referenceClip(clip)),
                            LogMel::windowFrames);
}

AudioContext encode(WhisperModel& model, const std::vector<float>& mel) {
    AudioContext context;
    EXPECT_TRUE(model.encode(mel, LogMel::windowFrames, context));
    return context;
}

// Greedy decoding after `prefix` with the generation config's suppression, up to the end of text
// or 200 tokens; checks each step against `expected` until a step differs within a near tie.
void expectGreedy(const Reference& reference, const AudioContext& context,
                  const std::vector<std::int32_t>& prefix,
                  const std::vector<std::int32_t>& expected, const std::string& what) {
    TextDecoder decoder(*reference.model);
    ASSERT_TRUE(decoder.start(context));
    std::vector<float> logits;
    std::vector<std::int32_t> fed = prefix;
    // Asks for the last token's row alone. The prefix must not be empty, or fed.size() - 1 would
    // wrap around.
    ASSERT_TRUE(decoder.feed(fed, fed.size() - 1, logits));
    // Runs one step past the list: for three expected tokens, steps 0 to 2 check them and step 3
    // wants the end of text.
    for (std::size_t step = 0; step <= expected.size(); ++step) {
        std::vector<std::pair<float, std::int32_t>> ranked;
        for (std::int32_t token = 0; token < static_cast<std::int32_t>(logits.size()); ++token) {
            if (reference.suppressed.count(token) ||
                (step == 0 && reference.suppressedAtBegin.count(token))) {
                continue;
            }
            ranked.emplace_back(logits[static_cast<std::size_t>(token)], token);
        }
        // Only the two best are put in order; the second is needed for the margin. Equal logits
        // rank by the higher id.
        std::partial_sort(ranked.begin(), ranked.begin() + 2, ranked.end(), std::greater<>());
        const auto best = ranked[0].second;
        const auto wanted = step < expected.size() ? expected[step] : endOfText;
        // A different token is accepted only if the two best are closer than nearTie, for example
        // 12.31 and 12.28. The walk stops here either way, because the later expected tokens
        // follow a text that this decoder no longer has.
        if (best != wanted) {
            EXPECT_LT(ranked[0].first - ranked[1].first, nearTie)
                << reference.id << " " << what << " step " << step << ": " << best << " for "
                << wanted;
            return;
        }
        if (best == endOfText) return;
        const std::int32_t next[] = {best};
        ASSERT_TRUE(decoder.feed(next, 0, logits));
    }
}

}  // namespace

TEST(WhisperReference, GoForwardGivesTheReferenceLogitsAndTokens) {
    auto found = models(!sanitized);
    if (found.empty()) GTEST_SKIP() << "no model in DICTATE_TEST_WHISPER_TINY or _BASE";
    const std::vector<std::int32_t> start = reference()["start"];
    for (auto& model : found) {
        const auto& fixture = reference()["models"][model.id];
        const auto context = encode(*model.model, goforwardWindow());
        TextDecoder decoder(*model.model);
        std::vector<float> logits;
        // "fed" is the whole text up to a step, not what it adds, so the decoder is started again
        // for each one. Without that the texts would pile up in the cache.
        for (const auto& step : fixture["logits"]) {
            const std::vector<std::int32_t> fed = step["fed"];
            ASSERT_TRUE(decoder.start(context));
            ASSERT_TRUE(decoder.feed(fed, fed.size() - 1, logits));
            for (const auto& top : step["top"]) {
                const std::size_t token = top[0];
                const float logit = top[1];
                EXPECT_NEAR(logits[token], logit, logitTolerance)
                    << model.id << " token " << token << " after " << fed.size() << " tokens";
            }
        }
        expectGreedy(model, context, start, fixture["clips"]["goforward"]["tokens"], "goforward");
    }
}

TEST(WhisperReference, EveryClipAloneAndAfterAPromptGivesTheReferenceTokens) {
    if (sanitized) GTEST_SKIP() << "the plain build's case";
    auto found = models(true);
    if (found.empty()) GTEST_SKIP() << "no model in DICTATE_TEST_WHISPER_TINY or _BASE";
    const std::vector<std::int32_t> start = reference()["start"];
    for (auto& model : found) {
        const auto& fixture = reference()["models"][model.id];
        // Keeps each clip's context for the prompted runs below, so that a clip is encoded once
        // per model.
        std::map<std::string, AudioContext> contexts;
        for (const auto& [clip, expected] : fixture["clips"].items()) {
            contexts[clip] = encode(*model.model, clipWindow(clip));
            expectGreedy(model, contexts[clip], start, expected["tokens"], clip);
        }
        for (const auto& prompted : fixture["prompts"]) {
            std::vector<std::int32_t> prefix = prompted["prompt_ids"];
            // The prompt comes first and the start tokens after it, so the first logits checked
            // are again those after the last start token.
            prefix.insert(prefix.end(), start.begin(), start.end());
            // at() throws if a prompt names a clip that was not encoded above; operator[] would
            // quietly add an empty context.
            expectGreedy(model, contexts.at(prompted["clip"]), prefix, prompted["tokens"],
                         "prompted " + prompted["clip"].get<std::string>());
        }
    }
}
