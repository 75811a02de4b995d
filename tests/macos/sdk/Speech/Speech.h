// Written for this project from Apple's public documentation of the Speech framework, for the
// Linux check of the macOS world only: what that world uses, each as documented.
#pragma once

#include <CoreMedia/CoreMedia.h>
#include <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

// Declares the course of a recognition: permission is requested, a recognizer is made for a
// locale, and a task is started from a request that is fed sample buffers until endAudio. The task
// reports through its result handler, where result and error are both nullable, so each has to be
// tested before use.
typedef NS_ENUM(NSInteger, SFSpeechRecognizerAuthorizationStatus) {
    // The values count up from 0, which makes Authorized 3; a new entry in between would shift
    // those after it.
    SFSpeechRecognizerAuthorizationStatusNotDetermined,
    SFSpeechRecognizerAuthorizationStatusDenied,
    SFSpeechRecognizerAuthorizationStatusRestricted,
    SFSpeechRecognizerAuthorizationStatusAuthorized,
};

@interface SFSpeechRecognitionRequest : NSObject
@property(nonatomic) BOOL shouldReportPartialResults;
@property(nonatomic) BOOL requiresOnDeviceRecognition DICTATE_CHECK_INTRODUCED(10.15);
// Introduced later than the on-device setting, 13.0 against 10.15, so it needs a version check of
// its own.
@property(nonatomic) BOOL addsPunctuation DICTATE_CHECK_INTRODUCED(13.0);
@end

@interface SFSpeechAudioBufferRecognitionRequest : SFSpeechRecognitionRequest
- (void)appendAudioSampleBuffer:(CMSampleBufferRef)sampleBuffer;
- (void)endAudio;
@end

@interface SFTranscription : NSObject
@property(nonatomic, readonly, copy) NSString* formattedString;
@end

@interface SFSpeechRecognitionMetadata : NSObject
@end

@interface SFSpeechRecognitionResult : NSObject
@property(nonatomic, readonly, copy) SFTranscription* bestTranscription;
// Partial results can come before the final one, so text is settled only once isFinal is true.
@property(nonatomic, readonly, getter=isFinal) BOOL final;
@property(nonatomic, nullable, readonly)
    SFSpeechRecognitionMetadata* speechRecognitionMetadata DICTATE_CHECK_INTRODUCED(11.0);
@end

@interface SFSpeechRecognitionTask : NSObject
@end

@interface SFSpeechRecognizer : NSObject
+ (SFSpeechRecognizerAuthorizationStatus)authorizationStatus;
+ (void)requestAuthorization:(void (^)(SFSpeechRecognizerAuthorizationStatus status))handler;
- (nullable instancetype)init;
- (nullable instancetype)initWithLocale:(NSLocale*)locale;
@property(nonatomic) BOOL supportsOnDeviceRecognition DICTATE_CHECK_INTRODUCED(10.15);
// Result handlers run on this queue, which decides what state they may touch without locking.
@property(nonatomic, strong) NSOperationQueue* queue;
- (SFSpeechRecognitionTask*)recognitionTaskWithRequest:(SFSpeechRecognitionRequest*)request
                                         resultHandler:
                                             (void (^)(SFSpeechRecognitionResult* _Nullable result,
                                                       NSError* _Nullable error))resultHandler;
@end

#pragma clang assume_nonnull end
