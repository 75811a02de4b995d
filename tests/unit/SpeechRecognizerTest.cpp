// The PocketSphinx recognizer on Debian's en-US model and recorded speech, with a main queue of
// the test's own: partial and final results, audio that arrived while the model loaded, pauses
// that end one task and begin the next, silence, dropped tasks, other capture formats and
// damaged models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/audio/PcmBuffer.h"
#include "platform/linux/speech/RecognitionErrors.h"
#include "platform/linux/speech/Recognizer.h"
#include "platform/linux/speech/SpeechRequest.h"
#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/PocketSphinxEngine.h"
#include "platform/linux/speech/engines/pocketsphinx/microphone/MicrophoneMemory.h"
#include "platform/linux/speech/formatting/TextFormat.h"
#include "tests/unit/TestAudio.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::linuxworld;
using namespace platform::linuxworld::pocketsphinx;
using namespace std::chrono_literals;
using testaudio::samplesOf;

namespace {

const fs::path goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr std::size_t samplesPerBuffer = 320;  // 20 ms at 16 kHz, as capture delivers them

// goforward and a second of silence, twice: two utterances, each ended by its pause.
std::vector<std::int16_t> goForwardTwice() {
    const auto once = testaudio::joined({samplesOf(goForward), testaudio::silence(1)});
    return testaudio::joined({once, once});
}

// The main queue: results are posted from the worker and run here, on the test's thread.
class TestQueue {
  public:
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        changed_.notify_one();
    }

    // Runs posted work until `done` holds; false when it does not within the time.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return !work_.empty(); })) return false;
            auto work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
        }
        return true;
    }

    bool hasWork() {
        std::lock_guard lock(mutex_);
        return !work_.empty();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
};

struct Heard {
    std::optional<RecognitionResult> result;
    std::optional<RecognitionError> error;
    bool isEnd() const { return !result || result->isFinal; }
};

std::vector<SampleBufferRef> buffersOf(const std::vector<std::int16_t>& samples,
                                       PcmFormat format = {},
                                       std::shared_ptr<const std::string> microphone = nullptr) {
    std::vector<SampleBufferRef> buffers;
    const std::size_t step = samplesPerBuffer * format.sampleRate / 16000 * format.channels;
    for (std::size_t at = 0; at < samples.size(); at += step) {
        auto buffer = std::make_shared<PcmBuffer>();
        buffer->format = format;
        buffer->microphone = microphone;
        buffer->samples.assign(samples.begin() + at,
                               samples.begin() + std::min(samples.size(), at + step));
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// The efforts a worker asked of its engine, in order.
struct Efforts {
    std::mutex mutex;
    std::vector<SpeechEngine::Effort> asked;
    int resets = 0;                      // the utterances begun afresh
    std::vector<int> resetsBeforeAsked;  // for each effort asked, the resets before it
    // The effort the engine says it starts with. The engine it wraps may itself start quick on a
    // busy machine, which the tests must not depend on: unless told, it says thorough.
    SpeechEngine::Effort startsWith = SpeechEngine::Effort::thorough;

    std::vector<SpeechEngine::Effort> seen() {
        std::lock_guard lock(mutex);
        return asked;
    }
};

// An engine that hears nothing until it is let go, the way a worker on a busy machine falls
// behind: meanwhile the audio waits in the requests.
class HeldEngine final : public SpeechEngine {
  public:
    HeldEngine(std::unique_ptr<SpeechEngine> engine, std::shared_future<void> released,
               std::shared_ptr<Efforts> efforts)
        : engine_(std::move(engine)), released_(std::move(released)), efforts_(std::move(efforts)) {
        if (efforts_->startsWith == Effort::quick) engine_->setEffort(Effort::quick);
    }

    std::uint32_t sampleRate() const override { return engine_->sampleRate(); }
    void hear(std::span<const std::int16_t> samples) override {
        released_.wait();
        engine_->hear(samples);
    }
    bool inSpeech() const override { return engine_->inSpeech(); }
    double utteranceSeconds() const override { return engine_->utteranceSeconds(); }
    std::vector<HeardWord> partialWords() const override { return engine_->partialWords(); }
    std::string endUtterance() override { return engine_->endUtterance(); }
    void reset() override {
        {
            std::lock_guard lock(efforts_->mutex);
            ++efforts_->resets;
        }
        engine_->reset();
    }
    void setEffort(Effort effort) override {
        {
            std::lock_guard lock(efforts_->mutex);
            efforts_->asked.push_back(effort);
            efforts_->resetsBeforeAsked.push_back(efforts_->resets);
        }
        engine_->setEffort(effort);
    }
    void hearFrom(const std::string& microphone) override { engine_->hearFrom(microphone); }
    void idle() override { engine_->idle(); }
    Effort effort() const override { return efforts_->startsWith; }

  private:
    std::unique_ptr<SpeechEngine> engine_;
    std::shared_future<void> released_;
    std::shared_ptr<Efforts> efforts_;
};

// Polls until `done` holds; false when it does not within a minute (a hung worker).
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class SpeechRecognizerTest : public ::testing::Test {
  protected:
    std::shared_ptr<Recognizer> recognizerFor(ModelFiles model) {
        return recognizerWith(engineFor(std::move(model)));
    }

    std::shared_ptr<Recognizer> recognizerWith(
        LoadSpeechEngine load, std::optional<double> finishWithinSeconds = std::nullopt) {
        return std::make_shared<Recognizer>(
            std::move(load), textFormatFor("en-US", std::nullopt),
            [this](std::function<void()> work) { queue_.post(std::move(work)); },
            finishWithinSeconds);
    }

    // The en-US engine, holding back until `released` is ready; its load, until `loaded` is.
    std::shared_ptr<Recognizer> heldRecognizer(
        std::shared_future<void> released,
        std::shared_ptr<Efforts> efforts = std::make_shared<Efforts>(),
        std::shared_future<void> loaded = readyFuture()) {
        return recognizerWith([load = engineFor(embeddedEnglishModel()), released, efforts,
                               loaded](const std::atomic<bool>& abandon) {
            loaded.wait();
            std::unique_ptr<SpeechEngine> engine = load(abandon);
            if (engine) engine = std::make_unique<HeldEngine>(std::move(engine), released, efforts);
            return engine;
        });
    }

    static std::shared_future<void> readyFuture() {
        std::promise<void> ready;
        ready.set_value();
        return ready.get_future().share();
    }

    // A task as the core starts one: partial results asked for, every callback kept.
    struct Started {
        RecognitionRequestRef request;
        std::shared_ptr<RecognitionTask> task;
        std::shared_ptr<std::vector<Heard>> heard = std::make_shared<std::vector<Heard>>();
    };

    Started start(SpeechRecognizer& recognizer) {
        Started started;
        started.request = makeRequest();
        started.task = recognizer.recognitionTask(
            started.request, [heard = started.heard](const auto& result, const auto& error) {
                heard->push_back({result, error});
            });
        return started;
    }

    static RecognitionRequestRef makeRequest() {
        auto request = std::make_shared<SpeechRequest>();
        request->shouldReportPartialResults = true;
        request->requiresOnDeviceRecognition = true;
        request->addsPunctuation = true;
        return request;
    }

    static void append(AudioBufferRecognitionRequest& request,
                       const std::vector<SampleBufferRef>& buffers) {
        for (const auto& buffer : buffers) request.appendAudioSampleBuffer(buffer);
    }

    bool runUntilEnd(const Started& started, std::chrono::seconds timeout = 60s) {
        return queue_.runUntil(
            [&] { return !started.heard->empty() && started.heard->back().isEnd(); }, timeout);
    }

    TestQueue queue_;
};

TEST_F(SpeechRecognizerTest, AudioQueuedWhileTheModelLoadsIsAllHeardGrowingThenFinal) {
    std::promise<void> loaded;
    auto recognizer =
        heldRecognizer(readyFuture(), std::make_shared<Efforts>(), loaded.get_future().share());
    ASSERT_TRUE(recognizer->supportsOnDeviceRecognition());
    auto started = start(*recognizer);
    // All of it before the model is ready, however long this thread waits for a core.
    append(*started.request, buffersOf(samplesOf(goForward)));
    started.request->endAudio();
    loaded.set_value();
    ASSERT_TRUE(runUntilEnd(started));

    const auto& heard = *started.heard;
    ASSERT_GE(heard.size(), 3u);
    std::size_t longestPartial = 0;
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
        ASSERT_TRUE(heard[i].result && !heard[i].error);
        EXPECT_FALSE(heard[i].result->isFinal);
        EXPECT_FALSE(heard[i].result->hasSpeechRecognitionMetadata);
        const auto& text = heard[i].result->bestTranscription.formattedString;
        longestPartial = std::max(longestPartial, text.size());
        // Written as the settled text will be, without its closing full stop.
        EXPECT_TRUE(text.empty() ||
                    (std::isupper(static_cast<unsigned char>(text[0])) && !text.ends_with('.')))
            << text;
        // A growing text the same as the one before it is not written.
        if (i > 0) {
            EXPECT_NE(text, heard[i - 1].result->bestTranscription.formattedString);
        }
    }
    EXPECT_GT(longestPartial, heard.front().result->bestTranscription.formattedString.size());
    ASSERT_TRUE(heard.back().result);
    EXPECT_FALSE(heard.back().error);
    EXPECT_TRUE(heard.back().result->isFinal);
    EXPECT_TRUE(heard.back().result->hasSpeechRecognitionMetadata);
    EXPECT_EQ(heard.back().result->bestTranscription.formattedString, "Go forward 10 meters.");
}

TEST_F(SpeechRecognizerTest, WithoutPartialResultsOnlyTheFinalOneComes) {
    auto recognizer = recognizerFor(embeddedEnglishModel());
    Started started;
    started.request = std::make_shared<SpeechRequest>();
    started.task = recognizer->recognitionTask(
        started.request, [heard = started.heard](const auto& result, const auto& error) {
            heard->push_back({result, error});
        });
    append(*started.request, buffersOf(samplesOf(goForward)));
    started.request->endAudio();
    ASSERT_TRUE(runUntilEnd(started));
    ASSERT_EQ(started.heard->size(), 1u);
    EXPECT_EQ(started.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");
}

TEST_F(SpeechRecognizerTest, APauseEndsTheTaskAndWhatFollowsItGoesToTheNextTask) {
    auto recognizer = recognizerFor(embeddedEnglishModel());
    auto first = start(*recognizer);
    // Both utterances go into the first request, as they do while the main thread has not yet
    // seen the first final result.
    const auto samples = goForwardTwice();
    append(*first.request, buffersOf(samples));
    ASSERT_TRUE(runUntilEnd(first));
    EXPECT_EQ(first.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");

    auto second = start(*recognizer);
    first.task.reset();
    ASSERT_TRUE(runUntilEnd(second));
    ASSERT_TRUE(second.heard->back().result);
    EXPECT_EQ(second.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");
}

// The session ends at the final result of the task whose audio ended, so a pause heard after the
// end must not split off what followed it.
TEST_F(SpeechRecognizerTest, AfterTheEndOfAudioEverythingQueuedIsOneFinalResult) {
    std::promise<void> release;
    auto recognizer = heldRecognizer(release.get_future().share());
    auto started = start(*recognizer);
    const auto samples = goForwardTwice();
    append(*started.request, buffersOf(samples));
    started.request->endAudio();
    release.set_value();
    ASSERT_TRUE(runUntilEnd(started));
    ASSERT_TRUE(started.heard->back().result);
    EXPECT_TRUE(started.heard->back().result->isFinal);
    EXPECT_EQ(started.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters go forward 10 meters.");
}

// The editor stops just after a pause: the worker has already sent that utterance's result on
// its way to the main thread when the audio ends, and the words spoken after the pause must
// still come, in the same task, before the session ends at its final result.
TEST_F(SpeechRecognizerTest, AudioThatEndsWhileAPauseSplitIsOnItsWayIsHeardToTheEnd) {
    auto recognizer = recognizerFor(embeddedEnglishModel());
    Started started;
    started.request = std::make_shared<SpeechRequest>();  // no partial results: only the split
    started.task = recognizer->recognitionTask(
        started.request, [heard = started.heard](const auto& result, const auto& error) {
            heard->push_back({result, error});
        });
    const auto samples = goForwardTwice();
    append(*started.request, buffersOf(samples));
    ASSERT_TRUE(eventually([&] { return queue_.hasWork(); }));
    started.request->endAudio();
    ASSERT_TRUE(runUntilEnd(started));

    const auto& heard = *started.heard;
    ASSERT_EQ(heard.size(), 2u);
    ASSERT_TRUE(heard[0].result && heard[1].result);
    EXPECT_FALSE(heard[0].result->isFinal);
    EXPECT_TRUE(heard[0].result->hasSpeechRecognitionMetadata);
    EXPECT_EQ(heard[0].result->bestTranscription.formattedString, "Go forward 10 meters.");
    EXPECT_TRUE(heard[1].result->isFinal);
    EXPECT_EQ(heard[1].result->bestTranscription.formattedString, "Go forward 10 meters.");
}

// What the worker asks of its engine and posts to the main thread, in order.
struct CallLog {
    std::mutex mutex;
    std::vector<std::string> calls;

    std::size_t add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        return calls.size() - 1;
    }
};

// The real engine, each end of an utterance with words and each rest of the worker logged.
class LoggedEngine final : public SpeechEngine {
  public:
    LoggedEngine(std::unique_ptr<SpeechEngine> engine, std::shared_ptr<CallLog> log)
        : engine_(std::move(engine)), log_(std::move(log)) {}

    std::uint32_t sampleRate() const override { return engine_->sampleRate(); }
    void hear(std::span<const std::int16_t> samples) override { engine_->hear(samples); }
    bool inSpeech() const override { return engine_->inSpeech(); }
    double utteranceSeconds() const override { return engine_->utteranceSeconds(); }
    std::vector<HeardWord> partialWords() const override { return engine_->partialWords(); }
    std::string endUtterance() override {
        auto words = engine_->endUtterance();
        if (!words.empty()) log_->add("words");
        return words;
    }
    void reset() override { engine_->reset(); }
    void setEffort(Effort effort) override { engine_->setEffort(effort); }
    void hearFrom(const std::string& microphone) override { engine_->hearFrom(microphone); }
    void idle() override {
        log_->add("idle");
        engine_->idle();
    }

  private:
    std::unique_ptr<SpeechEngine> engine_;
    std::shared_ptr<CallLog> log_;
};

// What the engine learned of the microphone goes to be written only once the utterance's settled
// text is on its way to the editor, at a pause as at the end of the audio, so that a slow file
// system never holds the words up; it is written once the worker is idle, or at the latest by
// the end of the session.
TEST_F(SpeechRecognizerTest, TheSettledTextIsPostedBeforeWhatWasLearnedIsWritten) {
    std::string pattern = (fs::temp_directory_path() / "dictate-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const MicrophoneMemory memory(root / "dictate", embeddedEnglishModel().acousticModel.string());
    const auto file = memory.fileFor("mic");
    const auto buffers =
        buffersOf(samplesOf(goForward), {}, std::make_shared<const std::string>("mic"));
    for (const bool atAPause : {true, false}) {
        SCOPED_TRACE(atAPause ? "at a pause" : "at the end of the audio");
        fs::remove_all(root / "dictate");
        auto log = std::make_shared<CallLog>();
        std::size_t running = 0;  // the log entry of the post whose work runs now
        auto recognizer = std::make_shared<Recognizer>(
            [log, load = engineFor(embeddedEnglishModel(), root / "dictate")](
                const std::atomic<bool>& abandon) -> std::unique_ptr<SpeechEngine> {
                auto engine = load(abandon);
                if (!engine) return nullptr;
                return std::make_unique<LoggedEngine>(std::move(engine), log);
            },
            textFormatFor("en-US", std::nullopt),
            [&, log](std::function<void()> work) {
                queue_.post([work = std::move(work), posted = log->add("post"), &running] {
                    running = posted;
                    work();
                });
            });
        Started started;
        started.request = std::make_shared<SpeechRequest>();  // the settled text alone
        std::optional<std::size_t> settledPost;
        started.task = recognizer->recognitionTask(
            started.request, [&, heard = started.heard](const auto& result, const auto& error) {
                heard->push_back({result, error});
                if (result && result->hasSpeechRecognitionMetadata) settledPost = running;
            });
        append(*started.request, buffers);
        if (atAPause) {
            append(*started.request, buffersOf(std::vector<std::int16_t>(16000, 0)));
        } else {
            started.request->endAudio();
        }
        ASSERT_TRUE(runUntilEnd(started));
        ASSERT_TRUE(started.heard->back().result);
        EXPECT_EQ(started.heard->back().result->bestTranscription.formattedString,
                  "Go forward 10 meters.");
        ASSERT_TRUE(settledPost);
        {
            // The worker rests only after the settled text is posted.
            std::lock_guard lock(log->mutex);
            const auto& calls = log->calls;
            const auto words = std::ranges::find(calls, "words");
            ASSERT_NE(words, calls.end());
            const auto post = calls.begin() + static_cast<std::ptrdiff_t>(*settledPost);
            EXPECT_TRUE(words < post && std::find(words, post, "idle") == post);
        }
        if (atAPause) {
            // The session goes on; the worker waits for the next task.
            EXPECT_TRUE(eventually([&] { return fs::exists(file); }));
        }
        started.task.reset();
        recognizer.reset();
        const auto remembered = memory.recall("mic", 13);
        ASSERT_TRUE(remembered);
        EXPECT_GT(remembered->frames, 100);
    }
    fs::remove_all(root);
}

// A busy machine loads the model slowly, and the speech that waits meanwhile may be all that is
// said: its first utterance is decoded quickly already.
TEST_F(SpeechRecognizerTest, SpeechLeftWaitingByASlowLoadIsDecodedQuicklyFromItsFirstUtterance) {
    std::promise<void> loaded;
    auto efforts = std::make_shared<Efforts>();
    auto recognizer = heldRecognizer(readyFuture(), efforts, loaded.get_future().share());
    auto started = start(*recognizer);
    std::vector<std::int16_t> samples(16000 * 2, 0);
    const auto speech = samplesOf(goForward);
    samples.insert(samples.end(), speech.begin(), speech.end());
    ASSERT_GT(samples.size(), SpeechWorker::slowLoadSeconds * 16000);
    append(*started.request, buffersOf(samples));
    started.request->endAudio();
    loaded.set_value();
    ASSERT_TRUE(runUntilEnd(started));

    ASSERT_TRUE(started.heard->back().result);
    EXPECT_EQ(started.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");
    std::lock_guard lock(efforts->mutex);
    ASSERT_FALSE(efforts->asked.empty());
    EXPECT_EQ(efforts->asked.front(), SpeechEngine::Effort::quick);
    EXPECT_EQ(efforts->resetsBeforeAsked.front(), 0);
}

// A machine that leaves the worker far behind: beyond its bound, the oldest audio waiting is
// skipped and the newest is heard, here even once the audio has ended.
TEST_F(SpeechRecognizerTest, BeyondTheMostWaitingTheOldestAudioIsSkippedAndTheNewestHeard) {
    std::promise<void> loaded;
    auto recognizer =
        heldRecognizer(readyFuture(), std::make_shared<Efforts>(), loaded.get_future().share());
    auto started = start(*recognizer);
    const auto speech = samplesOf(goForward);
    auto samples = speech;
    samples.insert(samples.end(), 16000 * 16, 0);
    samples.insert(samples.end(), speech.begin(), speech.end());
    samples.insert(samples.end(), 16000, 0);
    ASSERT_GT(samples.size(), SpeechWorker::mostWaitingSeconds * 16000);
    // The first utterance lies wholly in what is skipped.
    ASSERT_GT(samples.size() - speech.size(), SpeechWorker::keptWaitingSeconds * 16000);
    append(*started.request, buffersOf(samples));
    started.request->endAudio();
    loaded.set_value();
    ASSERT_TRUE(runUntilEnd(started));
    ASSERT_TRUE(started.heard->back().result);
    EXPECT_EQ(started.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");
}

// Digital silence for `seconds`, each piece appended once the worker has heard all before it: audio
// that comes no faster than it is heard. Each piece is one buffer: split into capture's 20 ms
// fragments, the last few of a piece could stay below the batch that wakes the worker, and with
// nothing captured after them they would wait for ever. False when the worker hangs.
bool keepUp(SpeechRequest& request, double seconds) {
    auto whole = std::make_shared<PcmBuffer>();
    whole->samples.assign(3200, 0);
    for (int i = 0; i < static_cast<int>(std::ceil(seconds / 0.2)); ++i) {
        if (!eventually([&] { return request.queuedSeconds() == 0; })) return false;
        request.appendAudioSampleBuffer(whole);
    }
    return eventually([&] { return request.queuedSeconds() == 0; });
}

TEST_F(SpeechRecognizerTest, AWorkerThatFallsBehindDecodesQuicklyUntilItHasKeptUpAWhile) {
    using Effort = SpeechEngine::Effort;
    std::promise<void> release;
    auto efforts = std::make_shared<Efforts>();
    auto recognizer = heldRecognizer(release.get_future().share(), efforts);
    auto started = start(*recognizer);
    auto& request = dynamic_cast<SpeechRequest&>(*started.request);
    // The worker begins on half a second and is held there while three more pile up. Digital
    // silence, so that no pause ends the task meanwhile.
    append(request, buffersOf(std::vector<std::int16_t>(8000, 0)));
    ASSERT_TRUE(eventually([&] { return request.queuedSeconds() < 0.49; }));
    append(request, buffersOf(std::vector<std::int16_t>(16000 * 3, 0)));
    release.set_value();
    ASSERT_TRUE(eventually([&] { return !efforts->seen().empty(); }));
    EXPECT_EQ(efforts->seen(), std::vector{Effort::quick});

    // Then the audio comes no faster than it is heard.
    ASSERT_TRUE(keepUp(request, SpeechWorker::keptUpSeconds + 1));
    EXPECT_EQ(efforts->seen(), (std::vector{Effort::quick, Effort::thorough}));
    request.endAudio();
    ASSERT_TRUE(runUntilEnd(started));
}

// An engine whose load found the machine busy starts quick; the worker keeps it so until it has
// kept up as long as after any time behind.
TEST_F(SpeechRecognizerTest, AnEngineThatStartsQuickDecodesThoroughlyOnceTheWorkerHasKeptUp) {
    using Effort = SpeechEngine::Effort;
    auto efforts = std::make_shared<Efforts>();
    efforts->startsWith = Effort::quick;
    auto recognizer = heldRecognizer(readyFuture(), efforts);
    auto started = start(*recognizer);
    auto& request = dynamic_cast<SpeechRequest&>(*started.request);
    ASSERT_TRUE(keepUp(request, SpeechWorker::keptUpSeconds / 2));
    EXPECT_TRUE(efforts->seen().empty());
    ASSERT_TRUE(keepUp(request, SpeechWorker::keptUpSeconds / 2 + 1));
    EXPECT_EQ(efforts->seen(), std::vector{Effort::thorough});
    request.endAudio();
    ASSERT_TRUE(runUntilEnd(started));
}

TEST_F(SpeechRecognizerTest, NoWordsUntilTheEndOfAudioIsAnErrorWithoutResult) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
    };
    std::vector<Case> cases = {
        {"digital silence", std::vector<std::int16_t>(16000 * 3, 0)},
        // A muted microphone switched on in a room with a fan.
        {"digital silence, then a faint steady hiss", std::vector<std::int16_t>(16000, 0)}};
    const auto hiss = testaudio::hiss(20, -55, 13);
    cases.back().samples.insert(cases.back().samples.end(), hiss.begin(), hiss.end());
    for (const auto& c : cases) {
        auto recognizer = recognizerFor(embeddedEnglishModel());
        auto started = start(*recognizer);
        append(*started.request, buffersOf(c.samples));
        started.request->endAudio();
        ASSERT_TRUE(runUntilEnd(started)) << c.what;
        for (const auto& heard : *started.heard) {
            if (heard.result) {
                EXPECT_FALSE(heard.result->isFinal) << c.what;
            }
        }
        ASSERT_TRUE(started.heard->back().error) << c.what;
        EXPECT_EQ(started.heard->back().error->code, recognitionError::noSpeech) << c.what;
    }
}

TEST_F(SpeechRecognizerTest, EndOfAudioInTheMiddleOfSpeechGivesItsWordsAsFinal) {
    auto recognizer = recognizerFor(embeddedEnglishModel());
    auto started = start(*recognizer);
    const auto samples = samplesOf(goForward);
    // Up to the middle of "ten": the pause that would end the utterance never comes.
    append(*started.request, buffersOf({samples.begin(), samples.begin() + 16000 * 2}));
    started.request->endAudio();
    ASSERT_TRUE(runUntilEnd(started));
    ASSERT_TRUE(started.heard->back().result);
    EXPECT_TRUE(started.heard->back().result->isFinal);
    EXPECT_TRUE(
        started.heard->back().result->bestTranscription.formattedString.starts_with("Go forward"));
}

TEST_F(SpeechRecognizerTest, StereoAtFortyEightKilohertzIsHeardAsWell) {
    auto recognizer = recognizerFor(embeddedEnglishModel());
    auto started = start(*recognizer);
    std::vector<std::int16_t> stereo;
    for (const auto sample : samplesOf(goForward)) stereo.insert(stereo.end(), 6, sample);
    append(*started.request, buffersOf(stereo, {.sampleRate = 48000, .channels = 2}));
    started.request->endAudio();
    ASSERT_TRUE(runUntilEnd(started));
    ASSERT_TRUE(started.heard->back().result);
    EXPECT_EQ(started.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");
}

TEST_F(SpeechRecognizerTest, ADroppedTaskIsSilentAndTheNextOneIsHeardAfresh) {
    auto recognizer = recognizerFor(embeddedEnglishModel());
    const auto samples = samplesOf(goForward);
    auto dropped = start(*recognizer);
    append(*dropped.request, buffersOf({samples.begin(), samples.begin() + 16000 * 2}));
    const auto heardSoFar = dropped.heard;
    dropped.task.reset();

    auto next = start(*recognizer);
    append(*next.request, buffersOf(samples));
    next.request->endAudio();
    ASSERT_TRUE(runUntilEnd(next));
    EXPECT_TRUE(heardSoFar->empty());
    EXPECT_EQ(next.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");
}

TEST_F(SpeechRecognizerTest, ARequestFromElsewhereFailsItsTask) {
    struct Foreign final : AudioBufferRecognitionRequest {
        void appendAudioSampleBuffer(const SampleBufferRef&) override {}
        void endAudio() override {}
    };
    auto recognizer = recognizerFor(embeddedEnglishModel());
    Started started;
    started.request = std::make_shared<Foreign>();
    started.task = recognizer->recognitionTask(
        started.request, [heard = started.heard](const auto& result, const auto& error) {
            heard->push_back({result, error});
        });
    ASSERT_TRUE(runUntilEnd(started));
    ASSERT_TRUE(started.heard->back().error);
    EXPECT_EQ(started.heard->back().error->code, recognitionError::foreignRequest);
}

// Damage that makes PocketSphinx exit the process, refuse the model, or read past the end of a
// short file (a mapped sendump, far or only where some speech takes it).
TEST_F(SpeechRecognizerTest, ADamagedModelFailsEveryTaskAndTheProcessLivesOn) {
    const auto embedded = embeddedEnglishModel();
    const fs::path root =
        fs::temp_directory_path() / ("dictate-damaged-" + std::to_string(::getpid()));
    struct Case {
        const char* file;
        std::uintmax_t keptBytes;  // 0: overwritten with noise instead
    };
    const Case cases[] = {{"mdef", 0},
                          {"transition_matrices", 100},
                          {"sendump", 1000},
                          {"sendump", 1000000},
                          {"means", 1000}};
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(embedded.acousticModel, root / "acoustic-model", fs::copy_options::recursive);
        const auto damaged = root / "acoustic-model" / c.file;
        if (c.keptBytes) {
            fs::resize_file(damaged, c.keptBytes);
        } else {
            std::ofstream noise(damaged, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 4000; ++i) noise.put(static_cast<char>(i * 7919 % 251));
        }
        auto recognizer =
            recognizerFor({root / "acoustic-model", embedded.languageModel, embedded.dictionary});
        for (int task = 0; task < 2; ++task) {
            auto started = start(*recognizer);
            append(*started.request, buffersOf(samplesOf(goForward)));
            started.request->endAudio();
            ASSERT_TRUE(runUntilEnd(started)) << c.file;
            ASSERT_TRUE(started.heard->back().error) << c.file;
            EXPECT_EQ(started.heard->back().error->code, recognitionError::modelUnusable) << c.file;
        }
    }
    fs::remove_all(root);
}

// An engine whose model goes away after it has heard a second of audio, as a mapped model file cut
// short under it.
class LosingEngine final : public SpeechEngine {
  public:
    explicit LosingEngine(std::unique_ptr<SpeechEngine> engine) : engine_(std::move(engine)) {}

    std::uint32_t sampleRate() const override { return engine_->sampleRate(); }
    void hear(std::span<const std::int16_t> samples) override {
        heard_ += samples.size();
        engine_->hear(samples);
    }
    bool inSpeech() const override { return engine_->inSpeech(); }
    double utteranceSeconds() const override { return engine_->utteranceSeconds(); }
    std::vector<HeardWord> partialWords() const override { return engine_->partialWords(); }
    std::string endUtterance() override { return engine_->endUtterance(); }
    void reset() override { engine_->reset(); }
    bool lost() const override { return heard_ >= sampleRate(); }

  private:
    std::unique_ptr<SpeechEngine> engine_;
    std::size_t heard_ = 0;
};

TEST_F(SpeechRecognizerTest, AModelLostUnderTheEngineFailsItsTaskAndEveryLaterOne) {
    auto recognizer = recognizerWith(
        [load = engineFor(embeddedEnglishModel())](const std::atomic<bool>& abandon) {
            std::unique_ptr<SpeechEngine> engine = load(abandon);
            if (engine) engine = std::make_unique<LosingEngine>(std::move(engine));
            return engine;
        });
    for (int task = 0; task < 3; ++task) {
        auto started = start(*recognizer);
        append(*started.request, buffersOf(samplesOf(goForward)));
        started.request->endAudio();
        ASSERT_TRUE(runUntilEnd(started)) << task;
        ASSERT_TRUE(started.heard->back().error) << task;
        EXPECT_EQ(started.heard->back().error->code, recognitionError::modelUnusable) << task;
        for (const auto& heard : *started.heard) {
            if (heard.result) {
                EXPECT_FALSE(heard.result->isFinal) << task;
            }
        }
    }
}

TEST_F(SpeechRecognizerTest, MoreThanTheBacklogWhileTheModelLoadsFailsThatTask) {
    // The load waits for the whole backlog: a worker that loaded first and heard some of it
    // while this thread waited for a core would never see it overflow.
    std::promise<void> loaded;
    auto recognizer =
        heldRecognizer(readyFuture(), std::make_shared<Efforts>(), loaded.get_future().share());
    auto started = start(*recognizer);
    append(*started.request,
           buffersOf(std::vector<std::int16_t>(
               static_cast<std::size_t>(16000 * (SpeechRequest::backlogSeconds + 1)), 0)));
    loaded.set_value();
    ASSERT_TRUE(runUntilEnd(started));
    ASSERT_TRUE(started.heard->back().error);
    EXPECT_EQ(started.heard->back().error->code, recognitionError::audioBacklog);

    auto next = start(*recognizer);
    append(*next.request, buffersOf(samplesOf(goForward)));
    next.request->endAudio();
    ASSERT_TRUE(runUntilEnd(next));
    EXPECT_EQ(next.heard->back().result->bestTranscription.formattedString,
              "Go forward 10 meters.");
}

}  // namespace

// An engine that hears "go forward" at once and then takes 20 ms for every step of audio, a
// fifth of real time: a worker on a machine far too busy for it.
class SlowEngine final : public SpeechEngine {
  public:
    std::uint32_t sampleRate() const override { return 16000; }
    void hear(std::span<const std::int16_t> samples) override {
        std::this_thread::sleep_for(20ms);
        heard_ += static_cast<double>(samples.size()) / 16000;
    }
    bool inSpeech() const override { return true; }
    double utteranceSeconds() const override { return heard_; }
    std::vector<HeardWord> partialWords() const override {
        return {{.spelling = "go", .endSeconds = 0}, {.spelling = "forward", .endSeconds = 0}};
    }
    std::string endUtterance() override { return "go forward"; }
    void reset() override { heard_ = 0; }

  private:
    double heard_ = 0;
};

// Once the stop is asked for, the session waits 1.5 s for the last words: a worker still behind
// settles what it has decoded by then rather than miss the end with all of it. Its bound counts
// from the stop's request, also when the main thread reaches the end of audio late.
TEST_F(SpeechRecognizerTest, AWorkerStillBehindLongAfterTheStopSettlesWhatItHasDecoded) {
    for (const auto late : {0.0, 1.0}) {
        auto recognizer =
            recognizerWith([](const std::atomic<bool>&) { return std::make_unique<SlowEngine>(); },
                           SpeechWorker::sessionFinishSeconds);
        Started started;
        auto asked = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
        auto request = std::make_shared<SpeechRequest>([asked] { return *asked; });
        request->shouldReportPartialResults = true;
        started.request = request;
        started.task = recognizer->recognitionTask(
            started.request, [heard = started.heard](const auto& result, const auto& error) {
                heard->push_back({result, error});
            });
        // Ten seconds of audio, which this engine takes at least 5 s to hear.
        append(*started.request, buffersOf(std::vector<std::int16_t>(16000 * 10, 1)));
        const auto ended = std::chrono::steady_clock::now();
        *asked = ended - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(late));
        started.request->endAudio();
        ASSERT_TRUE(runUntilEnd(started));
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended);

        const auto& last = started.heard->back();
        ASSERT_TRUE(last.result) << late;
        EXPECT_TRUE(last.result->isFinal);
        EXPECT_EQ(last.result->bestTranscription.formattedString, "Go forward.");
        const double due = SpeechWorker::sessionFinishSeconds - late;
        EXPECT_GE(took.count(), due - 0.01) << late;
        // Well before all of it could have been heard, and before the bound counted from the end
        // of audio, with room for a loaded machine.
        EXPECT_LT(took.count(), late > 0 ? SpeechWorker::sessionFinishSeconds : 4.0) << late;
    }
}

namespace {

// An engine whose decodes go on for as long as the worker lets them: the growing one on its
// first sound until the audio has ended, the last one until the deadline, which then settles
// the words agreed on. It notes whether the deadline was none while the audio went on.
class DecodingToTheDeadlineEngine final : public SpeechEngine {
  public:
    explicit DecodingToTheDeadlineEngine(std::shared_ptr<std::atomic<int>> stage)
        : stage_(std::move(stage)) {}
    std::uint32_t sampleRate() const override { return 16000; }
    void hear(std::span<const std::int16_t> samples) override {
        heard_ += static_cast<double>(samples.size()) / 16000;
        if (*stage_ != 0) return;
        *stage_ = deadline_ && !deadline_() ? 1 : -1;
        decodeUntil([&] { return deadline_().has_value(); });
    }
    bool inSpeech() const override { return true; }
    double utteranceSeconds() const override { return heard_; }
    std::vector<HeardWord> partialWords() const override { return {}; }
    bool confirmsWords() const override { return true; }
    std::string endUtterance() override { return endUtteranceWithin(1e9); }
    std::string endUtteranceWithin(double) override {
        if (*stage_ == 1) *stage_ = 2;
        decodeUntil([&] {
            const auto due = deadline_();
            return due && std::chrono::steady_clock::now() >= *due;
        });
        return "go forward";
    }
    void setDeadline(Deadline deadline) override { deadline_ = std::move(deadline); }
    void reset() override { heard_ = 0; }

  private:
    // At most a minute, which fails the test.
    static void decodeUntil(const std::function<bool()>& givesUp) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!givesUp() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
    }

    std::shared_ptr<std::atomic<int>> stage_;  // 0 before, 1 growing, 2 settling; -1 wrong
    Deadline deadline_;
    double heard_ = 0;
};

}  // namespace

// A stop in the middle of a decode that cannot be cut short would miss the 1.5 s: the engine
// gives up its growing decode as the audio ends, and its last one at the worker's deadline.
TEST_F(SpeechRecognizerTest, AStopDuringADecodeSettlesTheAgreedWordsByTheDeadline) {
    auto stage = std::make_shared<std::atomic<int>>(0);
    auto recognizer = recognizerWith(
        [stage](const std::atomic<bool>&) {
            return std::make_unique<DecodingToTheDeadlineEngine>(stage);
        },
        SpeechWorker::sessionFinishSeconds);
    auto started = start(*recognizer);
    append(*started.request, buffersOf(std::vector<std::int16_t>(16000, 1)));
    ASSERT_TRUE(eventually([&] { return *stage != 0; }));
    const auto ended = std::chrono::steady_clock::now();
    started.request->endAudio();
    ASSERT_TRUE(runUntilEnd(started));
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended);
    EXPECT_EQ(*stage, 2);
    const auto& last = started.heard->back();
    ASSERT_TRUE(last.result);
    EXPECT_EQ(last.result->bestTranscription.formattedString, "Go forward.");
    EXPECT_GE(took.count(), SpeechWorker::sessionFinishSeconds - 0.01);
    EXPECT_LT(took.count(), 4.0);
}

namespace {

// An engine that shows "go forward" once it hears sound, and whose last decode either takes it
// back at once (its gates found noise) or ignores the deadline until `released`.
class StuckAtTheEndEngine final : public SpeechEngine {
  public:
    StuckAtTheEndEngine(bool stuck, std::shared_future<void> released)
        : stuck_(stuck), released_(std::move(released)) {}
    std::uint32_t sampleRate() const override { return 16000; }
    void hear(std::span<const std::int16_t> samples) override {
        heard_ += static_cast<double>(samples.size()) / 16000;
    }
    bool inSpeech() const override { return true; }
    double utteranceSeconds() const override { return heard_; }
    std::vector<HeardWord> partialWords() const override {
        if (heard_ == 0) return {};
        return {{.spelling = "go", .endSeconds = 0}, {.spelling = "forward", .endSeconds = 0}};
    }
    bool confirmsWords() const override { return true; }
    std::string endUtterance() override {
        if (!stuck_) return {};
        released_.wait_for(60s);
        return "go forward ten meters";
    }
    void reset() override { heard_ = 0; }

  private:
    bool stuck_;
    std::shared_future<void> released_;
    double heard_ = 0;
};

}  // namespace

// The words shown at a stop settle within its bound even when the engine cannot end the
// utterance in time; a last decode that ends in time may still take them back.
TEST_F(SpeechRecognizerTest, AStopSettlesTheShownWordsOfAnEngineThatOverrunsItsDeadline) {
    struct Case {
        bool stuck;
        std::vector<std::string> texts;  // every text after the stop
    };
    for (const auto& c : {Case{true, {"Go forward."}}, Case{false, {""}}}) {
        std::promise<void> release;
        auto recognizer = recognizerWith(
            [stuck = c.stuck, released = release.get_future().share()](const std::atomic<bool>&) {
                return std::make_unique<StuckAtTheEndEngine>(stuck, released);
            },
            SpeechWorker::sessionFinishSeconds);
        auto started = start(*recognizer);
        append(*started.request, buffersOf(std::vector<std::int16_t>(1600, 1)));
        ASSERT_TRUE(queue_.runUntil([&] { return !started.heard->empty(); }, 10s)) << c.stuck;
        const auto shown = started.heard->size();
        const auto ended = std::chrono::steady_clock::now();
        started.request->endAudio();
        const bool endedInTime = runUntilEnd(started, 10s);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended);
        release.set_value();
        ASSERT_TRUE(endedInTime) << c.stuck;
        // The engine's late words come to nothing.
        recognizer.reset();
        queue_.runUntil([&] { return !queue_.hasWork(); }, 1s);

        std::vector<std::string> texts;
        for (auto i = shown; i < started.heard->size(); ++i) {
            const auto& heard = (*started.heard)[i];
            if (heard.result) texts.push_back(heard.result->bestTranscription.formattedString);
        }
        EXPECT_EQ(texts, c.texts) << c.stuck;
        EXPECT_EQ(started.heard->back().result.has_value(), c.stuck) << c.stuck;
        // Within the session's 1.5 s, with room for a loaded machine.
        EXPECT_LT(took.count(), 4.0) << c.stuck;
    }
}

namespace {

// An engine whose guess is the next of `guesses` every 0.3 s of audio, the n-th word of a guess
// ending at 0.3 n s; its settled words are the last guess.
class GuessingEngine final : public SpeechEngine {
  public:
    explicit GuessingEngine(std::vector<std::vector<std::string>> guesses)
        : guesses_(std::move(guesses)) {}

    std::uint32_t sampleRate() const override { return 16000; }
    void hear(std::span<const std::int16_t> samples) override {
        heard_ += static_cast<double>(samples.size()) / 16000;
    }
    bool inSpeech() const override { return true; }
    double utteranceSeconds() const override { return heard_; }
    std::vector<HeardWord> partialWords() const override {
        const auto guess = static_cast<std::size_t>(heard_ / step);
        if (guess == 0) return {};
        std::vector<HeardWord> words;
        for (const auto& word : guesses_[std::min(guess, guesses_.size()) - 1]) {
            words.push_back(
                {.spelling = word, .endSeconds = step * static_cast<double>(words.size() + 1)});
        }
        return words;
    }
    std::string endUtterance() override {
        std::string words;
        for (const auto& word : guesses_.back()) words += (words.empty() ? "" : " ") + word;
        return words;
    }
    void reset() override { heard_ = 0; }

  private:
    static constexpr double step = 0.3;
    const std::vector<std::vector<std::string>> guesses_;
    double heard_ = 0;
};

// Whether `later` shows all of `earlier` and more words after it, none of its words grown.
bool extendsByWords(const std::string& earlier, const std::string& later) {
    const auto isWordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)); };
    return later.starts_with(earlier) &&
           (earlier.empty() || later.size() == earlier.size() ||
            !(isWordCharacter(earlier.back()) && isWordCharacter(later[earlier.size()])));
}

}  // namespace

// A number grows with the words said after it ("two", "two hundred", "two hundred and five"):
// the growing text shows it only once no word could still change it, so that shown digits stay,
// and an engine's second thought about a number word ("two" then "to") is never seen.
TEST_F(SpeechRecognizerTest, AGrowingTextNeverRewritesTheNumberItShows) {
    using Guesses = std::vector<std::vector<std::string>>;
    struct Case {
        Guesses guesses;
        const char* lastGrowing;
        const char* settled;
    };
    const Case cases[] = {
        {{{"move"},
          {"move", "two"},
          {"move", "two", "hundred"},
          {"move", "two", "hundred", "and"},
          {"move", "two", "hundred", "and", "five"}},
         "Move",
         "Move 205."},
        {{{"in"},
          {"in", "nineteen"},
          {"in", "nineteen", "eighty"},
          {"in", "nineteen", "eighty", "four"},
          {"in", "nineteen", "eighty", "four", "we"},
          {"in", "nineteen", "eighty", "four", "we", "left"}},
         "In 1984 we left",
         "In 1984 we left."},
        {{{"move"},
          {"move", "two"},
          {"move", "to"},
          {"move", "to", "the"},
          {"move", "to", "the", "door"}},
         "Move to the door",
         "Move to the door."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settled);
        auto recognizer = recognizerWith([guesses = c.guesses](const std::atomic<bool>&) {
            return std::make_unique<GuessingEngine>(guesses);
        });
        auto started = start(*recognizer);
        append(*started.request, buffersOf(std::vector<std::int16_t>(16000 * 3, 1)));
        started.request->endAudio();
        ASSERT_TRUE(runUntilEnd(started));

        const auto& heard = *started.heard;
        ASSERT_GE(heard.size(), 2u);
        std::string shown;
        for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
            ASSERT_TRUE(heard[i].result);
            const auto& text = heard[i].result->bestTranscription.formattedString;
            EXPECT_TRUE(extendsByWords(shown, text) && text != shown) << shown << " -> " << text;
            shown = text;
        }
        EXPECT_EQ(shown, c.lastGrowing);
        EXPECT_EQ(heard.back().result->bestTranscription.formattedString, c.settled);
    }
}

namespace {

// What a windowed engine heard, in order: the samples each utterance settled, and its words.
struct WindowLog {
    std::mutex mutex;
    std::vector<std::int16_t> settled;
    int cuts = 0;
};

// An engine that hears a window of 1 s: each cut settles all but the last 0.3 s it heard (or,
// when told, no words and hands all of it back), the words naming the cut. A cut with words
// carries one more, shown before it, into the next utterance's words.
class WindowEngine final : public SpeechEngine {
  public:
    static constexpr std::size_t window = 16000, handedBack = 4800;

    WindowEngine(std::shared_ptr<WindowLog> log, bool cutsWithWords)
        : log_(std::move(log)), cutsWithWords_(cutsWithWords) {}

    std::uint32_t sampleRate() const override { return 16000; }
    void hear(std::span<const std::int16_t> samples) override {
        heard_.insert(heard_.end(), samples.begin(), samples.end());
    }
    bool inSpeech() const override { return true; }
    double utteranceSeconds() const override { return static_cast<double>(heard_.size()) / 16000; }
    std::vector<HeardWord> partialWords() const override {
        if (!carries_) return {};
        return {HeardWord{.spelling = "carried", .endSeconds = 0}};
    }
    bool confirmsWords() const override { return true; }
    std::optional<double> longestUtteranceSeconds() const override { return 1.0; }
    std::string cutUtterance(std::vector<std::int16_t>& unsettled) override {
        std::lock_guard lock(log_->mutex);
        const int cut = ++log_->cuts;
        // Every other cut finds no words when told to: all it heard is handed back.
        const bool words = cutsWithWords_ || cut % 2 == 0;
        const std::size_t kept = words ? heard_.size() - std::min(heard_.size(), handedBack) : 0;
        log_->settled.insert(log_->settled.end(), heard_.begin(), heard_.begin() + kept);
        unsettled.assign(heard_.begin() + static_cast<std::ptrdiff_t>(kept), heard_.end());
        heard_.clear();
        carries_ = words;
        return words ? "cut " + std::to_string(cut) : std::string();
    }
    std::string endUtterance() override {
        std::lock_guard lock(log_->mutex);
        log_->settled.insert(log_->settled.end(), heard_.begin(), heard_.end());
        heard_.clear();
        carries_ = false;
        return "end";
    }
    void reset() override { heard_.clear(); }

  private:
    std::shared_ptr<WindowLog> log_;
    const bool cutsWithWords_;
    std::vector<std::int16_t> heard_;
    bool carries_ = false;
};

}  // namespace

// An engine's window bounds each utterance, while the audio comes as after it ended: the cut
// settles the words before it as at a pause, and the audio the engine left unsettled begins the
// next utterance, every sample heard once, in order. A cut that finds no words goes on with the
// same audio. The words carried over a cut with words are shown at once in the next task, though
// the worker, all the audio queued, is behind and shows no other growing text.
TEST_F(SpeechRecognizerTest, AnEnginesWindowCutsTheUtteranceAndItsUnsettledAudioGoesOn) {
    struct Case {
        const char* what;
        bool endsFirst;
        bool cutsWithWords;
        std::vector<std::string> settled;
    };
    const Case cases[] = {
        {"audio going on", false, true, {"Cut 1.", "Cut 2.", "Cut 3.", "End."}},
        {"audio that has ended", true, true, {"Cut 1.", "Cut 2.", "Cut 3.", "End."}},
        {"cuts without words", false, false, {"Cut 2.", "Cut 4.", "Cut 6.", "End."}},
    };
    // 2.9 s, every sample different: 1 s to the first cut, then 0.7 s more to each next one
    // (0.74 s where a cut without words went before).
    std::vector<std::int16_t> samples(46400);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i) - 23200);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = std::make_shared<WindowLog>();
        auto recognizer = recognizerWith([log, words = c.cutsWithWords](const std::atomic<bool>&) {
            return std::make_unique<WindowEngine>(log, words);
        });
        // As the core does: a task after each final result, the audio queued in the first.
        std::vector<Started> tasks{start(*recognizer)};
        append(*tasks.front().request, buffersOf(samples));
        RecognitionRequestRef ended;
        if (c.endsFirst) {
            tasks.front().request->endAudio();
            ended = tasks.front().request;
        }
        std::vector<std::string> settled;
        int carriedShown = 0;
        for (;;) {
            auto& current = tasks.back();
            std::size_t seen = 0;
            ASSERT_TRUE(queue_.runUntil([&] {
                for (; seen < current.heard->size(); ++seen) {
                    const auto& heard = (*current.heard)[seen];
                    if (!heard.result) return true;
                    if (heard.result->hasSpeechRecognitionMetadata) {
                        settled.push_back(heard.result->bestTranscription.formattedString);
                    } else if (heard.result->bestTranscription.formattedString == "Carried") {
                        ++carriedShown;
                    }
                    if (heard.result->isFinal) return true;
                }
                // Past the last cut the audio ends, and with it the last utterance.
                std::lock_guard lock(log->mutex);
                if (!ended && log->cuts >= 3) {
                    current.request->endAudio();
                    ended = current.request;
                }
                return false;
            }));
            ASSERT_TRUE(current.heard->back().result) << "an error ended the task";
            if (current.request == ended) break;
            tasks.push_back(start(*recognizer));
        }
        EXPECT_EQ(settled, c.settled);
        EXPECT_EQ(carriedShown, 3);
        std::lock_guard lock(log->mutex);
        EXPECT_EQ(log->settled, samples);
    }
}
