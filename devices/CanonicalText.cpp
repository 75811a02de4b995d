#include "devices/CanonicalText.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(utf8proc_uint8_t* text) const { std::free(text); }
};

using NormalizedText = std::unique_ptr<utf8proc_uint8_t, FreeDeleter>;

// NFC of `text`, or none when it is not valid UTF-8.
NormalizedText composed(std::string_view text) {
    utf8proc_uint8_t* result = nullptr;
    const auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &result,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) return nullptr;
    return NormalizedText(result);
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII text is already in every normal form, so different bytes mean different text.
    if (isAscii(a) && isAscii(b)) return false;
    const auto composedA = composed(a);
    const auto composedB = composed(b);
    if (!composedA || !composedB) return false;
    return std::string_view(reinterpret_cast<const char*>(composedA.get())) ==
           std::string_view(reinterpret_cast<const char*>(composedB.get()));
}
