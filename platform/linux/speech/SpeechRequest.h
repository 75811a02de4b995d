#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "platform/Speech.h"
#include "platform/linux/speech/Wakeup.h"

namespace platform::linuxworld {

// The audio of one task, queued by the main thread and taken by the decoder thread. Buffers are
// shared, never copied. Sound waits here while the model loads, up to `backlogSeconds`.
class SpeechRequest final : public AudioBufferRecognitionRequest {
  public:
    static constexpr double backlogSeconds = 30;

    enum class Next { buffer, nothingYet, ended, overflowed };

    void appendAudioSampleBuffer(const SampleBufferRef& buffer) override;
    void endAudio() override;

    // From here on, every append and endAudio rings `wakeup`.
    void attach(std::shared_ptr<Wakeup> wakeup);

    // The oldest queued buffer in `buffer`, or what stands in the way of one.
    Next takeNext(SampleBufferRef& buffer);

    // Whether `endAudio` has been called: everything still queued was captured before the end.
    bool hasEnded();

  private:
    std::mutex mutex_;
    std::deque<SampleBufferRef> queue_;
    double queuedSeconds_ = 0;
    bool ended_ = false;
    bool overflowed_ = false;
    std::shared_ptr<Wakeup> wakeup_;
};

}  // namespace platform::linuxworld
