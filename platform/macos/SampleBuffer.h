#pragma once

#import <CoreMedia/CoreMedia.h>

#include "platform/Capture.h"

namespace platform::macworld {

// One captured buffer, kept alive for as long as the core or the recognizer holds it.
class SampleBuffer final : public platform::SampleBuffer {
  public:
    explicit SampleBuffer(CMSampleBufferRef buffer) : buffer_(buffer) { CFRetain(buffer_); }
    ~SampleBuffer() override { CFRelease(buffer_); }
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    CMSampleBufferRef buffer() const { return buffer_; }

  private:
    CMSampleBufferRef buffer_;
};

}  // namespace platform::macworld
