#pragma once

#include <cstddef>
#include <span>

#include "platform/linux/speech/engines/whisper/Tokenizer.h"

namespace platform::linuxworld::whisper {

// What a decode heard: the utterance so far (its last word may be cut short in the audio), or
// the utterance to its end.
enum class Heard { soFar, whole };

// How many of the tokens of a decode given up before its end are its whole words: up to where
// its text started over (after a sentence end, as much of its opening as it had decoded again,
// or its opening's second to fourth tokens again anywhere), else up to its last word, which may
// be cut short; all of them when it heard the whole utterance and they end a sentence. The
// first `forced` tokens, agreed words, all count.
std::size_t begunWords(std::span<const int> tokens, std::size_t forced, const Tokenizer& tokenizer,
                       Heard heard);

}  // namespace platform::linuxworld::whisper
