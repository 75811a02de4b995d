// Discovery, the default device and the microphone permission, answered by the audio server.
#include <algorithm>
#include <memory>
#include <thread>

#include "platform/Capture.h"
#include "platform/linux/pulse/PulseClient.h"
#include "platform/linux/pulse/PulseSource.h"
#include "platform/linux/pulse/SourceClass.h"

namespace platform {

using linuxworld::PulseClient;
using linuxworld::PulseSource;

// The version test tells which pair of device type names to ask for; on Linux both pairs name the
// same two classes, so the Linux world counts itself as current.
bool isOperatingSystemAtLeast(int, int, int) {
    return true;
}

std::vector<CaptureDeviceRef> discoverDevices(const std::vector<DeviceType>& deviceTypes) {
    std::vector<linuxworld::SourceFacts> sources;
    {
        PulseClient::Lock lock;
        auto& client = PulseClient::shared();
        if (auto kept = client.takeKept()) {
            sources = std::move(*kept);
        } else {
            sources = client.sources();
        }
    }
    std::vector<CaptureDeviceRef> devices;
    for (auto& source : sources) {
        // A monitor records what the speakers play, not what the user says.
        if (source.isMonitor) continue;
        const auto sourceClass = linuxworld::classifySource(source.bus, source.formFactor);
        if (std::none_of(deviceTypes.begin(), deviceTypes.end(), [&](DeviceType type) {
                return linuxworld::isOfType(sourceClass, type);
            })) {
            continue;
        }
        devices.push_back(std::make_shared<PulseSource>(std::move(source)));
    }
    return devices;
}

CaptureDeviceRef defaultAudioDevice() {
    PulseClient::Lock lock;
    auto& client = PulseClient::shared();
    auto answer = client.sourcesWithDefault();
    if (!answer || !answer->defaultName) return nullptr;
    const auto found =
        std::find_if(answer->all.begin(), answer->all.end(),
                     [&](const auto& source) { return source.name == *answer->defaultName; });
    std::optional<linuxworld::SourceFacts> source;
    if (found != answer->all.end()) source = *found;
    // Listing asks for the default first and then discovers: the same answer serves both.
    client.keepForNextDiscovery(std::move(answer->all));
    // With no real input the server makes a sink's monitor the default: that would transcribe
    // the speakers, so there is no default then.
    if (!source || source->isMonitor) return nullptr;
    return std::make_shared<PulseSource>(std::move(*source));
}

// Linux asks no one: access is granted, from another thread, as on systems that do ask.
void requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    std::thread([completion = std::move(completion)] { completion(true); }).detach();
}

}  // namespace platform
