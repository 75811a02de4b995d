#pragma once

#include <functional>

// The same on every POSIX world: a reader that closes its end of standard output is noticed when
// it goes, not at the next line, which a session hearing nothing may write only seconds later.
namespace platform::posix {

// Runs `gone` on a thread of its own once `fd`, a pipe or a socket, reports that nobody reads it
// any more (its reader closed); for a file or terminal it starts nothing. `gone` must not return.
// Returns at once.
void watchReader(int fd, std::function<void()> gone);

}  // namespace platform::posix
