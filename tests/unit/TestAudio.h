// Audio for the speech tests, 16 kHz s16 mono: recorded speech, digital silence and a hiss.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/TestFiles.h"

namespace testaudio {

// The samples of a raw file of them; none when it cannot be read.
inline std::vector<std::int16_t> samplesOf(const std::filesystem::path& path) {
    const auto bytes = contentsOf(path);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// pocketsphinx-testdata's goforward.raw: "go forward ten meters", 2.8 s.
inline std::vector<std::int16_t> goforward() {
    return samplesOf("/usr/share/pocketsphinx/test/data/goforward.raw");
}

// A file of pocketsphinx-testdata (`test/data/`): a raw one whole, a WAV file's samples after
// its 44-byte header; none when it cannot be read.
inline std::vector<std::int16_t> testData(const std::string& name) {
    auto samples = samplesOf("/usr/share/pocketsphinx/test/data/" + name);
    if (name.ends_with(".wav")) {
        samples.erase(samples.begin(),
                      samples.begin() + std::min<std::ptrdiff_t>(std::ssize(samples), 22));
    }
    return samples;
}

// `samples` from `keep` seconds before the first 10 ms whose peak reaches 1/20 of the loudest to
// as long after the last: a recording's lead and trail cut to a little of its own room tone.
inline std::vector<std::int16_t> trimmed(const std::vector<std::int16_t>& samples, double keep) {
    constexpr std::size_t window = 160;
    std::vector<int> peaks;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        int peak = 0;
        for (std::size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(samples[i]));
        peaks.push_back(peak);
    }
    if (peaks.empty()) return {};
    const int loudest = *std::max_element(peaks.begin(), peaks.end());
    const auto loud = [&](int peak) { return peak * 20 >= loudest; };
    const auto first =
        static_cast<std::size_t>(std::find_if(peaks.begin(), peaks.end(), loud) - peaks.begin());
    const auto last =
        peaks.size() -
        static_cast<std::size_t>(std::find_if(peaks.rbegin(), peaks.rend(), loud) - peaks.rbegin());
    const auto margin = static_cast<std::size_t>(keep * 16000);
    const auto from = first * window > margin ? first * window - margin : 0;
    const auto to = std::min(samples.size(), last * window + margin);
    return {samples.begin() + static_cast<std::ptrdiff_t>(from),
            samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

// A clip of the Whisper reference fixtures by its name: "goforward", or a librivox sentence of
// pocketsphinx-testdata ("sense_and_sensibility_01_austen_64kb-0870"); none when it cannot be read.
inline std::vector<std::int16_t> referenceClip(const std::string& clip) {
    return testData(clip == "goforward" ? "goforward.raw" : "librivox/" + clip + ".wav");
}

// `samples` as the Whisper engine hears them, each over 32768.
inline std::vector<float> asFloats(const std::vector<std::int16_t>& samples) {
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
    return out;
}

inline std::vector<std::int16_t> silence(double seconds) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0);
}

// White noise `db` below full scale (its RMS), as a fan heard through a quiet microphone; the
// same samples every run for the same `seed`.
inline std::vector<std::int16_t> hiss(double seconds, double db, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, 32768 * std::pow(10, db / 20));
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (auto& s : samples)
        s = static_cast<std::int16_t>(std::clamp(normal(random), -32768.0, 32767.0));
    return samples;
}

inline std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace testaudio
