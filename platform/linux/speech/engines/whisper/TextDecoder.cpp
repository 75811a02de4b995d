#include "platform/linux/speech/engines/whisper/TextDecoder.h"

namespace platform::linuxworld::whisper {

struct TextDecoder::State {};

TextDecoder::TextDecoder(const WhisperModel& model)
    : model_(model), state_(std::make_unique<State>()) {}

TextDecoder::~TextDecoder() = default;

bool TextDecoder::start(const AudioContext&) {
    return false;
}

bool TextDecoder::feed(std::span<const std::int32_t>, std::size_t, std::vector<float>&) {
    return false;
}

std::size_t TextDecoder::capacity() const {
    return static_cast<std::size_t>(model_.dimensions().textPositions);
}

void TextDecoder::truncate(std::size_t tokens) {
    length_ = std::min(length_, tokens);
}

}  // namespace platform::linuxworld::whisper
