#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

// A model file mapped read-only in place, guarded against the file shrinking under the mapping.
namespace platform::linuxworld::whisper {

class SafetensorsMapping {
  public:
    // Maps `path`. None, with `refusal` set to the reason in words, when it cannot be opened or
    // mapped, or is empty,
    // or too many are mapped to guard another.
    static std::unique_ptr<SafetensorsMapping> open(const std::filesystem::path& path,
                                                    std::string& refusal);
    ~SafetensorsMapping();
    SafetensorsMapping(const SafetensorsMapping&) = delete;
    SafetensorsMapping& operator=(const SafetensorsMapping&) = delete;

    std::span<const std::byte> bytes() const { return {data_, size_}; }

    // Lets this process's pages of `bytes` bytes at `from` go (the whole pages they touch): the
    // file gives them back when they are next read. Nothing outside the mapping is touched.
    void release(const void* from, std::size_t bytes) const;
    // Copies the `bytes` bytes the mapping shows at `from` into `to` from the file itself, so
    // that none of the mapping's pages become this process's again. False, with zeros for what
    // is missing, when the range is outside the mapping or the file no longer holds it.
    bool read(const void* from, void* to, std::size_t bytes) const;

    // Whether a read of the mapping faulted because the file shrank: from then on the whole
    // mapping reads as zeros, on every thread, and never faults again (SafetensorsGuard.h).
    bool gone() const;

  private:
    SafetensorsMapping(const std::byte* data, std::size_t size, int slot, int descriptor);
    const std::byte* data_;
    std::size_t size_;
    int slot_;
    int descriptor_;
};

}  // namespace platform::linuxworld::whisper
