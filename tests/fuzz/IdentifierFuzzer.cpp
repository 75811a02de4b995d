// Identifier comparison on arbitrary bytes: never crashes, is reflexive and symmetric, and treats a
// text and its decomposed form as the same identifier.
#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/CanonicalText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const auto a = input.substr(0, split);
    const auto b = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    if (!canonicallyEqual(a, a)) std::abort();
    if (canonicallyEqual(a, b) != canonicallyEqual(b, a)) std::abort();

    utf8proc_uint8_t* decomposed = nullptr;
    const auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(a.data()),
                     static_cast<utf8proc_ssize_t>(a.size()), &decomposed,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
    if (length >= 0) {
        const std::string_view nfd(reinterpret_cast<const char*>(decomposed),
                                   static_cast<std::size_t>(length));
        // utf8proc stops at an embedded NUL, which the split above already removed.
        if (!canonicallyEqual(a, nfd)) std::abort();
        std::free(decomposed);
    }
    return 0;
}
