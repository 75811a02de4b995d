/*
 * Checks the characters of locale identifiers and folds identifiers to one spelling for
 * comparison; the two functions are independent, and folding takes any text without checking it,
 * so a caller that joins the result into a path must also run the check.
 */
#include "platform/linux/speech/models/Locale.h"

namespace platform::linuxworld::models {

namespace {

constexpr std::size_t longestLocaleIdentifier = 35;

bool isPlainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

bool isPlainLocaleIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > longestLocaleIdentifier) return false;
    for (const char c : identifier) {
        if (!isPlainCharacter(c)) return false;
    }
    return true;
}

std::string foldedLocaleIdentifier(std::string_view identifier) {
    std::string folded(identifier);
    // `en_US` and `EN-us` both become `en-us`; a byte other than A-Z and `_` stays as it is.
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == '_') {
            c = '-';
        }
    }
    return folded;
}

}  // namespace platform::linuxworld::models
