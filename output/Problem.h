#pragma once

#include <optional>
#include <string_view>

// The closed set of reasons a session can end with a problem, in declaration order.
enum class Problem {
    microphoneDenied,
    speechDenied,
    notConnected,
    noMicrophone,
    languageUnavailable,
    dictationOff,
    failed,
};

// The lower-snake-case string a code has on the wire.
std::string_view wireString(Problem problem);

// The code whose wire string equals `text` as a whole, case-sensitively; none for any other text.
std::optional<Problem> problemFromWireString(std::string_view text);
