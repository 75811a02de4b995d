#pragma once

#include <string>
#include <string_view>

namespace platform::linuxworld::pocketsphinx {

// The words of a decoder hypothesis as the editor shows them: sentence markers, silence and
// noise fillers dropped, alternate-pronunciation marks ("read(2)") taken off, words separated by
// single spaces. Nothing is added.
std::string cleanHypothesis(std::string_view hypothesis);

}  // namespace platform::linuxworld::pocketsphinx
