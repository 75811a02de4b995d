#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix/OutputState.h"

// Event lines on their way to a reader that may stall, the same on every POSIX world. The caller
// never waits: a line leaves at once when the descriptor can take it without blocking, otherwise
// it waits, in order, for a writer thread of its own, so that the main thread keeps serving
// capture and the stop while the reader does not read.
//
// Memory stays bounded by what waits. Of the levels only the newest waits; of the growing texts of
// one utterance (each carries the whole utterance so far) only the newest waits; settled texts,
// problems and the last line are never dropped. Once `waitingLimit` bytes of those wait, the
// `full` callback runs, once: the session is to stop as at the end of input, so that only the last
// words and `ended` are added, and everything kept goes out once the reader reads.
namespace platform::posix {

class StandardOutput {
  public:
    static constexpr std::size_t defaultWaitingLimit = std::size_t{1} << 20;

    enum class Kind {
        kept,     // never dropped
        level,    // made stale by the next level
        growing,  // made stale by the next growing text, unless a kept line came between
        last,     // kept, and every line handed over after it is dropped
    };

    // `readerGone` runs on the writing thread when the descriptor reports that nobody reads any
    // more; it must not return.
    StandardOutput(int fd, std::function<void()> readerGone,
                   std::size_t waitingLimit = defaultWaitingLimit);
    ~StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // From any thread; runs at most once, on the thread whose line reached the limit.
    void setFullHandler(std::function<void()> full);

    // The whole of `line` leaves after every line handed over before it (or is dropped as its
    // kind says). Never blocks on the reader.
    void write(std::string_view line, Kind kind);

    // Returns once every line handed over has left.
    void drain();

    // For an end at once, which does not wait for the reader: lines still waiting are dropped,
    // and the last line (the one handed over, or else `lastLine`) is written if it has not left
    // yet and can leave whole now, without blocking and directly after a whole line. Later writes
    // are dropped.
    void abandon(std::string_view lastLine);

  private:
    struct Line {
        std::string bytes;
        Kind kind = Kind::kept;
    };

    enum class Descriptor { pipe, file, other };

    bool canWriteNow(std::size_t size) const;
    bool writeChunks(std::unique_lock<std::mutex>& lock, std::string_view bytes, bool mayWait);
    void serve();

    const int fd_;
    const std::function<void()> readerGone_;
    const std::size_t waitingLimit_;
    Descriptor descriptor_ = Descriptor::other;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> full_;
    bool fullReported_ = false;
    std::deque<Line> waiting_;
    std::size_t waitingBytes_ = 0;  // of the lines that are never dropped
    OutputState state_;
    std::string lastBytes_;  // once sealed
    std::thread writer_;
};

// The process's standard output, made by each world, which knows what a gone reader means there.
StandardOutput& standardOutput();

}  // namespace platform::posix
