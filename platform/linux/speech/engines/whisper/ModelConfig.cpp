/*
 * Reads a model's dimensions from JSON text and accepts them only if the computation can use them.
 * A table pairs each key with its struct member and upper bound, and one helper checks every entry
 * in turn. The checks after the loop depend on it: they use the vocabulary size, width and head
 * counts it has filled in. A failure at any step sets the refusal and drops the partly filled
 * struct.
 */
#include "platform/linux/speech/engines/whisper/ModelConfig.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace platform::linuxworld::whisper {

namespace {

// `largest` has to fit an int for the final cast to keep the value; the biggest bound passed is 1
// << 20. `value` stays untouched on failure.
bool readDimension(const nlohmann::json& object, const char* key, std::int64_t largest, int& value,
                   std::string& refusal) {
    const auto found = object.find(key);
    if (found == object.end()) {
        refusal = std::string("config.json has no ") + key;
        return false;
    }
    if (!found->is_number_integer()) {
        refusal = std::string("config.json's ") + key + " is not an integer";
        return false;
    }
    // An unsigned number too big for int64 would turn negative in a plain cast, so it is capped at
    // one past the bound, which still fails the range check: 2^63 for d_model becomes 8193 against
    // 8192. The message prints the number as the file has it, through dump().
    const auto number = found->is_number_unsigned()
                            ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                  found->get<std::uint64_t>(), std::uint64_t(largest) + 1))
                            : found->get<std::int64_t>();
    if (number < 1 || number > largest) {
        refusal = std::string("config.json's ") + key + " is " + found->dump() +
                  ", not between 1 and " + std::to_string(largest);
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

}  // namespace

std::optional<ModelConfig> readModelConfig(std::string_view json, std::string& refusal) {
    const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) {
        refusal = "config.json is not a JSON object";
        return std::nullopt;
    }
    ModelConfig config;
    // Bounds well above every Whisper model's (large: 1,280 wide, 32 layers of 20 heads, 5,120
    // in its feed-forward layers, 128 mel bins, 51,866 tokens), so that no working buffer a
    // config asks for can be huge: Whisper's own window and text bound the positions.
    const struct {
        // The key doubles as the name shown in a refusal.
        const char* key;
        int ModelConfig::*field;
        std::int64_t largest;
    } dimensions[] = {
        {"num_mel_bins", &ModelConfig::melBins, 256},
        {"d_model", &ModelConfig::width, 8192},
        {"encoder_layers", &ModelConfig::encoderLayers, 128},
        {"encoder_attention_heads", &ModelConfig::encoderHeads, 128},
        {"encoder_ffn_dim", &ModelConfig::encoderFfn, 32768},
        {"decoder_layers", &ModelConfig::decoderLayers, 128},
        {"decoder_attention_heads", &ModelConfig::decoderHeads, 128},
        {"decoder_ffn_dim", &ModelConfig::decoderFfn, 32768},
        {"max_source_positions", &ModelConfig::audioPositions, 1500},
        {"max_target_positions", &ModelConfig::textPositions, 448},
        {"vocab_size", &ModelConfig::vocabularySize, 1 << 20},
    };
    for (const auto& dimension : dimensions) {
        if (!readDimension(object, dimension.key, dimension.largest, config.*dimension.field,
                           refusal)) {
            return std::nullopt;
        }
    }
    // Has to follow the loop, since it needs the vocabulary size. An eos_token_id that is
    // unusable, such as a list, is not refused here; the fallback stays.
    config.specialsFrom = config.vocabularySize;
    if (const auto end = object.find("eos_token_id"); end != object.end() &&
                                                      end->is_number_integer() && *end >= 0 &&
                                                      *end < config.vocabularySize) {
        config.specialsFrom = end->get<int>();
    }
    // Whisper's own arithmetic, which is the only one computed here.
    if (const auto activation = object.find("activation_function");
        activation != object.end() && *activation != "gelu") {
        refusal = "config.json's activation_function is not gelu";
        return std::nullopt;
    }
    if (const auto scaled = object.find("scale_embedding");
        scaled != object.end() && *scaled != false) {
        refusal = "config.json's scale_embedding is not false";
        return std::nullopt;
    }
    // The range check has already made both head counts at least 1, so the remainder never divides
    // by zero. A width of 1280 with 20 heads passes, at 64 per head; with 24 heads it leaves 8 and
    // is refused.
    if (config.width % config.encoderHeads != 0 || config.width % config.decoderHeads != 0) {
        refusal =
            "config.json's attention heads do not divide d_model " + std::to_string(config.width);
        return std::nullopt;
    }
    return config;
}

}  // namespace platform::linuxworld::whisper
