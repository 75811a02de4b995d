#pragma once

#include <string>
#include <string_view>

// The pieces of compact JSON text that event lines are made of.
namespace json {

// Appends `text` as a JSON string: the quotation mark, reverse solidus and solidus escaped,
// \n \r \t \b \f for those controls, \u and four lower-case hexadecimal digits for the other
// controls below U+0020, for DEL (U+007F), the C1 controls (U+0080 to U+009F) and the line and
// paragraph separators (U+2028, U+2029), so that a reader that breaks lines on more than the line
// feed still sees one event per line; every other character as its own UTF-8 bytes. Bytes that are
// not valid UTF-8 each become U+FFFD, so the line is valid JSON whatever the recognizer or the
// device produced.
void appendString(std::string& out, std::string_view text);

// Appends the shortest number text that reads back as exactly `value`. A value that is not finite
// has no JSON form: nothing is appended and the answer is false.
bool appendNumber(std::string& out, double value);

void appendBoolean(std::string& out, bool value);

}  // namespace json
