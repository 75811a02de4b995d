#pragma once

#include <pulse/stream.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Capture.h"
#include "platform/linux/audio/PcmBuffer.h"
#include "platform/linux/pulse/PulseSource.h"

// Capture from one source of the audio server: a record stream in the format the recognizer
// wants, fragments of about 20 ms, each handed to the delegate on the main queue as one PcmBuffer.
namespace platform::linuxworld {

class PulseDeviceInput final : public DeviceInput {
  public:
    explicit PulseDeviceInput(std::shared_ptr<const PulseSource> source)
        : source(std::move(source)) {}
    const std::shared_ptr<const PulseSource> source;
};

class PulseAudioDataOutput final : public AudioDataOutput {
  public:
    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<SampleBufferDelegate> delegate() const { return delegate_.lock(); }

  private:
    std::weak_ptr<SampleBufferDelegate> delegate_;  // main thread only
};

class PulseCaptureSession final : public CaptureSession,
                                  public std::enable_shared_from_this<PulseCaptureSession> {
  public:
    // The format asked of the server: the recognizer's own, which the server converts to for
    // almost nothing and which spares a resampler later.
    static constexpr std::uint32_t sampleRate = 16000;
    static constexpr std::uint8_t channels = 1;
    static constexpr double fragmentSeconds = 0.02;

    ~PulseCaptureSession() override;

    bool canAddInput(const std::shared_ptr<DeviceInput>& input) override;
    void addInput(const std::shared_ptr<DeviceInput>& input) override;
    bool canAddOutput(const std::shared_ptr<AudioDataOutput>& output) override;
    void addOutput(const std::shared_ptr<AudioDataOutput>& output) override;
    void startRunning() override;
    bool isRunning() const override;
    void stopRunning() override;

    // `block` runs on the main queue when the stream or the connection fails while running.
    void observeRuntimeError(std::function<void()> block);

  private:
    static void onStreamState(pa_stream* stream, void* session);
    static void onStreamRead(pa_stream* stream, std::size_t bytes, void* session);
    void streamFailed();
    void watchDelivery();
    void checkDelivery();
    void deliveryChecked(bool stalled);
    void reportRuntimeError();
    void takeFragments();
    void hand(std::shared_ptr<const PcmBuffer> buffer);
    void deliverHanded();
    void deliver(const std::shared_ptr<const PcmBuffer>& buffer);
    void closeStream();

    std::shared_ptr<PulseDeviceInput> input_;       // main thread only
    std::shared_ptr<PulseAudioDataOutput> output_;  // main thread only
    // Stopped from the output's writer thread too, when it finds the reader gone.
    std::atomic<bool> delivering_ = false;
    std::atomic<bool> running_ = false;

    // Fragments on their way from the server's thread to the main queue.
    std::mutex handedMutex_;
    std::vector<std::shared_ptr<const PcmBuffer>> handed_;
    bool deliveryQueued_ = false;

    // Under the client's lock:
    pa_stream* stream_ = nullptr;
    bool established_ = false;
    bool failureReported_ = false;
    std::uint32_t sourceIndex_ = PA_INVALID_INDEX;
    std::chrono::steady_clock::time_point lastFragmentAt_;
    bool deliveryQuestionAsked_ = false;
    PcmFormat format_;
    std::shared_ptr<const std::string> microphone_;  // the source's name, for its buffers
    std::vector<std::function<void()>> runtimeErrorObservers_;
};

// Stops every capture session of the process at once: for when nobody reads the events any more.
void stopEveryCaptureSession();

}  // namespace platform::linuxworld
