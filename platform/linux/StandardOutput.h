#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Event lines on their way to a reader that may stall. A line leaves at once when the descriptor
// can take it; otherwise it waits, in order, for a writer thread of its own, so that the main
// thread keeps serving capture and the end of input while the reader does not read. Memory stays
// bounded: of the replaceable lines (levels) only the newest one waits, and once `waitingLimit`
// bytes of other lines wait, the caller waits too, as nothing of theirs may be lost.
namespace platform::linuxworld {

class StandardOutput {
  public:
    static constexpr std::size_t waitingLimit = 1 << 20;

    // `readerGone` runs on the writing thread when the descriptor reports that nobody reads any
    // more; it must not return.
    StandardOutput(int fd, std::function<void()> readerGone);
    ~StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // The whole of `line` leaves in one write, after every line handed over before it.
    void write(std::string_view line);
    // The same for a line that a newer one of its kind makes stale: while lines wait, a newer
    // replaceable line takes the place of the one still waiting.
    void writeReplaceable(std::string_view line);
    // Returns once every line handed over has left.
    void drain();

    // The process's standard output.
    static StandardOutput& standardOutput();

  private:
    struct Line {
        std::string bytes;
        bool replaceable = false;
    };

    void hand(std::string_view line, bool replaceable);
    bool canWriteNow(std::size_t size) const;
    void writeWhole(std::string_view bytes);
    void serve();

    const int fd_;
    const std::function<void()> readerGone_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Line> waiting_;
    std::size_t waitingBytes_ = 0;
    bool writing_ = false;  // a line is on its way, outside the lock
    bool closing_ = false;
    std::thread writer_;
};

}  // namespace platform::linuxworld
