#include "platform/linux/speech/engines/whisper/DecodingRules.h"

#include <cctype>
#include <string_view>

namespace platform::linuxworld::whisper {
namespace {

// Whether `bytes` opens with a letter, digit or apostrophe of Latin, Greek or Cyrillic script:
// written with spaces between words, so a piece that opens with one goes on with a word. Scripts
// written without spaces (Chinese, Japanese, Thai) never count.
bool opensWithWordCharacter(std::string_view bytes) {
    if (bytes.empty()) return false;
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80) return std::isalnum(first) != 0 || first == '\'';
    // A two-byte UTF-8 sequence: U+0080 to U+07FF.
    if ((first & 0xE0) != 0xC0 || bytes.size() < 2) return false;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if ((second & 0xC0) != 0x80) return false;
    const unsigned point = ((first & 0x1Fu) << 6) | (second & 0x3Fu);
    // Latin-1's letters (but the signs x and /), Latin Extended, Greek and Cyrillic.
    return (point >= 0xC0 && point <= 0x24F && point != 0xD7 && point != 0xF7) ||
           (point >= 0x370 && point <= 0x52F);
}

}  // namespace

DecodingRules DecodingRules::make(const GenerationConfig& config, const Language& language,
                                  const Tokenizer& tokenizer) {
    DecodingRules rules;
    rules.start.push_back(config.decoderStart);
    if (language.token) {
        rules.start.push_back(*language.token);
        if (config.transcribe) rules.start.push_back(*config.transcribe);
    }
    rules.timedStart = rules.start;
    rules.start.push_back(config.noTimestamps);
    rules.timestampBegin = tokenizer.special("<|0.00|>");
    rules.endOfText = config.endOfText;
    rules.previous = config.previous;
    rules.noSpeech = tokenizer.special("<|nospeech|>");
    if (!rules.noSpeech) rules.noSpeech = tokenizer.special("<|nocaptions|>");
    rules.vocabularySize = tokenizer.size();
    rules.maxLength = config.maxLength;
    const auto size = static_cast<std::size_t>(tokenizer.size());
    rules.suppressed.assign(size, false);
    rules.beginSuppressed.assign(size, false);
    rules.continuesWord.assign(size, false);
    for (int id = 0; id < tokenizer.size(); ++id) {
        if (tokenizer.isSpecial(id) && id != config.endOfText) {
            rules.suppressed[static_cast<std::size_t>(id)] = true;
        } else if (!tokenizer.isSpecial(id)) {
            rules.continuesWord[static_cast<std::size_t>(id)] =
                opensWithWordCharacter(tokenizer.bytes(id));
        }
    }
    for (const int id : config.suppress) {
        if (id < tokenizer.size()) rules.suppressed[static_cast<std::size_t>(id)] = true;
    }
    for (const int id : config.beginSuppress) {
        if (id < tokenizer.size()) rules.beginSuppressed[static_cast<std::size_t>(id)] = true;
    }
    return rules;
}

}  // namespace platform::linuxworld::whisper
