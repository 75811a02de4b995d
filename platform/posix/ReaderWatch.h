#pragma once

#include <functional>

// The same on every POSIX world: a reader that closes its end of standard output is noticed when
// it goes, not at the next line, which a session hearing nothing may write only seconds later.
namespace platform::posix {

// Runs `gone` on a thread of its own once `fd` reports that nobody reads it any more (a pipe's or
// socket's reader closed); a file or terminal never does. `gone` must not return. Returns at once.
void watchReader(int fd, std::function<void()> gone);

}  // namespace platform::posix
