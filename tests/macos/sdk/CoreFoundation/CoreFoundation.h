// Written for this project from Apple's public documentation of Core Foundation, for the Linux
// check of the macOS world only.
#pragma once

#pragma clang assume_nonnull begin

typedef const void* CFTypeRef;

extern "C" CFTypeRef CFRetain(CFTypeRef cf);
extern "C" void CFRelease(CFTypeRef cf);

#pragma clang assume_nonnull end
