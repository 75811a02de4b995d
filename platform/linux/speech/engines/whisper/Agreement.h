#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/linux/speech/engines/whisper/Tokenizer.h"

namespace platform::linuxworld::whisper {

// Which tokens of an utterance's growing decodes are agreed: the longest run of whole words,
// from the first, that two decodes in a row share (a word is whole once a token that starts with
// a space follows it). What is agreed only grows, until `reset`.
class Agreement {
  public:
    // A decode's text tokens, the agreed ones first.
    void hear(std::span<const int> tokens, const Tokenizer& tokenizer);
    // Tokens agreed before the utterance's first decode (whole words a cut of the utterance before
    // left past what it settled): the next decodes force them like any agreed tokens.
    void carry(std::span<const int> tokens);
    // A decode that gave no words: the next one has nothing to agree with.
    void forgetLast() { last_.clear(); }
    const std::vector<int>& agreed() const { return agreed_; }
    void reset();

  private:
    std::vector<int> last_;
    std::vector<int> agreed_;
};

}  // namespace platform::linuxworld::whisper
