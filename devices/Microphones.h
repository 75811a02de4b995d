#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/Microphone.h"
#include "platform/Capture.h"

// Which audio devices count as microphones, for `list` and for resolving the one `listen` asks
// for. No state: every call asks the platform afresh.
namespace Microphones {

// The two device types to discover, chosen by the running operating system's version at each call.
std::vector<platform::DeviceType> deviceTypes();

// The devices a new discovery finds, in discovery order, unfiltered.
std::vector<platform::CaptureDeviceRef> connected();

// One record per connected device, in discovery order, the default marked.
std::vector<Microphone> list();

// Without an identifier, the default device (even one discovery would not find); with one, also an
// empty one, the first connected device whose uniqueID is canonically equal to it. None otherwise.
platform::CaptureDeviceRef device(const std::optional<std::string>& withId);

}  // namespace Microphones
