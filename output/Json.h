#pragma once

#include <string>
#include <string_view>

// The pieces of compact JSON text that event lines are made of.
namespace json {

// Appends `text` as a JSON string: the quotation mark, reverse solidus and solidus escaped,
// \n \r \t \b \f for those controls, \u00XX for the other controls below U+0020, every other
// character as its own UTF-8 bytes. Bytes that are not valid UTF-8 each become U+FFFD, so the line
// is valid JSON whatever the recognizer or the device produced.
void appendString(std::string& out, std::string_view text);

// Appends the shortest number text that reads back as exactly `value`. A value that is not finite
// has no JSON form: nothing is appended and the answer is false.
bool appendNumber(std::string& out, double value);

void appendBoolean(std::string& out, bool value);

}  // namespace json
