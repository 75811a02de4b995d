#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace platform::macworld {

// The UTF-8 bytes of `text`; empty for none.
inline std::string utf8(NSString* _Nullable text) {
    if (!text) return {};
    const char* bytes = text.UTF8String;
    return bytes ? std::string(bytes) : std::string();
}

// `text` as a string object, or none when its bytes are not UTF-8.
inline NSString* _Nullable stringObject(const std::string& text) {
    return [[NSString alloc] initWithBytes:text.data()
                                    length:text.size()
                                  encoding:NSUTF8StringEncoding];
}

}  // namespace platform::macworld
