#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/linux/speech/engines/whisper/WhisperModel.h"

// Whisper's text decoder over one encoded stretch of audio, with a cache of the tokens fed so far.
namespace platform::linuxworld::whisper {

class TextDecoder {
  public:
    // Holds `model` by reference: it must outlive the decoder. Nothing is attended to until
    // `start`.
    explicit TextDecoder(const WhisperModel& model);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Attends to `audio` from now on (its cross-attention keys and values are made here, once)
    // and empties the text. False when `audio` is not the model's width or the model is gone.
    bool start(const AudioContext& audio);

    // Appends `tokens` to the text and sets `logits` to the logits of tokens[logitsFrom..]:
    // vocabularySize floats per token, in order (none when logitsFrom is tokens.size()). One pass
    // for all of them, so a forced prefix costs one call. False, with the text unchanged, when
    // not started, a token is outside the vocabulary, the text would pass `capacity()`,
    // logitsFrom is past the end, or the model is gone.
    bool feed(std::span<const std::int32_t> tokens, std::size_t logitsFrom,
              std::vector<float>& logits);

    // Tokens fed since `start`.
    std::size_t length() const { return length_; }
    // The longest text: the model's text positions (448).
    std::size_t capacity() const;
    // Forgets every token after the first `tokens` (no-op when there are fewer), so that a text
    // that shares a prefix with the last one need not feed it again.
    void truncate(std::size_t tokens);

  private:
    struct State;
    const WhisperModel& model_;
    std::unique_ptr<State> state_;
    std::size_t length_ = 0;
};

}  // namespace platform::linuxworld::whisper
