#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

// The model folder (a hub snapshot) that the environment variable `name` names for tests that
// need a real Whisper model; none when it is unset or names no folder.
inline std::optional<std::filesystem::path> testModel(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || !std::filesystem::is_directory(value)) return std::nullopt;
    return std::filesystem::path(value);
}
