#include "platform/linux/dictate-models/Calibration.h"

#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "platform/linux/speech/engines/whisper/Blas.h"

namespace dictatemodels {

namespace {
constexpr int side = 512;
constexpr int rounds = 8;
// One window's encoder pass must take no longer than this for growing text to keep up with
// speech (bench/README.md).
constexpr double liveSeconds = 2.0;
}  // namespace

double measuredGigaflops() {
    std::vector<float> a(side * side, 0.5f), b(side * side, 0.25f), c(side * side, 0.0f);
    namespace whisper = platform::linuxworld::whisper;
    // The engine's library with the engine's default threads; no rate without it.
    if (whisper::limitBlasThreads() == 0) return 0;
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        whisper::multiply(side, side, side, a.data(), side, b.data(), side, c.data(), side);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0) best = std::max(best, 2.0 * side * side * side / seconds / 1e9);
    }
    return best;
}

std::optional<std::string> liveWarning(const std::string& id, double encoderGigaflops,
                                       double machineGigaflops) {
    if (encoderGigaflops <= 0 || machineGigaflops <= 0) return std::nullopt;
    const double seconds = encoderGigaflops / machineGigaflops;
    if (seconds <= liveSeconds) return std::nullopt;
    std::ostringstream line;
    line << std::fixed << std::setprecision(0) << "this machine is likely too slow to run " << id
         << " live: its matrix products ran at " << machineGigaflops
         << " gigaflops just now (less on a busy machine), so a 30 s window takes about "
         << std::setprecision(1) << seconds << " s where " << std::setprecision(0) << liveSeconds
         << " s keeps up with speech; words will lag";
    return line.str();
}

}  // namespace dictatemodels
