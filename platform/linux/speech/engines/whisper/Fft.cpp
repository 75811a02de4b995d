/*
 * Computes discrete Fourier transforms by splitting the length into factors. The constructor does
 * the work that depends on the length alone, the factor list and the table of roots; `transform`
 * then checks the sizes and recurses through `step`, one factor a level. Scratch space belongs to
 * each `transform` call, so calls share only data they read. Input and output must not overlap, as
 * output is written while input is still being read.
 */
#include "platform/linux/speech/engines/whisper/Fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace platform::linuxworld::whisper {

Fft::Fft(std::size_t size) : size_(size) {
    if (size == 0) throw std::invalid_argument("an FFT needs at least one point");
    std::size_t rest = size;
    while (rest % 4 == 0) {
        factors_.push_back(4);
        rest /= 4;
    }
    // Trial division: 400 gives 4, 4, 5, 5. What is left above 1 afterwards is a prime, as the 7
    // of 14 after its 2.
    for (std::size_t p = 2; p * p <= rest; ++p) {
        while (rest % p == 0) {
            factors_.push_back(p);
            rest /= p;
        }
    }
    if (rest > 1) factors_.push_back(rest);
    for (const auto f : factors_) largestFactor_ = std::max(largestFactor_, f);
    roots_.resize(size);
    for (std::size_t k = 0; k < size; ++k) {
        const double angle =
            -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        roots_[k] = {std::cos(angle), std::sin(angle)};
    }
}

void Fft::transform(std::span<const std::complex<double>> in,
                    std::span<std::complex<double>> out) const {
    if (in.size() != size_ || out.size() != size_) {
        throw std::invalid_argument("an FFT's input and output hold its size");
    }
    std::vector<std::complex<double>> scratch(largestFactor_);
    step(in.data(), 1, 0, out.data(), scratch.data());
}

// Decimation in time: the `n` points in[0], in[stride], ... are split into p interleaved
// sequences of n/p points, each transformed into its own stretch of `out`, then combined.
void Fft::step(const std::complex<double>* in, std::size_t stride, std::size_t level,
               std::complex<double>* out, std::complex<double>* scratch) const {
    // `stride` is the product of the factors used by the levels above, so `n` is what remains to
    // transform here.
    const std::size_t n = size_ / stride;
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    const std::size_t p = factors_[level];
    const std::size_t m = n / p;
    for (std::size_t r = 0; r < p; ++r)
        step(in + r * stride, stride * p, level + 1, out + r * m, scratch);
    // Root of unity exp(-2 pi i / n) is roots_[stride]; exponents are reduced modulo size.
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t q = 0; q < p; ++q) {
            // The p results for one k go to the very slots their inputs come from, so they wait in
            // `scratch` until all are summed. The levels can share it because the recursion above
            // has finished by now.
            std::complex<double> sum = out[k];
            const std::size_t index = k + q * m;
            for (std::size_t r = 1; r < p; ++r) {
                // For size 8 at the top level (p = 4, m = 2), k = 1 and q = 3 give index 7; r = 2
                // then takes root 14 % 8 = 6.
                sum += roots_[(r * index * stride) % size_] * out[r * m + k];
            }
            scratch[q] = sum;
        }
        for (std::size_t q = 0; q < p; ++q) out[k + q * m] = scratch[q];
    }
}

}  // namespace platform::linuxworld::whisper
