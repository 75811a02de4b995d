#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Audio devices and capture: the operations the core needs, with the meaning the core relies on.
// Every world implements the factory functions and the abstract classes declared here.
namespace platform {

// The four device types that discovery is asked for. The newer pair names the classes of
// operating system 14 and later, the older pair those before it.
enum class DeviceType { microphone, external, builtInMicrophone, externalUnknown };

// Whether the running operating system is at least the version given.
bool isOperatingSystemAtLeast(int major, int minor, int patch);

// One audio input device. `uniqueID` names the same device in every process.
class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    virtual std::string uniqueID() const = 0;
    virtual std::string localizedName() const = 0;
};

using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

// A new discovery of the connected audio devices of the given types (audio media, any
// position), in the platform's order; possibly none.
std::vector<CaptureDeviceRef> discoverDevices(const std::vector<DeviceType>& deviceTypes);

// The platform's default audio input device, or none.
CaptureDeviceRef defaultAudioDevice();

// Asks for access to the microphone. `completion` runs once, on a thread of the platform's
// choosing, with whether access was granted.
void requestMicrophoneAccess(std::function<void(bool granted)> completion);

// One captured buffer of sound; opaque to the core, which hands it on unchanged. Shared, so that
// the recognizer can keep it without a copy.
class SampleBuffer {
  public:
    virtual ~SampleBuffer() = default;
};

using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

// One channel of a capture connection: its average power over the latest buffer, in decibels,
// 0 dB being full scale and quieter sound more negative.
struct AudioChannel {
    float averagePowerLevel = 0;
};

// The connection a buffer came through. Its channel list may be empty.
class CaptureConnection {
  public:
    explicit CaptureConnection(std::span<const AudioChannel> channels) : channels_(channels) {}
    std::span<const AudioChannel> audioChannels() const { return channels_; }

  private:
    std::span<const AudioChannel> channels_;
};

class AudioDataOutput;

// Receives the captured buffers, on the main thread, one at a time, in capture order.
class SampleBufferDelegate {
  public:
    virtual ~SampleBufferDelegate() = default;
    virtual void captureOutput(const AudioDataOutput& output, const SampleBufferRef& didOutput,
                               const CaptureConnection& from) = 0;
};

// The output that hands captured buffers to its delegate on the main queue. The delegate is not
// kept alive by the output.
class AudioDataOutput {
  public:
    virtual ~AudioDataOutput() = default;
    virtual void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate) = 0;
};

std::shared_ptr<AudioDataOutput> makeAudioDataOutput();

// The input that reads one device. Opaque to the core.
class DeviceInput {
  public:
    virtual ~DeviceInput() = default;
};

// An input for `device`, or none when the platform cannot make one (its error is dropped).
std::shared_ptr<DeviceInput> makeDeviceInput(const CaptureDeviceRef& device);

// Connects inputs to outputs. `startRunning` returns once capture runs or has failed to start;
// `isRunning` then tells which. `stopRunning` may be called at any time, also before a start and
// more than once.
class CaptureSession {
  public:
    virtual ~CaptureSession() = default;
    virtual bool canAddInput(const std::shared_ptr<DeviceInput>& input) = 0;
    virtual void addInput(const std::shared_ptr<DeviceInput>& input) = 0;
    virtual bool canAddOutput(const std::shared_ptr<AudioDataOutput>& output) = 0;
    virtual void addOutput(const std::shared_ptr<AudioDataOutput>& output) = 0;
    virtual void startRunning() = 0;
    virtual bool isRunning() const = 0;
    virtual void stopRunning() = 0;
};

using CaptureSessionRef = std::shared_ptr<CaptureSession>;

// A new session with no inputs, no outputs and no settings.
CaptureSessionRef makeCaptureSession();

// Block observers, delivered on the main queue, for one object only, never removed.
// "Device was disconnected", for `device`:
void observeDeviceWasDisconnected(const CaptureDeviceRef& device, std::function<void()> block);
// "Session runtime error", for `session`:
void observeSessionRuntimeError(const CaptureSessionRef& session, std::function<void()> block);

}  // namespace platform
