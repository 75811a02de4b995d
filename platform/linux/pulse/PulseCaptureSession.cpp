#include "platform/linux/pulse/PulseCaptureSession.h"

#include <pulse/introspect.h>

#include <cstring>
#include <mutex>

#include "platform/RunLoop.h"
#include "platform/linux/MainQueue.h"
#include "platform/linux/pulse/ChannelPower.h"
#include "platform/linux/pulse/PulseClient.h"

namespace platform::linuxworld {

namespace {

// Neither a call nor media: no policy of the server corks, ducks or reroutes anything for it.
constexpr const char* mediaRole = "a11y";
constexpr const char* streamName = "Dictation";

std::mutex everySessionMutex;
std::vector<std::weak_ptr<PulseCaptureSession>> everySession;

// Whether the captured source still exists tells a removed source from a failing stream.
struct FailureCause {
    std::weak_ptr<PulseCaptureSession> session;
    std::uint32_t sourceIndex;
    bool decided = false;
};

// A running stream delivers a fragment every few tens of milliseconds. After this long without
// one the server is asked about the stream; a stream it reports corked or without a source, or one
// that stays silent for `stalledAfter` while the server answers promptly, delivers nothing any more
// and has failed. A server that does not answer promptly is hung, not failing: capture goes on
// when it comes back, and the end of input still stops the session meanwhile.
constexpr auto askAfter = std::chrono::seconds(2);
constexpr auto stalledAfter = std::chrono::seconds(4);
constexpr auto promptAnswer = std::chrono::milliseconds(500);
constexpr double watchInterval = 1.0;

struct DeliveryQuestion {
    std::weak_ptr<PulseCaptureSession> session;
    std::chrono::steady_clock::time_point askedAt;
    bool answered = false;
};

}  // namespace

PulseCaptureSession::~PulseCaptureSession() {
    PulseClient::Lock lock;
    closeStream();
}

bool PulseCaptureSession::canAddInput(const std::shared_ptr<DeviceInput>& input) {
    return !input_ && std::dynamic_pointer_cast<PulseDeviceInput>(input);
}

void PulseCaptureSession::addInput(const std::shared_ptr<DeviceInput>& input) {
    if (canAddInput(input)) input_ = std::dynamic_pointer_cast<PulseDeviceInput>(input);
}

bool PulseCaptureSession::canAddOutput(const std::shared_ptr<AudioDataOutput>& output) {
    return !output_ && std::dynamic_pointer_cast<PulseAudioDataOutput>(output);
}

void PulseCaptureSession::addOutput(const std::shared_ptr<AudioDataOutput>& output) {
    if (canAddOutput(output)) output_ = std::dynamic_pointer_cast<PulseAudioDataOutput>(output);
}

void PulseCaptureSession::startRunning() {
    if (running_ || !input_ || !output_) return;
    // Capture is watched by delayed work, and the stop is bounded by it: without it, no start.
    if (!MainQueue::main().prepareDelayedWork()) return;
    PulseClient::Lock lock;
    auto& client = PulseClient::shared();
    if (stream_) return;
    const auto context = client.readyContext();
    if (!context) return;

    const pa_sample_spec spec{.format = PA_SAMPLE_S16NE, .rate = sampleRate, .channels = channels};
    // A mono stream with an unknown channel position gets no data from some PipeWire versions.
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, mediaRole);
    stream_ = pa_stream_new_with_proplist(context, streamName, &spec, &map, properties);
    pa_proplist_free(properties);
    if (!stream_) return;
    // Fragments may come before the wait below returns; they carry the format asked for.
    format_ = {.sampleRate = spec.rate, .channels = spec.channels};
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_read_callback(stream_, onStreamRead, this);

    // Left to itself the server hands out fragments of two seconds.
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);
    attributes.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(fragmentSeconds * 1e6), &spec));
    // Without DONT_MOVE an unplugged source's stream moves silently to another source, often a
    // sink's monitor; with it the stream fails, and the removal is reported.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    const auto& sourceName = input_->source->facts().name;
    microphone_ = std::make_shared<const std::string>(sourceName);
    if (pa_stream_connect_record(stream_, sourceName.c_str(), &attributes, flags) < 0) {
        closeStream();
        return;
    }
    client.waitUntil([this] {
        const auto state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    const pa_sample_spec* delivered = pa_stream_get_sample_spec(stream_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY || !delivered ||
        delivered->format != PA_SAMPLE_S16NE || delivered->channels == 0) {
        closeStream();
        return;
    }
    format_ = {.sampleRate = delivered->rate, .channels = delivered->channels};
    sourceIndex_ = pa_stream_get_device_index(stream_);
    established_ = true;
    lastFragmentAt_ = std::chrono::steady_clock::now();
    delivering_ = true;
    running_ = true;
    watchDelivery();
}

void PulseCaptureSession::watchDelivery() {
    dispatchToMainAfter(watchInterval, [session = weak_from_this()] {
        if (const auto self = session.lock()) self->checkDelivery();
    });
}

// On the main queue, once a second while the stream is established.
void PulseCaptureSession::checkDelivery() {
    PulseClient::Lock lock;
    if (!stream_ || !established_ || failureReported_) return;
    watchDelivery();
    const auto now = std::chrono::steady_clock::now();
    if (deliveryQuestionAsked_ || now - lastFragmentAt_ < askAfter) return;
    const auto onOutputInfo = [](pa_context*, const pa_source_output_info* info, int eol,
                                 void* data) {
        auto* question = static_cast<DeliveryQuestion*>(data);
        if (!question->answered) {
            question->answered = true;
            const bool prompt =
                std::chrono::steady_clock::now() - question->askedAt <= promptAnswer;
            if (const auto session = question->session.lock()) {
                session->deliveryQuestionAsked_ = false;
                // No entry at all: the server no longer knows the stream.
                const bool stalled =
                    !info || info->corked != 0 || info->source == PA_INVALID_INDEX ||
                    std::chrono::steady_clock::now() - session->lastFragmentAt_ >= stalledAfter;
                if (prompt) session->deliveryChecked(stalled);
            }
        }
        if (eol != 0) delete question;
    };
    auto* question = new DeliveryQuestion{.session = weak_from_this(), .askedAt = now};
    pa_operation* asking = pa_context_get_source_output_info(
        pa_stream_get_context(stream_), pa_stream_get_index(stream_), onOutputInfo, question);
    if (!asking) {
        delete question;
        return;
    }
    deliveryQuestionAsked_ = true;
    pa_operation_unref(asking);
}

void PulseCaptureSession::deliveryChecked(bool stalled) {
    if (!stalled || !established_ || failureReported_) return;
    failureReported_ = true;
    running_ = false;
    reportRuntimeError();
}

bool PulseCaptureSession::isRunning() const {
    return running_;
}

void PulseCaptureSession::stopRunning() {
    delivering_ = false;
    running_ = false;
    PulseClient::Lock lock;
    closeStream();
}

void PulseCaptureSession::observeRuntimeError(std::function<void()> block) {
    PulseClient::Lock lock;
    runtimeErrorObservers_.push_back(std::move(block));
}

void PulseCaptureSession::closeStream() {
    if (!stream_) return;
    // Our own disconnect is no failure: the callbacks go first.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    established_ = false;
}

void PulseCaptureSession::onStreamState(pa_stream* stream, void* session) {
    auto* self = static_cast<PulseCaptureSession*>(session);
    PulseClient::shared().signal();
    if (self->established_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        self->streamFailed();
    }
}

void PulseCaptureSession::streamFailed() {
    if (failureReported_) return;
    failureReported_ = true;
    running_ = false;
    pa_context* context = pa_stream_get_context(stream_);
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        reportRuntimeError();
        return;
    }
    auto cause = std::make_shared<FailureCause>(
        FailureCause{.session = weak_from_this(), .sourceIndex = sourceIndex_});
    const auto onSourceInfo = [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* held = static_cast<std::shared_ptr<FailureCause>*>(data);
        auto& cause = **held;
        if (!cause.decided) {
            cause.decided = true;
            if (const auto session = cause.session.lock()) {
                // A source that is gone is a disconnect, told to the watchers of that device;
                // with none watching, it still must not pass unreported.
                if (info || !PulseClient::shared().sourceRemoved(cause.sourceIndex)) {
                    session->reportRuntimeError();
                }
            }
        }
        if (eol != 0) delete held;
    };
    auto* held = new std::shared_ptr<FailureCause>(cause);
    pa_operation* asking =
        pa_context_get_source_info_by_index(context, sourceIndex_, onSourceInfo, held);
    if (!asking) {
        delete held;
        reportRuntimeError();
        return;
    }
    pa_operation_unref(asking);
    // A server that never answers the question still leaves a failed stream behind.
    dispatchToMainAfter(PulseClient::answerBound, [cause] {
        PulseClient::Lock lock;
        if (cause->decided) return;
        cause->decided = true;
        if (const auto session = cause->session.lock()) session->reportRuntimeError();
    });
}

void PulseCaptureSession::reportRuntimeError() {
    for (const auto& observer : runtimeErrorObservers_) dispatchToMain(observer);
}

void PulseCaptureSession::onStreamRead(pa_stream*, std::size_t, void* session) {
    static_cast<PulseCaptureSession*>(session)->takeFragments();
}

void PulseCaptureSession::takeFragments() {
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        lastFragmentAt_ = std::chrono::steady_clock::now();
        // No data with a size is a hole in the stream: nothing was recorded there.
        if (data) {
            auto buffer = std::make_shared<PcmBuffer>();
            buffer->format = format_;
            buffer->samples.resize(bytes / sizeof(std::int16_t));
            std::memcpy(buffer->samples.data(), data,
                        buffer->samples.size() * sizeof(std::int16_t));
            buffer->channelPower = channelPower(buffer->samples, format_.channels);
            buffer->microphone = microphone_;
            hand(std::move(buffer));
        }
        pa_stream_drop(stream_);
    }
}

// One delivery waits on the main queue at a time, however many fragments it carries: a main
// thread held up elsewhere finds all of them, in order, and the queue does not grow with them.
void PulseCaptureSession::hand(std::shared_ptr<const PcmBuffer> buffer) {
    {
        std::lock_guard lock(handedMutex_);
        handed_.push_back(std::move(buffer));
        if (deliveryQueued_) return;
        deliveryQueued_ = true;
    }
    dispatchToMain([session = weak_from_this()] {
        if (const auto self = session.lock()) self->deliverHanded();
    });
}

void PulseCaptureSession::deliverHanded() {
    std::vector<std::shared_ptr<const PcmBuffer>> buffers;
    {
        std::lock_guard lock(handedMutex_);
        buffers.swap(handed_);
        deliveryQueued_ = false;
    }
    for (const auto& buffer : buffers) deliver(buffer);
}

void PulseCaptureSession::deliver(const std::shared_ptr<const PcmBuffer>& buffer) {
    // Fragments still queued when capture stopped are dropped, as a stopped session delivers none.
    if (!delivering_ || !output_) return;
    const auto delegate = output_->delegate();
    if (!delegate) return;
    delegate->captureOutput(*output_, buffer, CaptureConnection(buffer->channelPower));
}

void stopEveryCaptureSession() {
    std::vector<std::weak_ptr<PulseCaptureSession>> sessions;
    {
        std::lock_guard lock(everySessionMutex);
        sessions = everySession;
    }
    for (const auto& weak : sessions) {
        if (const auto session = weak.lock()) session->stopRunning();
    }
}

}  // namespace platform::linuxworld

namespace platform {

using linuxworld::PulseCaptureSession;

std::shared_ptr<AudioDataOutput> makeAudioDataOutput() {
    return std::make_shared<linuxworld::PulseAudioDataOutput>();
}

std::shared_ptr<DeviceInput> makeDeviceInput(const CaptureDeviceRef& device) {
    auto source = std::dynamic_pointer_cast<const linuxworld::PulseSource>(device);
    if (!source) return nullptr;
    return std::make_shared<linuxworld::PulseDeviceInput>(std::move(source));
}

CaptureSessionRef makeCaptureSession() {
    auto session = std::make_shared<PulseCaptureSession>();
    std::lock_guard lock(linuxworld::everySessionMutex);
    std::erase_if(linuxworld::everySession, [](const auto& weak) { return weak.expired(); });
    linuxworld::everySession.push_back(session);
    return session;
}

void observeDeviceWasDisconnected(const CaptureDeviceRef& device, std::function<void()> block) {
    const auto source = std::dynamic_pointer_cast<const linuxworld::PulseSource>(device);
    if (!source) return;
    linuxworld::PulseClient::Lock lock;
    linuxworld::PulseClient::shared().watchSourceRemoval(
        source->facts().index, [block = std::move(block)] { dispatchToMain(block); });
}

void observeSessionRuntimeError(const CaptureSessionRef& session, std::function<void()> block) {
    if (const auto pulseSession = std::dynamic_pointer_cast<PulseCaptureSession>(session)) {
        pulseSession->observeRuntimeError(std::move(block));
    }
}

}  // namespace platform
