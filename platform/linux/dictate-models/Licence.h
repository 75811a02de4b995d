#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A model's licence as its card states it: the `license:` key of the front matter of the
// repository's README.md.
namespace dictatemodels {

// The licence named in a model card's text; "unknown" when it names none. Only printable ASCII
// of a short identifier is kept, as the card is outside input printed on a terminal.
std::string licenceOfCard(std::string_view card);

// The same, of the README.md in a snapshot folder; "unknown" when there is none.
std::string licenceInFolder(const std::filesystem::path& folder);

}  // namespace dictatemodels
