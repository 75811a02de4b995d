#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/linux/speech/engines/whisper/Decoding.h"
#include "platform/linux/speech/engines/whisper/TextDecoder.h"

namespace platform::linuxworld::whisper {

// The text decoder as decoding sees it. Holds `decoder` by reference: it must outlive this.
class DecoderLogits final : public LogitsSource {
  public:
    explicit DecoderLogits(TextDecoder& decoder) : decoder_(decoder) {}
    bool feed(std::span<const std::int32_t> tokens, std::size_t from,
              std::vector<float>& logits) override {
        return decoder_.feed(tokens, from, logits);
    }
    std::size_t capacity() const override { return decoder_.capacity(); }

  private:
    TextDecoder& decoder_;
};

}  // namespace platform::linuxworld::whisper
