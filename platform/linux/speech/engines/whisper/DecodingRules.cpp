#include "platform/linux/speech/engines/whisper/DecodingRules.h"

namespace platform::linuxworld::whisper {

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
    for (int id = 0; id < tokenizer.size(); ++id) {
        if (tokenizer.isSpecial(id) && id != config.endOfText) {
            rules.suppressed[static_cast<std::size_t>(id)] = true;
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
