// Arbitrary bytes as recognized text must always give one valid JSON line that a real parser reads
// back, with the text intact whenever it was valid UTF-8.
#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "output/Output.h"
#include "platform/Process.h"

namespace {
std::string written;
}

namespace platform {
void writeStandardOutput(std::string_view bytes) {
    written.append(bytes);
}
void writeReplaceableStandardOutput(std::string_view bytes) {
    written.append(bytes);
}
}  // namespace platform

namespace {

bool isValidUtf8(std::string_view text) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    written.clear();
    Output::text(text, size % 2 == 0);
    if (written.empty() || written.back() != '\n') std::abort();
    const auto line = std::string_view(written).substr(0, written.size() - 1);
    if (line.find('\n') != std::string_view::npos) std::abort();
    const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object() || event.value("type", "") != "text") std::abort();
    if (!event["text"].is_string() || !event["isSettled"].is_boolean()) std::abort();
    if (isValidUtf8(text) && event["text"].get<std::string>() != text) std::abort();
    return 0;
}
