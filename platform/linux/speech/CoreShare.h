#pragma once

#include <cstdint>
#include <optional>

namespace platform::linuxworld {

// How much of a core the calling thread has had since this was made: the time it ran, over the
// time it ran or was ready to run but waited for a core, as the kernel's scheduler statistics of
// the thread count them. Sleeping and waiting for the disk do not count, so a cold start that
// reads the model from disk is not taken for a busy machine. Only for the thread that made it.
class CoreShare {
  public:
    CoreShare();

    // From 0 to 1; none when the kernel keeps no such statistics, or the thread has hardly run
    // since (too little to tell).
    std::optional<double> sinceStart() const;

  private:
    struct Times {
        std::uint64_t ranNanoseconds = 0;
        std::uint64_t waitedNanoseconds = 0;
    };
    static std::optional<Times> now();

    std::optional<Times> start_;
};

}  // namespace platform::linuxworld
