#include "output/Problem.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<Problem, std::string_view>, 7> wireStrings{{
    {Problem::microphoneDenied, "microphone_denied"},
    {Problem::speechDenied, "speech_denied"},
    {Problem::notConnected, "not_connected"},
    {Problem::noMicrophone, "no_microphone"},
    {Problem::languageUnavailable, "language_unavailable"},
    {Problem::dictationOff, "dictation_off"},
    {Problem::failed, "failed"},
}};

}  // namespace

std::string_view wireString(Problem problem) {
    for (const auto& [code, text] : wireStrings) {
        if (code == problem) return text;
    }
    return {};
}

std::optional<Problem> problemFromWireString(std::string_view text) {
    for (const auto& [code, wire] : wireStrings) {
        if (wire == text) return code;
    }
    return std::nullopt;
}
