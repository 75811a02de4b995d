#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Speech.h"
#include "platform/linux/speech/Wakeup.h"

namespace platform::linuxworld {

// The audio of one task, queued by the main thread and taken by the decoder thread. Buffers are
// shared, never copied. Sound waits here while the model loads, up to `backlogSeconds`.
class SpeechRequest final : public AudioBufferRecognitionRequest {
  public:
    static constexpr double backlogSeconds = 30;

    enum class Next { buffer, nothingYet, ended, overflowed };

    using Clock = std::chrono::steady_clock;

    // `endAsked` tells, at `endAudio`, when the end was asked for if that came earlier (a stop
    // asked for on another thread, reaching the main thread late); none means at `endAudio`.
    explicit SpeechRequest(std::function<std::optional<Clock::time_point>()> endAsked = {});

    void appendAudioSampleBuffer(const SampleBufferRef& buffer) override;
    void endAudio() override;

    // From here on, endAudio rings `wakeup`, and so does every append that leaves at least the
    // batch queued.
    void attach(std::shared_ptr<Wakeup> wakeup);

    // The first endAudio from here on calls `ended` on its thread, with `endedAt`; at once when
    // the audio has already ended.
    void atEnd(std::function<void(Clock::time_point endedAt)> ended);

    // How much sound should gather before the decoder thread is woken for it: none while there
    // is speech to follow, more while it hears only silence, where waking for every fragment
    // costs more than decoding it.
    void setWakeBatch(double seconds);

    // The oldest queued buffer in `buffer`, or what stands in the way of one.
    Next takeNext(SampleBufferRef& buffer);

    // Whether `endAudio` has been called: everything still queued was captured before the end.
    bool hasEnded();
    // When the end was asked for: at `endAudio`, or earlier as `endAsked` tells; none before.
    std::optional<std::chrono::steady_clock::time_point> endedAt();

    // Seconds of audio queued and not yet taken.
    double queuedSeconds();

  private:
    const std::function<std::optional<Clock::time_point>()> endAsked_;
    std::mutex mutex_;
    std::deque<SampleBufferRef> queue_;
    double queuedSeconds_ = 0;
    double wakeBatchSeconds_ = 0;
    bool ended_ = false;
    std::chrono::steady_clock::time_point endedAt_;
    bool overflowed_ = false;
    std::shared_ptr<Wakeup> wakeup_;
    std::function<void(Clock::time_point)> atEnd_;
};

}  // namespace platform::linuxworld
