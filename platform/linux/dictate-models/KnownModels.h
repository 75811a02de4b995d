#pragma once

#include <cstdint>
#include <span>
#include <string>

// The models dictate-models offers by name, with what it knows of each before any download: the
// bytes of the files `get` fetches (measured at their current commits), and the arithmetic one
// pass of the encoder over a 30 s window takes, for the calibration of `use`.
namespace dictatemodels {

struct KnownModel {
    const char* id;
    const char* engine;
    std::uint64_t bytes;
    double encoderGigaflops;  // 0 for models that the calibration does not judge
};

std::span<const KnownModel> knownModels();
const KnownModel* knownModel(const std::string& id);

// The languages Whisper's multilingual models know, as the primary language subtags of locales.
std::span<const char* const> whisperLanguages();

}  // namespace dictatemodels
