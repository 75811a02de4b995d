#include "platform/linux/speech/engines/whisper/Kernels.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// GCC builds each kernel three times, for baseline x86-64, x86-64-v3 (AVX2, FMA) and x86-64-v4
// (AVX-512), and the loader picks one for the CPU at hand; loops are written so that each
// vectorises them. Not under TSan: the loader runs the choosing code before TSan is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define DICTATE_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define DICTATE_KERNEL
#endif

namespace platform::linuxworld::whisper::kernels {

namespace {

// e^x to about 2e-7 relative, in arithmetic a vectoriser takes: x = n ln 2 + r with |r| <= ln 2 /
// 2, e^r by its Taylor series to r^6, 2^n put into the exponent bits. x is clamped to
// [-87, 88] first, NaN to -87 (as -infinity), so that n is always an int.
inline float exponential(float x) {
    x = x > -87.0f ? x : -87.0f;
    x = x < 88.0f ? x : 88.0f;
    // Rounds to the nearest integer by adding and removing 1.5 * 2^23.
    const float shifter = 12582912.0f;
    const float n = (x * 1.44269504f + shifter) - shifter;
    const float r = (x - n * 0.693145752f) - n * 1.42860677e-6f;
    float p = 1.0f / 720;
    p = p * r + 1.0f / 120;
    p = p * r + 1.0f / 24;
    p = p * r + 1.0f / 6;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const auto power = std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
    return p * power;
}

// erfc(z) for z >= 0 to 1.2e-7 of itself (the Chebyshev fit of Numerical Recipes' erfcc), so
// that GELU of a negative input keeps its precision as it nears 0.
inline float complementaryError(float z) {
    const float t = 1.0f / (1.0f + 0.5f * z);
    float p = 0.17087277f;
    p = p * t - 0.82215223f;
    p = p * t + 1.48851587f;
    p = p * t - 1.13520398f;
    p = p * t + 0.27886807f;
    p = p * t - 0.18628806f;
    p = p * t + 0.09678418f;
    p = p * t + 0.37409196f;
    p = p * t + 1.00002368f;
    p = p * t - 1.26551223f;
    return t * exponential(p - z * z);
}

// x (1 + erf(x / sqrt 2)) / 2, written as x erfc(-x / sqrt 2) / 2.
inline float geluOf(float x) {
    const float tail = complementaryError(std::fabs(x) * 0.707106781f);
    return 0.5f * x * (x >= 0 ? 2.0f - tail : tail);
}

}  // namespace

DICTATE_KERNEL void layerNorm(const float* in, float* out, std::size_t rows, std::size_t width,
                              const float* gain, const float* bias) {
    for (std::size_t row = 0; row < rows; ++row) {
        const float* x = in + row * width;
        float* y = out + row * width;
        float sum = 0;
#pragma omp simd reduction(+ : sum)
        for (std::size_t i = 0; i < width; ++i) sum += x[i];
        const float mean = sum / static_cast<float>(width);
        float squares = 0;
#pragma omp simd reduction(+ : squares)
        for (std::size_t i = 0; i < width; ++i) squares += (x[i] - mean) * (x[i] - mean);
        const float scale = 1.0f / std::sqrt(squares / static_cast<float>(width) + 1e-5f);
#pragma omp simd
        for (std::size_t i = 0; i < width; ++i) y[i] = (x[i] - mean) * scale * gain[i] + bias[i];
    }
}

DICTATE_KERNEL void gelu(float* x, std::size_t count) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) x[i] = geluOf(x[i]);
}

DICTATE_KERNEL void addBiasGelu(float* x, std::size_t rows, std::size_t width, const float* bias) {
    for (std::size_t row = 0; row < rows; ++row) {
        float* y = x + row * width;
#pragma omp simd
        for (std::size_t i = 0; i < width; ++i) y[i] = geluOf(y[i] + bias[i]);
    }
}

DICTATE_KERNEL void addBias(float* x, std::size_t rows, std::size_t width, const float* bias) {
    for (std::size_t row = 0; row < rows; ++row) {
        float* y = x + row * width;
#pragma omp simd
        for (std::size_t i = 0; i < width; ++i) y[i] += bias[i];
    }
}

DICTATE_KERNEL void add(float* x, const float* y, std::size_t count) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) x[i] += y[i];
}

DICTATE_KERNEL void softmax(float* x, std::size_t count) {
    if (count == 0) return;
    // A NaN score never becomes the largest, wherever it stands.
    float largest = -std::numeric_limits<float>::infinity();
#pragma omp simd reduction(max : largest)
    for (std::size_t i = 0; i < count; ++i) largest = x[i] > largest ? x[i] : largest;
    float sum = 0;
#pragma omp simd reduction(+ : sum)
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = exponential(x[i] - largest);
        sum += x[i];
    }
    const float scale = 1.0f / sum;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) x[i] *= scale;
}

}  // namespace platform::linuxworld::whisper::kernels
