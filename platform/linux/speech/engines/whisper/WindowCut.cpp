/*
 * Finds places to divide a long utterance, in its tokens and in its audio. On the text side,
 * markedPieces grows a piece word by word and asks pieceEnd, at each word boundary, whether the
 * text so far ends in a mark. The audio search is separate and shares only the file's constants;
 * nothing here keeps state between calls.
 */
#include "platform/linux/speech/engines/whisper/WindowCut.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace platform::linuxworld::whisper {
namespace {

constexpr std::size_t frame = 320;  // 20 ms at 16 kHz
constexpr std::size_t hop = 160;

// The end of the tokens counts as a word start, so the last word is closed like the others.
bool startsWord(std::span<const int> tokens, std::size_t at, const Tokenizer& tokenizer) {
    return at >= tokens.size() || tokenizer.startsWord(tokens[at]);
}

}  // namespace

PieceEnd pieceEnd(std::span<const int> piece, const Tokenizer& tokenizer) {
    auto text = tokenizer.text(piece);
    // Closing quotes and spaces would hide the mark: `done."` has to end as a sentence.
    while (!text.empty() && (text.back() == ' ' || text.back() == '"' || text.back() == '\'')) {
        text.pop_back();
    }
    const auto endsWith = [&](std::initializer_list<std::string_view> marks) {
        return std::ranges::any_of(marks, [&](std::string_view m) { return text.ends_with(m); });
    };
    if (endsWith({".", "?", "!", "\u2026", "\u3002", "\uff1f", "\uff01", "\u061f"})) {
        return PieceEnd::sentence;
    }
    if (endsWith({",", ";", ":", "\u3001", "\uff0c", "\uff1b", "\uff1a", "\u060c"})) {
        return PieceEnd::clause;
    }
    return PieceEnd::none;
}

std::vector<std::vector<int>> markedPieces(std::span<const int> tokens,
                                           const Tokenizer& tokenizer) {
    std::vector<std::vector<int>> pieces;
    std::size_t from = 0;
    // Starting at 1 keeps pieces from being empty, and no tokens give no pieces.
    for (std::size_t at = 1; at <= tokens.size(); ++at) {
        if (!startsWord(tokens, at, tokenizer)) continue;
        const auto piece = tokens.subspan(from, at - from);
        // Tested only where a word starts, so a mark inside a word does not cut it.
        if (at == tokens.size() || pieceEnd(piece, tokenizer) != PieceEnd::none) {
            pieces.emplace_back(piece.begin(), piece.end());
            from = at;
        }
    }
    return pieces;
}

std::size_t quietestSample(std::span<const float> audio, std::size_t from, std::size_t to) {
    to = std::min(to, audio.size());
    std::size_t best = from;
    double least = std::numeric_limits<double>::infinity();
    // Samples 0 to 640 give windows at 0, 160 and 320, so the result is 160, 320 or 480.
    for (std::size_t at = from; at + frame <= to; at += hop) {
        double energy = 0;
        for (std::size_t i = at; i < at + frame; ++i) {
            energy += static_cast<double>(audio[i]) * static_cast<double>(audio[i]);
        }
        // Equal windows keep the earliest; sums compare like means because the lengths are equal.
        if (energy < least) {
            least = energy;
            best = at + frame / 2;
        }
    }
    return best;
}

}  // namespace platform::linuxworld::whisper
