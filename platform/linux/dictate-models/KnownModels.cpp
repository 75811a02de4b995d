/*
 * Keeps two compile-time tables, of models and of Whisper language codes, and hands out views of
 * them. The spans and pointers refer to static storage, so they stay valid for the whole run and
 * callers own nothing.
 */
#include "platform/linux/dictate-models/KnownModels.h"

#include <array>

#include "platform/linux/speech/models/ChosenModel.h"

namespace dictatemodels {

namespace {

// Sizes: the files `get` fetches, as the hub gives them; gigaflops: 2 x 1500 positions x the
// encoder's weights plus its attention, per bench/README.md.
constexpr std::array<KnownModel, 4> models = {{
    {platform::linuxworld::models::packagedModelId, "pocketsphinx", 37861470, 0},
    {"openai/whisper-tiny", "whisper", 155171528, 35},
    {"openai/whisper-base", "whisper", 294513876, 84},
    {"openai/whisper-small", "whisper", 971105407, 337},
}};

// The count is part of the type: an entry too many does not compile, but one too few leaves a null
// pointer at the end, which callers that build strings from the entries cannot take.
constexpr std::array<const char*, 99> languages = {
    "en", "zh", "de", "es",  "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi",  "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg",  "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et",  "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
    "gl", "mr", "pa", "si",  "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
    "am", "yi", "lo", "uz",  "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su",
};

}  // namespace

std::span<const KnownModel> knownModels() {
    return models;
}

// The match is exact, case included; null means the table has no such id.
const KnownModel* knownModel(const std::string& id) {
    for (const auto& model : models) {
        if (id == model.id) return &model;
    }
    return nullptr;
}

std::span<const char* const> whisperLanguages() {
    return languages;
}

}  // namespace dictatemodels
