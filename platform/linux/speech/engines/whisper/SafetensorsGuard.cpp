#include "platform/linux/speech/engines/whisper/SafetensorsGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace platform::linuxworld::whisper::guard {

namespace {

// A process maps a model or two; slots are claimed under `claiming` and read lock-free by the
// handler.
constexpr int slotCount = 16;

struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> gone{false};
    bool taken = false;  // under `claiming`
};

Slot slots[slotCount];
std::mutex claiming;
struct sigaction previous;

// Maps zeros over the slot holding `address`; false when none does or the mapping failed.
bool zeroMapping(std::uintptr_t address) {
    for (auto& slot : slots) {
        const auto begin = slot.begin.load(std::memory_order_acquire);
        const auto end = slot.end.load(std::memory_order_acquire);
        if (address < begin || address >= end) continue;
        // The system call itself: async-signal-safe, and past any sanitizer's interceptor.
        const long mapped = ::syscall(SYS_mmap, begin, end - begin, PROT_READ,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (mapped != static_cast<long>(begin)) return false;
        slot.gone.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

void onBus(int signal, siginfo_t* info, void* context) {
    // The interrupted code may be between a call and its look at errno.
    const int savedErrno = errno;
    if (info && zeroMapping(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // As without this handler: the default action, once this one returns and unblocks it.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &standard, nullptr);
    ::raise(SIGBUS);
}

void install() {
    struct sigaction action = {};
    action.sa_sigaction = onBus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous);
}

}  // namespace

int add(const void* begin, std::size_t size) {
    static std::once_flag installed;
    std::call_once(installed, install);
    const std::lock_guard lock(claiming);
    for (int i = 0; i < slotCount; ++i) {
        auto& slot = slots[i];
        if (slot.taken) continue;
        slot.taken = true;
        slot.gone.store(false);
        const auto first = reinterpret_cast<std::uintptr_t>(begin);
        slot.end.store(0, std::memory_order_release);
        slot.begin.store(first, std::memory_order_release);
        slot.end.store(first + size, std::memory_order_release);
        return i;
    }
    return -1;
}

bool gone(int slot) {
    return slot >= 0 && slot < slotCount && slots[slot].gone.load(std::memory_order_acquire);
}

void remove(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    const std::lock_guard lock(claiming);
    slots[slot].end.store(0, std::memory_order_release);
    slots[slot].begin.store(0, std::memory_order_release);
    slots[slot].taken = false;
}

}  // namespace platform::linuxworld::whisper::guard
