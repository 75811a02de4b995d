#include "platform/linux/speech/CoreShare.h"

#include <fstream>

namespace platform::linuxworld {

namespace {

// Less running than this says too little of the share.
constexpr std::uint64_t leastRunNanoseconds = 20'000'000;

}  // namespace

CoreShare::CoreShare() : start_(now()) {}

std::optional<CoreShare::Times> CoreShare::now() {
    // The nanoseconds the thread ran, those it waited on a run queue, and its time slices.
    std::ifstream stats("/proc/thread-self/schedstat");
    Times times;
    if (!(stats >> times.ranNanoseconds >> times.waitedNanoseconds)) return std::nullopt;
    return times;
}

std::optional<double> CoreShare::sinceStart() const {
    const auto end = now();
    if (!start_ || !end || end->ranNanoseconds < start_->ranNanoseconds ||
        end->waitedNanoseconds < start_->waitedNanoseconds) {
        return std::nullopt;
    }
    const auto ran = end->ranNanoseconds - start_->ranNanoseconds;
    const auto waited = end->waitedNanoseconds - start_->waitedNanoseconds;
    if (ran < leastRunNanoseconds) return std::nullopt;
    return static_cast<double>(ran) / static_cast<double>(ran + waited);
}

}  // namespace platform::linuxworld
