// The small kernels against their definitions in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/linux/speech/engines/whisper/Kernels.h"

using namespace platform::linuxworld::whisper;

TEST(WhisperKernels, GeluIsTheExactErfFormToFloatPrecisionOfItsValue) {
    std::vector<float> x;
    // The step is added up in float, so the points drift from exact hundredths. That does no harm,
    // since the expected value is computed from the stored x[i] itself.
    for (float v = -12.0f; v <= 12.0f; v += 0.01f) x.push_back(v);
    for (float v : {-1e4f, -100.0f, -0.0f, 1e-8f, 100.0f, 1e4f}) x.push_back(v);
    auto y = x;
    kernels::gelu(y.data(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // erfc(-x / sqrt 2) equals 1 + erf(x / sqrt 2) but keeps its digits for negative x. At x =
        // -12 the sum would round to 0 even in double, and there would be nothing left to compare
        // with.
        const double exact = 0.5 * x[i] * std::erfc(-x[i] / std::sqrt(2.0));
        // Far from 0, float's own roundings of the exponent, -x^2 / 2, add up to 3e-7 of it.
        const double relative = 4e-7 + 1.5e-7 * x[i] * x[i];
        // The tolerance grows with x: at -12 it is 4e-7 + 1.5e-7 * 144, about 2.2e-5 of the value.
        // At -100 the exact value underflows to 0, and only the absolute 1e-37 is left to allow
        // for a tiny result.
        ASSERT_NEAR(y[i], exact, relative * std::fabs(exact) + 1e-37) << x[i];
    }
    std::vector<float> biased(x.size(), -1.0f);
    const std::vector<float> bias(x.size(), 1.0f);
    // The bias has to go in before the GELU: -1 + 1 = 0, and GELU(0) = 0. The other order would
    // give GELU(-1) + 1, about 0.84.
    kernels::addBiasGelu(biased.data(), 1, biased.size(), bias.data());
    for (float v : biased) ASSERT_EQ(v, 0.0f);
}

TEST(WhisperKernels, SoftmaxSumsToOneWithoutOverflowAndTakesMaskedScores) {
    const float lowest = std::numeric_limits<float>::lowest();
    // Exponentials taken directly would overflow at 1000 and give 0 / 0 at -1000, so only
    // differences between scores can be used. An empty expected list has its values computed in
    // the loop; its 17 scores are two groups of 8 and one left over.
    const struct {
        std::vector<float> scores;
        std::vector<double> expected;
    } cases[] = {
        {{0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
        {{1000, 1000}, {0.5, 0.5}},
        {{-1000, -1001}, {1 / (1 + std::exp(-1.0)), 1 / (1 + std::exp(1.0))}},
        {{5, lowest, 5}, {0.5, 0, 0.5}},
        {{3}, {1}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {}},
    };
    for (const auto& c : cases) {
        auto x = c.scores;
        kernels::softmax(x.data(), x.size());
        double sum = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            double expected = c.expected.empty() ? 0 : c.expected[i];
            if (c.expected.empty()) {
                // 1 / sum of exp(s - s_i) is the softmax of s_i without any large exponential. For
                // the last of the 17 scores it is about 0.632.
                for (float s : c.scores) expected += std::exp(double(s) - c.scores[i]);
                expected = 1 / expected;
            }
            EXPECT_NEAR(x[i], expected, 1e-6) << i;
            sum += x[i];
        }
        // Seventeen errors of just under 1e-6 would each pass above, yet could add up to 1.7e-5;
        // the sum is held to the tighter bound.
        EXPECT_NEAR(sum, 1, 1e-6);
    }
}

// A NaN score (a damaged weight, an overflow) is no undefined cast inside the exponential: it
// gets no weight, as a masked one, and a row with no finite score is spread evenly. GELU keeps
// a NaN a NaN.
TEST(WhisperKernels, SoftmaxOfANonFiniteScoreGivesItNoWeight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> scores;
        std::vector<float> expected;
    } cases[] = {
        {{nan, 1, 1}, {0, 0.5, 0.5}},
        {{1, nan, 1}, {0.5, 0, 0.5}},
        {{nan, nan}, {0.5, 0.5}},
        {{-infinity, 0}, {0, 1}},
        {{-infinity, -infinity}, {0.5, 0.5}},
        // 17 scores: the NaN in a vector lane of its own, past the first 8.
        {{2, 2, 2, 2, 2, 2, 2, 2, 2, nan, 2, 2, 2, 2, 2, 2, 2},
         {0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0,
          0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f}},
    };
    for (const auto& c : cases) {
        auto x = c.scores;
        kernels::softmax(x.data(), x.size());
        // In the long case the 16 scores that remain share the weight evenly, 1 / 16 = 0.0625
        // each.
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(x[i], c.expected[i], 1e-6) << "case of " << x.size() << ", score " << i;
        }
    }
    std::vector<float> activations = {nan, infinity};
    kernels::gelu(activations.data(), activations.size());
    EXPECT_TRUE(std::isnan(activations[0]));
    EXPECT_EQ(activations[1], infinity);
}

TEST(WhisperKernels, LayerNormScalesEachRowToZeroMeanAndUnitVariance) {
    const std::vector<float> in = {1, 2, 3, 4, 5, 6, 7, 8, 7, 7, 7, 7, 7, 7, 7, 7};
    std::vector<float> gain(8), bias(8);
    for (int i = 0; i < 8; ++i) {
        // Gain and bias differ in every column, so a value scaled by its neighbour's gain shows
        // up.
        gain[i] = 0.5f + i;
        bias[i] = 0.25f * i;
    }
    std::vector<float> out(in.size());
    kernels::layerNorm(in.data(), out.data(), 2, 8, gain.data(), bias.data());
    // The variance divides by 8, not 7: the squared distances from 4.5 add up to 42, and 42 / 8 =
    // 5.25. The 1e-5 under the root also keeps the constant second row, of variance 0, from
    // dividing 0 by 0.
    const double spread = std::sqrt(5.25 + 1e-5);  // the first row's variance, 5.25
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(out[i], (i + 1 - 4.5) / spread * gain[i] + bias[i], 1e-5) << i;
        EXPECT_NEAR(out[8 + i], bias[i], 1e-6) << "a constant row gives its bias";
    }
    auto inPlace = in;
    // Input and output may be the same buffer, and the result must be equal to the bit: a row's
    // mean and variance have to be known before its first value is overwritten.
    kernels::layerNorm(inPlace.data(), inPlace.data(), 2, 8, gain.data(), bias.data());
    EXPECT_EQ(inPlace, out);
}
