#include "platform/linux/speech/engines/whisper/LogMel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace platform::linuxworld::whisper {
namespace {

constexpr std::size_t powerBins = LogMel::fftSize / 2 + 1;

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
constexpr double linearHzPerMel = 200.0 / 3;
constexpr double logStartHz = 1000;
constexpr double logStartMel = logStartHz / linearHzPerMel;
const double melsPerLogHz = 27 / std::log(6.4);

double hzToMel(double hz) {
    if (hz < logStartHz) return hz / linearHzPerMel;
    return logStartMel + std::log(hz / logStartHz) * melsPerLogHz;
}

double melToHz(double mel) {
    if (mel < logStartMel) return mel * linearHzPerMel;
    return logStartHz * std::exp((mel - logStartMel) / melsPerLogHz);
}

// The sample at `index` of `samples` extended by mirroring about its ends (the end samples are
// not repeated), as often as a short input needs.
float reflected(std::span<const float> samples, std::ptrdiff_t index) {
    const auto n = static_cast<std::ptrdiff_t>(samples.size());
    if (n == 1) return samples[0];
    const std::ptrdiff_t period = 2 * (n - 1);
    std::ptrdiff_t i = index % period;
    if (i < 0) i += period;
    if (i >= n) i = period - i;
    return samples[static_cast<std::size_t>(i)];
}

}  // namespace

LogMel::LogMel() : fft_(fftSize), window_(fftSize), filters_(bins * powerBins), ranges_(bins) {
    for (std::size_t i = 0; i < fftSize; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(fftSize));
    }
    // Triangles between bins + 2 points evenly spaced in mel from 0 Hz to the Nyquist rate,
    // each scaled to unit area (Slaney's norm: 2 / its width in Hz).
    const double nyquist = sampleRate / 2.0;
    const double topMel = hzToMel(nyquist);
    std::vector<double> edges(bins + 2);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edges[i] = melToHz(topMel * static_cast<double>(i) / static_cast<double>(bins + 1));
    }
    for (std::size_t b = 0; b < bins; ++b) {
        const double norm = 2 / (edges[b + 2] - edges[b]);
        Range range{powerBins, 0};
        for (std::size_t k = 0; k < powerBins; ++k) {
            const double hz = nyquist * static_cast<double>(k) / (powerBins - 1);
            const double rising = (hz - edges[b]) / (edges[b + 1] - edges[b]);
            const double falling = (edges[b + 2] - hz) / (edges[b + 2] - edges[b + 1]);
            const double weight = std::max(0.0, std::min(rising, falling)) * norm;
            filters_[b * powerBins + k] = weight;
            if (weight > 0) {
                range.first = std::min(range.first, k);
                range.end = k + 1;
            }
        }
        if (range.end == 0) range.first = 0;
        ranges_[b] = range;
    }
}

std::span<const double> LogMel::filter(std::size_t bin) const {
    return std::span<const double>(filters_).subspan(bin * powerBins, powerBins);
}

std::vector<float> LogMel::compute(std::span<const float> samples, std::size_t frames) const {
    std::vector<float> out(bins * frames);
    if (frames == 0) return out;
    // The audio cut or padded with zeros to frames * hop samples; frame t is centred on sample
    // t * hop. The extractor's last frame, centred on the end, is not part of its output.
    const std::size_t length = frames * hop;
    std::vector<float> audio(length, 0.0f);
    std::copy_n(samples.begin(), std::min(samples.size(), length), audio.begin());
    std::vector<double> logMel(bins * frames);
    std::vector<std::complex<double>> frame(fftSize), spectrum(fftSize);
    std::vector<double> power(powerBins);
    const auto half = static_cast<std::ptrdiff_t>(fftSize / 2);
    for (std::size_t t = 0; t < frames; ++t) {
        const auto centre = static_cast<std::ptrdiff_t>(t * hop);
        bool silent = true;
        for (std::size_t i = 0; i < fftSize; ++i) {
            const std::ptrdiff_t at = centre - half + static_cast<std::ptrdiff_t>(i);
            const bool inside = at >= 0 && at < static_cast<std::ptrdiff_t>(length);
            const float sample =
                inside ? audio[static_cast<std::size_t>(at)] : reflected(audio, at);
            silent = silent && sample == 0.0f;
            frame[i] = {window_[i] * static_cast<double>(sample), 0.0};
        }
        if (silent) {
            // The padding's silence (a sized context's tail): no power in any bin, as the
            // transform would find.
            for (std::size_t b = 0; b < bins; ++b) logMel[b * frames + t] = std::log10(1e-10);
            continue;
        }
        fft_.transform(frame, spectrum);
        for (std::size_t k = 0; k < powerBins; ++k) power[k] = std::norm(spectrum[k]);
        for (std::size_t b = 0; b < bins; ++b) {
            double sum = 0;
            const double* weights = &filters_[b * powerBins];
            for (std::size_t k = ranges_[b].first; k < ranges_[b].end; ++k) {
                sum += weights[k] * power[k];
            }
            logMel[b * frames + t] = std::log10(std::max(sum, 1e-10));
        }
    }
    const double floor = *std::max_element(logMel.begin(), logMel.end()) - 8;
    for (std::size_t i = 0; i < logMel.size(); ++i) {
        out[i] = static_cast<float>((std::max(logMel[i], floor) + 4) / 4);
    }
    return out;
}

}  // namespace platform::linuxworld::whisper
