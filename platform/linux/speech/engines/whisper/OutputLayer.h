#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The text decoder's output layer: a row's logits over the whole vocabulary, x E^T with E the
// token embedding. Where the CPU has F16C, AVX2 and FMA, the vocabulary is scanned through a
// half-precision copy of E, and every logit that may be the best, the rest of the best
// `rescored`, and those from `exactFrom` on are computed again from E in F32.
namespace platform::linuxworld::whisper {

class OutputLayer {
  public:
    // The best half-precision logits always computed again in F32 (bench/README.md).
    static constexpr std::size_t rescored = 64;

    // Over `embedding`: `vocabulary` rows of `width` floats, which must outlive this. Makes the
    // half-precision copy here, unless `halve` is false, the CPU lacks those instructions or a
    // weight is out of half precision's range; then every logit is computed in F32. `copied` is
    // told each stretch of E once it is copied (to let its pages go); once halved, the rows of
    // text tokens read in F32 (`row` and the rescored) come through `read`, when given.
    using Copied = std::function<void(const float* from, std::size_t floats)>;
    using Read = std::function<void(const float* from, float* to, std::size_t floats)>;
    OutputLayer(const float* embedding, int vocabulary, int width, int exactFrom, bool halve = true,
                const Copied& copied = {}, Read read = {});

    // Whether logits come from the half-precision scan.
    bool halved() const { return !half_.empty(); }
    // Bytes of memory the copy holds.
    std::size_t copyBytes() const { return half_.size() * sizeof(std::uint16_t); }

    // out[rows x vocabulary] = x[rows x width] E^T, `work` the scratch of one thread. A logit
    // not computed again in F32 is within the half-precision scan's bound of its F32 value.
    void logits(const float* x, int rows, float* out, std::vector<float>& work) const;

    // to[width] = E's row of `token`, in F32.
    void row(int token, float* to) const;

  private:
    // Computes again in F32 the scanned logits of one row that the contract above names.
    void rescore(const float* x, float* out) const;

    const float* embedding_;
    int vocabulary_, width_, exactFrom_;
    double largestNorm_ = 0;  // the length of the longest row of E
    std::vector<std::uint16_t> half_;
    Read read_;
};

}  // namespace platform::linuxworld::whisper
