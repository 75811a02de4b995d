/*
 * Turns the callbacks of libpulse's threaded main loop into calls that block for a bounded time.
 * readyContext() returns the live context or connects a new one; a query starts an operation on it
 * and passes it to await(), which sleeps in waitUntil() until a callback signals or a timer
 * expires. The callbacks write their answers into variables on the caller's stack, so a query
 * finishes or cancels its operations before it returns. Events from the server's subscription drop
 * the kept source list and set off the removal watchers.
 */
#include "platform/linux/pulse/PulseClient.h"

#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>

#include <thread>

namespace platform::linuxworld {

namespace {

std::string propertyOf(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

// Copies every string, because libpulse lends the structure only for the length of the callback. A
// missing string becomes an empty one.
SourceFacts factsOf(const pa_source_info& info) {
    return {.index = info.index,
            .name = info.name ? info.name : "",
            .description = info.description ? info.description : "",
            .isMonitor = info.monitor_of_sink != PA_INVALID_INDEX,
            .bus = propertyOf(info.proplist, PA_PROP_DEVICE_BUS),
            .formFactor = propertyOf(info.proplist, PA_PROP_DEVICE_FORM_FACTOR)};
}

// A failed or ended context counts too, so that connect() stops waiting at once instead of using
// up its bound.
bool isSettled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

void onOperationState(pa_operation*, void* client) {
    static_cast<PulseClient*>(client)->signal();
}

struct SourceList {
    std::vector<SourceFacts> sources;
};

// Called once per source with `eol` 0, then once more with a nonzero `eol` to end the list: three
// sources make four calls and three entries.
void onSourceListEntry(pa_context*, const pa_source_info* info, int eol, void* list) {
    if (eol == 0 && info) static_cast<SourceList*>(list)->sources.push_back(factsOf(*info));
}

// Leaves `name` unset when the server has no default source, which is still a complete answer.
void onServerInfo(pa_context*, const pa_server_info* info, void* name) {
    if (info && info->default_source_name) {
        *static_cast<std::optional<std::string>*>(name) = info->default_source_name;
    }
}

}  // namespace

PulseClient& PulseClient::shared() {
    // Never destroyed: the process ends with _exit while the loop's thread runs.
    static auto* const client = new PulseClient;
    return *client;
}

PulseClient::PulseClient() {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_) {
        pa_threaded_mainloop_set_name(mainloop_, "dictate-audio");
        pa_threaded_mainloop_start(mainloop_);
    }
}

PulseClient::Lock::Lock() {
    // Without a main loop there is nothing to lock; readyContext() then returns null, so the
    // queries come back empty.
    if (const auto loop = shared().mainloop_) pa_threaded_mainloop_lock(loop);
}

PulseClient::Lock::~Lock() {
    if (const auto loop = shared().mainloop_) pa_threaded_mainloop_unlock(loop);
}

void PulseClient::signal() {
    if (mainloop_) pa_threaded_mainloop_signal(mainloop_, 0);
}

void PulseClient::onContextState(pa_context*, void* client) {
    static_cast<PulseClient*>(client)->signal();
}

void PulseClient::onSubscription(pa_context*, pa_subscription_event_type_t type,
                                 std::uint32_t index, void* client) {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    auto* const self = static_cast<PulseClient*>(client);
    // A new, changed or removed source, or a new default, makes any kept answer stale.
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        self->kept_.reset();
    }
    // A changed source only drops the kept list; a removed one also reaches its watchers.
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        self->sourceRemoved(index);
    }
}

void PulseClient::disconnect() {
    if (!context_) return;
    // The callbacks go first, because disconnecting changes the context's state and would call
    // back in the middle of the teardown.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    // With the subscription gone, no event could tell that the kept list has become stale.
    kept_.reset();
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

pa_context* PulseClient::readyContext() {
    if (!mainloop_) return nullptr;
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
    disconnect();

    // A server at its limit of clients drops a new connection before the handshake, though
    // clients that have just gone free their places moments later; a socket may refuse while it
    // is busy. Either is tried again a few times, soon, within `refusedRetryBound` in all
    // (bench/README.md). No server at all costs that much more.
    const auto started = std::chrono::steady_clock::now();
    auto pause = firstRefusedRetry;
    while (!connect()) {
        const bool refused =
            lastError_ == PA_ERR_CONNECTIONREFUSED || lastError_ == PA_ERR_CONNECTIONTERMINATED;
        // Counts the coming pause as well as the time already spent. If each attempt fails at
        // once, the pauses are 10, 20 and 40 ms; the next, 80 ms, would end at 150 ms, past the
        // bound of 100, so the fourth refusal is the last.
        if (!refused || std::chrono::steady_clock::now() + pause - started > refusedRetryBound) {
            return nullptr;
        }
        // Nothing of ours runs on the loop without a context, so its lock may stay held.
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }

    pa_context_set_subscribe_callback(context_, onSubscription, this);
    if (const auto subscribing =
            pa_context_subscribe(context_,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                     PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr)) {
        // Gives up only our reference: the request itself goes on, and nobody waits for its
        // result.
        pa_operation_unref(subscribing);
    }
    return context_;
}

bool PulseClient::connect() {
    // If no context can be created at all, this value stays, and readyContext() does not take it
    // for a refusal worth retrying.
    lastError_ = PA_OK;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "dictate");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "audio-input-microphone");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "dictate",
                                            properties);
    pa_proplist_free(properties);
    if (!context_) return false;
    pa_context_set_state_callback(context_, onContextState, this);

    // Without a server the connect can fail right here, after the state callback has already
    // seen the failure; both end the same way.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // The error belongs to the context, so here and below it is read before disconnect() lets
        // the context go.
        lastError_ = pa_context_errno(context_);
        disconnect();
        return false;
    }
    waitUntil([this] { return isSettled(pa_context_get_state(context_)); });
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        lastError_ = pa_context_errno(context_);
        disconnect();
        return false;
    }
    return true;
}

bool PulseClient::waitUntil(const std::function<bool()>& done, double seconds) {
    if (done()) return true;
    if (!context_) return false;
    bool expired = false;
    const auto onExpired = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* flag) {
        *static_cast<bool*>(flag) = true;
        // The waiting thread wakes only on a signal; setting the flag alone would leave it asleep.
        shared().signal();
    };
    const auto usec = static_cast<pa_usec_t>(seconds * 1e6);
    pa_time_event* timer =
        pa_context_rttime_new(context_, pa_rtclock_now() + usec, onExpired, &expired);
    // Without a timer the wait would have no bound, so the condition is only looked at once more.
    if (!timer) return done();
    while (!done() && !expired) pa_threaded_mainloop_wait(mainloop_);
    // The timer holds a pointer to `expired` on this stack, so it must be gone before the function
    // returns.
    pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    // Asked afresh, since the condition may have come true just as the time ran out.
    return done();
}

bool PulseClient::await(pa_operation* operation) {
    if (!operation) return false;
    pa_operation_set_state_callback(operation, onOperationState, this);
    const bool finished = waitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!finished) pa_operation_cancel(operation);
    // The end of the wait is not proof of success: an operation also stops running when it is
    // cancelled, as happens when the connection fails. Only the done state means that the whole
    // answer arrived.
    const bool completed = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return completed;
}

std::vector<SourceFacts> PulseClient::sources() {
    const auto context = readyContext();
    if (!context) return {};
    SourceList list;
    // A list cut short by the bound would not be the server's answer: none at all is truer.
    if (!await(pa_context_get_source_info_list(context, onSourceListEntry, &list))) return {};
    return list.sources;
}

std::optional<PulseClient::Sources> PulseClient::sourcesWithDefault() {
    const auto context = readyContext();
    if (!context) return std::nullopt;
    std::optional<std::string> name;
    SourceList list;
    // Both requests go out before either answer is awaited; the server answers in order.
    pa_operation* const asking = pa_context_get_server_info(context, onServerInfo, &name);
    pa_operation* const listing =
        pa_context_get_source_info_list(context, onSourceListEntry, &list);
    if (!await(asking)) {
        // Its callback must not run once `list` is gone.
        if (listing) {
            pa_operation_cancel(listing);
            pa_operation_unref(listing);
        }
        return std::nullopt;
    }
    if (!await(listing)) return std::nullopt;
    return Sources{.defaultName = std::move(name), .all = std::move(list.sources)};
}

void PulseClient::keepForNextDiscovery(std::vector<SourceFacts> sources) {
    kept_ = std::move(sources);
}

std::optional<std::vector<SourceFacts>> PulseClient::takeKept() {
    auto kept = std::move(kept_);
    // Moving from an optional leaves it engaged with a moved-from vector, so without the reset a
    // second call would return an empty list instead of none.
    kept_.reset();
    return kept;
}

void PulseClient::watchSourceRemoval(std::uint32_t index, std::function<void()> removed) {
    removals_[index].watchers.push_back(std::move(removed));
}

bool PulseClient::sourceRemoved(std::uint32_t index) {
    const auto found = removals_.find(index);
    if (found == removals_.end() || found->second.watchers.empty()) return false;
    if (!found->second.happened) {
        // Set before the watchers run, so that a repeated report, even one from inside a watcher,
        // does not run them again. It still returns true.
        found->second.happened = true;
        for (const auto& watcher : found->second.watchers) watcher();
    }
    return true;
}

}  // namespace platform::linuxworld
