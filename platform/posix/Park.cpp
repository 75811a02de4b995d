#include "platform/process/Park.h"

#include <unistd.h>

// The same on every POSIX world: a signal's handler may still run, but the thread never goes on.
namespace platform {

void parkForever() {
    for (;;) ::pause();
}

}  // namespace platform
