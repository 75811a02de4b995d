// Microphone discovery, the default device and the microphone permission, from AVFoundation.
#import <AVFoundation/AVFoundation.h>
#import <Foundation/Foundation.h>

#include "platform/Capture.h"
#include "platform/macos/CaptureDevice.h"

namespace platform {

namespace {

// The framework's name for a device type, or none on a system that does not know it. The core
// asks for the newer pair only from macOS 14 on and for the older pair only before it.
AVCaptureDeviceType _Nullable frameworkDeviceType(DeviceType type) {
    switch (type) {
        case DeviceType::microphone:
            if (@available(macOS 14.0, *)) return AVCaptureDeviceTypeMicrophone;
            return nil;
        case DeviceType::external:
            if (@available(macOS 14.0, *)) return AVCaptureDeviceTypeExternal;
            return nil;
// The older pair is deprecated from macOS 14 on, where it is never asked for.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
        case DeviceType::builtInMicrophone:
            return AVCaptureDeviceTypeBuiltInMicrophone;
        case DeviceType::externalUnknown:
            return AVCaptureDeviceTypeExternalUnknown;
#pragma clang diagnostic pop
    }
    return nil;
}

}  // namespace

bool isOperatingSystemAtLeast(int major, int minor, int patch) {
    const NSOperatingSystemVersion version = {major, minor, patch};
    return [[NSProcessInfo processInfo] isOperatingSystemAtLeastVersion:version];
}

std::vector<CaptureDeviceRef> discoverDevices(const std::vector<DeviceType>& deviceTypes) {
    @autoreleasepool {
        NSMutableArray<AVCaptureDeviceType>* types = [NSMutableArray array];
        for (const auto type : deviceTypes) {
            if (AVCaptureDeviceType name = frameworkDeviceType(type)) [types addObject:name];
        }
        std::vector<CaptureDeviceRef> found;
        // A discovery session needs at least one type it knows.
        if (types.count == 0) return found;
        AVCaptureDeviceDiscoverySession* discovery = [AVCaptureDeviceDiscoverySession
            discoverySessionWithDeviceTypes:types
                                  mediaType:AVMediaTypeAudio
                                   position:AVCaptureDevicePositionUnspecified];
        for (AVCaptureDevice* device in discovery.devices) {
            found.push_back(std::make_shared<macworld::Device>(device));
        }
        return found;
    }
}

CaptureDeviceRef defaultAudioDevice() {
    @autoreleasepool {
        AVCaptureDevice* device = [AVCaptureDevice defaultDeviceWithMediaType:AVMediaTypeAudio];
        if (!device) return nullptr;
        return std::make_shared<macworld::Device>(device);
    }
}

void requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    [AVCaptureDevice requestAccessForMediaType:AVMediaTypeAudio
                             completionHandler:^(BOOL granted) {
                               completion(granted);
                             }];
}

}  // namespace platform
