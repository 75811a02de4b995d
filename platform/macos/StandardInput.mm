// Standard input through its file handle: the handle's readability handler runs on a background
// queue of the framework's own.
#import <Foundation/Foundation.h>

#include "platform/StandardInput.h"

namespace platform::standardInput {

void setReadabilityHandler(std::function<void()> handler) {
    NSFileHandle* input = [NSFileHandle fileHandleWithStandardInput];
    if (!handler) {
        input.readabilityHandler = nil;
        return;
    }
    input.readabilityHandler = ^(NSFileHandle* handle) {
      (void)handle;
      handler();
    };
}

std::size_t availableData() {
    @autoreleasepool {
        @try {
            return [NSFileHandle fileHandleWithStandardInput].availableData.length;
        } @catch (NSException* exception) {
            // The handle raises when the read fails; that counts as the end of input.
            (void)exception;
            return 0;
        }
    }
}

}  // namespace platform::standardInput
