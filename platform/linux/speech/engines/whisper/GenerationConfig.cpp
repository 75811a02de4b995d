/*
 * Turns the JSON text of a model's generation settings into a checked struct, or into a refusal in
 * words. Loading reads the file under a size cap and hands its text to the parser, which pulls
 * fields through a small reader that holds the document, the vocabulary size and the refusal by
 * reference. The first failed check ends the parse, so the refusal names that one problem and no
 * half-filled result gets out.
 */
#include "platform/linux/speech/engines/whisper/GenerationConfig.h"

#include <nlohmann/json.hpp>

#include "platform/linux/speech/engines/whisper/ModelText.h"

namespace platform::linuxworld::whisper {
namespace {

constexpr std::size_t fileLimit = 1u << 20;

struct Reader {
    const nlohmann::json& json;
    int vocabularySize;
    std::string& refusal;

    // Compares as long long before narrowing to int, so a huge number is refused rather than cut
    // down to a plausible id. `out` is written only on success.
    bool id(const nlohmann::json& value, const std::string& what, int& out) {
        if (!value.is_number_integer() || value.get<long long>() < 0 ||
            value.get<long long>() >= vocabularySize) {
            refusal = "generation_config.json's " + what + " is not a token id";
            return false;
        }
        out = value.get<int>();
        return true;
    }

    // A null value counts as present here and is refused by `id`, unlike in `optional`.
    bool required(const char* field, int& out) {
        if (!json.contains(field)) {
            refusal = std::string("generation_config.json has no ") + field;
            return false;
        }
        return id(json[field], field, out);
    }

    bool optional(const char* field, std::optional<int>& out) {
        if (!json.contains(field) || json[field].is_null()) return true;
        int value = 0;
        if (!id(json[field], field, value)) return false;
        out = value;
        return true;
    }

    // An absent list leaves `out` empty, but null is refused, not being an array.
    bool list(const char* field, std::vector<int>& out) {
        if (!json.contains(field)) return true;
        if (!json[field].is_array()) {
            refusal = std::string("generation_config.json's ") + field + " is not a list";
            return false;
        }
        for (const auto& value : json[field]) {
            int token = 0;
            if (!id(value, field, token)) return false;
            out.push_back(token);
        }
        return true;
    }
};

}  // namespace

std::optional<GenerationConfig> readGenerationConfig(std::string_view text, int vocabularySize,
                                                     std::string& refusal) {
    // With exceptions off, malformed text gives a discarded value, which the object check below
    // turns away.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        refusal = "generation_config.json is not a JSON object";
        return std::nullopt;
    }
    GenerationConfig config;
    Reader read{json, vocabularySize, refusal};
    if (!read.required("decoder_start_token_id", config.decoderStart) ||
        !read.required("eos_token_id", config.endOfText) ||
        !read.required("no_timestamps_token_id", config.noTimestamps) ||
        !read.optional("prev_sot_token_id", config.previous) ||
        !read.list("suppress_tokens", config.suppress) ||
        !read.list("begin_suppress_tokens", config.beginSuppress)) {
        return std::nullopt;
    }
    // Checked first because the loops below rely on named keys: items() would also walk an array,
    // giving its indices as names.
    for (const char* map : {"lang_to_id", "task_to_id"}) {
        if (json.contains(map) && !json[map].is_object()) {
            refusal = std::string("generation_config.json's ") + map + " is not an object";
            return std::nullopt;
        }
    }
    if (json.contains("task_to_id") && json["task_to_id"].contains("transcribe")) {
        int id = 0;
        if (!read.id(json["task_to_id"]["transcribe"], "task_to_id", id)) return std::nullopt;
        config.transcribe = id;
    }
    if (json.contains("lang_to_id")) {
        for (const auto& [token, value] : json["lang_to_id"].items()) {
            int id = 0;
            if (!read.id(value, "lang_to_id", id)) return std::nullopt;
            // Five characters leave at least one between the marks and keep the subtraction below
            // from wrapping: "<|en|>" has 6, so substr(2, 2) gives "en", while "<|>" would pass
            // both mark tests with only 3.
            if (token.size() < 5 || !token.starts_with("<|") || !token.ends_with("|>")) {
                refusal = "generation_config.json's lang_to_id names " + token;
                return std::nullopt;
            }
            config.languages.emplace(token.substr(2, token.size() - 4), id);
        }
    }
    // The reverse is accepted: a transcribe task without languages.
    if (!config.languages.empty() && !config.transcribe) {
        refusal = "generation_config.json names languages but no transcribe task";
        return std::nullopt;
    }
    // When absent, the struct's default stays; 8 and 4096 themselves are accepted.
    if (json.contains("max_length")) {
        const auto& value = json["max_length"];
        if (!value.is_number_integer() || value.get<long long>() < 8 ||
            value.get<long long>() > 4096) {
            refusal = "generation_config.json's max_length is out of range";
            return std::nullopt;
        }
        config.maxLength = value.get<int>();
    }
    return config;
}

std::optional<GenerationConfig> loadGenerationConfig(const std::filesystem::path& folder,
                                                     int vocabularySize, std::string& refusal) {
    const auto text = readModelText(folder, "generation_config.json", fileLimit, refusal);
    if (!text) return std::nullopt;
    return readGenerationConfig(*text, vocabularySize, refusal);
}

}  // namespace platform::linuxworld::whisper
