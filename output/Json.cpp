/*
 * Appends JSON fragments to a buffer the caller owns, keeping no state between calls. Strings are
 * walked once: ASCII is handled byte by byte, and anything from 0x80 up is decoded with utf8proc,
 * then escaped or copied. Braces, commas and colons are left to the caller.
 */
#include "output/Json.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>

namespace json {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

void appendHex(std::string& out, utf8proc_int32_t codepoint) {
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    // Takes four bits at a time from the top: U+2028 gives 2, 0, 2, 8. Only the low 16 bits are
    // written, which suffices because the callers pass nothing above U+2029.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(codepoint >> shift) & 0xF];
}

// Characters that JSON lets through raw but that some readers take for a line break or a control:
// DEL, the C1 controls, and the line and paragraph separators.
bool isEscapedAbove0x20(utf8proc_int32_t codepoint) {
    return codepoint == 0x7F || (codepoint >= 0x80 && codepoint <= 0x9F) || codepoint == 0x2028 ||
           codepoint == 0x2029;
}

void appendControl(std::string& out, unsigned char c) {
    switch (c) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        default:
            break;
    }
    appendHex(out, c);
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
    out += '"';
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (c < 0x20) {
                appendControl(out, c);
            } else if (c == 0x7F) {
                appendHex(out, c);
            } else if (c == '"' || c == '\\' || c == '/') {
                out += '\\';
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(c);
            }
            ++at;
            continue;
        }
        utf8proc_int32_t codepoint = 0;
        const auto length = utf8proc_iterate(
            bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &codepoint);
        // Advancing by one byte keeps the loop moving and retries decoding at the next byte: a
        // cut-off E2 82 before "A" gives two replacement characters, then "A".
        if (length <= 0) {
            out += replacementCharacter;
            ++at;
            continue;
        }
        if (isEscapedAbove0x20(codepoint)) {
            appendHex(out, codepoint);
        } else {
            out.append(text.substr(at, static_cast<std::size_t>(length)));
        }
        at += static_cast<std::size_t>(length);
    }
    out += '"';
}

bool appendNumber(std::string& out, double value) {
    // Checked before anything is appended; the level writer drops its half-built line on false.
    if (!std::isfinite(value)) return false;
    // The shortest round-trip form of a double takes at most 24 characters, so 32 suffice.
    // to_chars adds no terminating zero, hence the append up to end.
    char digits[32];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    if (error != std::errc{}) return false;
    out.append(digits, end);
    return true;
}

void appendBoolean(std::string& out, bool value) {
    out += value ? "true" : "false";
}

}  // namespace json
