// Arbitrary bytes as recognized text must always give one valid JSON line that a real parser reads
// back, with the text intact whenever it was valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "output/Output.h"
#include "platform/process/OutputLines.h"
#include "tests/fuzz/ValidUtf8.h"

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
void writeGrowingStandardOutput(std::string_view bytes) {
    written.append(bytes);
}
void writeLastStandardOutput(std::string_view bytes) {
    written.append(bytes);
}
}  // namespace platform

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
