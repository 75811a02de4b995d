/*
 * Finds where a looping decode starts its text again, and whether that falls at the speech's end.
 */
#include "platform/linux/speech/engines/whisper/SecondPass.h"

#include "platform/linux/speech/engines/whisper/BegunWords.h"

namespace platform::linuxworld::whisper {

std::optional<std::size_t> secondPassAt(const Decoded& decoded, std::size_t forced,
                                        const Tokenizer& tokenizer) {
    // An index at either bound leaves no pass to cut, so startsOverAt decides instead.
    if (decoded.firstPass > forced && decoded.firstPass < decoded.tokens.size()) {
        return decoded.firstPass;
    }
    return startsOverAt(decoded.tokens, forced, tokenizer);
}

bool secondPassInTail(const PieceTimes& last, double speechEnd) {
    const double begins = last.endsSegment ? last.nextStart : last.end;
    // With speechEnd 10.0, 9.8 counts and 9.5 does not.
    return begins >= speechEnd - tailMarginSeconds;
}

}  // namespace platform::linuxworld::whisper
