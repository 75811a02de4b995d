#pragma once

// What every POSIX world does to standard input, output and error before anything else opens a
// file.
namespace platform::posix {

// A descriptor among 0, 1 and 2 that the parent left closed would be handed to the next file
// this process opens (the audio server's socket, say), and event lines or library messages
// would go there: each missing one is opened on /dev/null.
void openMissingStandardDescriptors();

// The audio and speech libraries and the frameworks have their own ideas about logging; none of
// it may reach the editor. Sanitizer builds keep stderr, where their reports go and where tests
// look for them.
void silenceStandardError();

}  // namespace platform::posix
