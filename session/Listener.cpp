#include "session/Listener.h"

#include <utility>

#include "output/Ending.h"
#include "output/Output.h"
#include "platform/RunLoop.h"
#include "session/InputLevel.h"
#include "session/Recognition.h"

namespace {

// Level events at most this often, however short the buffers.
constexpr double levelInterval = 0.08;

}  // namespace

Listener::Listener(platform::CaptureDeviceRef device, platform::SpeechRecognizerRef recognizer)
    : capture(platform::makeCaptureSession()),
      device(std::move(device)),
      recognizer(std::move(recognizer)),
      lastLevelAt(platform::distantPast) {}

void Listener::start() {
    const auto output = platform::makeAudioDataOutput();
    const auto input = platform::makeDeviceInput(device);
    if (!input) {
        shutDown(Problem::failed);
        return;
    }

    if (!capture->canAddInput(input) || !capture->canAddOutput(output)) {
        shutDown(Problem::failed);
        return;
    }
    capture->addInput(input);
    capture->addOutput(output);
    output->setSampleBufferDelegate(weak_from_this());

    watchForProblems();

    // Before capture runs, so that the first buffer already finds a request.
    recognitionInUse().begin();

    capture->startRunning();
    if (capture->isRunning()) {
        Output::listening(device->localizedName());
    } else {
        shutDown(Problem::failed);
    }
}

void Listener::stop() {
    if (isStopping) return;
    isStopping = true;
    capture->stopRunning();
    recognitionInUse().finish([] { end(); });
    // Bounds the wait for a recognizer that never ends its request.
    platform::dispatchToMainAfter(gracePeriod, [] { end(); });
}

void Listener::captureOutput(const platform::AudioDataOutput&,
                             const platform::SampleBufferRef& didOutput,
                             const platform::CaptureConnection& from) {
    // Buffers still queued when the session stops are dropped.
    if (isStopping) return;
    recognitionInUse().append(didOutput);

    // A clock set back gives a negative interval and no level until it has caught up again.
    if (platform::now() - lastLevelAt < levelInterval) return;

    // No channel, no level; `lastLevelAt` stays, so the next buffer tries again.
    const auto channels = from.audioChannels();
    if (channels.empty()) return;

    lastLevelAt = platform::now();
    Output::level(static_cast<double>(inputLevel(channels.front().averagePowerLevel)));
}

void Listener::watchForProblems() {
    platform::observeDeviceWasDisconnected(device, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) self->shutDown(Problem::notConnected);
    });
    platform::observeSessionRuntimeError(capture, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) self->shutDown(Problem::failed);
    });
}

void Listener::shutDown(Problem problem) {
    if (isStopping) return;
    isStopping = true;
    capture->stopRunning();
    refuse(problem);
}

Recognition& Listener::recognitionInUse() {
    if (!recognition) {
        recognition =
            Recognition::create(recognizer, [weakSelf = weak_from_this()](Problem problem) {
                if (const auto self = weakSelf.lock()) self->shutDown(problem);
            });
    }
    return *recognition;
}
