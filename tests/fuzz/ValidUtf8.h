// Whether bytes are well-formed UTF-8: the fuzzers hold the product to keeping valid text valid,
// and only valid text can be compared after a round trip.
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <string_view>

inline bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t codepoint = 0;
        const auto length = utf8proc_iterate(
            bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &codepoint);
        if (length <= 0) return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}
