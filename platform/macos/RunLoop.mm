// The main thread's run loop and the main dispatch queue, which that run loop serves.
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <cstdint>

#include "platform/RunLoop.h"

namespace platform {

void runMainRunLoop() {
    NSRunLoop* loop = [NSRunLoop mainRunLoop];
    // A run loop without any source returns from `run` at once; this port is never signalled and
    // only keeps it running.
    [loop addPort:[NSMachPort port] forMode:NSDefaultRunLoopMode];
    for (;;) {
        @autoreleasepool {
            [loop run];
        }
    }
}

void dispatchToMain(std::function<void()> work) {
    dispatch_async(dispatch_get_main_queue(), ^{
      @autoreleasepool {
          work();
      }
    });
}

void dispatchToMainAfter(double seconds, std::function<void()> work) {
    const auto delay = static_cast<std::int64_t>(seconds * static_cast<double>(NSEC_PER_SEC));
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, delay), dispatch_get_main_queue(), ^{
      @autoreleasepool {
          work();
      }
    });
}

double now() {
    return [NSDate date].timeIntervalSince1970;
}

}  // namespace platform
