#pragma once

#include <cstddef>

// The process's SIGBUS handler for mapped model files. A read past the end of a file that
// shrank under its mapping raises SIGBUS on whichever thread made it (a BLAS thread as well as
// ours); for a registered mapping the handler maps zeros over all of it and marks it gone, and
// the read goes on. Any other SIGBUS goes to the handler that was there before, or ends the
// process as it would have.
namespace platform::linuxworld::whisper::guard {

// Registers [begin, begin + size), installing the handler on first use. The slot to ask and
// release with; -1 when every slot is taken (the mapping is then unguarded).
int add(const void* begin, std::size_t size);
// Whether the mapping in `slot` faulted since it was added.
bool gone(int slot);
// Forgets `slot`, before its mapping is unmapped.
void remove(int slot);

}  // namespace platform::linuxworld::whisper::guard
