#pragma once

#include <string>
#include <string_view>

// Locale identifiers as the command line gives them. Only a plain identifier is ever joined into
// a path, so a language from the command line cannot point an engine at a file of its choosing.
namespace platform::linuxworld::models {

// ASCII letters, digits, '-' and '_', 1 to 35 characters: the shape of a BCP 47 or POSIX locale
// identifier, and nothing that can climb out of a folder.
bool isPlainLocaleIdentifier(std::string_view identifier);

// Language tags are case-insensitive, and POSIX locales write '_' where tags write '-': `en-us`,
// `EN-US` and `en_US` all name `en-US`. Two identifiers name the same language when their folded
// forms (ASCII lower case, '-' for '_') are equal.
std::string foldedLocaleIdentifier(std::string_view identifier);

}  // namespace platform::linuxworld::models
