// startRunning, misspelt: the check must refuse it.
#import <AVFoundation/AVFoundation.h>

void start(AVCaptureSession* session) {
    [session startRuning];
}
