// Written for this project from Apple's public documentation of the Objective-C runtime and
// Foundation, so that the macOS world can be type-checked on a machine without Apple's SDK. Only
// what the world calls is declared, each as documented: names, types and nullability.
#pragma once

#include <cstddef>
#include <cstdint>

typedef bool BOOL;
#define YES __objc_yes
#define NO __objc_no
#define nil nullptr

typedef long NSInteger;
typedef unsigned long NSUInteger;

#define NS_ENUM(type, name) \
    enum name : type name;  \
    enum name : type
#define NS_UNAVAILABLE __attribute__((unavailable))
#define DICTATE_CHECK_INTRODUCED(version) __attribute__((availability(macos, introduced = version)))
#define DICTATE_CHECK_DEPRECATED(from, to) \
    __attribute__((availability(macos, introduced = from, deprecated = to)))

// The runtime's root class carries no nullability: subclasses such as SFSpeechRecognizer declare
// their own nullable `init`.
@protocol NSObject
- (BOOL)isEqual:(id)object;
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end
