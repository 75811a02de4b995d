#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Small files of dictate's own in the state folder, read with the care due to any file somebody
// else may have put there, and replaced whole so that a reader never finds half of one.
namespace platform::linuxworld {

// The contents of a regular file of at most `largest` bytes. None for anything else (missing,
// unreadable, larger, a FIFO or a device), found without ever waiting on it.
std::optional<std::string> readStateFile(const std::filesystem::path& path, std::size_t largest);

// Puts `contents` in `folder / name`: written to a new file beside it, then renamed over it. The
// new file is named `.`, `temporaryStem` (`name` when that is empty), `-` and six random
// characters; one is left only by a process killed while it waits on the file system. The
// folders leading there that are missing are made, readable by the user alone. False when any of
// that fails; nothing is left behind then.
bool replaceStateFile(const std::filesystem::path& folder, const std::string& name,
                      std::string_view contents, std::string_view temporaryStem = {});

// Text as one field of a line: bytes outside printable ASCII, spaces and `%` as %XX, so that a
// path or an identifier can neither end the line nor run into the next field.
std::string escapedField(std::string_view text);

// The 64-bit FNV-1a hash of `text`, continuing from `hash`, and a value as 16 hexadecimal digits:
// file names made from identifiers without the identifiers in them.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 14695981039346656037u);
std::string hexadecimal(std::uint64_t value);

}  // namespace platform::linuxworld
