#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::linuxworld::whisper {

// The whole of a model folder's small text file `name` (a tokenizer or configuration file). None,
// with `refusal` set to the reason in words, when it cannot be read or is over `limit` bytes.
std::optional<std::string> readModelText(const std::filesystem::path& folder, const char* name,
                                         std::size_t limit, std::string& refusal);

}  // namespace platform::linuxworld::whisper
