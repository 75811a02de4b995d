#include "platform/StandardInput.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "platform/scripted/WorldState.h"

// Standard input of the scenario: no bytes ever arrive, and its end comes at `stdinClosesAt`. On
// the wall clock the process's own standard input ends it as well: its bytes are read and
// dropped, and its real end reaches the program's callback as the scripted end does.
namespace {

struct InputState {
    std::function<void()> handler;
    bool isEndScheduled = false;
    bool isWatchingRealInput = false;
};

InputState& input() {
    static InputState state;
    return state;
}

void reachEnd() {
    // A copy: the handler usually clears itself while it runs.
    const auto handler = input().handler;
    if (handler) handler();
}

// On a thread of its own, which the process's exit ends: it shares only the scheduler's queue.
void watchRealInput() {
    std::array<char, 4096> discarded{};
    for (;;) {
        const auto count = ::read(STDIN_FILENO, discarded.data(), discarded.size());
        if (count > 0) continue;
        if (count < 0 && errno == EINTR) continue;
        // A parent may have left the descriptor non-blocking; no bytes yet is not the end.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
            ::poll(&entry, 1, -1);
            continue;
        }
        break;
    }
    scripted::world().scheduler.scheduleFromOutside(reachEnd);
}

}  // namespace

namespace scripted {

void resetStandardInput() {
    input() = InputState{};
}

}  // namespace scripted

namespace platform::standardInput {

void setReadabilityHandler(std::function<void()> handler) {
    auto& state = input();
    state.handler = std::move(handler);
    const auto& closesAt = scripted::world().scenario.stdinClosesAt;
    // The end counts as scheduled when the first callback is installed; it comes once.
    if (state.handler && closesAt && !state.isEndScheduled) {
        state.isEndScheduled = true;
        scripted::world().scheduler.scheduleAt(scripted::toNanoseconds(*closesAt), reachEnd);
    }
    const auto& world = scripted::world();
    if (state.handler && world.scenario.realTime && world.isProcess && !state.isWatchingRealInput) {
        state.isWatchingRealInput = true;
        std::thread(watchRealInput).detach();
    }
}

std::size_t availableData() {
    return 0;
}

}  // namespace platform::standardInput
