#pragma once

namespace platform::linuxworld::pocketsphinx {

// PocketSphinx logs to stderr unless told otherwise, from whichever thread decodes. Sets its log
// file to none, once, before the first decoder thread exists.
void silenceDecoderLogging();

}  // namespace platform::linuxworld::pocketsphinx
