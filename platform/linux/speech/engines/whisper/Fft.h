#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace platform::linuxworld::whisper {

// The discrete Fourier transform of one length, any length: mixed radix over the length's
// prime factors, a plain sum for a large prime one. Made once, used from any number of threads.
class Fft {
  public:
    explicit Fft(std::size_t size);

    std::size_t size() const { return size_; }
    // out[k] = sum over j of in[j] * exp(-2 pi i j k / size); both spans hold `size` values.
    void transform(std::span<const std::complex<double>> in,
                   std::span<std::complex<double>> out) const;

  private:
    void step(const std::complex<double>* in, std::size_t stride, std::size_t level,
              std::complex<double>* out, std::complex<double>* scratch) const;

    std::size_t size_;
    std::vector<std::size_t> factors_;         // radices, 4 before 2 where the size allows
    std::vector<std::complex<double>> roots_;  // exp(-2 pi i k / size)
    std::size_t largestFactor_ = 1;
};

}  // namespace platform::linuxworld::whisper
