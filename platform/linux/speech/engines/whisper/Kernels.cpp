#include "platform/linux/speech/engines/whisper/Kernels.h"

namespace platform::linuxworld::whisper::kernels {

void layerNorm(const float*, float*, std::size_t, std::size_t, const float*, const float*) {}
void gelu(float*, std::size_t) {}
void addBiasGelu(float*, std::size_t, std::size_t, const float*) {}
void addBias(float*, std::size_t, std::size_t, const float*) {}
void add(float*, const float*, std::size_t) {}
void softmax(float*, std::size_t) {}

}  // namespace platform::linuxworld::whisper::kernels
