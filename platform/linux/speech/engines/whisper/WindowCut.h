#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/linux/speech/engines/whisper/Tokenizer.h"

// Where an utterance that fills Whisper's window is cut: the pieces of its words, and the
// quietest moment near a place in its audio.
namespace platform::linuxworld::whisper {

// How a piece of text ends: with a sentence mark (`.`, `?`, `!`, an ellipsis, or their
// ideographic, full-width and Arabic forms), a clause mark (`,`, `;`, `:`, and theirs), or
// neither.
enum class PieceEnd { none, clause, sentence };
PieceEnd pieceEnd(std::span<const int> piece, const Tokenizer& tokenizer);

// `tokens` (whole words) cut after each word that ends a sentence or a clause: every piece but
// perhaps the last ends with one; none is empty.
std::vector<std::vector<int>> markedPieces(std::span<const int> tokens, const Tokenizer& tokenizer);

// The sample in the middle of the quietest 20 ms of `audio` (by mean square, on a 10-ms hop)
// that lie within samples [from, to); `from` when that holds less than 20 ms.
std::size_t quietestSample(std::span<const float> audio, std::size_t from, std::size_t to);

}  // namespace platform::linuxworld::whisper
