#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The process's one connection to the audio server (PulseAudio, or PipeWire's PulseAudio
// server), on a threaded main loop. It never starts a server, and every wait on the server is
// bounded, so a missing, hung or stopped server costs at most a few seconds and never hangs the
// tool.
namespace platform::linuxworld {

// A source as the server describes it.
struct SourceFacts {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    bool isMonitor = false;
    std::string bus;         // device.bus: "usb", "pci", "bluetooth", ... or empty
    std::string formFactor;  // device.form_factor: "internal", "webcam", "headset", ... or empty
};

class PulseClient {
  public:
    // The longest the tool waits for the server to connect or to answer one query.
    static constexpr double answerBound = 2.0;
    // A connection the server refuses is tried again after this, then after twice as long, and
    // so on, while the retries stay within the bound.
    static constexpr std::chrono::milliseconds firstRefusedRetry{10};
    static constexpr std::chrono::milliseconds refusedRetryBound{100};

    static PulseClient& shared();

    // Holds the main loop's lock; every member below is used only while one is held. The lock
    // is recursive, and the loop's own callbacks already run under it.
    class Lock {
      public:
        Lock();
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    };

    // A ready context, connecting first when there is none; none when no server answers in time.
    pa_context* readyContext();

    // Waits, the lock released meanwhile, until `done` holds or `seconds` pass; whether it holds.
    // Not on the main loop's own thread.
    bool waitUntil(const std::function<bool()>& done, double seconds = answerBound);

    // Waits for `operation` to finish and drops it; one that does not finish in time is
    // cancelled, so its callback never runs afterwards. False when it did not complete.
    bool await(pa_operation* operation);

    // Wakes every waiter to look at its condition again.
    void signal();

    std::vector<SourceFacts> sources();

    // The default source's name and every source, asked for together so that both cost one
    // round trip and describe the same moment. None when the server did not answer both.
    struct Sources {
        std::optional<std::string> defaultName;
        std::vector<SourceFacts> all;
    };
    std::optional<Sources> sourcesWithDefault();

    // Keeps `sources` for the next discovery, which then needs no round trip of its own; any
    // change to the server's sources before then drops them.
    void keepForNextDiscovery(std::vector<SourceFacts> sources);
    // The kept sources, once; none when nothing was kept or the sources changed since.
    std::optional<std::vector<SourceFacts>> takeKept();

    // `removed` runs, once, when the source with this index goes away. It runs on the main
    // loop's thread, so it should only hand work on.
    void watchSourceRemoval(std::uint32_t index, std::function<void()> removed);
    // Tells the watchers of `index` that it is gone; whether there were any.
    bool sourceRemoved(std::uint32_t index);

  private:
    PulseClient();
    // One attempt: a new context, connected and ready; false (and none) otherwise.
    bool connect();
    void disconnect();
    static void onContextState(pa_context* context, void* client);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type,
                               std::uint32_t index, void* client);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    int lastError_ = 0;  // of the last attempt to connect

    struct Removal {
        std::vector<std::function<void()>> watchers;
        bool happened = false;
    };
    std::map<std::uint32_t, Removal> removals_;
    std::optional<std::vector<SourceFacts>> kept_;
};

}  // namespace platform::linuxworld
