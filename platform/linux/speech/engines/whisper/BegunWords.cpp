#include "platform/linux/speech/engines/whisper/BegunWords.h"

#include <algorithm>

#include "platform/linux/speech/engines/whisper/WindowCut.h"

namespace platform::linuxworld::whisper {
std::optional<std::size_t> startsOverAt(std::span<const int> tokens, std::size_t forced,
                                        const Tokenizer& tokenizer) {
    for (std::size_t at = std::max<std::size_t>(forced, 1); at < tokens.size(); ++at) {
        if (tokenizer.startsWord(tokens[at]) &&
            std::equal(tokens.begin() + static_cast<std::ptrdiff_t>(at), tokens.end(),
                       tokens.begin()) &&
            pieceEnd(tokens.subspan(0, at), tokenizer) == PieceEnd::sentence) {
            return at;
        }
    }
    return std::nullopt;
}

std::size_t begunWords(std::span<const int> tokens, std::size_t forced, const Tokenizer& tokenizer,
                       Heard heard) {
    const std::size_t n = tokens.size();
    forced = std::min(forced, n);
    // A second pass of four tokens or more: its opening (the first token aside, which may be
    // spelt apart) comes again.
    constexpr std::size_t opening = 3;
    if (n > 2 * opening) {
        const auto from =
            static_cast<std::ptrdiff_t>(std::min(std::max<std::size_t>(forced + 1, 2), n));
        const auto again = std::search(tokens.begin() + from, tokens.end(), tokens.begin() + 1,
                                       tokens.begin() + 1 + opening);
        if (again != tokens.end()) return static_cast<std::size_t>(again - tokens.begin()) - 1;
    }
    if (const auto at = startsOverAt(tokens, forced, tokenizer)) return *at;
    // A word is whole once a token that starts another follows it, or, where the audio ended with
    // the utterance, a sentence mark.
    if (heard == Heard::whole && n > forced && pieceEnd(tokens, tokenizer) == PieceEnd::sentence) {
        return n;
    }
    std::size_t end = n;
    while (end > forced) {
        if (tokenizer.startsWord(tokens[--end])) break;
    }
    return end;
}

}  // namespace platform::linuxworld::whisper
