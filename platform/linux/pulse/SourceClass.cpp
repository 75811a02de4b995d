/*
 * Sorts a source into built-in or external from two property strings of the server, and matches
 * that class against the device types a caller asks for.
 */
#include "platform/linux/pulse/SourceClass.h"

#include <array>

namespace platform::linuxworld {

SourceClass classifySource(std::string_view bus, std::string_view formFactor) {
    constexpr std::array<std::string_view, 3> pluggedBuses = {"usb", "bluetooth", "firewire"};
    constexpr std::array<std::string_view, 4> pluggedForms = {"webcam", "headset", "handset",
                                                              "hands-free"};
    // A known bus decides alone: "pci" with the form factor "headset" is built-in.
    if (!bus.empty()) {
        for (const auto plugged : pluggedBuses) {
            if (bus == plugged) return SourceClass::external;
        }
        return SourceClass::builtIn;
    }
    // Reached only without a bus: "webcam" is external here, while an empty or unlisted form
    // factor falls through to built-in.
    for (const auto plugged : pluggedForms) {
        if (formFactor == plugged) return SourceClass::external;
    }
    return SourceClass::builtIn;
}

bool isOfType(SourceClass sourceClass, DeviceType type) {
    switch (type) {
        case DeviceType::microphone:
        case DeviceType::builtInMicrophone:
            return sourceClass == SourceClass::builtIn;
        case DeviceType::external:
        case DeviceType::externalUnknown:
            return sourceClass == SourceClass::external;
    }
    return false;
}

}  // namespace platform::linuxworld
