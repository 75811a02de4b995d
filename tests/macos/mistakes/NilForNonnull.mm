// No media type where the documentation requires one: the check must refuse it.
#import <AVFoundation/AVFoundation.h>

AVCaptureDevice* _Nullable defaultDevice() {
    return [AVCaptureDevice defaultDeviceWithMediaType:nil];
}
