#include "output/Problem.h"

#include <type_traits>

// A switch without a default: a code added to Problem without a wire string here does not
// compile (-Wswitch under -Werror).
std::string_view wireString(Problem problem) {
    switch (problem) {
        case Problem::microphoneDenied:
            return "microphone_denied";
        case Problem::speechDenied:
            return "speech_denied";
        case Problem::notConnected:
            return "not_connected";
        case Problem::noMicrophone:
            return "no_microphone";
        case Problem::languageUnavailable:
            return "language_unavailable";
        case Problem::dictationOff:
            return "dictation_off";
        case Problem::failed:
            return "failed";
    }
    // Only a value outside the enumeration gets here.
    return {};
}

std::optional<Problem> problemFromWireString(std::string_view text) {
    // The codes are numbered from 0 without gaps, so the first value without a wire string is past
    // the last code.
    for (std::underlying_type_t<Problem> value = 0;; ++value) {
        const auto code = static_cast<Problem>(value);
        const auto wire = wireString(code);
        if (wire.empty()) return std::nullopt;
        if (wire == text) return code;
    }
}
