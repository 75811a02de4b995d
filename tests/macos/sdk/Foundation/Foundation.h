// Written for this project from Apple's public documentation of Foundation, for the Linux check of
// the macOS world only: the classes, methods and constants that world uses, each as documented.
#pragma once

#include <objc/NSObject.h>

#pragma clang assume_nonnull begin

// Declares the Foundation types that the capture and speech headers build on, along with those for
// errors, run loops, notifications and file handles. There is no behaviour here: code is held to
// types, nullability, ownership and availability only. The name types for error domains, run loop
// modes and notifications are all typedefs of NSString*, so the compiler will not notice one being
// passed for another.
@class NSString, NSData, NSError, NSPort, NSNotification, NSOperationQueue;

// Collections

typedef struct {
    // Clang generates code for every for-in loop that works on this exact layout, so the order and
    // types of the fields must not change.
    unsigned long state;
    id __unsafe_unretained _Nullable* _Nullable itemsPtr;
    // A for-in loop remembers the value found here first and compares it on later steps; a
    // difference means the collection was changed during the loop, which raises an exception.
    unsigned long* _Nullable mutationsPtr;
    unsigned long extra[5];
} NSFastEnumerationState;

// A for-in loop calls this method repeatedly, each time for a batch of items reached through
// itemsPtr; a return of 0 ends the loop.
@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
+ (instancetype)array;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
- (void)addObject:(ObjectType)anObject;
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
- (nullable ObjectType)objectForKey:(KeyType)aKey;
- (nullable ObjectType)objectForKeyedSubscript:(KeyType)key;
@end

// Strings and data

typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

@interface NSString : NSObject
@property(readonly) NSUInteger length;
// The characters belong to the string and must be copied if they are to outlive it. The attribute
// tells ARC about this, so that it does not release the string too early while the pointer is in
// use.
@property(nullable, readonly) const char* UTF8String __attribute__((objc_returns_inner_pointer));
- (nullable instancetype)initWithBytes:(const void*)bytes
                                length:(NSUInteger)len
                              encoding:(NSStringEncoding)encoding;
- (BOOL)isEqualToString:(NSString*)aString;
@end

@interface NSData : NSObject
@property(readonly) NSUInteger length;
+ (instancetype)dataWithBytesNoCopy:(void*)bytes length:(NSUInteger)length freeWhenDone:(BOOL)b;
@end

// Errors and exceptions

typedef NSString* NSErrorDomain;
typedef NSString* NSErrorUserInfoKey;
extern "C" NSErrorDomain const NSPOSIXErrorDomain;
extern "C" NSErrorUserInfoKey const NSUnderlyingErrorKey;

@interface NSError : NSObject
@property(readonly, copy) NSErrorDomain domain;
@property(readonly) NSInteger code;
// Values are plain id, so the compiler cannot check what a key gives; the error behind this one,
// if there is one, is under NSUnderlyingErrorKey.
@property(readonly, copy) NSDictionary<NSErrorUserInfoKey, id>* userInfo;
@end

@interface NSException : NSObject
@end

// Locales, dates and the process

@interface NSLocale : NSObject
+ (instancetype)localeWithLocaleIdentifier:(NSString*)ident;
@end

typedef double NSTimeInterval;

@interface NSDate : NSObject
+ (instancetype)date;
@property(readonly) NSTimeInterval timeIntervalSince1970;
@end

typedef struct {
    NSInteger majorVersion;
    NSInteger minorVersion;
    NSInteger patchVersion;
} NSOperatingSystemVersion;

// The version check compares all three fields: {14, 0, 0} accepts 14.0 and anything later.
@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* processInfo;
- (BOOL)isOperatingSystemAtLeastVersion:(NSOperatingSystemVersion)version;
@end

// Run loops and ports

typedef NSString* NSRunLoopMode;
extern "C" NSRunLoopMode const NSDefaultRunLoopMode;

// A run loop without any input source or timer returns from run at once; adding a port gives it a
// source to wait on.
@interface NSPort : NSObject
+ (NSPort*)port;
@end

@interface NSMachPort : NSPort
@end

@interface NSRunLoop : NSObject
@property(class, readonly, strong) NSRunLoop* mainRunLoop;
- (void)addPort:(NSPort*)aPort forMode:(NSRunLoopMode)mode;
- (void)run;
@end

// Notifications and operation queues

typedef NSString* NSNotificationName;

@interface NSNotification : NSObject
@property(readonly, copy) NSNotificationName name;
@property(nullable, readonly, retain) id object;
@end

@interface NSOperationQueue : NSObject
@property(class, readonly, strong) NSOperationQueue* mainQueue;
@end

@interface NSNotificationCenter : NSObject
@property(class, readonly, strong) NSNotificationCenter* defaultCenter;
- (id<NSObject>)addObserverForName:(nullable NSNotificationName)name
                            object:(nullable id)obj
                             queue:(nullable NSOperationQueue*)queue
                        usingBlock:(void (^)(NSNotification* notification))block;
@end

// File handles

@interface NSFileHandle : NSObject
@property(class, readonly, strong) NSFileHandle* fileHandleWithStandardInput;
@property(class, readonly, strong) NSFileHandle* fileHandleWithStandardOutput;
// Empty data means end of file, not that nothing has arrived yet.
@property(readonly, copy) NSData* availableData;
@property(nullable, copy) void (^readabilityHandler)(NSFileHandle* handle);
- (BOOL)writeData:(NSData*)data error:(NSError**)error DICTATE_CHECK_INTRODUCED(10.15);
@end

#pragma clang assume_nonnull end
