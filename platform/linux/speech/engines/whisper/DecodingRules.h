#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/GenerationConfig.h"
#include "platform/linux/speech/engines/whisper/Languages.h"
#include "platform/linux/speech/engines/whisper/Tokenizer.h"

namespace platform::linuxworld::whisper {

// Whisper's rules for greedy transcription in one language, without timestamps: a decode of
// growing audio is redone from its start, and the text alone is what is shown.
struct DecodingRules {
    // <|startoftranscript|>, the language and <|transcribe|> where the model takes them, then
    // <|notimestamps|>.
    std::vector<std::int32_t> start;
    std::int32_t endOfText = 0;
    std::optional<std::int32_t> previous;  // <|startofprev|>, which opens a prompt
    std::optional<std::int32_t> noSpeech;  // <|nospeech|> or <|nocaptions|>
    std::vector<bool> suppressed;          // by id: never chosen
    std::vector<bool> beginSuppressed;     // by id: never chosen first
    // By id: text that goes on with the word before it (a letter, digit or apostrophe of a
    // script written with spaces first, no space before it). Never chosen right after a forced
    // prefix, whose last word was agreed as whole.
    std::vector<bool> continuesWord;
    int vocabularySize = 0;
    int maxLength = 448;
    // Timestamps, where the model has them: `timedStart` is `start` without <|notimestamps|>;
    // ids from <|0.00|> to the end of the vocabulary are times `timestampSeconds` apart.
    std::vector<std::int32_t> timedStart;
    std::optional<std::int32_t> timestampBegin;
    static constexpr double timestampSeconds = 0.02;

    // The rules of `config` for `language`, over `tokenizer`'s ids (every special token but
    // the end of text is suppressed besides the config's own: none of them is text).
    static DecodingRules make(const GenerationConfig& config, const Language& language,
                              const Tokenizer& tokenizer);
};

}  // namespace platform::linuxworld::whisper
