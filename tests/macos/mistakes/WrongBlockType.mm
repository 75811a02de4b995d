// A result handler that takes only the result: the check must refuse it.
#import <Speech/Speech.h>

SFSpeechRecognitionTask* recognize(SFSpeechRecognizer* recognizer,
                                   SFSpeechAudioBufferRecognitionRequest* request) {
    return [recognizer recognitionTaskWithRequest:request
                                    resultHandler:^(SFSpeechRecognitionResult* _Nullable result) {
                                      (void)result;
                                    }];
}
