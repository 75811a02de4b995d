// Written for this project from Apple's public documentation of AVFoundation's capture classes,
// for the Linux check of the macOS world only: what that world uses, each as documented.
#pragma once

#include <CoreMedia/CoreMedia.h>
#include <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#pragma clang assume_nonnull begin

typedef NSString* AVMediaType;
extern "C" AVMediaType const AVMediaTypeAudio;

typedef NSString* AVCaptureDeviceType;
// This name and the next begin at 14.0, the same version that deprecates the two after them, so
// code that runs on both sides of 14.0 has to pick its pair by system version.
extern "C" AVCaptureDeviceType const AVCaptureDeviceTypeMicrophone DICTATE_CHECK_INTRODUCED(14.0);
extern "C" AVCaptureDeviceType const AVCaptureDeviceTypeExternal DICTATE_CHECK_INTRODUCED(14.0);
extern "C" AVCaptureDeviceType const AVCaptureDeviceTypeBuiltInMicrophone
    DICTATE_CHECK_DEPRECATED(10.15, 14.0);
extern "C" AVCaptureDeviceType const AVCaptureDeviceTypeExternalUnknown
    DICTATE_CHECK_DEPRECATED(10.15, 14.0);

typedef NS_ENUM(NSInteger, AVCaptureDevicePosition) {
    AVCaptureDevicePositionUnspecified = 0,
    AVCaptureDevicePositionBack = 1,
    AVCaptureDevicePositionFront = 2,
};

// With init and new unavailable, a device can only come from the default lookup, which may give
// null, or from a discovery session or an input.
@interface AVCaptureDevice : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
+ (nullable AVCaptureDevice*)defaultDeviceWithMediaType:(AVMediaType)mediaType;
+ (void)requestAccessForMediaType:(AVMediaType)mediaType
                completionHandler:(void (^)(BOOL granted))handler;
@property(nonatomic, readonly) NSString* uniqueID;
@property(nonatomic, readonly) NSString* localizedName;
@end

extern "C" NSNotificationName const AVCaptureDeviceWasDisconnectedNotification;

@interface AVCaptureDeviceDiscoverySession : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
+ (instancetype)discoverySessionWithDeviceTypes:(NSArray<AVCaptureDeviceType>*)deviceTypes
                                      mediaType:(nullable AVMediaType)mediaType
                                       position:(AVCaptureDevicePosition)position;
@property(nonatomic, readonly) NSArray<AVCaptureDevice*>* devices;
@end

@interface AVCaptureInput : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@end

@interface AVCaptureDeviceInput : AVCaptureInput
+ (nullable instancetype)deviceInputWithDevice:(AVCaptureDevice*)device error:(NSError**)outError;
- (nullable instancetype)initWithDevice:(AVCaptureDevice*)device error:(NSError**)outError;
@property(nonatomic, readonly) AVCaptureDevice* device;
@end

@interface AVCaptureOutput : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@end

@interface AVCaptureAudioChannel : NSObject
@property(nonatomic, readonly) float averagePowerLevel;
@property(nonatomic, readonly) float peakHoldLevel;
@end

@interface AVCaptureConnection : NSObject
@property(nonatomic, readonly) NSArray<AVCaptureAudioChannel*>* audioChannels;
@end

@protocol AVCaptureAudioDataOutputSampleBufferDelegate <NSObject>
@optional
- (void)captureOutput:(AVCaptureOutput*)output
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
           fromConnection:(AVCaptureConnection*)connection;
@end

@interface AVCaptureAudioDataOutput : AVCaptureOutput
- (instancetype)init;
+ (instancetype)new;
- (void)setSampleBufferDelegate:
            (nullable id<AVCaptureAudioDataOutputSampleBufferDelegate>)sampleBufferDelegate
                          queue:(nullable dispatch_queue_t)sampleBufferCallbackQueue;
// Read-only because the delegate is set together with its callback queue, through the method
// above.
@property(nonatomic, readonly, nullable) id<AVCaptureAudioDataOutputSampleBufferDelegate>
    sampleBufferDelegate;
@end

@interface AVCaptureSession : NSObject
- (BOOL)canAddInput:(AVCaptureInput*)input;
- (void)addInput:(AVCaptureInput*)input;
- (BOOL)canAddOutput:(AVCaptureOutput*)output;
- (void)addOutput:(AVCaptureOutput*)output;
- (void)startRunning;
- (void)stopRunning;
// Neither startRunning nor stopRunning returns a result, so a caller that must know whether
// capture is on reads this, through isRunning.
@property(nonatomic, readonly, getter=isRunning) BOOL running;
@end

extern "C" NSNotificationName const AVCaptureSessionRuntimeErrorNotification;

#pragma clang assume_nonnull end
