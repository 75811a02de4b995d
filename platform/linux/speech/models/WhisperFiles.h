#pragma once

#include <array>
#include <filesystem>
#include <string_view>

// The files of a Whisper model in the transformers layout that the Whisper engine reads; a folder
// is a usable Whisper model when every one of them is a readable regular file there (links
// followed, as a hub snapshot is made of links into its blobs).
namespace platform::linuxworld::models {

inline constexpr std::array<std::string_view, 8> whisperFiles = {
    "config.json", "generation_config.json", "model.safetensors", "vocab.json",
    "merges.txt",  "tokenizer.json",         "added_tokens.json", "preprocessor_config.json",
};

bool hasWhisperFiles(const std::filesystem::path& folder);

}  // namespace platform::linuxworld::models
