// Decodes recorded speech with dictate's own recognizer as fast as the machine allows: the
// worker, the PocketSphinx engine and what it remembers of a microphone, the text written as a
// session writes it. The audio is handed over a little ahead of the decoder, so that the worker
// never sees a backlog and decodes thoroughly, as it does when it keeps up with live audio.
//
// Reads a plan on stdin, one command a line:
//   session STATE-FOLDER MICROPHONE   a new recognizer (the model loaded afresh), as a new session
//   clip PATH                         16 kHz s16le mono, then 1 s of digital silence
//   end                               ends the session's audio
// and writes, for each clip, its path, a tab, the settled texts that came while it was heard
// (joined by " | "), a line feed; "end" writes the texts that its end gave, after "end\t".
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/audio/PcmBuffer.h"
#include "platform/linux/speech/Recognizer.h"
#include "platform/linux/speech/SpeechRequest.h"
#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/PocketSphinxEngine.h"
#include "platform/linux/speech/formatting/TextFormat.h"

using namespace platform;
using namespace platform::linuxworld;
using namespace std::chrono_literals;

namespace {

class Queue {
  public:
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        changed_.notify_one();
    }
    // Runs what was posted, waiting at most `wait` for the first piece of work.
    void runFor(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return !work_.empty(); });
        while (!work_.empty()) {
            auto work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
};

std::vector<std::int16_t> samplesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

struct Session {
    Queue queue;
    std::shared_ptr<Recognizer> recognizer;
    std::shared_ptr<SpeechRequest> request;
    std::shared_ptr<RecognitionTask> task;
    std::shared_ptr<const std::string> microphone;
    std::vector<std::string> settled;
    bool ended = false;

    Session(const std::string& folder, const std::string& mic)
        : microphone(std::make_shared<const std::string>(mic)) {
        recognizer = std::make_shared<Recognizer>(
            pocketsphinx::engineFor(pocketsphinx::embeddedEnglishModel(), folder),
            textFormatFor("en-US", std::nullopt),
            [this](std::function<void()> work) { queue.post(std::move(work)); });
        begin();
    }

    // As the core does: a final result starts the next task at once.
    void begin() {
        request = std::make_shared<SpeechRequest>();
        request->shouldReportPartialResults = true;
        auto current = request;
        task = recognizer->recognitionTask(
            request, [this, current](const std::optional<RecognitionResult>& result,
                                     const std::optional<RecognitionError>&) {
                if (current != request) return;
                const bool settles =
                    result && (result->isFinal || result->hasSpeechRecognitionMetadata);
                if (settles && !result->bestTranscription.formattedString.empty())
                    settled.push_back(result->bestTranscription.formattedString);
                if (result && !result->isFinal) return;
                if (ended) {
                    done = true;
                    return;
                }
                begin();
            });
    }

    void hear(const std::vector<std::int16_t>& samples) {
        for (std::size_t at = 0; at < samples.size(); at += 320) {
            // A little ahead of the decoder, never so far that it would count as behind.
            while (request->queuedSeconds() > 0.3) queue.runFor(1ms);
            auto buffer = std::make_shared<PcmBuffer>();
            buffer->samples.assign(samples.begin() + at,
                                   samples.begin() + std::min(samples.size(), at + 320));
            buffer->channelPower = {};
            buffer->microphone = microphone;
            request->appendAudioSampleBuffer(buffer);
            queue.runFor(0ms);
        }
    }

    // Until the decoder has heard all but the last tenth of a second (the worker waits for that
    // much while it hears only silence), and the pause has ended the utterance.
    void drain() {
        while (request->queuedSeconds() > 0.12) queue.runFor(1ms);
        queue.runFor(50ms);
    }

    std::string take() {
        std::string joined;
        for (const auto& text : settled) joined += (joined.empty() ? "" : " | ") + text;
        settled.clear();
        return joined;
    }

    void end() {
        ended = true;
        request->endAudio();
        for (int i = 0; i < 3000 && !done; ++i) queue.runFor(10ms);
    }
    bool done = false;
};

}  // namespace

int main() {
    std::unique_ptr<Session> session;
    const std::vector<std::int16_t> silence(16000, 0);
    std::string command;
    while (std::cin >> command) {
        if (command == "session") {
            std::string folder, mic;
            std::cin >> folder >> mic;
            session = std::make_unique<Session>(folder, mic);
        } else if (command == "clip" && session) {
            std::string path;
            std::cin >> path;
            session->hear(samplesOf(path));
            session->hear(silence);
            session->drain();
            std::cout << path << '\t' << session->take() << std::endl;
        } else if (command == "end" && session) {
            session->end();
            std::cout << "end\t" << session->take() << std::endl;
            session.reset();
        }
    }
}
