// The output layer's half-precision scan against its F32 definition in double precision: the
// same best token and, for the best and the special tokens, the same logits; every other logit
// within half precision's rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/OutputLayer.h"

using namespace platform::linuxworld::whisper;

namespace {

// A table of `vocabulary` rows of `width`, and `rows` rows of x.
struct Layer {
    // Both arrays are stored row after row: weight i of a token is at token * width + i, and x is
    // laid out the same way.
    int vocabulary, width, rows;
    std::vector<float> table, x;

    // The product of two floats fits a double exactly, so only the additions round, far below the
    // tolerances used here.
    double exact(int row, int token) const {
        double sum = 0;
        for (int i = 0; i < width; ++i) {
            sum += static_cast<double>(x[static_cast<std::size_t>(row * width + i)]) *
                   table[static_cast<std::size_t>(token * width + i)];
        }
        return sum;
    }
};

// A fixed seed gives the same layer on each run. The table is drawn before x from one generator,
// so swapping the two loops would change the data of all the random cases.
Layer randomLayer(int vocabulary, int width, int rows, unsigned seed) {
    Layer layer{vocabulary, width, rows, {}, {}};
    std::mt19937 random(seed);
    std::normal_distribution<float> weight(0.0f, 0.05f), input(0.0f, 1.5f);
    layer.table.resize(static_cast<std::size_t>(vocabulary * width));
    for (auto& w : layer.table) w = weight(random);
    layer.x.resize(static_cast<std::size_t>(rows * width));
    for (auto& v : layer.x) v = input(random);
    return layer;
}

// Rows of 0.5 everywhere (a half exactly) and x of 1, with row `best` the best in F32 by less
// than half precision can tell: its weights round to 0.5, or to one step below it.
Layer roundingLayer(int vocabulary, int width, int best, bool belowInHalves) {
    Layer layer{vocabulary, width, 1, {}, {}};
    layer.table.assign(static_cast<std::size_t>(vocabulary * width), 0.5f);
    for (int token = 0; token < vocabulary; token += 7) {
        // Every seventh row a little lower, so that the ties are not the whole table.
        std::fill_n(layer.table.begin() + token * width, width, 0.25f);
    }
    // Written after the loop above, so `best` keeps its weights even if it is a multiple of seven.
    // From 0.5 up halves are 2^-11 apart, and 2.4e-4 is just under half of that; below 0.5 they
    // are 2^-12 apart, and 1.3e-4 is just over half. At width 64 the row's F32 sum is about 32.015
    // against 32 for its rivals.
    float* row = layer.table.data() + best * width;
    std::fill_n(row, width, 0.5f + 2.4e-4f);     // rounds to 0.5: the half sum ties
    if (belowInHalves) row[0] = 0.5f - 1.3e-4f;  // rounds to 0.5 - 2^-12: the half sum is below
    // With x at 1 a logit is simply the sum of the row's weights.
    layer.x.assign(static_cast<std::size_t>(width), 1.0f);
    return layer;
}

std::vector<float> logitsOf(const OutputLayer& output, const Layer& layer) {
    std::vector<float> out(static_cast<std::size_t>(layer.rows * layer.vocabulary));
    std::vector<float> work;
    output.logits(layer.x.data(), layer.rows, out.data(), work);
    return out;
}

// max_element gives the first of equal values, so a tie left in the logits would go to the lowest
// id. For best = 150 the output must therefore be strictly greater there than at token 1.
int bestOf(const float* logits, int vocabulary) {
    return static_cast<int>(std::max_element(logits, logits + vocabulary) - logits);
}

}  // namespace

TEST(WhisperOutputLayer, TheScanGivesTheF32BestTokenAndItsLogits) {
    ASSERT_GT(limitBlasThreads(1), 0) << "OpenBLAS is missing";
    const int specials = 5;
    const struct {
        const char* what;
        Layer layer;
    } cases[] = {
        {"random, width of whole vectors", randomLayer(403, 64, 1, 1)},
        {"random, width with a tail, rows in threes and one more", randomLayer(301, 45, 4, 2)},
        {"random, two rows", randomLayer(260, 48, 2, 3)},
        {"random, rows past the rescored in a row", randomLayer(1000, 32, 5, 4)},
        {"random, more rows than the scan's own kernel takes", randomLayer(2100, 40, 9, 7)},
        {"a tie in halves at the top, the F32 best after it", roundingLayer(300, 64, 150, false)},
        {"a tie in halves at the top, the F32 best first", roundingLayer(300, 64, 1, false)},
        {"the F32 best below the rescored in halves", roundingLayer(300, 64, 200, true)},
        {"the F32 best below in halves, a tail", roundingLayer(131, 37, 99, true)},
    };
    for (const auto& c : cases) {
        const auto& layer = c.layer;
        // The last five ids play the special tokens: with 403 rows they start at 398. Their logits
        // must be F32 sums whatever their rank.
        const int exactFrom = layer.vocabulary - specials;
        const OutputLayer output(layer.table.data(), layer.vocabulary, layer.width, exactFrom);
        // The skip leaves the whole test at the first case, since halving depends on the CPU. It
        // comes before any logits are compared.
        if (!output.halved()) GTEST_SKIP() << "this CPU has no F16C, AVX2 and FMA";
        const auto logits = logitsOf(output, layer);
        for (int row = 0; row < layer.rows; ++row) {
            const float* at = logits.data() + row * layer.vocabulary;
            std::vector<std::pair<double, int>> ranked;
            for (int token = 0; token < layer.vocabulary; ++token) {
                ranked.emplace_back(layer.exact(row, token), token);
            }
            // Descending by exact logit, so that the index k below is the token's rank.
            std::sort(ranked.begin(), ranked.end(), std::greater<>());
            EXPECT_EQ(bestOf(at, layer.vocabulary), ranked[0].second) << c.what << ", row " << row;
            // The best ten and the specials are F32 sums; the rest within the halves' rounding.
            for (std::size_t k = 0; k < ranked.size(); ++k) {
                const auto [exact, token] = ranked[k];
                // Bounds what rounding the weights to halves can add: at most 2^-11 of each
                // product, or 2^-25 times x for weights so small that halves have a fixed step of
                // 2^-24. A weight of 0.5 with x = 1 adds about 2^-12.
                double rounding = 0;
                for (int i = 0; i < layer.width; ++i) {
                    const double v = layer.x[static_cast<std::size_t>(row * layer.width + i)];
                    const double w = layer.table[static_cast<std::size_t>(token * layer.width + i)];
                    rounding += std::ldexp(std::fabs(v * w), -11) + std::ldexp(std::fabs(v), -25);
                }
                // For a logit of 32 this allows about 3.3e-4. The best row of a rounding layer
                // differs from its half sum by about 0.015, so a best logit left unrescored fails.
                const double f32 = 1e-5 * (1 + std::fabs(exact));
                const bool rescored = k < 10 || token >= exactFrom;
                EXPECT_NEAR(at[token], exact, rescored ? f32 : f32 + rounding)
                    << c.what << ", row " << row << ", token " << token << ", rank " << k;
            }
        }
    }
}

TEST(WhisperOutputLayer, WithoutHalvesEveryLogitIsTheF32Product) {
    ASSERT_GT(limitBlasThreads(1), 0) << "OpenBLAS is missing";
    auto layer = randomLayer(200, 40, 3, 5);
    // A largeWeight of 0 leaves the table alone. The largest finite half is 65504, so 1e5 has no
    // finite half.
    const struct {
        const char* what;
        bool halve;
        float largeWeight;
    } cases[] = {
        {"not asked to halve", false, 0.0f},
        {"a weight past half precision's range", true, 1e5f},
        {"a NaN weight", true, std::nanf("")},
    };
    std::vector<float> product(static_cast<std::size_t>(layer.rows * layer.vocabulary));
    for (const auto& c : cases) {
        auto table = layer.table;
        // NaN compares unequal to 0 and so is written too. Index 1234 lies in row 30 (30 * 40 =
        // 1200), so only token 30's logits are affected.
        if (c.largeWeight != 0.0f) table[1234] = c.largeWeight;
        const OutputLayer output(table.data(), layer.vocabulary, layer.width, 195, c.halve);
        EXPECT_FALSE(output.halved()) << c.what;
        EXPECT_EQ(output.copyBytes(), 0u) << c.what;
        std::vector<float> out(product.size()), work;
        output.logits(layer.x.data(), layer.rows, out.data(), work);
        multiplyTransposed(layer.rows, layer.vocabulary, layer.width, layer.x.data(), layer.width,
                           table.data(), layer.width, product.data(), layer.vocabulary);
        // The values must be equal, not just near: without halves the layer has to give the same
        // product as the direct call on the same changed table. NaN is not equal to itself, so it
        // needs its own branch.
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (std::isnan(product[i])) {
                EXPECT_TRUE(std::isnan(out[i])) << c.what << " " << i;
            } else {
                EXPECT_EQ(out[i], product[i]) << c.what << " " << i;
            }
        }
    }
}

TEST(WhisperOutputLayer, EveryStretchOfTheTableIsToldOnceCopied) {
    const auto layer = randomLayer(1000, 24, 1, 6);
    // One counter per weight. A stretch is placed by its distance from the start of the table, so
    // a gap leaves a 0 and an overlap gives a 2.
    std::vector<int> told(layer.table.size());
    const OutputLayer output(
        layer.table.data(), layer.vocabulary, layer.width, 990, true,
        [&](const float* from, std::size_t floats) {
            for (std::size_t i = 0; i < floats; ++i) {
                ++told[static_cast<std::size_t>(from - layer.table.data()) + i];
            }
        });
    if (!output.halved()) GTEST_SKIP() << "this CPU has no F16C, AVX2 and FMA";
    // Two bytes per half: 1000 * 24 = 24000 weights make 48000 bytes.
    EXPECT_EQ(output.copyBytes(), layer.table.size() * 2);
    EXPECT_TRUE(std::all_of(told.begin(), told.end(), [](int n) { return n == 1; }));
}
