#pragma once

#include <soxr.h>

#include <cstdint>
#include <vector>

#include "platform/linux/audio/PcmBuffer.h"

namespace platform::linuxworld {

// An engine hears mono audio at its own rate (16 kHz for PocketSphinx); capture asks the server
// for that, but whatever format a buffer carries is turned into it here, on the worker's thread.
// Keeps the resampler's state between buffers so that a stream at another rate converts without
// clicks at buffer edges.
class DecoderAudio {
  public:
    explicit DecoderAudio(std::uint32_t sampleRate) : sampleRate_(sampleRate) {}
    DecoderAudio(const DecoderAudio&) = delete;
    DecoderAudio& operator=(const DecoderAudio&) = delete;
    ~DecoderAudio();

    // The sound of `buffer` at the engine's rate and in one channel; valid until the next call.
    // A buffer that is already so is handed through without a copy.
    const std::vector<std::int16_t>& convert(const PcmBuffer& buffer);

  private:
    void useRate(std::uint32_t rate);

    const std::uint32_t sampleRate_;
    soxr_t resampler_ = nullptr;
    std::uint32_t resamplerRate_ = 0;
    std::vector<std::int16_t> mono_;
    std::vector<std::int16_t> converted_;
};

}  // namespace platform::linuxworld
