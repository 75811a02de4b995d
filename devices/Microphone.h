#pragma once

#include <string>

// One discovered audio input device, as the `list` reply shows it.
struct Microphone {
    std::string id;    // the device's uniqueID, exactly as the platform gives it
    std::string name;  // the device's localizedName, exactly as the platform gives it
    bool isDefault = false;
};
