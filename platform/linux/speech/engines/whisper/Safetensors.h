#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The layout of a safetensors file: an 8-byte little-endian header length, that many bytes of a
// JSON header naming each tensor's type, shape and byte range, then the tensors' data.
namespace platform::linuxworld::whisper {

// The longest header read; a larger one is refused before it is parsed.
inline constexpr std::uint64_t safetensorsHeaderLimit = 100u << 20;
// The most JSON values a header may hold: whisper-tiny's has about 1,350, whisper-large's 10,000.
inline constexpr std::size_t safetensorsValueLimit = 1u << 20;

struct SafetensorsTensor {
    std::string name;
    std::string dtype;  // as the header writes it: "F32", "F16", "BF16", "I64", ...
    std::vector<std::uint64_t> shape;
    std::uint64_t offset = 0;  // from the start of the file
    std::uint64_t size = 0;    // bytes: the element count times the type's size
};

class SafetensorsIndex {
  public:
    // Reads the layout of `file`, the whole file's bytes. None, with `refusal` set to the reason
    // in words, when the file is shorter than its header says, the header is larger than
    // `safetensorsHeaderLimit` or holds more than `safetensorsValueLimit` values, is not a JSON
    // object of tensors, names a tensor twice, gives a type it does not know, or a byte range
    // that lies outside the data, overlaps another or does not hold exactly the tensor's shape.
    // Reads nothing outside `file`.
    static std::optional<SafetensorsIndex> read(std::span<const std::byte> file,
                                                std::string& refusal);

    // The tensor named `name`, if the file has one.
    const SafetensorsTensor* find(std::string_view name) const;
    const std::vector<SafetensorsTensor>& tensors() const { return tensors_; }

  private:
    std::vector<SafetensorsTensor> tensors_;  // by name
};

}  // namespace platform::linuxworld::whisper
