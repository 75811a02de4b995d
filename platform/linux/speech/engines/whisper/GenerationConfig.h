#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linuxworld::whisper {

// The decoding rules of a model's `generation_config.json`.
struct GenerationConfig {
    int decoderStart = 0;                  // decoder_start_token_id: <|startoftranscript|>
    int endOfText = 0;                     // eos_token_id
    int noTimestamps = 0;                  // no_timestamps_token_id
    std::optional<int> previous;           // prev_sot_token_id: <|startofprev|>
    std::optional<int> transcribe;         // task_to_id's transcribe; none for English-only models
    std::vector<int> suppress;             // suppress_tokens: never chosen
    std::vector<int> beginSuppress;        // begin_suppress_tokens: never chosen first
    std::map<std::string, int> languages;  // lang_to_id without its marks: "en" -> <|en|>
    int maxLength = 448;                   // max_length: the longest text in tokens
};

// Reads `generation_config.json`'s text; every id must be below `vocabularySize`. None, with
// `refusal` set to the reason in words, when it is not a JSON object, a field is missing or
// has the wrong type, or an id is out of range.
std::optional<GenerationConfig> readGenerationConfig(std::string_view json, int vocabularySize,
                                                     std::string& refusal);

// The same from `folder`'s file.
std::optional<GenerationConfig> loadGenerationConfig(const std::filesystem::path& folder,
                                                     int vocabularySize, std::string& refusal);

}  // namespace platform::linuxworld::whisper
