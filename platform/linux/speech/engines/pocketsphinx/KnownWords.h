#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::linuxworld::pocketsphinx {

// The lines of a pronunciation dictionary for the words a language model knows, in their order.
// PocketSphinx searches only words that are in both, yet reads and indexes every line of the
// dictionary at each load: the packaged one has 134,000 lines for the language model's 72,500
// words, and the lines for the others cost a fifth of the load. An alternative pronunciation
// ("word(2)") goes with its word. Words are compared without regard to ASCII case, so that a line
// is kept whenever PocketSphinx could match it; by their hashes, so that now and then a line is
// kept that it cannot use, and never one dropped that it could. A line without a word (blank)
// is dropped.
std::string knownWordEntries(std::string_view dictionary,
                             const std::vector<std::string_view>& knownWords);

}  // namespace platform::linuxworld::pocketsphinx
