// The Whisper engine as the speech worker drives it, on whisper-tiny (DICTATE_TEST_WHISPER_TINY).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/speech/engines/whisper/WhisperEngine.h"
#include "platform/linux/speech/models/ChosenModel.h"
#include "tests/unit/TestAudio.h"
#include "tests/unit/WhisperTestModels.h"

using namespace platform::linuxworld::whisper;
using namespace std::chrono_literals;
using testaudio::goforward;

namespace {

// Hears `audio` in 20-ms steps; the text of each utterance that a pause ended, then the last.
std::vector<std::string> heard(WhisperEngine& engine, const std::vector<std::int16_t>& audio) {
    std::vector<std::string> texts;
    bool was = false;
    for (std::size_t at = 0; at < audio.size(); at += 320) {
        engine.hear(std::span(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
        if (was && !engine.inSpeech()) texts.push_back(engine.endUtterance());
        was = engine.inSpeech();
    }
    texts.push_back(engine.endUtterance());
    return texts;
}

// Hears all of `audio` in 20-ms steps.
void hearAll(WhisperEngine& engine, const std::vector<std::int16_t>& audio) {
    for (std::size_t at = 0; at < audio.size(); at += 320) {
        engine.hear(std::span(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
    }
}

// The model in `folder` with a growing decode every half second of audio, however long decoding
// takes here; none, with a failure, when it cannot load.
std::unique_ptr<WhisperEngine> growingEveryHalfSecond(const std::filesystem::path& folder,
                                                      std::string_view locale = "en-US") {
    std::string refusal;
    auto engine = WhisperEngine::load(
        folder, locale, refusal, WhisperEngine::Context::sized, WhisperEngine::tailSeconds,
        GrowingStep{.leastSeconds = 0.5, .perDecode = 0, .quickPerDecode = 0});
    EXPECT_TRUE(engine) << refusal;
    return engine;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        const auto space = std::min(text.find(' ', at), text.size());
        if (space > at) words.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return words;
}

std::string joinedWords(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// `text`'s words in lower case without their marks, as the same words however a decode writes
// them.
std::vector<std::string> plainWords(const std::string& text) {
    std::string plain;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '\'' || c == '-' || u >= 0x80) {
            plain += static_cast<char>(std::tolower(u));
        } else if (c == ' ') {
            plain += ' ';
        }
    }
    return wordsOf(plain);
}

// What a user saw of `audio`, heard in 20-ms steps as the speech worker hears it: each pause
// settles its utterance; one that fills the window is cut, and the audio it left unsettled is
// heard first in the next one (after a reset, as the next task starts).
struct Dictated {
    std::string settled;  // the settled texts, " | " between them
    int cuts = 0;
    std::vector<std::string> changed;  // each cut after which the view (settled words, then
                                       // growing) did not extend the one before it
};

Dictated dictated(WhisperEngine& engine, const std::vector<std::int16_t>& audio) {
    Dictated d;
    std::vector<std::string> settledWords, shown;
    const auto settle = [&](const std::string& words) {
        if (words.empty()) return;
        d.settled += (d.settled.empty() ? "" : " | ") + words;
        for (auto& word : wordsOf(words)) settledWords.push_back(std::move(word));
    };
    const auto view = [&] {
        auto now = settledWords;
        for (const auto& word : engine.partialWords()) now.push_back(word.spelling);
        return now;
    };
    bool was = false;
    for (std::size_t at = 0; at < audio.size(); at += 320) {
        engine.hear(std::span(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
        if (engine.utteranceSeconds() >= engine.longestUtteranceSeconds().value_or(30)) {
            ++d.cuts;
            const auto shown = view();
            std::vector<std::int16_t> unsettled;
            settle(engine.cutUtterance(unsettled));
            engine.reset();
            engine.hear(unsettled);
            const auto now = view();
            if (now.size() < shown.size() || !std::equal(shown.begin(), shown.end(), now.begin())) {
                d.changed.push_back("at " + std::to_string(static_cast<double>(at) / 16000) +
                                    " s: " + joinedWords(shown) + " -> " + joinedWords(now));
            }
        }
        if (was && !engine.inSpeech()) settle(engine.endUtterance());
        was = engine.inSpeech();
    }
    settle(engine.endUtterance());
    return d;
}

// Whether each of `words` comes in `text` (letter case aside) once, in their order.
::testing::AssertionResult onceInOrder(const std::string& text,
                                       std::initializer_list<const char*> words) {
    std::string plain;
    for (const char c : text) {
        plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::size_t last = 0;
    for (const char* word : words) {
        const auto found = plain.find(word);
        if (found == std::string::npos) return ::testing::AssertionFailure() << word << " missing";
        if (found < last) return ::testing::AssertionFailure() << word << " out of order";
        if (plain.find(word, found + 1) != std::string::npos) {
            return ::testing::AssertionFailure() << word << " twice";
        }
        last = found;
    }
    return ::testing::AssertionSuccess();
}

// What a dictation cut at the window holds to: each of `words` settled once, in their order, and
// no word shown, settled or growing, changed or vanished at a cut.
void expectEveryStretchOnceInOrder(const Dictated& heard,
                                   std::initializer_list<const char*> words) {
    EXPECT_TRUE(onceInOrder(heard.settled, words)) << heard.settled;
    for (const auto& change : heard.changed) ADD_FAILURE() << change;
}

// Over half a minute of real speech without a pause: pocketsphinx-testdata's five librivox
// sentences, then goforward, numbers and something, each cut to 0.15 s of its room tone.
std::vector<std::int16_t> passage() {
    std::vector<std::int16_t> audio;
    for (const char* name : {"librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
                             "librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
                             "librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
                             "librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
                             "librivox/sense_and_sensibility_01_austen_64kb-0930.wav",
                             "goforward.raw", "numbers.raw", "something.raw"}) {
        const auto piece = testaudio::trimmed(testaudio::testData(name), 0.15);
        audio.insert(audio.end(), piece.begin(), piece.end());
    }
    audio.insert(audio.end(), 16000, 0);
    return audio;
}

}  // namespace

TEST(WhisperEngine, SettlesEachUtteranceAtItsPause) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    std::string refusal;
    auto engine = WhisperEngine::load(*folder, "en-US", refusal);
    ASSERT_TRUE(engine) << refusal;
    EXPECT_EQ(engine->sampleRate(), 16000u);

    const auto audio =
        testaudio::joined({testaudio::silence(1), goforward(), testaudio::silence(1)});
    EXPECT_EQ(heard(*engine, audio), (std::vector<std::string>{"Go forward 10 meters.", ""}));
    // Said again, after the first as its prompt.
    EXPECT_EQ(heard(*engine, audio), (std::vector<std::string>{"Go forward 10 meters.", ""}));

    // A minute of digital silence opens no utterance, so nothing is decoded.
    EXPECT_EQ(heard(*engine, std::vector<std::int16_t>(60 * 16000, 0)),
              (std::vector<std::string>{""}));
    EXPECT_EQ(engine->utteranceSeconds(), 0);
    // Nor does a hiss after silence, heard fresh: the detector takes it back once it is steady
    // (tiny wrote "The." for the seconds it was taken for speech).
    auto fresh = WhisperEngine::load(*folder, "en-US", refusal);
    ASSERT_TRUE(fresh) << refusal;
    const auto hissing = testaudio::joined({testaudio::silence(1), testaudio::hiss(20, -40)});
    for (const auto& text : heard(*fresh, hissing)) EXPECT_EQ(text, "");
    EXPECT_EQ(fresh->utteranceSeconds(), 0);
    // Nothing of it reached a last decode, whose gates would have had to judge it.
    EXPECT_EQ(fresh->lastDecode().verdict, Verdict::failed);
    EXPECT_TRUE(fresh->lastDecode().tokens.empty());
}

TEST(WhisperEngine, GrowsAgreedWholeWordsThatTheSettledTextExtends) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    auto engine = growingEveryHalfSecond(*folder);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->confirmsWords());
    const auto audio = testaudio::joined({testaudio::silence(1), goforward()});
    std::vector<std::string> shown;
    const auto text = [](const std::vector<platform::linuxworld::HeardWord>& words) {
        std::string joined;
        for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word.spelling;
        return joined;
    };
    for (std::size_t at = 0; at < audio.size(); at += 320) {
        engine->hear(std::span(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
        const auto words = text(engine->partialWords());
        if (shown.empty() || words != shown.back()) shown.push_back(words);
    }
    const auto settled = engine->endUtterance();
    EXPECT_EQ(settled, "Go forward 10 meters.");
    // Each growing text extends the one before, and the settled text extends the last.
    ASSERT_GE(shown.size(), 2u);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].rfind(shown[i - 1], 0), 0u) << shown[i - 1] << " | " << shown[i];
    }
    EXPECT_EQ(settled.rfind(shown.back() + " ", 0), 0u) << shown.back();
    EXPECT_TRUE(engine->partialWords().empty());

    // With no time left the last growing decode settles, which extends what was shown.
    hearAll(*engine, audio);
    const auto shownLast = text(engine->partialWords());
    ASSERT_FALSE(shownLast.empty());
    const auto outOfTime = engine->endUtteranceWithin(0);
    EXPECT_EQ(outOfTime.rfind(shownLast + " ", 0), 0u) << outOfTime;
    // Without growing decodes there is nothing to settle but a decode of the whole.
    engine->setGrowing(false);
    hearAll(*engine, audio);
    EXPECT_TRUE(engine->partialWords().empty());
    EXPECT_EQ(engine->endUtteranceWithin(0), "Go forward 10 meters.");
}

TEST(WhisperEngine, AGrowingDecodeThatStartsOverAgreesOnItsFirstPass) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    // In a growing decode's short tail of silence every one of goforward starts over once it has
    // written what it heard ("Go forward, 10. Go forward", "Go forward 10 meters. Go forward").
    auto engine = growingEveryHalfSecond(*folder);
    ASSERT_TRUE(engine);
    const auto audio =
        testaudio::joined({testaudio::silence(1), goforward(), testaudio::silence(1)});
    // Until its speech ends, 2.38 s into the clip, only growing decodes run: their first passes
    // agree, and none is decoded again in the window.
    const auto speechEnds = static_cast<std::size_t>((1 + 2.38) * 16000);
    std::string shown;
    for (std::size_t at = 0; at < speechEnds; at += 320) {
        engine->hear(std::span(audio).subspan(at, 320));
        if (!engine->partialWords().empty()) shown = engine->partialWords().front().spelling;
        EXPECT_LT(engine->lastFrames(), 3000u) << at;
    }
    EXPECT_EQ(shown, "Go");
    hearAll(*engine,
            std::vector(audio.begin() + static_cast<std::ptrdiff_t>(speechEnds), audio.end()));
    EXPECT_EQ(engine->endUtterance(), "Go forward 10 meters.");
}

TEST(WhisperEngine, TheDecodeAtTheQuietSettlesUnlessSpeechFollowedIt) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    std::string refusal;
    auto engine = WhisperEngine::load(*folder, "en-US", refusal);
    ASSERT_TRUE(engine) << refusal;
    const auto speech = goforward();
    // Hears `audio` in 20-ms steps up to the pause that ends its utterance: the frames of the
    // last decode then, and the settled text.
    const auto settle = [&](const std::vector<std::int16_t>& audio) {
        bool was = false;
        for (std::size_t at = 0; at < audio.size(); at += 320) {
            engine->hear(
                std::span(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
            if (was && !engine->inSpeech()) break;
            was = engine->inSpeech();
        }
        const auto frames = engine->lastFrames();
        return std::pair{frames, engine->endUtterance()};
    };
    auto audio = std::vector<std::int16_t>(16000, 0);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(audio.size() + 16000, 0);
    // Only quiet after it: no decode at the end.
    const auto [frames, settled] = settle(audio);
    EXPECT_EQ(settled, "Go forward 10 meters.");
    EXPECT_EQ(engine->lastFrames(), frames);

    // Speech 0.3 s into the quiet after "meters" (2.38 s into the clip): decoded at the end.
    audio.assign(16000, 0);
    audio.insert(audio.end(), speech.begin(), speech.begin() + 2.68 * 16000);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(audio.size() + 16000, 0);
    const auto settledAgain = settle(audio).second;
    EXPECT_NE(settledAgain.find("meters"), settledAgain.rfind("meters")) << settledAgain;
}

TEST(WhisperEngine, ADecodeThatStartsOverAfterTheSpeechSettlesItsFirstPass) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    const auto speech = testaudio::trimmed(goforward(), 0.15);
    struct Case {
        int times;      // goforward said that many times in a row
        bool prompted;  // after a settled text
        const char* settled;
        bool inWindow;  // whether the last decode was in the 30-s window
    };
    const Case cases[] = {
        // In its 5-s tail tiny writes the text, then starts over: the first pass settles.
        {1, false, "Go forward 10 meters.", false},
        // Said twice, the second pass lies within the speech: both settle.
        {2, false, "Go forward 10 meters. Go forward 10 meters.", true},
        // With a prompt the first pass may hold the prompt's words: the retries stay.
        {1, true, "Go forward 10 meters.", true},
    };
    for (const auto& c : cases) {
        std::string refusal;
        auto engine = WhisperEngine::load(*folder, "en-US", refusal);
        ASSERT_TRUE(engine) << refusal;
        auto audio = std::vector<std::int16_t>(16000, 0);
        // Said once before and settled, for a prompt.
        for (int said = 0; said < (c.prompted ? 2 : 1); ++said) {
            for (int i = 0; i < c.times; ++i)
                audio.insert(audio.end(), speech.begin(), speech.end());
            audio.resize(audio.size() + 32000, 0);
        }
        const auto texts = heard(*engine, audio);
        EXPECT_EQ(texts[texts.size() - 2], c.settled) << c.times << " " << c.prompted;
        EXPECT_EQ(engine->lastFrames() == 3000, c.inWindow) << c.times << " " << c.prompted;
    }
}

TEST(WhisperEngine, AfterTheAudioEndsOnlyTheSettledDecodeRunsAndByTheDeadline) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    auto engine = growingEveryHalfSecond(*folder);
    ASSERT_TRUE(engine);
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;  // none while the audio goes on
    engine->setDeadline([&] { return deadline; });
    const auto audio = testaudio::joined({testaudio::silence(1), goforward()});
    // The audio has ended: every growing decode gives up, and the last one decodes it all.
    deadline = Clock::now() + 1h;
    hearAll(*engine, audio);
    EXPECT_TRUE(engine->partialWords().empty());
    EXPECT_EQ(engine->endUtterance(), "Go forward 10 meters.");

    // Past the deadline, what was shown settles undecoded.
    deadline.reset();
    hearAll(*engine, audio);
    std::string shown;
    for (const auto& word : engine->partialWords()) shown += word.spelling + " ";
    ASSERT_FALSE(shown.empty());
    const auto frames = engine->lastFrames();
    deadline = Clock::now() - 1s;
    EXPECT_EQ(engine->endUtterance().rfind(shown, 0), 0u) << shown;
    EXPECT_EQ(engine->lastFrames(), frames);

    // The deadline passes during the last decode, at its start, in its encoder or among its
    // tokens (the decode asks at each step): what was shown still settles, perhaps with more.
    // Four more sessions' decoding: the plain build runs them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    for (const int steps : {1, 4, 12, 40}) {
        deadline.reset();
        hearAll(*engine, audio);
        std::string shownNow;
        for (const auto& word : engine->partialWords()) shownNow += word.spelling + " ";
        ASSERT_FALSE(shownNow.empty()) << steps;
        int asked = 0;
        engine->setDeadline(
            [&] { return std::optional(++asked > steps ? Clock::now() - 1s : Clock::now() + 1h); });
        const auto settled = engine->endUtterance();
        EXPECT_EQ((settled + " ").rfind(shownNow, 0), 0u) << steps << ": " << settled;
        engine->setDeadline([&] { return deadline; });
    }
#endif
}

TEST(WhisperEngine, RefusesALanguageTheModelDoesNotKnow) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    std::string refusal;
    EXPECT_FALSE(WhisperEngine::load(*folder, "tlh-US", refusal));
    EXPECT_NE(refusal.find("does not know the language"), std::string::npos) << refusal;
    EXPECT_FALSE(WhisperEngine::load("/nonexistent", "en-US", refusal));
    EXPECT_NE(refusal.find("vocab.json"), std::string::npos) << refusal;
}

TEST(WhisperEngine, ServesTheLocalesOfTheChosenModel) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    namespace fs = std::filesystem;
    const auto config =
        fs::temp_directory_path() / ("whisper-choice-" + std::to_string(::getpid()));
    fs::remove_all(config);
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = before ? before : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // No choice yet: PocketSphinx serves every locale.
    EXPECT_FALSE(engineForLocale("en-US"));
    namespace models = platform::linuxworld::models;
    ASSERT_TRUE(models::writeChosenModel(
        config / "dictate",
        models::ChosenModel{
            .kind = models::ModelKind::folder, .id = {}, .commit = {}, .folder = *folder}));
    struct Case {
        const char* locale;
        bool served;
    };
    for (const auto c : {Case{"en-US", true}, Case{"de_DE", true}, Case{"nb-NO", true},
                         Case{"tlh", false}, Case{"en-US/../../etc", false}, Case{"", false}}) {
        EXPECT_EQ(engineForLocale(c.locale).has_value(), c.served) << c.locale;
    }
    // The engine it loads hears the locale's language.
    const auto choice = engineForLocale("en-GB");
    ASSERT_TRUE(choice);
    EXPECT_FALSE(choice->punctuationTable);
    const std::atomic<bool> abandon = false;
    auto engine = choice->load(abandon);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->sampleRate(), 16000u);
    if (before) {
        ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(config);
}

TEST(WhisperEngine, AModelCutShortIsLostAndGivesNoWords) {
    const auto snapshot = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!snapshot) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    namespace fs = std::filesystem;
    const auto folder = fs::temp_directory_path() / ("whisper-cut-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(*snapshot)) {
        fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    std::string refusal;
    auto engine = WhisperEngine::load(folder, "en-US", refusal);
    ASSERT_TRUE(engine) << refusal;
    EXPECT_FALSE(engine->lost());
    auto audio = goforward();
    audio.resize(audio.size() + 16000, 0);
    fs::resize_file(folder / "model.safetensors", 0);
    EXPECT_EQ(heard(*engine, audio), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(engine->lost());
    fs::remove_all(folder);
}

// A menu of 30 s with few pauses (Debian's asterisk-core-sounds-es-g722), cut when it fills the
// window. Its decodes loop on a phrase said twice; every stretch of it still settles once, in
// order, and no word shown, settled or growing, changes or vanishes at a cut.
TEST(WhisperEngine, AnUtteranceCutAtTheWindowSettlesEveryStretchOnceInOrder) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "40 s of decoding: the plain build runs it";
#endif
    const std::string menu = "/usr/share/asterisk/sounds/es/conf-adminmenu-162.g722";
    if (!std::filesystem::is_regular_file(menu)) GTEST_SKIP() << menu << " is not installed";
    const auto raw = std::filesystem::temp_directory_path() /
                     ("dictate-menu-" + std::to_string(getpid()) + ".raw");
    const auto command = "ffmpeg -nostdin -loglevel error -y -i " + menu +
                         " -ar 16000 -ac 1 -f s16le " + raw.string();
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg could not convert " << menu;
    auto audio = testaudio::samplesOf(raw);
    std::filesystem::remove(raw);
    audio.insert(audio.end(), 16000, 0);
    ASSERT_GT(audio.size(), 29u * 16000);

    const auto engine = growingEveryHalfSecond(*folder, "es-MX");
    ASSERT_TRUE(engine);
    const auto heard = dictated(*engine, audio);
    EXPECT_GE(heard.cuts, 1);
    // Words of the menu's start, middle and end (tiny's spelling of them).
    expectEveryStretchOnceInOrder(heard, {"silencio", "candado", "expulsar", "propio", "salir"});
}

// Real speech that fills the window is cut at a sentence end, every stretch settled once, in
// order, and the words the growing text showed past the cut stay shown.
TEST(WhisperEngine, WordsAgreedPastACutStayShownInTheNextUtterance) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "30 s of decoding: the plain build runs it";
#endif
    const auto audio = passage();
    ASSERT_GT(audio.size(), 30u * 16000);
    const auto engine = growingEveryHalfSecond(*folder);
    ASSERT_TRUE(engine);
    const auto heard = dictated(*engine, audio);
    EXPECT_EQ(heard.cuts, 1);
    expectEveryStretchOnceInOrder(heard, {"dashwood", "selfish", "himself", "forward", "meters"});
}

// The words a cut carries go with the audio it handed back: a stop right after the cut settles
// them; other audio heard first opens an utterance without them.
TEST(WhisperEngine, ACutsCarriedWordsGoWithTheAudioItHandedBack) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "two windows of decoding: the plain build runs it";
#endif
    const auto audio = passage();
    // A fresh engine with a growing decode every 2 s (however long decoding takes here), cut at
    // the window: the audio it handed back, and the words it showed past the settled ones.
    struct Cut {
        std::unique_ptr<WhisperEngine> engine;
        std::vector<std::int16_t> unsettled;
        std::string past;
    };
    const auto cutAtTheWindow = [&] {
        Cut cut;
        std::string refusal;
        cut.engine = WhisperEngine::load(
            *folder, "en-US", refusal, WhisperEngine::Context::sized, WhisperEngine::tailSeconds,
            GrowingStep{.leastSeconds = 2, .perDecode = 0, .quickPerDecode = 0});
        EXPECT_TRUE(cut.engine) << refusal;
        if (!cut.engine) return cut;
        auto& engine = *cut.engine;
        std::vector<std::string> shown;
        for (std::size_t at = 0;
             engine.utteranceSeconds() < *engine.longestUtteranceSeconds() && at < audio.size();
             at += 320) {
            engine.hear(
                std::span(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
            shown.clear();
            for (const auto& word : engine.partialWords()) shown.push_back(word.spelling);
        }
        const auto settled = wordsOf(engine.cutUtterance(cut.unsettled));
        shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(settled.size(), shown.size())));
        cut.past = joinedWords(shown);
        return cut;
    };
    const auto shownNow = [](const WhisperEngine& engine) {
        std::vector<std::string> words;
        for (const auto& word : engine.partialWords()) words.push_back(word.spelling);
        return joinedWords(words);
    };
    {
        const auto [engine, unsettled, past] = cutAtTheWindow();
        ASSERT_TRUE(engine);
        ASSERT_FALSE(past.empty());
        // As the worker hears it: at once, without growing decodes.
        engine->reset();
        engine->setGrowing(false);
        engine->hear(unsettled);
        EXPECT_EQ(shownNow(*engine), past);
        EXPECT_EQ(engine->endUtteranceWithin(0), past);
    }
    {
        const auto [engine, unsettled, past] = cutAtTheWindow();
        ASSERT_TRUE(engine);
        ASSERT_FALSE(past.empty());
        engine->setGrowing(false);
        engine->hear(testaudio::silence(0.1));
        engine->hear(unsettled);
        EXPECT_EQ(shownNow(*engine), "");
    }
}

// Sessions that say their sentences again, so that the prompt of the earlier settled text holds
// what comes next: each repeat settles the words said the first time, and each growing text is
// a start of them.
TEST(WhisperEngine, ThePromptAddsNoWordsToASentenceSaidAgain) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "four dozen decodes: the plain build runs it";
#endif
    struct Session {
        std::vector<const char*> clips;
        const char* fault;  // what tiny's growing decodes of the repeat agreed on before
    };
    for (const auto& session : {
             // In a 1-s tail: "Had he married a more immeable, he might have been still more
             // than he" at 3 s of 6.4.
             Session{{"0920", "0930"}, "the prompt's words past the audio"},
             // In the 5-s tail too: "he might have been still more than he" 1.5 s into 0920,
             // before "Had he" (the prompt's "ill-disposed, had he married ... he might have
             // been"), and later "... a more immeable woman, he might have been still more".
             Session{{"0890", "0920"}, "the prompt's words before the audio's"},
         }) {
        SCOPED_TRACE(session.fault);
        const auto engine = growingEveryHalfSecond(*folder);
        ASSERT_TRUE(engine);
        struct Said {
            std::vector<std::int16_t> audio;
            std::vector<std::string> words;  // settled the first time
        };
        std::vector<Said> sentences;
        for (const char* clip : session.clips) {
            auto audio = testaudio::testData(
                std::string("librivox/sense_and_sensibility_01_austen_64kb-") + clip + ".wav");
            ASSERT_FALSE(audio.empty()) << clip;
            audio.insert(audio.end(), 2 * 16000, 0);
            sentences.push_back({std::move(audio), {}});
        }
        // Said first without growing decodes, each settled by one decode.
        engine->setGrowing(false);
        for (auto& s : sentences) {
            const auto texts = heard(*engine, s.audio);
            ASSERT_EQ(texts.size(), 2u);
            s.words = plainWords(texts.front());
            ASSERT_FALSE(s.words.empty());
        }
        engine->setGrowing(true);
        for (const auto& s : sentences) {
            std::string settled, shown;
            bool was = false;
            for (std::size_t at = 0; at < s.audio.size(); at += 320) {
                engine->hear(std::span(s.audio).subspan(
                    at, std::min<std::size_t>(320, s.audio.size() - at)));
                std::string now;
                for (const auto& word : engine->partialWords()) now += word.spelling + " ";
                if (now != shown) {
                    const auto growing = plainWords(now);
                    EXPECT_TRUE(growing.size() <= s.words.size() &&
                                std::equal(growing.begin(), growing.end(), s.words.begin()))
                        << engine->utteranceSeconds() << " s: " << now;
                    shown = now;
                }
                if (was && !engine->inSpeech()) settled = engine->endUtterance();
                was = engine->inSpeech();
            }
            EXPECT_EQ(plainWords(settled), s.words) << settled;
        }
    }
}
