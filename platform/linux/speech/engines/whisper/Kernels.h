#pragma once

#include <cstddef>

// The small kernels between the matrix products, each over rows of floats. Built for any x86-64,
// with faster clones the process picks where the CPU has AVX2 and FMA, or AVX-512.
namespace platform::linuxworld::whisper::kernels {

// out = (in - mean) / sqrt(variance + 1e-5) * gain + bias, for each of `rows` rows of `width`;
// `out` may be `in`.
void layerNorm(const float* in, float* out, std::size_t rows, std::size_t width, const float* gain,
               const float* bias);
// x = GELU(x), the exact form x * (1 + erf(x / sqrt 2)) / 2, to float precision.
void gelu(float* x, std::size_t count);
// x = GELU(x + bias) for each of `rows` rows of `width`.
void addBiasGelu(float* x, std::size_t rows, std::size_t width, const float* bias);
// x += bias for each of `rows` rows of `width`.
void addBias(float* x, std::size_t rows, std::size_t width, const float* bias);
// x += y, element by element.
void add(float* x, const float* y, std::size_t count);
// The first `count` of `x` become their softmax (x - max, exp, divided by the sum). A NaN score
// gets no weight; a row with no finite score is spread evenly.
void softmax(float* x, std::size_t count);

}  // namespace platform::linuxworld::whisper::kernels
