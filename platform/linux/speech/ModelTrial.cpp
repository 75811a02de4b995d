#include "platform/linux/speech/ModelTrial.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/linux/speech/Decoder.h"

namespace platform::linuxworld {

namespace {

// Whatever the library or our own static objects would do on the way out of a failed load, the
// child must not do it: its descriptors and memory are copies of ours.
void leaveAtOnce() {
    ::_exit(EXIT_FAILURE);
}

// Only async-signal-safe calls would be strictly correct after fork() in a threaded process;
// glibc makes malloc and stdio usable in the child, which is all a model load needs.
[[noreturn]] void runTrial(const ModelFiles& model) {
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) ::dup2(null, fd);
    std::atexit(leaveAtOnce);

    auto decoder = Decoder::loadForTrial(model);
    if (!decoder) ::_exit(EXIT_FAILURE);
    // A third of a second of low noise: with silence kept and every senone scored, this reads
    // the whole acoustic model.
    std::vector<std::int16_t> noise(Decoder::sampleRate / 3);
    std::uint32_t state = 12345;
    for (auto& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) % 2000 - 1000);
    }
    decoder->startUtterance();
    decoder->process(noise);
    decoder->endUtterance();
    ::_exit(EXIT_SUCCESS);
}

}  // namespace

bool modelLoadsSafely(const ModelFiles& model, const std::atomic<bool>& abandon,
                      double timeoutSeconds) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) runTrial(model);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS;
        if (done < 0 && errno != EINTR) return false;
        if (abandon.load() || Clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace platform::linuxworld
