#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::linuxworld {

// A file that exists only in this process's memory, for a library that reads its input from a
// path: nothing is written to disk, and nothing of it outlives the process or this object.
class MemoryFile {
  public:
    // None when the system cannot make one, or `/proc` does not show it.
    static std::optional<MemoryFile> holding(std::string_view contents);

    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&&) = delete;
    MemoryFile(const MemoryFile&) = delete;
    ~MemoryFile();

    // Opens the file afresh for reading, from its start, for as long as this object lives.
    const std::string& path() const { return path_; }

  private:
    explicit MemoryFile(int descriptor);

    int descriptor_;
    std::string path_;
};

}  // namespace platform::linuxworld
