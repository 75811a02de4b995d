// Arbitrary bytes as a safetensors file: the index reads nothing outside them, and every tensor it
// accepts lies inside the data, apart from the others, holding exactly its shape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/Safetensors.h"

using platform::linuxworld::whisper::SafetensorsIndex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so that ASan sees any read past them.
    std::vector<std::byte> file(size);
    std::copy_n(reinterpret_cast<const std::byte*>(data), size, file.data());
    std::string refusal;
    const auto index = SafetensorsIndex::read(file, refusal);
    if (!index) {
        if (refusal.empty()) std::abort();
        return 0;
    }
    std::uint64_t headerEnd = 0;
    for (int i = 7; i >= 0; --i)
        headerEnd = headerEnd << 8 | std::to_integer<std::uint64_t>(file[i]);
    headerEnd += 8;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& tensor : index->tensors()) {
        if (tensor.offset < headerEnd || tensor.offset > size ||
            tensor.size > size - tensor.offset) {
            std::abort();
        }
        if (index->find(tensor.name) != &tensor) std::abort();
        if (tensor.size != 0) ranges.emplace_back(tensor.offset, tensor.offset + tensor.size);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) std::abort();
    }
    return 0;
}
