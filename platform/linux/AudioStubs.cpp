// Placeholder Linux world: truthful about what it cannot do yet (no devices, no recognizers).
#include <unistd.h>

#include "platform/Capture.h"
#include "platform/RunLoop.h"
#include "platform/StandardInput.h"

namespace platform {

// A signal handler that returns also makes pause return, so the loop is what keeps this from ever
// returning.
void runMainRunLoop() {
    for (;;) ::pause();
}
void dispatchToMain(std::function<void()>) {}
void dispatchToMainAfter(double, std::function<void()>) {}
// The clock stands still: the difference between two readings is zero, yet each reading still lies
// far after distantPast.
double now() { return 0; }

bool isOperatingSystemAtLeast(int, int, int) { return true; }
// An empty list here and a null default device below both tell the caller that there is no
// microphone.
std::vector<CaptureDeviceRef> discoverDevices(const std::vector<DeviceType>&) { return {}; }
CaptureDeviceRef defaultAudioDevice() { return nullptr; }
void requestMicrophoneAccess(std::function<void(bool)>) {}
std::shared_ptr<AudioDataOutput> makeAudioDataOutput() { return nullptr; }
std::shared_ptr<DeviceInput> makeDeviceInput(const CaptureDeviceRef&) { return nullptr; }
CaptureSessionRef makeCaptureSession() { return nullptr; }
void observeDeviceWasDisconnected(const CaptureDeviceRef&, std::function<void()>) {}
void observeSessionRuntimeError(const CaptureSessionRef&, std::function<void()>) {}

}  // namespace platform

namespace platform::standardInput {
void setReadabilityHandler(std::function<void()>) {}
// Zero is the answer for end of input, not for "nothing yet".
std::size_t availableData() { return 0; }
}  // namespace platform::standardInput
