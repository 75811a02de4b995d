#pragma once

#include <string_view>

#include "platform/Capture.h"

// Which of the two classes of microphone a source belongs to. The older and the newer device
// type names ask for the same two classes. Every source is in exactly one of them, so a
// discovery asking for both (as microphone discovery always does) finds every microphone.
namespace platform::linuxworld {

enum class SourceClass { builtIn, external };

// External: on a bus that is plugged in (USB, Bluetooth, FireWire), or, when the server names no
// bus, with the form factor of a plugged-in thing (webcam, headset, handset, hands-free).
// Built-in: everything else, sound cards on PCI and sources with no hardware behind them (pipes,
// network and virtual sources) included.
SourceClass classifySource(std::string_view bus, std::string_view formFactor);

bool isOfType(SourceClass sourceClass, DeviceType type);

}  // namespace platform::linuxworld
