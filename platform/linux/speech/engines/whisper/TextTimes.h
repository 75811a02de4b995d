#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/speech/engines/whisper/Decoding.h"
#include "platform/linux/speech/engines/whisper/DecodingRules.h"

namespace platform::linuxworld::whisper {

// Where a piece of forced text ends in the audio, and where the speech after it begins, in
// seconds from the start of the audio; whether the model itself ends a segment there.
struct PieceTimes {
    double end = 0;
    double nextStart = 0;
    bool endsSegment = false;

    bool operator==(const PieceTimes&) const = default;
};

// Times each of `pieces` (text tokens, none empty) of what was said in the audio `source`
// attends to, by Whisper's timestamp tokens, as its transcripts have them: after `prompt` and the
// timed start sequence the model chooses the first timestamp (within the first second); after
// each piece, where the timestamps together are likelier than any text token, it ends a
// segment: a closing timestamp later than the opening one, then the next opening one, no
// earlier. Elsewhere the segment goes on, and the piece's times are the closing timestamp the
// model would choose, unfed. None when the model has no timestamps, fails, or the text does not
// fit.
std::optional<std::vector<PieceTimes>> timeText(const DecodingRules& rules, LogitsSource& source,
                                                std::span<const std::int32_t> prompt,
                                                std::span<const std::vector<std::int32_t>> pieces);

}  // namespace platform::linuxworld::whisper
