/*
 * Estimates whether a model's encoder can keep up with speech on this machine. measuredRate times
 * dense matrix products and reports the fastest round; liveWarning divides the encoder's cost by
 * that rate and words a warning when the resulting seconds exceed liveSeconds. A rate of 0 stands
 * for unknown and leads to no warning.
 */
#include "platform/linux/dictate-models/Calibration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/WhisperEngine.h"

namespace dictatemodels {

namespace {
constexpr int side = 512;
constexpr int rounds = 8;
// One window's encoder pass must take no longer than this for growing text to keep up with
// speech (bench/README.md).
constexpr double liveSeconds = 2.0;
}  // namespace

MachineRate measuredRate() {
    namespace whisper = platform::linuxworld::whisper;
    // The engine's library, on the threads growing text decodes on; no rate without it.
    const auto* blas = whisper::blasLibrary();
    if (blas == nullptr) return {};
    const whisper::BlasThreadsWithin live(whisper::WhisperEngine::growingThreads);
    std::vector<float> a(side * side, 0.5f), b(side * side, 0.25f), c(side * side, 0.0f);
    // The thread count is read while the guard above is in force, so it is the count the products
    // below run on.
    MachineRate rate{0, blas->openblas_get_num_threads()};
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        whisper::multiply(side, side, side, a.data(), side, b.data(), side, c.data(), side);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0) {
            // An n x n product takes n multiplications and n additions per element, so 2 x 512^3,
            // about 268 million operations; a round of 0.01 s gives about 26.8 gigaflops. The
            // maximum drops rounds slowed by other work.
            rate.gigaflops = std::max(rate.gigaflops, 2.0 * side * side * side / seconds / 1e9);
        }
    }
    return rate;
}

std::optional<std::string> liveWarning(const std::string& id, double encoderGigaflops,
                                       const MachineRate& machine) {
    if (encoderGigaflops <= 0 || machine.gigaflops <= 0) return std::nullopt;
    // Billions of operations over billions per second gives seconds: a cost of 100 at a rate of 40
    // is 2.5 s and warns, while at 50 it is exactly 2.0 s and passes.
    const double seconds = encoderGigaflops / machine.gigaflops;
    if (seconds <= liveSeconds) return std::nullopt;
    std::ostringstream line;
    line << std::fixed << std::setprecision(0) << "this machine is likely too slow to run " << id
         << " live: its matrix products ran at " << machine.gigaflops << " gigaflops on "
         << machine.threads << (machine.threads == 1 ? " thread" : " threads")
         << ", as growing text decodes, just now (less on a busy machine), so a 30 s window takes "
            "about "
         << std::setprecision(1) << seconds << " s where " << std::setprecision(0) << liveSeconds
         << " s keeps up with speech; words will lag";
    return line.str();
}

}  // namespace dictatemodels
