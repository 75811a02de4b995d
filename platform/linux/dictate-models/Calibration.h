#pragma once

#include <optional>
#include <string>

// Whether this machine can run a Whisper model live: one short timing of single-precision matrix
// products (OpenBLAS, as the engine uses), against the arithmetic the model's encoder needs per
// window. An estimate, said as one.
namespace dictatemodels {

// The machine's rate for matrix products in the engine's OpenBLAS, in gigaflops (0 without
// OpenBLAS), on the threads the library had while they ran.
struct MachineRate {
    double gigaflops = 0;
    int threads = 0;
};

// The best of a few products of 512 x 512 on the BLAS threads of a live growing decode
// (WhisperEngine::growingThreads); the library's threads come back after.
MachineRate measuredRate();

// A line saying the model is too slow here to keep up with speech, or none when it keeps up.
std::optional<std::string> liveWarning(const std::string& id, double encoderGigaflops,
                                       const MachineRate& machine);

}  // namespace dictatemodels
