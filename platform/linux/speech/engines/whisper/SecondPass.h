#pragma once

#include <cstddef>
#include <optional>

#include "platform/linux/speech/engines/whisper/Decoding.h"
#include "platform/linux/speech/engines/whisper/TextTimes.h"
#include "platform/linux/speech/engines/whisper/Tokenizer.h"

// A decode that loops after writing the text once: where its second pass begins, and whether
// the model placed that pass in the silence after the speech (made up) or within it (said).
namespace platform::linuxworld::whisper {

// The token where a looping decode started over past the first `forced`: the loop check's first
// pass, else where every token repeats its text from the start (`startsOverAt`); none otherwise.
std::optional<std::size_t> secondPassAt(const Decoded& decoded, std::size_t forced,
                                        const Tokenizer& tokenizer);

// The model's margin of error on where speech ends, in seconds: bench/README.md.
inline constexpr double tailMarginSeconds = 0.3;

// Whether the pass after a first pass whose last piece has the times `last` begins once the
// speech has ended at `speechEnd` seconds, less `tailMarginSeconds`: where the model opens its
// next segment, or where that piece ends when the model ends no segment there.
bool secondPassInTail(const PieceTimes& last, double speechEnd);

}  // namespace platform::linuxworld::whisper
