#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A readability callback on a file descriptor, run on a thread of its own that waits in poll and
// reads with plain blocking reads: pipes, regular files, ttys and /dev/null all work the same.
namespace platform::linuxworld {

class StandardInputWatch {
  public:
    explicit StandardInputWatch(int fd);
    ~StandardInputWatch();
    StandardInputWatch(const StandardInputWatch&) = delete;
    StandardInputWatch& operator=(const StandardInputWatch&) = delete;

    // Empty clears it; cleared from inside the callback, no further call follows.
    void setReadabilityHandler(std::function<void()> handler);

    // Reads once and discards the bytes. Zero is the end of input; so is a read error.
    std::size_t availableData();

    // The process's standard input.
    static StandardInputWatch& standardInput();

  private:
    void watch();

    const int fd_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::vector<char> discarded_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> handler_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace platform::linuxworld
