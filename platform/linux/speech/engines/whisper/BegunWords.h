#pragma once

#include <cstddef>
#include <span>

#include "platform/linux/speech/engines/whisper/Tokenizer.h"

namespace platform::linuxworld::whisper {

// How many of the tokens of a decode given up before its end are its whole words: up to where
// its text started over (after a sentence end, as much of its opening as it had decoded again,
// or its opening's second to fourth tokens again anywhere), else up to its last word, which may
// be cut short. The first `forced` tokens, agreed words, all count.
std::size_t begunWords(std::span<const int> tokens, std::size_t forced, const Tokenizer& tokenizer);

}  // namespace platform::linuxworld::whisper
