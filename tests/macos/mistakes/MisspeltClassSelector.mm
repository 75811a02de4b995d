// requestAuthorization:, spelt the British way: the check must refuse it.
#import <Speech/Speech.h>

void ask() {
    [SFSpeechRecognizer requestAuthorisation:^(SFSpeechRecognizerAuthorizationStatus status) {
      (void)status;
    }];
}
