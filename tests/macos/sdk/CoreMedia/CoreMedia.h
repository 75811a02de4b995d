// Written for this project from Apple's public documentation of Core Media, for the Linux check
// of the macOS world only.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

// An opaque, reference-counted Core Foundation object.
typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;
