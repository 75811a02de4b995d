// A microphone-access completion that expects a status instead of a boolean: the check must refuse
// it.
#import <AVFoundation/AVFoundation.h>

void ask() {
    [AVCaptureDevice requestAccessForMediaType:AVMediaTypeAudio
                             completionHandler:^(NSInteger status) {
                               (void)status;
                             }];
}
