#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// How a download shows its progress on stderr: a bar redrawn in place on a terminal (bytes, rate,
// time left), one JSON line per step for programs (`--json`), or nothing.
namespace dictatemodels {

enum class ProgressStyle { none, bar, json };

// The style for stderr: json when asked for, the bar when stderr is a terminal, else none.
ProgressStyle progressStyleFor(bool json);

class Progress {
  public:
    explicit Progress(ProgressStyle style) : style_(style) {}

    void start(const std::string& file, std::uint64_t have, std::uint64_t total);
    // At most a few times a second, and always for the last byte.
    void update(std::uint64_t have, std::uint64_t total);
    void finish();

  private:
    void show(std::uint64_t have, std::uint64_t total, bool last);

    ProgressStyle style_;
    std::string file_;
    std::uint64_t startBytes_ = 0;
    std::chrono::steady_clock::time_point startTime_{};
    std::chrono::steady_clock::time_point shownAt_{};
    bool shownLast_ = false;
};

// `151.1 MB` and the like, in decimal units as the hub shows sizes.
std::string readableBytes(std::uint64_t bytes);

}  // namespace dictatemodels
