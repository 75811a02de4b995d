/*
 * Answers which microphones are connected, which one is the default and which one an identifier
 * means. Both list and a lookup by identifier go through connected, which runs a new discovery
 * with the types deviceTypes picks, so an identifier is looked up among the same kinds of device
 * that were listed.
 */
#include "devices/Microphones.h"

#include "devices/CanonicalText.h"

namespace Microphones {

using platform::DeviceType;

std::vector<DeviceType> deviceTypes() {
    if (platform::isOperatingSystemAtLeast(14, 0, 0)) {
        return {DeviceType::microphone, DeviceType::external};
    }
    return {DeviceType::builtInMicrophone, DeviceType::externalUnknown};
}

std::vector<platform::CaptureDeviceRef> connected() {
    return platform::discoverDevices(deviceTypes());
}

std::vector<Microphone> list() {
    // The default is asked for before discovery, so both describe the same moment as nearly as the
    // platform allows.
    std::optional<std::string> defaultID;
    if (const auto defaultDevice = platform::defaultAudioDevice()) {
        defaultID = defaultDevice->uniqueID();
    }
    std::vector<Microphone> microphones;
    for (const auto& device : connected()) {
        auto id = device->uniqueID();
        // Compared before id is moved into the record below. Without a default device, no record
        // is marked.
        const bool isDefault = defaultID && canonicallyEqual(id, *defaultID);
        microphones.push_back({std::move(id), device->localizedName(), isDefault});
    }
    return microphones;
}

platform::CaptureDeviceRef device(const std::optional<std::string>& withId) {
    if (!withId) return platform::defaultAudioDevice();
    for (auto& candidate : connected()) {
        if (canonicallyEqual(candidate->uniqueID(), *withId)) return candidate;
    }
    return nullptr;
}

}  // namespace Microphones
