#pragma once

#import <AVFoundation/AVFoundation.h>

#include "platform/Capture.h"
#include "platform/macos/Text.h"

namespace platform::macworld {

// A capture device as AVFoundation gives it; every CaptureDeviceRef of this world is one.
class Device final : public CaptureDevice {
  public:
    explicit Device(AVCaptureDevice* device) : device_(device) {}
    std::string uniqueID() const override { return utf8(device_.uniqueID); }
    std::string localizedName() const override { return utf8(device_.localizedName); }
    AVCaptureDevice* device() const { return device_; }

  private:
    AVCaptureDevice* device_;
};

}  // namespace platform::macworld
