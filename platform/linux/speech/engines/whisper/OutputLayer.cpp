#include "platform/linux/speech/engines/whisper/OutputLayer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/linux/speech/engines/whisper/Blas.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define DICTATE_HALF_SCAN 1
#define DICTATE_HALF __attribute__((target("avx2,fma,f16c")))
#endif

namespace platform::linuxworld::whisper {

namespace {

// Rows halved between two calls of `copied`: a few hundred kilobytes.
constexpr std::size_t blockRows = 256;
// Rows of x up to which the scan's own kernel is quicker than OpenBLAS over widened blocks of
// `widenedRows` table rows (bench/README.md).
constexpr int scannedRows = 8;
constexpr std::size_t widenedRows = 2048;
// Groups of four rows ahead whose lines the scan asks for (bench/README.md).
constexpr std::size_t prefetchGroups = 2;
// Half precision's largest finite value.
constexpr float halfLargest = 65504.0f;

std::size_t count(int a, int b) {
    return static_cast<std::size_t>(a) * static_cast<std::size_t>(b);
}

#if DICTATE_HALF_SCAN

bool cpuScansHalves() {
    __builtin_cpu_init();
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool f16c = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
    return f16c && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

DICTATE_HALF float sum(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

DICTATE_HALF __m256 widen(const std::uint16_t* h) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)));
}

DICTATE_HALF float widen1(std::uint16_t h) {
    return _cvtsh_ss(h);
}

// out = `in` rounded to the nearest half.
DICTATE_HALF void halve(const float* in, std::uint16_t* out, std::size_t floats) {
    std::size_t i = 0;
    for (; i + 8 <= floats; i += 8) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
    }
    if (i == floats) return;
    float tail[8] = {};
    std::uint16_t halves[8];
    std::copy(in + i, in + floats, tail);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves),
                     _mm256_cvtps_ph(_mm256_loadu_ps(tail), _MM_FROUND_TO_NEAREST_INT));
    std::copy_n(halves, floats - i, out + i);
}

// out = `in` widened to F32.
DICTATE_HALF void widenAll(const std::uint16_t* in, float* out, std::size_t floats) {
    std::size_t i = 0;
    for (; i + 8 <= floats; i += 8) _mm256_storeu_ps(out + i, widen(in + i));
    for (; i < floats; ++i) out[i] = widen1(in[i]);
}

// out[r] = x . table row r, for `rows` half-precision rows of `width`, four rows at a time.
DICTATE_HALF void scanHalves(const std::uint16_t* table, std::size_t rows, std::size_t width,
                             const float* x, float* out) {
    const std::size_t body = width / 8 * 8;
    std::size_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const std::uint16_t* w = table + r * width;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        // Four rows take width / 8 cache lines, one a step: each step asks for a line of the
        // rows `ahead` groups on, which memory then streams faster than the CPU's own guess.
        const char* next = reinterpret_cast<const char*>(w + prefetchGroups * 4 * width);
        for (std::size_t i = 0; i < body; i += 8) {
            _mm_prefetch(next + i * 8, _MM_HINT_T0);
            const __m256 v = _mm256_loadu_ps(x + i);
            a0 = _mm256_fmadd_ps(widen(w + i), v, a0);
            a1 = _mm256_fmadd_ps(widen(w + width + i), v, a1);
            a2 = _mm256_fmadd_ps(widen(w + 2 * width + i), v, a2);
            a3 = _mm256_fmadd_ps(widen(w + 3 * width + i), v, a3);
        }
        float s[4] = {sum(a0), sum(a1), sum(a2), sum(a3)};
        for (std::size_t k = 0; k < 4; ++k) {
            for (std::size_t i = body; i < width; ++i) s[k] += widen1(w[k * width + i]) * x[i];
            out[r + k] = s[k];
        }
    }
    for (; r < rows; ++r) {
        const std::uint16_t* w = table + r * width;
        __m256 a = _mm256_setzero_ps();
        for (std::size_t i = 0; i < body; i += 8) {
            a = _mm256_fmadd_ps(widen(w + i), _mm256_loadu_ps(x + i), a);
        }
        float s = sum(a);
        for (std::size_t i = body; i < width; ++i) s += widen1(w[i]) * x[i];
        out[r] = s;
    }
}

// out[j * stride + r] = x row j . table row r, for `xRows` rows of x: four table rows at a time
// widened into `wide` (4 x width floats), then each pair of x rows against them.
DICTATE_HALF void scanHalvesRows(const std::uint16_t* table, std::size_t rows, std::size_t width,
                                 const float* x, std::size_t xRows, float* out, std::size_t stride,
                                 float* wide) {
    const std::size_t body = width / 8 * 8;
    for (std::size_t r = 0; r < rows; r += 4) {
        const std::size_t n = std::min<std::size_t>(4, rows - r);
        widenAll(table + r * width, wide, n * width);
        std::fill(wide + n * width, wide + 4 * width, 0.0f);
        const float* w = wide;
        std::size_t j = 0;
        for (; j + 3 <= xRows; j += 3) {
            const float* x0 = x + j * width;
            const float* x1 = x0 + width;
            const float* x2 = x1 + width;
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            __m256 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
            __m256 c0 = a0, c1 = a0, c2 = a0, c3 = a0;
            for (std::size_t i = 0; i < body; i += 8) {
                const __m256 v0 = _mm256_loadu_ps(x0 + i), v1 = _mm256_loadu_ps(x1 + i);
                const __m256 v2 = _mm256_loadu_ps(x2 + i);
                __m256 t = _mm256_loadu_ps(w + i);
                a0 = _mm256_fmadd_ps(t, v0, a0);
                b0 = _mm256_fmadd_ps(t, v1, b0);
                c0 = _mm256_fmadd_ps(t, v2, c0);
                t = _mm256_loadu_ps(w + width + i);
                a1 = _mm256_fmadd_ps(t, v0, a1);
                b1 = _mm256_fmadd_ps(t, v1, b1);
                c1 = _mm256_fmadd_ps(t, v2, c1);
                t = _mm256_loadu_ps(w + 2 * width + i);
                a2 = _mm256_fmadd_ps(t, v0, a2);
                b2 = _mm256_fmadd_ps(t, v1, b2);
                c2 = _mm256_fmadd_ps(t, v2, c2);
                t = _mm256_loadu_ps(w + 3 * width + i);
                a3 = _mm256_fmadd_ps(t, v0, a3);
                b3 = _mm256_fmadd_ps(t, v1, b3);
                c3 = _mm256_fmadd_ps(t, v2, c3);
            }
            const __m256 sums[3][4] = {{a0, a1, a2, a3}, {b0, b1, b2, b3}, {c0, c1, c2, c3}};
            for (std::size_t q = 0; q < 3; ++q) {
                const float* xq = x0 + q * width;
                for (std::size_t k = 0; k < n; ++k) {
                    float s = sum(sums[q][k]);
                    for (std::size_t i = body; i < width; ++i) s += w[k * width + i] * xq[i];
                    out[(j + q) * stride + r + k] = s;
                }
            }
        }
        for (; j < xRows; ++j) {
            const float* x0 = x + j * width;
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            for (std::size_t i = 0; i < body; i += 8) {
                const __m256 v = _mm256_loadu_ps(x0 + i);
                a0 = _mm256_fmadd_ps(_mm256_loadu_ps(w + i), v, a0);
                a1 = _mm256_fmadd_ps(_mm256_loadu_ps(w + width + i), v, a1);
                a2 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 2 * width + i), v, a2);
                a3 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 3 * width + i), v, a3);
            }
            const __m256 sums[4] = {a0, a1, a2, a3};
            for (std::size_t k = 0; k < n; ++k) {
                float s = sum(sums[k]);
                for (std::size_t i = body; i < width; ++i) s += w[k * width + i] * x0[i];
                out[j * stride + r + k] = s;
            }
        }
    }
}

DICTATE_HALF float dot(const float* a, const float* b, std::size_t width) {
    const std::size_t body = width / 16 * 16;
    __m256 s0 = _mm256_setzero_ps(), s1 = s0;
    for (std::size_t i = 0; i < body; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    float s = sum(_mm256_add_ps(s0, s1));
    for (std::size_t i = body; i < width; ++i) s += a[i] * b[i];
    return s;
}

#else

bool cpuScansHalves() {
    return false;
}
void halve(const float*, std::uint16_t*, std::size_t) {}
void widenAll(const std::uint16_t*, float*, std::size_t) {}
void scanHalves(const std::uint16_t*, std::size_t, std::size_t, const float*, float*) {}
void scanHalvesRows(const std::uint16_t*, std::size_t, std::size_t, const float*, std::size_t,
                    float*, std::size_t, float*) {}
float dot(const float*, const float*, std::size_t) {
    return 0;
}

#endif

// The largest |a - b| over rows of x and the table, a in F32 and b through halves of its
// weights: each half is within 2^-11 of its weight relative, or 2^-25 absolute below half
// precision's normal range, and each sum of `width` products in F32 is within width * 2^-24 of
// its own relative; by Cauchy-Schwarz, with the longest row.
double scanBound(const float* x, std::size_t width, double longestRow) {
    double squares = 0, magnitudes = 0;
    for (std::size_t i = 0; i < width; ++i) {
        squares += static_cast<double>(x[i]) * x[i];
        magnitudes += std::fabs(static_cast<double>(x[i]));
    }
    const double relative =
        std::ldexp(1.0, -11) + static_cast<double>(width) * std::ldexp(1.0, -23);
    return relative * std::sqrt(squares) * longestRow + std::ldexp(magnitudes, -25);
}

}  // namespace

OutputLayer::OutputLayer(const float* embedding, int vocabulary, int width, int exactFrom,
                         bool halve, const Copied& copied, Read read)
    : embedding_(embedding),
      vocabulary_(vocabulary),
      width_(width),
      exactFrom_(std::clamp(exactFrom, 0, vocabulary)),
      read_(std::move(read)) {
    if (!halve || !cpuScansHalves() || vocabulary < 1 || width < 1) return;
    const auto w = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(vocabulary);
    half_.resize(rows * w);
    double longest = 0;
    for (std::size_t row = 0; row < rows; row += blockRows) {
        const std::size_t n = std::min(blockRows, rows - row);
        const float* block = embedding + row * w;
        for (std::size_t r = 0; r < n; ++r) {
            double squares = 0;
            for (std::size_t i = 0; i < w; ++i) {
                const float v = block[r * w + i];
                // A weight half precision cannot hold (or NaN) keeps every logit in F32.
                if (!(std::fabs(v) <= halfLargest)) {
                    half_ = {};
                    return;
                }
                squares += static_cast<double>(v) * v;
            }
            longest = std::max(longest, squares);
        }
        whisper::halve(block, half_.data() + row * w, n * w);
        if (copied) copied(block, n * w);
    }
    largestNorm_ = std::sqrt(longest);
}

void OutputLayer::row(int token, float* to) const {
    const float* from = embedding_ + count(token, width_);
    if (halved() && read_ && token < exactFrom_) {
        read_(from, to, static_cast<std::size_t>(width_));
    } else {
        std::copy_n(from, width_, to);
    }
}

void OutputLayer::logits(const float* x, int rows, float* out, std::vector<float>& work) const {
    if (rows < 1) return;
    if (!halved()) {
        multiplyTransposed(rows, vocabulary_, width_, x, width_, embedding_, width_, out,
                           vocabulary_);
        return;
    }
    const auto width = static_cast<std::size_t>(width_);
    const auto text = static_cast<std::size_t>(exactFrom_);
    // The special tokens in F32 for every row at once, then the text tokens through halves.
    if (exactFrom_ < vocabulary_) {
        multiplyTransposed(rows, vocabulary_ - exactFrom_, width_, x, width_,
                           embedding_ + text * width, width_, out + text, vocabulary_);
    }
    if (rows == 1) {
        scanHalves(half_.data(), text, width, x, out);
    } else if (rows <= scannedRows) {
        work.resize(4 * width);
        scanHalvesRows(half_.data(), text, width, x, static_cast<std::size_t>(rows), out,
                       static_cast<std::size_t>(vocabulary_), work.data());
    } else {
        // Many rows: OpenBLAS's product over the halves widened a block at a time.
        work.resize(widenedRows * width);
        for (std::size_t row = 0; row < text; row += widenedRows) {
            const std::size_t n = std::min(widenedRows, text - row);
            widenAll(half_.data() + row * width, work.data(), n * width);
            multiplyTransposed(rows, static_cast<int>(n), width_, x, width_, work.data(), width_,
                               out + row, vocabulary_);
        }
    }
    for (int r = 0; r < rows; ++r) rescore(x + count(r, width_), out + count(r, vocabulary_));
}

void OutputLayer::rescore(const float* x, float* out) const {
    const auto width = static_cast<std::size_t>(width_);
    const auto text = static_cast<std::size_t>(exactFrom_);
    const double bound = scanBound(x, width, largestNorm_);
    // The `rescored`-th best scanned logit, by a small min-heap.
    std::vector<float> best;
    best.reserve(rescored);
    float top = -std::numeric_limits<float>::infinity();
    bool finite = std::isfinite(bound);
    for (std::size_t id = 0; id < text && finite; ++id) {
        const float l = out[id];
        finite = std::isfinite(l);
        top = std::max(top, l);
        if (best.size() < rescored) {
            best.push_back(l);
            std::push_heap(best.begin(), best.end(), std::greater<>());
        } else if (l > best.front()) {
            std::pop_heap(best.begin(), best.end(), std::greater<>());
            best.back() = l;
            std::push_heap(best.begin(), best.end(), std::greater<>());
        }
    }
    // Every text logit that may be the best in F32 is within twice the bound of the best scanned.
    const double cut = finite && !best.empty()
                           ? std::min(static_cast<double>(best.front()), top - 2 * bound)
                           : -std::numeric_limits<double>::infinity();
    std::vector<float> weights(width);
    for (std::size_t id = 0; id < text; ++id) {
        if (!finite || static_cast<double>(out[id]) >= cut) {
            row(static_cast<int>(id), weights.data());
            out[id] = dot(x, weights.data(), width);
        }
    }
}

}  // namespace platform::linuxworld::whisper
