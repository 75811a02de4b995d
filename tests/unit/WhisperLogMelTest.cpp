// Whisper's front end: the FFT of any length and the log-mel features of the model's extractor.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/linux/speech/engines/whisper/Fft.h"
#include "platform/linux/speech/engines/whisper/LogMel.h"
#include "tests/unit/TestAudio.h"
#include "tests/unit/TestFiles.h"

using namespace platform::linuxworld::whisper;

namespace {

std::vector<std::complex<double>> plainDft(const std::vector<std::complex<double>>& in) {
    const std::size_t n = in.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            const double angle =
                -2 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
            out[k] += in[j] * std::complex<double>(std::cos(angle), std::sin(angle));
        }
    }
    return out;
}

std::vector<float> tone(double hz, std::size_t samples, double amplitude = 0.5) {
    std::vector<float> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 16000.0));
    }
    return out;
}

}  // namespace

TEST(WhisperFft, MatchesThePlainSumForEveryKindOfLength) {
    // Powers of four and two, the extractor's 400, odd primes small and large, one point.
    for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 16u, 30u, 97u, 400u, 401u}) {
        std::vector<std::complex<double>> in(n);
        for (std::size_t j = 0; j < n; ++j) {
            in[j] = {std::sin(0.37 * static_cast<double>(j * j) + 1), std::cos(1.3 * j)};
        }
        std::vector<std::complex<double>> out(n);
        Fft(n).transform(in, out);
        const auto expected = plainDft(in);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_NEAR(out[k].real(), expected[k].real(), 1e-9) << "n " << n << " k " << k;
            EXPECT_NEAR(out[k].imag(), expected[k].imag(), 1e-9) << "n " << n << " k " << k;
        }
    }
}

TEST(WhisperFft, RefusesSpansOfAnotherLength) {
    std::vector<std::complex<double>> in(4), out(5);
    EXPECT_THROW(Fft(4).transform(in, out), std::invalid_argument);
    EXPECT_THROW(Fft(0), std::invalid_argument);
}

TEST(WhisperLogMel, FiltersAreTheExtractorsSlaneyTriangles) {
    const LogMel mel;
    // Weights of librosa's and transformers' filters (mel_filter_bank, slaney scale and norm).
    struct Case {
        std::size_t bin;
        std::size_t first;  // power bin of the first non-zero weight
        std::vector<double> weights;
    };
    const std::vector<Case> cases = {
        {0, 1, {0.02486259}},
        {40, 42, {0.00541111, 0.01473557, 0.00651819}},
        {79,
         186,
         {0.00036674, 0.00083307, 0.0012994, 0.00176573, 0.00223206, 0.00269838, 0.00316471,
          0.00314131, 0.00269255, 0.0022438, 0.00179504, 0.00134628, 0.00089752, 0.00044876}},
    };
    for (const auto& c : cases) {
        const auto filter = mel.filter(c.bin);
        for (std::size_t k = 0; k < filter.size(); ++k) {
            const bool inside = k >= c.first && k < c.first + c.weights.size();
            const double expected = inside ? c.weights[k - c.first] : 0.0;
            EXPECT_NEAR(filter[k], expected, 1e-8) << "bin " << c.bin << " at " << k;
        }
    }
    // Slaney's norm gives each triangle unit area; sampled every 40 Hz, 0.93 to 1.08.
    for (std::size_t b = 0; b < LogMel::bins; ++b) {
        double area = 0;
        for (const double w : mel.filter(b)) area += w * 40;
        EXPECT_NEAR(area, 1.0, 0.08) << "bin " << b;
    }
}

TEST(WhisperLogMel, ShapesPaddingAndScale) {
    const LogMel mel;
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::size_t frames;
    };
    const std::vector<Case> cases = {
        {"a short tone in the 30-s window", tone(440, 8000), LogMel::windowFrames},
        {"a tone cut to its frames", tone(440, 16000), 50},
        {"one sample", {0.25f}, 2},
        {"no audio", {}, 4},
    };
    for (const auto& c : cases) {
        const auto features = mel.compute(c.samples, c.frames);
        ASSERT_EQ(features.size(), LogMel::bins * c.frames) << c.what;
        const float top = *std::max_element(features.begin(), features.end());
        for (const float f : features) {
            ASSERT_TRUE(std::isfinite(f)) << c.what;
            // Floored at the loudest less 8 (in log10), scaled by a quarter.
            ASSERT_GE(f, top - 2.0f - 1e-5f) << c.what;
        }
    }
    // Silence is the floor everywhere: log10(1e-10) = -10, scaled (-10 + 4) / 4.
    for (const float f : mel.compute(std::vector<float>(3200, 0.0f), 20)) EXPECT_FLOAT_EQ(f, -1.5f);
}

TEST(WhisperLogMel, TheWindowIsTheAudioPaddedWithSilence) {
    const LogMel mel;
    const auto clip = tone(1000, 12345);
    auto padded = clip;
    padded.resize(LogMel::windowFrames * LogMel::hop, 0.0f);
    EXPECT_EQ(mel.compute(clip, LogMel::windowFrames), mel.compute(padded, LogMel::windowFrames));
    // Longer audio is cut: only what the frames cover counts.
    auto longer = padded;
    longer.resize(600000, 0.9f);
    EXPECT_EQ(mel.compute(longer, LogMel::windowFrames), mel.compute(padded, LogMel::windowFrames));
}

TEST(WhisperLogMel, AToneLightsTheBinOfItsPitch) {
    const LogMel mel;
    const std::size_t frames = 100;
    struct Case {
        double hz;
        std::size_t bin;  // the filter whose peak is nearest
    };
    // The filters of largest weight at 320 Hz, 1 kHz and 4 kHz, as the extractor's are.
    for (const Case c : {Case{320, 8}, Case{1000, 26}, Case{4000, 62}}) {
        const auto features = mel.compute(tone(c.hz, frames * LogMel::hop), frames);
        const std::size_t t = frames / 2;
        std::size_t loudest = 0;
        for (std::size_t b = 0; b < LogMel::bins; ++b) {
            if (features[b * frames + t] > features[loudest * frames + t]) loudest = b;
        }
        EXPECT_NEAR(static_cast<double>(loudest), static_cast<double>(c.bin), 1) << c.hz << " Hz";
    }
}

TEST(WhisperLogMel, GoForwardAsTheTransformersExtractorHearsIt) {
    // The fixture: the first 300 frames of goforward's 30-s window from the transformers
    // extractor (fixtures/whisper/README.md); within 2e-3 on every value.
    const std::string fixtures = std::string(DICTATE_UNIT_FIXTURES) + "/whisper/";
    const auto bytes = contentsOf(fixtures + "goforward-mel.f32");
    constexpr std::size_t frames = 300;
    ASSERT_EQ(bytes.size(), LogMel::bins * frames * 4);
    std::vector<float> expected(LogMel::bins * frames);
    std::memcpy(expected.data(), bytes.data(), bytes.size());

    const auto samples = testaudio::asFloats(testaudio::goforward());
    const auto window = LogMel().compute(samples, LogMel::windowFrames);
    float worst = 0;
    for (std::size_t b = 0; b < LogMel::bins; ++b) {
        for (std::size_t t = 0; t < frames; ++t) {
            worst = std::max(
                worst, std::abs(window[b * LogMel::windowFrames + t] - expected[b * frames + t]));
        }
    }
    EXPECT_LT(worst, 2e-3f);
}
