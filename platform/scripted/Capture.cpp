/*
 * Plays the platform's capture interface from a scenario, which decides the devices, the
 * permission answer and whether a session runs, while calls are recorded by name. Sessions and
 * observers made through the platform functions are listed in one shared state. deliverBuffer and
 * the two notify functions walk those lists and run delegates and blocks directly on the caller's
 * thread. The state has no lock, so calls that touch it must not overlap across threads.
 */
#include "platform/Capture.h"

#include <algorithm>

#include "platform/scripted/WorldState.h"

namespace scripted {

namespace {

using platform::AudioDataOutput;
using platform::CaptureDeviceRef;
using platform::CaptureSession;
using platform::DeviceInput;
using platform::DeviceType;

// The switch has no default, so compilers can warn when a DeviceType is left out; a value outside
// the enumerators ends as `other`.
DeviceKind kindOf(DeviceType type) {
    switch (type) {
        case DeviceType::microphone:
            return DeviceKind::microphone;
        case DeviceType::external:
            return DeviceKind::external;
        case DeviceType::builtInMicrophone:
            return DeviceKind::builtInMicrophone;
        case DeviceType::externalUnknown:
            return DeviceKind::externalUnknown;
    }
    return DeviceKind::other;
}

class Device final : public platform::CaptureDevice {
  public:
    explicit Device(DeviceSpec spec) : spec_(std::move(spec)) {}
    std::string uniqueID() const override { return spec_.uniqueID; }
    std::string localizedName() const override { return spec_.localizedName; }

  private:
    DeviceSpec spec_;
};

class Input final : public DeviceInput {};

class DataOutput final : public AudioDataOutput {
  public:
    void setSampleBufferDelegate(std::weak_ptr<platform::SampleBufferDelegate> delegate) override {
        record("setDelegate");
        // Held weakly: the output does not keep its delegate alive, and once that is gone
        // delegate() gives null and deliverBuffer passes the output over.
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<platform::SampleBufferDelegate> delegate() const { return delegate_.lock(); }

  private:
    std::weak_ptr<platform::SampleBufferDelegate> delegate_;
};

class Session final : public CaptureSession {
  public:
    bool canAddInput(const std::shared_ptr<DeviceInput>&) override {
        record("canAddInput");
        // The scenario's answer, whatever the input. addInput does not ask again, so heeding a
        // refusal is up to the caller.
        return world().scenario.capture.canAddInput;
    }
    void addInput(const std::shared_ptr<DeviceInput>& input) override {
        record("addInput");
        inputs_.push_back(input);
    }
    bool canAddOutput(const std::shared_ptr<AudioDataOutput>&) override {
        record("canAddOutput");
        return world().scenario.capture.canAddOutput;
    }
    void addOutput(const std::shared_ptr<AudioDataOutput>& output) override {
        record("addOutput");
        outputs_.push_back(output);
    }
    void startRunning() override {
        record("startRunning");
        // With `runs` false the start fails quietly: no error block is run, and the caller learns
        // of it from isRunning().
        isRunning_ = world().scenario.capture.runs;
    }
    bool isRunning() const override { return isRunning_; }
    void stopRunning() override {
        record("stopRunning");
        isRunning_ = false;
    }

    const std::vector<std::shared_ptr<AudioDataOutput>>& outputs() const { return outputs_; }

  private:
    std::vector<std::shared_ptr<DeviceInput>> inputs_;
    std::vector<std::shared_ptr<AudioDataOutput>> outputs_;
    bool isRunning_ = false;
};

// Opaque to the core, like a real one; it only has to be shared.
class Buffer final : public platform::SampleBuffer {};

// Matched by ID and not by object, since discoverDevices and defaultAudioDevice make a new Device
// on each call.
struct DisconnectObserver {
    std::string uniqueID;
    std::function<void()> block;
};

struct RuntimeErrorObserver {
    std::weak_ptr<CaptureSession> session;
    std::function<void()> block;
};

struct CaptureState {
    // Weak: a session the program has let go of neither captures nor fails.
    std::vector<std::weak_ptr<Session>> sessions;
    std::vector<DisconnectObserver> disconnectObservers;
    std::vector<RuntimeErrorObserver> runtimeErrorObservers;
};

CaptureState& capture() {
    static CaptureState state;
    return state;
}

}  // namespace

void resetCapture() {
    // Drops the observers' blocks with whatever they captured. A session the program still holds
    // lives on but is no longer listed, so it gets no more buffers.
    capture() = CaptureState{};
}

void deliverBuffer(const BufferEvent& event) {
    std::vector<platform::AudioChannel> channels;
    // One channel for each power, in order: two powers give two channels, an empty list a
    // connection without channels.
    for (const float power : event.channels) channels.push_back({power});
    const platform::CaptureConnection connection(channels);
    const platform::SampleBufferRef buffer = std::make_shared<Buffer>();

    // A copy of the list: a delegate may make or drop sessions while it runs.
    const auto sessions = capture().sessions;
    for (const auto& weakSession : sessions) {
        // The locked pointer keeps the session alive through its deliveries, even if a delegate
        // lets go of the last other reference.
        const auto session = weakSession.lock();
        if (!session) continue;
        // Copied as well: a delegate that adds an output to this session could otherwise move the
        // vector's storage under the loop.
        const auto outputs = session->outputs();
        for (const auto& output : outputs) {
            // Checked per delivery: the delegate before may have stopped the session.
            if (!session->isRunning()) break;
            const auto* scripted = dynamic_cast<const DataOutput*>(output.get());
            if (!scripted) continue;
            if (const auto delegate = scripted->delegate()) {
                delegate->captureOutput(*output, buffer, connection);
            }
        }
    }
}

void notifyDeviceDisconnected(const std::string& uniqueID) {
    // Gathered first and run afterwards, as a block may register another observer and so
    // reallocate the list. One added that way waits for the next notification; those already there
    // stay and run again then.
    std::vector<std::function<void()>> blocks;
    for (const auto& observer : capture().disconnectObservers) {
        if (observer.uniqueID == uniqueID) blocks.push_back(observer.block);
    }
    for (const auto& block : blocks) block();
}

void notifySessionRuntimeError() {
    std::vector<std::function<void()>> blocks;
    for (const auto& observer : capture().runtimeErrorObservers) {
        // Asks whether the session still exists, not whether it runs: with two sessions alive and
        // one gone, each observed once, two blocks run.
        if (!observer.session.expired()) blocks.push_back(observer.block);
    }
    for (const auto& block : blocks) block();
}

}  // namespace scripted

namespace platform {

using scripted::record;
using scripted::world;

bool isOperatingSystemAtLeast(int major, int minor, int patch) {
    // Arrays compare from the left, so 14.2.0 is at least 14.1.5: the minor number decides before
    // the patch is looked at.
    return world().scenario.os >= std::array{major, minor, patch};
}

std::vector<CaptureDeviceRef> discoverDevices(const std::vector<DeviceType>& deviceTypes) {
    std::string requested;
    std::vector<scripted::DeviceKind> kinds;
    for (const auto type : deviceTypes) {
        kinds.push_back(scripted::kindOf(type));
        if (!requested.empty()) requested += ' ';
        requested += scripted::deviceKindName(kinds.back());
    }
    record("discover", requested);

    std::vector<CaptureDeviceRef> devices;
    for (const auto& spec : world().scenario.devices) {
        // Walking the scenario's list keeps its order, not that of the request, and a type asked
        // for twice does not give a device twice.
        if (std::find(kinds.begin(), kinds.end(), spec.type) != kinds.end()) {
            devices.push_back(std::make_shared<scripted::Device>(spec));
        }
    }
    return devices;
}

CaptureDeviceRef defaultAudioDevice() {
    record("defaultDevice");
    const auto& scenario = world().scenario;
    if (!scenario.defaultDevice) return nullptr;
    // A default that names no device of the scenario is no device at all.
    for (const auto& spec : scenario.devices) {
        if (spec.uniqueID == *scenario.defaultDevice) {
            return std::make_shared<scripted::Device>(spec);
        }
    }
    return nullptr;
}

void requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    record("requestAccess");
    const auto& answer = world().scenario.microphoneAccess;
    // The answer is copied into the task now, so a scenario changed before it runs does not alter
    // it; a nonzero value grants.
    world().scheduler.scheduleAfter(
        answer.after,
        [completion = std::move(completion), granted = answer.value != 0] { completion(granted); });
}

std::shared_ptr<AudioDataOutput> makeAudioDataOutput() {
    return std::make_shared<scripted::DataOutput>();
}

std::shared_ptr<DeviceInput> makeDeviceInput(const CaptureDeviceRef&) {
    record("deviceInput");
    // The null stands for a device that cannot be opened; the device passed in plays no part.
    if (!world().scenario.capture.deviceInput) return nullptr;
    return std::make_shared<scripted::Input>();
}

CaptureSessionRef makeCaptureSession() {
    auto session = std::make_shared<scripted::Session>();
    // Listed weakly, so the returned pointer is the owner. Sessions get their buffers in the order
    // they were made here.
    scripted::capture().sessions.push_back(session);
    return session;
}

void observeDeviceWasDisconnected(const CaptureDeviceRef& device, std::function<void()> block) {
    record("observe", "disconnected");
    // `device` must not be null. Its ID is taken now, so the caller may let go of the device
    // afterwards.
    scripted::capture().disconnectObservers.push_back({device->uniqueID(), std::move(block)});
}

void observeSessionRuntimeError(const CaptureSessionRef& session, std::function<void()> block) {
    record("observe", "runtimeError");
    // The list itself does not hold the session, but a block that captures a strong reference to
    // it does, until resetCapture.
    scripted::capture().runtimeErrorObservers.push_back({session, std::move(block)});
}

}  // namespace platform
