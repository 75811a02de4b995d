#pragma once

#include <soxr.h>

#include <cstdint>
#include <vector>

#include "platform/linux/PcmBuffer.h"

namespace platform::linuxworld {

// The decoder hears 16 kHz mono; capture asks the server for that, but whatever format a buffer
// carries is turned into it here, on the decoder's thread. Keeps the resampler's state between
// buffers so that a stream at another rate converts without clicks at buffer edges.
class DecoderAudio {
  public:
    static constexpr std::uint32_t sampleRate = 16000;

    DecoderAudio() = default;
    DecoderAudio(const DecoderAudio&) = delete;
    DecoderAudio& operator=(const DecoderAudio&) = delete;
    ~DecoderAudio();

    // The sound of `buffer` at the decoder's rate and in one channel; valid until the next call.
    // A buffer at 16 kHz mono is handed through without a copy.
    const std::vector<std::int16_t>& convert(const PcmBuffer& buffer);

  private:
    void useRate(std::uint32_t rate);

    soxr_t resampler_ = nullptr;
    std::uint32_t resamplerRate_ = 0;
    std::vector<std::int16_t> mono_;
    std::vector<std::int16_t> converted_;
};

}  // namespace platform::linuxworld
