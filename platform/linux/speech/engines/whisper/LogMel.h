#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/linux/speech/engines/whisper/Fft.h"

namespace platform::linuxworld::whisper {

// Whisper's input features: the log-mel spectrogram its feature extractor defines (16 kHz mono,
// 25 ms periodic Hann frames every 10 ms, centred with reflected edges, power spectrum, 80
// Slaney-normalised Slaney-scale mel bins up to 8 kHz, log10 floored at 1e-10, then at the
// loudest bin less 8, scaled as (x + 4) / 4).
class LogMel {
  public:
    static constexpr std::size_t sampleRate = 16000;
    static constexpr std::size_t bins = 80;
    static constexpr std::size_t fftSize = 400;
    static constexpr std::size_t hop = 160;
    // The model's window: 30 s of audio, 3000 frames.
    static constexpr std::size_t windowFrames = 3000;

    LogMel();

    // `frames` columns of features (row-major, bins rows of `frames` each) of `samples` in
    // [-1, 1], cut or padded with silence to frames * hop samples: windowFrames gives the
    // model's 30-s window exactly as its extractor pads it.
    std::vector<float> compute(std::span<const float> samples, std::size_t frames) const;

    // The mel filter of `bin`: its weight for each of the fftSize / 2 + 1 power bins.
    std::span<const double> filter(std::size_t bin) const;

  private:
    Fft fft_;
    std::vector<double> window_;
    std::vector<double> filters_;  // bins x (fftSize / 2 + 1)
    struct Range {
        std::size_t first = 0, end = 0;
    };
    std::vector<Range> ranges_;  // the non-zero weights of each filter
};

}  // namespace platform::linuxworld::whisper
