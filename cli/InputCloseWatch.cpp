#include "cli/InputCloseWatch.h"

#include "output/Ending.h"
#include "platform/RunLoop.h"
#include "platform/StandardInput.h"
#include "session/Listener.h"
#include "session/ListenerSlot.h"

namespace {

// On the platform's background thread: touches nothing of the session.
void inputBecameReadable() {
    if (platform::standardInput::availableData() > 0) return;
    platform::standardInput::setReadabilityHandler({});
    platform::dispatchToMain(stopSession);
}

}  // namespace

// On the main queue, where `listener` is set, so the choice cannot overlap its creation.
void stopSession() {
    if (!listener) end();
    listener->stop();
}

void stopWhenInputCloses() {
    platform::standardInput::setReadabilityHandler(inputBecameReadable);
}
