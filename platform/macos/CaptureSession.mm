// Capture: an AVCaptureSession reading one device input into one audio data output whose buffers
// reach the core's delegate on the main queue, and the two notifications that end a session.
#import <AVFoundation/AVFoundation.h>
#import <CoreMedia/CoreMedia.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <vector>

#include "platform/Capture.h"
#include "platform/macos/CaptureDevice.h"
#include "platform/macos/SampleBuffer.h"

// Hands each buffer, with the connection's channel levels, to the core's delegate. The delegate
// is held weakly, as the core expects; once it is gone, buffers are dropped.
@interface DictateSampleBufferForwarder : NSObject <AVCaptureAudioDataOutputSampleBufferDelegate>
- (instancetype)initWithOutput:(const platform::AudioDataOutput*)output
                      delegate:(std::weak_ptr<platform::SampleBufferDelegate>)delegate;
// The output is going away; later buffers are dropped.
- (void)detach;
@end

@implementation DictateSampleBufferForwarder {
    const platform::AudioDataOutput* _output;
    std::weak_ptr<platform::SampleBufferDelegate> _delegate;
    // Reused for every buffer: delivery is on the main queue, one buffer at a time.
    std::vector<platform::AudioChannel> _channels;
}

- (instancetype)initWithOutput:(const platform::AudioDataOutput*)output
                      delegate:(std::weak_ptr<platform::SampleBufferDelegate>)delegate {
    self = [super init];
    if (self) {
        _output = output;
        _delegate = std::move(delegate);
    }
    return self;
}

- (void)detach {
    _output = nullptr;
}

// The protocol's method is optional: a name that differs from it in any letter compiles, and no
// buffer ever arrives. It is spelt here exactly as AVFoundation declares it.
- (void)captureOutput:(AVCaptureOutput*)output
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
           fromConnection:(AVCaptureConnection*)connection {
    (void)output;
    @autoreleasepool {
        const auto delegate = _delegate.lock();
        if (!delegate || !_output) return;
        _channels.clear();
        for (AVCaptureAudioChannel* channel in connection.audioChannels) {
            _channels.push_back({.averagePowerLevel = channel.averagePowerLevel});
        }
        const auto buffer = std::make_shared<const platform::macworld::SampleBuffer>(sampleBuffer);
        delegate->captureOutput(*_output, buffer, platform::CaptureConnection(_channels));
    }
}

@end

namespace platform::macworld {

namespace {

class Input final : public DeviceInput {
  public:
    explicit Input(AVCaptureDeviceInput* input) : input_(input) {}
    AVCaptureDeviceInput* input() const { return input_; }

  private:
    AVCaptureDeviceInput* input_;
};

}  // namespace

class DataOutput final : public AudioDataOutput {
  public:
    DataOutput() : output_([[AVCaptureAudioDataOutput alloc] init]) {}
    ~DataOutput() override { [forwarder_ detach]; }
    DataOutput(const DataOutput&) = delete;
    DataOutput& operator=(const DataOutput&) = delete;

    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate) override {
        [forwarder_ detach];
        forwarder_ = [[DictateSampleBufferForwarder alloc] initWithOutput:this
                                                                 delegate:std::move(delegate)];
        [output_ setSampleBufferDelegate:forwarder_ queue:dispatch_get_main_queue()];
    }

    AVCaptureAudioDataOutput* output() const { return output_; }

  private:
    AVCaptureAudioDataOutput* output_;
    // Kept here as well as by the output, so that it lives as long as this object.
    DictateSampleBufferForwarder* _Nullable forwarder_ = nil;
};

namespace {

class Session final : public CaptureSession {
  public:
    bool canAddInput(const std::shared_ptr<DeviceInput>& input) override {
        const auto* ours = dynamic_cast<const Input*>(input.get());
        return ours && [session_ canAddInput:ours->input()];
    }
    void addInput(const std::shared_ptr<DeviceInput>& input) override {
        const auto* ours = dynamic_cast<const Input*>(input.get());
        if (!ours) return;
        [session_ addInput:ours->input()];
        inputs_.push_back(input);
    }
    bool canAddOutput(const std::shared_ptr<AudioDataOutput>& output) override {
        const auto* ours = dynamic_cast<const DataOutput*>(output.get());
        return ours && [session_ canAddOutput:ours->output()];
    }
    void addOutput(const std::shared_ptr<AudioDataOutput>& output) override {
        const auto* ours = dynamic_cast<const DataOutput*>(output.get());
        if (!ours) return;
        [session_ addOutput:ours->output()];
        outputs_.push_back(output);
    }
    void startRunning() override { [session_ startRunning]; }
    bool isRunning() const override { return session_.isRunning; }
    void stopRunning() override { [session_ stopRunning]; }

    AVCaptureSession* session() const { return session_; }

  private:
    AVCaptureSession* session_ = [[AVCaptureSession alloc] init];
    // The session holds what was added to it, as the core expects.
    std::vector<std::shared_ptr<DeviceInput>> inputs_;
    std::vector<std::shared_ptr<AudioDataOutput>> outputs_;
};

// Delivered on the main operation queue; the notification itself is not read. The observer is
// never removed, so its token is dropped.
void observe(NSNotificationName name, id object, std::function<void()> block) {
    [[NSNotificationCenter defaultCenter] addObserverForName:name
                                                      object:object
                                                       queue:[NSOperationQueue mainQueue]
                                                  usingBlock:^(NSNotification* notification) {
                                                    (void)notification;
                                                    block();
                                                  }];
}

}  // namespace

}  // namespace platform::macworld

namespace platform {

std::shared_ptr<AudioDataOutput> makeAudioDataOutput() {
    return std::make_shared<macworld::DataOutput>();
}

std::shared_ptr<DeviceInput> makeDeviceInput(const CaptureDeviceRef& device) {
    @autoreleasepool {
        const auto* ours = dynamic_cast<const macworld::Device*>(device.get());
        if (!ours) return nullptr;
        NSError* error = nil;
        AVCaptureDeviceInput* input = [[AVCaptureDeviceInput alloc] initWithDevice:ours->device()
                                                                             error:&error];
        if (!input) return nullptr;
        return std::make_shared<macworld::Input>(input);
    }
}

CaptureSessionRef makeCaptureSession() {
    return std::make_shared<macworld::Session>();
}

void observeDeviceWasDisconnected(const CaptureDeviceRef& device, std::function<void()> block) {
    const auto* ours = dynamic_cast<const macworld::Device*>(device.get());
    if (!ours) return;
    macworld::observe(AVCaptureDeviceWasDisconnectedNotification, ours->device(), std::move(block));
}

void observeSessionRuntimeError(const CaptureSessionRef& session, std::function<void()> block) {
    const auto* ours = dynamic_cast<const macworld::Session*>(session.get());
    if (!ours) return;
    macworld::observe(AVCaptureSessionRuntimeErrorNotification, ours->session(), std::move(block));
}

}  // namespace platform
