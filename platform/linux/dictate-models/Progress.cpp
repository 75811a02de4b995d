/*
 * Shows one download at a time on stderr, as a redrawn bar, JSON lines or nothing. For each file
 * the calls run start, update as data comes in, then finish; start resets the clock and the byte
 * count from which the rate is reckoned. update decides whether a step is due and show draws it,
 * writing straight to the descriptor without a stdio buffer.
 */
#include "platform/linux/dictate-models/Progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "output/Json.h"

namespace dictatemodels {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto barInterval = std::chrono::milliseconds(100);
constexpr auto jsonInterval = std::chrono::milliseconds(500);
constexpr int barWidth = 24;

void writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(2, text.data() + done, text.size() - done);
        // An error drops the rest of the text in silence, so that a closed stderr does not fail
        // the download.
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

std::string clockTime(double seconds) {
    // 359999 is 99:59:59, the longest time shown; a negative value stands for unknown. Within the
    // range, 75 gives 1:15 and 3725 gives 1:02:05.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 359999) return "--:--";
    const auto whole = static_cast<long>(std::lround(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

std::string readableBytes(std::uint64_t bytes) {
    char text[32];
    const double value = static_cast<double>(bytes);
    if (bytes >= 1000000000) {
        std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    } else if (bytes >= 1000000) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%.1f kB", value / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    }
    return text;
}

ProgressStyle progressStyleFor(bool json) {
    if (json) return ProgressStyle::json;
    return ::isatty(2) == 1 ? ProgressStyle::bar : ProgressStyle::none;
}

void Progress::start(const std::string& file, std::uint64_t have, std::uint64_t total) {
    file_ = file;
    startBytes_ = have;
    startTime_ = Clock::now();
    shownAt_ = {};
    shownLast_ = false;
    show(have, total, have >= total);
}

void Progress::update(std::uint64_t have, std::uint64_t total) {
    const bool last = have >= total;
    // The last step ignores the interval but is shown once, even if more updates repeat it.
    if (last && shownLast_) return;
    const auto interval = style_ == ProgressStyle::json ? jsonInterval : barInterval;
    if (!last && Clock::now() - shownAt_ < interval) return;
    show(have, total, last);
}

void Progress::finish() {
    if (style_ == ProgressStyle::bar) writeAll("\n");
}

void Progress::show(std::uint64_t have, std::uint64_t total, bool last) {
    if (style_ == ProgressStyle::none) return;
    const auto now = Clock::now();
    shownAt_ = now;
    shownLast_ = last;
    const double seconds = std::chrono::duration<double>(now - startTime_).count();
    // Bytes from an earlier run do not count: resumed at 100 MB and at 150 MB after 10 s, the rate
    // is 5 MB/s, and with a total of 200 MB 10 s are left. In the first 0.2 s the rate is 0, for
    // unknown, and the time left is -1.
    const double rate =
        seconds > 0.2 && have > startBytes_ ? static_cast<double>(have - startBytes_) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(total - std::min(have, total)) / rate : -1;
    if (style_ == ProgressStyle::json) {
        std::string line = "{\"type\":\"progress\",\"file\":";
        json::appendString(line, file_);
        line += ",\"bytes\":" + std::to_string(have) + ",\"total\":" + std::to_string(total);
        line += ",\"bytesPerSecond\":" + std::to_string(static_cast<std::uint64_t>(rate));
        if (left >= 0) {
            line += ",\"secondsLeft\":" + std::to_string(static_cast<std::uint64_t>(left));
        }
        line += "}\n";
        writeAll(line);
        return;
    }
    const double share =
        total > 0 ? static_cast<double>(std::min(have, total)) / static_cast<double>(total) : 1;
    // Cut down, not rounded: 99 % of 24 gives 23 marks, so the bar is full only at the end. The
    // min above keeps the share at 1 or less, without which the count of dots could turn negative.
    const int filled = static_cast<int>(share * barWidth);
    std::string bar = "\r" + file_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(barWidth - filled), '.') + "] " +
                      readableBytes(have) + " / " + readableBytes(total);
    if (rate > 0) bar += "  " + readableBytes(static_cast<std::uint64_t>(rate)) + "/s";
    // The escape sequence erases what a longer earlier line left to the right.
    bar += "  " + clockTime(last ? 0 : left) + " left\033[K";
    writeAll(bar);
}

}  // namespace dictatemodels
