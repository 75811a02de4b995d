/*
 * Turns the bytes of a weights file into a name-sorted index of its tensors, refusing with a
 * reason whatever does not fit. The length prefix is decoded first, then the JSON header is parsed
 * under a callback that watches value count, names and depth, and each entry is checked against
 * the size of the data section. A last pass refuses overlapping byte ranges. The tensors' data is
 * not read here, only located, and lookups depend on the order in which the index was built.
 */
#include "platform/linux/speech/engines/whisper/Safetensors.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

namespace platform::linuxworld::whisper {

namespace {

// Bytes per element of the types the format defines; 0 for a type it does not.
std::uint64_t elementSize(std::string_view dtype) {
    static constexpr struct {
        std::string_view name;
        std::uint64_t size;
    } types[] = {{"F64", 8}, {"F32", 4}, {"F16", 2},  {"BF16", 2},    {"I64", 8},
                 {"I32", 4}, {"I16", 2}, {"I8", 1},   {"U64", 8},     {"U32", 4},
                 {"U16", 2}, {"U8", 1},  {"BOOL", 1}, {"F8_E4M3", 1}, {"F8_E5M2", 1}};
    for (const auto& type : types) {
        if (type.name == dtype) return type.size;
    }
    return 0;
}

// False for a negative number, a fraction or a string, so a shape of [-1] or [2.0] is refused
// instead of being converted.
bool readUnsigned(const nlohmann::json& value, std::uint64_t& number) {
    if (!value.is_number_unsigned()) return false;
    number = value.get<std::uint64_t>();
    return true;
}

// The tensor `entry` names, its offsets turned into the file's; false with the reason otherwise.
bool readTensor(const std::string& name, const nlohmann::json& entry, std::uint64_t dataStart,
                std::uint64_t dataSize, SafetensorsTensor& tensor, std::string& refusal) {
    const auto fail = [&](const std::string& why) {
        refusal = "tensor " + name + " " + why;
        return false;
    };
    if (!entry.is_object()) return fail("is not described by an object");
    const auto dtype = entry.find("dtype");
    const auto shape = entry.find("shape");
    const auto offsets = entry.find("data_offsets");
    if (dtype == entry.end() || !dtype->is_string()) return fail("has no dtype");
    if (shape == entry.end() || !shape->is_array()) return fail("has no shape");
    if (offsets == entry.end() || !offsets->is_array() || offsets->size() != 2) {
        return fail("has no data_offsets pair");
    }
    tensor.name = name;
    tensor.dtype = dtype->get<std::string>();
    const auto size = elementSize(tensor.dtype);
    // Must come before the byte check below, which divides by `size`.
    if (size == 0) return fail("has an unknown dtype");
    // An empty shape leaves this at 1: a scalar holds one element.
    std::uint64_t elements = 1;
    for (const auto& extent : *shape) {
        std::uint64_t value = 0;
        if (!readUnsigned(extent, value)) return fail("has a shape that is not counts");
        // Every extent is bounded by the data's size unless another is 0.
        if (value != 0 && elements > dataSize / value) return fail("is larger than the file");
        elements *= value;
        tensor.shape.push_back(value);
    }
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    if (!readUnsigned((*offsets)[0], begin) || !readUnsigned((*offsets)[1], end)) {
        return fail("has data_offsets that are not byte counts");
    }
    if (begin > end || end > dataSize) return fail("lies outside the file's data");
    // The division bounds `elements` so that the product cannot overflow; the product then catches
    // a remainder. Two F32 elements in 10 bytes pass the first test (10 / 4 = 2) and fail the
    // second (8 is not 10).
    if (elements > (end - begin) / size || elements * size != end - begin) {
        return fail("has " + std::to_string(end - begin) + " bytes, not the " +
                    std::to_string(elements) + " elements of its shape");
    }
    tensor.offset = dataStart + begin;
    tensor.size = end - begin;
    return true;
}

}  // namespace

std::optional<SafetensorsIndex> SafetensorsIndex::read(std::span<const std::byte> file,
                                                       std::string& refusal) {
    if (file.size() < 8) {
        refusal = "the weights file is shorter than its header length";
        return std::nullopt;
    }
    std::uint64_t headerSize = 0;
    // From the last byte down, so the result does not depend on the machine's byte order: 10 01 00
    // ... in hexadecimal gives 0x0110, or 272.
    for (int i = 7; i >= 0; --i) {
        headerSize = headerSize << 8 | std::to_integer<std::uint64_t>(file[i]);
    }
    if (headerSize > safetensorsHeaderLimit) {
        refusal = "the weights file's header of " + std::to_string(headerSize) +
                  " bytes is larger than " + std::to_string(safetensorsHeaderLimit);
        return std::nullopt;
    }
    // Subtracting from the file's size, known to be at least 8 here, cannot wrap, and it keeps the
    // parser inside `file`.
    if (headerSize > file.size() - 8) {
        refusal = "the weights file is shorter than its header";
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const char*>(file.data() + 8);
    // Names seen at the top level, to refuse one given twice (the parser keeps the last).
    std::set<std::string> names;
    bool repeated = false;
    bool tooDeep = false;
    std::size_t values = 0;
    using Event = nlohmann::json::parse_event_t;
    // Returning false makes the parser drop the value at hand, not stop; the flags and the count
    // outlive the parse and are judged after it.
    const auto watch = [&](int depth, Event event, nlohmann::json& parsed) {
        if (event == Event::key && depth == 1) {
            repeated = repeated || !names.insert(parsed.get<std::string>()).second;
        }
        // Every value kept costs memory beyond its text: past the bound, none is kept.
        if (event == Event::value || event == Event::object_end || event == Event::array_end) {
            if (++values > safetensorsValueLimit) return false;
        }
        // A tensor's description is two levels deep, its shape three; anything deeper is
        // dropped while parsing, so that a hostile header cannot build a deep tree.
        if (depth > 3 && (event == Event::object_start || event == Event::array_start)) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    const auto json = nlohmann::json::parse(header, header + headerSize, watch,
                                            /*allow_exceptions=*/false);
    // Asked before the object check: past the bound the root object is dropped too, and the
    // refusal would otherwise blame the JSON.
    if (values > safetensorsValueLimit) {
        refusal = "the weights file's header holds more than " +
                  std::to_string(safetensorsValueLimit) + " values";
        return std::nullopt;
    }
    // Malformed or empty text ends here as well, since the parser reports it by a result that is
    // not an object.
    if (!json.is_object()) {
        refusal = "the weights file's header is not a JSON object";
        return std::nullopt;
    }
    if (repeated || tooDeep) {
        refusal = repeated ? "the weights file's header names a tensor twice"
                           : "the weights file's header is nested too deeply";
        return std::nullopt;
    }
    const std::uint64_t dataStart = 8 + headerSize;
    const std::uint64_t dataSize = file.size() - dataStart;
    SafetensorsIndex index;
    // items() of an object come in key order: the index is sorted by name.
    for (const auto& [name, entry] : json.items()) {
        // The format's reserved entry for free-form text, not a tensor.
        if (name == "__metadata__") continue;
        SafetensorsTensor tensor;
        if (!readTensor(name, entry, dataStart, dataSize, tensor, refusal)) return std::nullopt;
        index.tensors_.push_back(std::move(tensor));
    }
    // Byte ranges may touch but not overlap; empty tensors take no room.
    std::vector<const SafetensorsTensor*> byPlace;
    // The pointers hold because `tensors_` no longer grows from here on.
    for (const auto& tensor : index.tensors_) {
        if (tensor.size != 0) byPlace.push_back(&tensor);
    }
    std::sort(byPlace.begin(), byPlace.end(),
              [](const auto* a, const auto* b) { return a->offset < b->offset; });
    // Sorted by start, any overlap shows up between some pair of neighbours. [0, 8) and [8, 16)
    // pass; [0, 8) and [4, 12) are refused because 4 < 8.
    for (std::size_t i = 1; i < byPlace.size(); ++i) {
        if (byPlace[i]->offset < byPlace[i - 1]->offset + byPlace[i - 1]->size) {
            refusal = "tensors " + byPlace[i - 1]->name + " and " + byPlace[i]->name + " overlap";
            return std::nullopt;
        }
    }
    return index;
}

// A binary search, valid only while `tensors_` stays sorted by name. The pointer leads into the
// index and must not outlive it.
const SafetensorsTensor* SafetensorsIndex::find(std::string_view name) const {
    const auto found =
        std::lower_bound(tensors_.begin(), tensors_.end(), name,
                         [](const SafetensorsTensor& tensor, std::string_view wanted) {
                             return tensor.name < wanted;
                         });
    // The search gives the first name not below the wanted one: looking for "b" among "a" and "c"
    // lands on "c", hence the comparison.
    return found != tensors_.end() && found->name == name ? &*found : nullptr;
}

}  // namespace platform::linuxworld::whisper
