// What the PocketSphinx engine remembers of each microphone: the long-term cepstral mean, its
// state file read back with the care due to any outside file, and a session that starts from
// the mean an earlier one left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <string>

#include "platform/linux/speech/engines/pocketsphinx/Decoder.h"
#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/PocketSphinxEngine.h"
#include "platform/linux/speech/engines/pocketsphinx/microphone/LongTermMean.h"
#include "platform/linux/speech/engines/pocketsphinx/microphone/MicrophoneMemory.h"
#include "platform/posix/DueWrites.h"
#include "tests/unit/TestAudio.h"
#include "tests/unit/TestFiles.h"

namespace fs = std::filesystem;
using namespace platform::linuxworld;
using namespace platform::linuxworld::pocketsphinx;
using testaudio::samplesOf;

namespace {

const fs::path goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr const char* model = "/models/en-us";

class StateFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dictate-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "dictate";
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary) << contents;
    }

    fs::path root_;
    fs::path folder_;
};

LongTermMean someMean(std::size_t length = 13) {
    LongTermMean mean{.mean = {}, .frames = 250};
    for (std::size_t i = 0; i < length; ++i) mean.mean.push_back(40.5 - 3.25 * double(i));
    return mean;
}

TEST(SpeechStateFolder, FollowsTheBaseDirectoryConvention) {
    EXPECT_EQ(stateFolder("/state", "/home/u"), fs::path("/state/dictate"));
    EXPECT_EQ(stateFolder(nullptr, "/home/u"), fs::path("/home/u/.local/state/dictate"));
    EXPECT_EQ(stateFolder("", "/home/u"), fs::path("/home/u/.local/state/dictate"));
    EXPECT_EQ(stateFolder("state", "/home/u"), fs::path("/home/u/.local/state/dictate"));
    EXPECT_EQ(stateFolder("state", "home"), std::nullopt);
    EXPECT_EQ(stateFolder(nullptr, nullptr), std::nullopt);
}

TEST(SpeechLongTermMean, WeighsEveryFrameUpToTenMinutesOfSpeech) {
    LongTermMean mean{.mean = {10, 0}, .frames = 0};
    mean.add({.sum = {200, 100}, .frames = 10});  // the model's mean has no weight
    EXPECT_DOUBLE_EQ(mean.mean[0], 20);
    EXPECT_DOUBLE_EQ(mean.mean[1], 10);
    mean.add({.sum = {0, 0}, .frames = 30});
    EXPECT_DOUBLE_EQ(mean.mean[0], 5);
    EXPECT_DOUBLE_EQ(mean.frames, 40);
    mean.add({.sum = {1, 1}, .frames = 0});     // nothing heard
    mean.add({.sum = {1, 1, 1}, .frames = 3});  // another model's length
    EXPECT_DOUBLE_EQ(mean.frames, 40);

    LongTermMean full{.mean = {0}, .frames = LongTermMean::mostFrames};
    full.add({.sum = {6000}, .frames = 600});
    EXPECT_DOUBLE_EQ(full.frames, LongTermMean::mostFrames);
    EXPECT_DOUBLE_EQ(full.mean[0], 6000 / LongTermMean::mostFrames);
}

TEST_F(StateFolder, AMeanRememberedIsRecalledForItsMicrophoneAndModelOnly) {
    const MicrophoneMemory memory(folder_, model);
    const std::string microphone = "alsa_input.usb-0d8c_C-Media.analog-mono";
    EXPECT_EQ(memory.recall(microphone, 13), std::nullopt);
    memory.remember(microphone, someMean());
    const auto recalled = memory.recall(microphone, 13);
    ASSERT_TRUE(recalled);
    EXPECT_EQ(recalled->mean, someMean().mean);
    EXPECT_EQ(recalled->frames, 250);

    EXPECT_EQ(memory.recall("another", 13), std::nullopt);
    EXPECT_EQ(memory.recall(microphone, 12), std::nullopt);
    EXPECT_EQ(MicrophoneMemory(folder_, "/models/fr").recall(microphone, 13), std::nullopt);
    // Only the mean and the temporary file's rename: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    // The name stays the same from one build to the next, or the means remembered are lost.
    EXPECT_EQ(memory.fileFor(microphone), folder_ / "cepstral-mean-cc79256c27bc2db2");
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(StateFolder, AnIdentifierNeverBecomesAPath) {
    const MicrophoneMemory memory(folder_, model);
    for (const std::string& microphone : std::vector<std::string>{
             "../../escaped", "/etc/passwd", "with space\nand line", std::string(600, '%')}) {
        memory.remember(microphone, someMean());
        const auto file = memory.fileFor(microphone);
        EXPECT_EQ(file.parent_path(), folder_) << microphone;
        EXPECT_EQ(file.filename().string().find_first_not_of("cepstral-mean0123456789abcdef"),
                  std::string::npos)
            << microphone;
        EXPECT_TRUE(memory.recall(microphone, 13)) << microphone;
    }
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    // One whose file could not be read back is not remembered at all.
    const std::string huge(MicrophoneMemory::largestFile, 'x');
    memory.remember(huge, someMean());
    EXPECT_FALSE(fs::exists(memory.fileFor(huge)));
}

TEST_F(StateFolder, AnythingButAMeanWrittenHereIsIgnoredAndReplaced) {
    const MicrophoneMemory memory(folder_, model);
    const std::string microphone = "mic";
    memory.remember(microphone, someMean());
    const auto file = memory.fileFor(microphone);
    const std::string good = contentsOf(file);
    const auto replaced = [&](std::string_view what, std::string_view with) {
        std::string text = good;
        text.replace(text.find(what), what.size(), with);
        return text;
    };
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"damaged",
         "\x7f"
         "ELF\x02\x01\x01 not a mean"},
        {"cut short", good.substr(0, good.size() - 9)},
        {"without its last line feed", good.substr(0, good.size() - 1)},
        {"a line more", good + "mean 1\n"},
        {"a later version", replaced("mean 1\n", "mean 2\n")},
        {"another microphone's", replaced("microphone mic", "microphone mic2")},
        {"another model's", replaced("model /models/en-us", "model /models/fr")},
        {"no frames", replaced("frames 250", "frames 0")},
        {"more frames than kept", replaced("frames 250", "frames 1e9")},
        {"frames not a number", replaced("frames 250", "frames lots")},
        {"a coefficient too large", replaced("40.5", "4050")},
        {"not a number", replaced("40.5", "nan")},
        {"infinite", replaced("40.5", "inf")},
        {"a coefficient short", replaced(" 40.5", "")},
        {"a coefficient more", replaced(" 40.5", " 40.5 1")},
        {"two spaces", replaced(" 40.5", "  40.5")},
        {"huge", good + std::string(MicrophoneMemory::largestFile, '#')},
    };
    for (const auto& bad : cases) {
        write(file, bad.contents);
        EXPECT_EQ(memory.recall(microphone, 13), std::nullopt) << bad.name;
        memory.remember(microphone, someMean());
        EXPECT_EQ(contentsOf(file), good) << bad.name;
    }
}

TEST_F(StateFolder, AFileThatIsNotARegularOneIsNeverWaitedOnOrRead) {
    const MicrophoneMemory memory(folder_, model);
    fs::create_directories(folder_);
    const auto file = memory.fileFor("mic");

    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // a writer that never comes
    EXPECT_EQ(memory.recall("mic", 13), std::nullopt);
    memory.remember("mic", someMean());  // the FIFO is replaced, never opened for writing
    EXPECT_TRUE(memory.recall("mic", 13));

    fs::remove(file);
    fs::create_directory(file);  // unreadable as a file, and not to be renamed over
    EXPECT_EQ(memory.recall("mic", 13), std::nullopt);
    memory.remember("mic", someMean());
    EXPECT_EQ(memory.recall("mic", 13), std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    fs::remove(file);
    {
        // A sparse gigabyte: refused by its size, not read.
        std::ofstream sparse(file, std::ios::binary);
        sparse.seekp((1 << 30) - 1);
        sparse.put('\n');
    }
    EXPECT_EQ(memory.recall("mic", 13), std::nullopt);
}

TEST_F(StateFolder, AFolderThatCannotBeWrittenMeansNoMemory) {
    write(root_ / "file", "");
    const MicrophoneMemory memory(root_ / "file" / "dictate", model);
    memory.remember("mic", someMean());
    EXPECT_EQ(memory.recall("mic", 13), std::nullopt);
}

TEST(SpeechDecoderCepstralMean, TheMeanGivenIsTheOneSubtractedThroughoutTheUtterance) {
    auto decoder = Decoder::load(embeddedEnglishModel(), ModelFileAccess::mapped);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->cepstrumLength(), 13u);
    const auto starting = decoder->cepstralMean();
    EXPECT_NEAR(starting[0], 41.0, 1e-4);  // the model's feat.params
    auto mean = someMean().mean;
    decoder->useCepstralMean(mean);
    decoder->startUtterance();
    decoder->process(samplesOf(goForward));
    for (std::size_t i = 0; i < mean.size(); ++i)
        EXPECT_NEAR(decoder->cepstralMean()[i], mean[i], 1e-4);
    decoder->endUtterance();
    const auto heard = decoder->cepstralSums();
    EXPECT_GT(heard.frames, 100);  // the speech of 2.8 s, not its silence
    EXPECT_LT(heard.frames, 280);
    decoder->useCepstralMean({1, 2});  // another length
    EXPECT_NEAR(decoder->cepstralMean()[0], heard.sum[0] / heard.frames, 1e-3);
}

// The engine hears `samples` as one utterance and closes it.
std::string utterance(SpeechEngine& engine, const std::vector<std::int16_t>& samples) {
    engine.reset();
    for (std::size_t at = 0; at < samples.size(); at += 640) {
        engine.hear(
            std::span(samples).subspan(at, std::min<std::size_t>(640, samples.size() - at)));
    }
    return engine.endUtterance();
}

// One session: the engine hears goforward on `microphone` and is gone.
std::string session(const fs::path& folder, const std::string& microphone) {
    const std::atomic<bool> abandon{false};
    auto engine = engineFor(embeddedEnglishModel(), folder)(abandon);
    if (!engine) return "(no engine)";
    engine->hearFrom(microphone);
    return utterance(*engine, samplesOf(goForward));
}

// Until every write due is done, as the exit waits for them.
bool written() {
    return platform::posix::awaitDueWritesUntil(platform::posix::DueClock::now() +
                                                std::chrono::seconds(60));
}

// The file is written once the worker is idle, after the utterance's words have gone out, once
// for each change; a change still due when the engine goes (the end of the session) is written
// then, and so is one due for a microphone the audio leaves.
TEST_F(StateFolder, TheMeanIsWrittenWhenIdleOnceForEachChangeAndAtTheEnd) {
    const MicrophoneMemory memory(folder_, embeddedEnglishModel().acousticModel.string());
    const std::atomic<bool> abandon{false};
    auto engine = engineFor(embeddedEnglishModel(), folder_)(abandon);
    ASSERT_TRUE(engine);
    engine->hearFrom("mic");
    EXPECT_EQ(utterance(*engine, samplesOf(goForward)), "go forward ten meters");
    // Due, but not written before the worker rests, however long it takes to.
    EXPECT_FALSE(platform::posix::awaitDueWritesUntil(platform::posix::DueClock::now() +
                                                      std::chrono::milliseconds(200)));
    EXPECT_FALSE(fs::exists(memory.fileFor("mic")));
    engine->idle();
    ASSERT_TRUE(written());
    const auto first = memory.recall("mic", 13);
    ASSERT_TRUE(first);

    // Nothing new, nothing written: neither when idle nor after an utterance without words.
    fs::remove(memory.fileFor("mic"));
    engine->idle();
    EXPECT_EQ(utterance(*engine, std::vector<std::int16_t>(32000, 0)), "");
    engine->idle();
    ASSERT_TRUE(written());
    EXPECT_FALSE(fs::exists(memory.fileFor("mic")));

    // Another microphone: what is due for the first one goes to be written as it is left.
    EXPECT_EQ(utterance(*engine, samplesOf(goForward)), "go forward ten meters");
    engine->hearFrom("other");
    ASSERT_TRUE(written());
    const auto second = memory.recall("mic", 13);
    ASSERT_TRUE(second);
    EXPECT_GT(second->frames, first->frames + 100);  // both utterances
    EXPECT_FALSE(fs::exists(memory.fileFor("other")));

    EXPECT_EQ(utterance(*engine, samplesOf(goForward)), "go forward ten meters");
    engine.reset();
    const auto other = memory.recall("other", 13);
    ASSERT_TRUE(other);
    EXPECT_GT(other->frames, 100);
    EXPECT_LT(other->frames, second->frames);  // its own utterance alone
}

TEST_F(StateFolder, ASessionStartsFromTheMeanTheLastOneOnItsMicrophoneLeft) {
    EXPECT_EQ(session(folder_, "mic"), "go forward ten meters");
    const MicrophoneMemory memory(folder_, embeddedEnglishModel().acousticModel.string());
    const auto first = memory.recall("mic", 13);
    ASSERT_TRUE(first);
    EXPECT_GT(first->frames, 100);

    // The second session's utterance is added to the first one's mean, not to the model's
    // starting mean: it started from what the first left, weighed as a second of speech.
    EXPECT_EQ(session(folder_, "mic"), "go forward ten meters");
    const auto second = memory.recall("mic", 13);
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->frames, LongTermMean::rememberedFrames + first->frames, 2);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_NEAR(second->mean[i], first->mean[i], 0.05);

    // Another microphone starts from the model's mean, and leaves the first one's alone.
    session(folder_, "other");
    EXPECT_NEAR(memory.recall("other", 13)->frames, first->frames, 2);
    EXPECT_NEAR(memory.recall("mic", 13)->frames, second->frames, 0);

    // A mean off this voice's but near the model's is used, and the utterance's speech moves it
    // as it comes: the words are heard all the same.
    auto off = *second;
    for (double& value : off.mean) value -= 12;
    memory.remember("mic", off);
    EXPECT_NE(session(folder_, "mic").find("go forward ten meters"), std::string::npos);
    EXPECT_NEAR(memory.recall("mic", 13)->frames, LongTermMean::rememberedFrames + first->frames,
                2);
    EXPECT_NEAR(memory.recall("mic", 13)->mean[0], first->mean[0], 6);

    // One far off the model's is not: the session starts from the model's mean and replaces it.
    auto far = *second;
    far.mean[0] += 55;
    memory.remember("mic", far);
    EXPECT_EQ(session(folder_, "mic"), "go forward ten meters");
    EXPECT_NEAR(memory.recall("mic", 13)->frames, first->frames, 2);
}

// A sound changed under a running session (the input volume turned down by 30 dB) is learned
// within an utterance or two, however much speech the mean weighs; speech as loud as before, or a
// cough, moves it as little as ever.
TEST(SpeechLongTermMean, AnUtteranceOfChangedEnergyOutweighsAFullMean) {
    const auto heard = [](double energy, double frames) {
        LongTermMean mean{.mean = {48, 2}, .frames = LongTermMean::mostFrames};
        mean.add({.sum = {energy * frames, 2 * frames}, .frames = frames});
        return mean;
    };
    const auto quieter = heard(18, 300);
    EXPECT_DOUBLE_EQ(quieter.mean[0], (48 * LongTermMean::rememberedFrames + 18 * 300) /
                                          (LongTermMean::rememberedFrames + 300));
    EXPECT_DOUBLE_EQ(quieter.frames, LongTermMean::rememberedFrames + 300);
    EXPECT_NEAR(heard(40, 300).mean[0], 48, 0.05);  // within the energy of ordinary speech
    EXPECT_NEAR(heard(18, 50).mean[0], 48, 0.05);   // too short to tell
    EXPECT_DOUBLE_EQ(heard(40, 300).frames, LongTermMean::mostFrames);
}

TEST(SpeechLongTermMean, ARememberedMeanIsNearTheModelsOrRefused) {
    const std::vector<double> start = {41, -5, 0};
    const struct {
        const char* name;
        std::vector<double> mean;
        bool near;
    } cases[] = {
        {"the model's own", start, true},
        {"a voice 30 dB quieter", {13, -1, 0.3}, true},
        {"energy at the bound", {41 + LongTermMean::farthestEnergy, -5, 0}, true},
        {"energy past it", {41 + LongTermMean::farthestEnergy + 1, -5, 0}, false},
        {"energy edited to 95", {95, -5, 0}, false},
        {"a shape coefficient past its bound",
         {41, -5 - LongTermMean::farthestShape - 1, 0},
         false},
        {"not a number", {41, std::nan(""), 0}, false},
        {"another length", {41, -5}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LongTermMean{.mean = c.mean}.near(start), c.near) << c.name;
    }
}

}  // namespace
