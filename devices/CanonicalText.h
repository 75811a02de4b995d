#pragma once

#include <string_view>

// Text equality as canonically equivalent Unicode: a precomposed and a decomposed accented letter
// match, while letter case, spaces and compatibility variants still tell texts apart. For ASCII
// this is byte equality. Text that is not valid UTF-8 matches only itself, byte for byte.
bool canonicallyEqual(std::string_view a, std::string_view b);
