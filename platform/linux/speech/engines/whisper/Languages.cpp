#include "platform/linux/speech/engines/whisper/Languages.h"

#include <array>
#include <utility>

namespace platform::linuxworld::whisper {
namespace {

// ISO 639 codes that Whisper knows by another name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> renamed = {{
    {"nb", "no"},   // Norwegian Bokmål is Whisper's Norwegian
    {"jv", "jw"},   // Javanese
    {"iw", "he"},   // Hebrew's withdrawn code
    {"in", "id"},   // Indonesian's withdrawn code
    {"ji", "yi"},   // Yiddish's withdrawn code
    {"fil", "tl"},  // Filipino is written as Tagalog
    {"cmn", "zh"},  // Mandarin
    {"zho", "zh"},
    {"eng", "en"},
    {"yue", "yue"},  // Cantonese: its own token where a model has one, else Chinese
}};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::string> whisperLanguageCode(std::string_view locale) {
    const auto end = locale.find_first_of("-_.@");
    const auto primary = locale.substr(0, end);
    if (primary.size() < 2 || primary.size() > 3) return std::nullopt;
    std::string code;
    for (const char c : primary) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
        code.push_back(lower(c));
    }
    for (const auto& [from, to] : renamed) {
        if (code == from) return std::string(to);
    }
    return code;
}

std::optional<Language> chooseLanguage(std::string_view locale, const GenerationConfig& config) {
    const auto code = whisperLanguageCode(locale);
    if (!code) return std::nullopt;
    // An English-only model has no language tokens in its start sequence.
    if (config.languages.empty()) {
        if (*code == "en") return Language{"en", std::nullopt};
        return std::nullopt;
    }
    auto found = config.languages.find(*code);
    if (found == config.languages.end() && *code == "yue") found = config.languages.find("zh");
    if (found == config.languages.end()) return std::nullopt;
    return Language{found->first, found->second};
}

}  // namespace platform::linuxworld::whisper
