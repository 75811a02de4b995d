#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/linux/speech/engines/whisper/Tokenizer.h"

namespace platform::linuxworld::whisper {

// What a decode heard: the utterance so far (its last word may be cut short in the audio), or
// the utterance to its end.
enum class Heard { soFar, whole };

// Where a text started over, as a model does once the audio has ended: the first token, past
// the first `forced` (agreed words), that follows a sentence end and from which every token
// repeats the one that many before, however few are left; none when there is no such token.
std::optional<std::size_t> startsOverAt(std::span<const int> tokens, std::size_t forced,
                                        const Tokenizer& tokenizer);

// How many of the tokens of a decode given up before its end are its whole words: up to where
// its text started over (`startsOverAt`, or its opening's second to fourth tokens again), else
// up to its last word, which may be cut short; all of them when it heard the whole utterance
// and they end a sentence. The first `forced` tokens, agreed words, all count.
std::size_t begunWords(std::span<const int> tokens, std::size_t forced, const Tokenizer& tokenizer,
                       Heard heard);

}  // namespace platform::linuxworld::whisper
