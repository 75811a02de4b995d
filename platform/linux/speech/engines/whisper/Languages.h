#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/speech/engines/whisper/GenerationConfig.h"

namespace platform::linuxworld::whisper {

// The language a model transcribes for a locale.
struct Language {
    std::string code;          // Whisper's code: "en", "no", "jw", "haw"
    std::optional<int> token;  // <|code|>; none for an English-only model, which takes none
    bool operator==(const Language&) const = default;
};

// Whisper's code for the language of `locale` (a BCP 47 tag or POSIX name: `de-DE`, `pt_BR`,
// `haw`), its older or macro-language names folded to Whisper's (`nb` gives `no`, `jv` gives
// `jw`, `iw` gives `he`); the region and script are left out, so `zh-TW` gives `zh`. None when
// the locale names no language.
std::optional<std::string> whisperLanguageCode(std::string_view locale);

// The language of `locale` as `config`'s model knows it; none when it does not know it.
std::optional<Language> chooseLanguage(std::string_view locale, const GenerationConfig& config);

}  // namespace platform::linuxworld::whisper
