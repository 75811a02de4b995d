#include "cli/InputCloseWatch.h"

#include "output/Ending.h"
#include "platform/RunLoop.h"
#include "platform/StandardInput.h"
#include "session/Listener.h"
#include "session/ListenerSlot.h"

namespace {

// On the main queue, where `listener` is set, so the choice cannot overlap its creation. Runs at
// most once: the input callback removes itself before submitting it.
void stopSession() {
    if (!listener) end();
    listener->stop();
}

// On the platform's background thread: touches nothing of the session.
void inputBecameReadable() {
    if (platform::standardInput::availableData() > 0) return;
    platform::standardInput::setReadabilityHandler({});
    platform::dispatchToMain(stopSession);
}

}  // namespace

void stopWhenInputCloses() {
    platform::standardInput::setReadabilityHandler(inputBecameReadable);
}
