#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Capture.h"

// A captured fragment as the Linux world hands it around: the samples the audio server delivered,
// their format and the per-channel average power. Capture makes it once; the main queue, the
// Listener and the recognizer's worker all share this one copy.
namespace platform::linuxworld {

struct PcmFormat {
    std::uint32_t sampleRate = 16000;
    std::uint8_t channels = 1;  // samples are interleaved, signed 16-bit, native endian
};

class PcmBuffer final : public SampleBuffer {
  public:
    PcmFormat format;
    std::vector<std::int16_t> samples;
    std::vector<AudioChannel> channelPower;  // 20·log10 of the RMS, per channel; silence is -inf
    // The identifier of the source it was captured from, shared by all of its buffers: the
    // recognizer may remember what it learned of each microphone. None when made elsewhere.
    std::shared_ptr<const std::string> microphone;
};

}  // namespace platform::linuxworld
