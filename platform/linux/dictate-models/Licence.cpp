/*
 * Reads one key out of a model card by scanning its lines, without a YAML parser. Whatever stops
 * the scan, from a missing file to a value that is not a plain identifier, ends in "unknown".
 */
#include "platform/linux/dictate-models/Licence.h"

#include <sstream>

#include "platform/linux/files/StateFiles.h"

namespace dictatemodels {

namespace {

constexpr std::size_t largestCard = 1 << 20;
constexpr std::size_t longestLicence = 64;

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string licenceOfCard(std::string_view card) {
    std::istringstream lines{std::string(card)};
    std::string line;
    if (!std::getline(lines, line) || trimmed(line) != "---") return "unknown";
    while (std::getline(lines, line)) {
        if (trimmed(line) == "---") break;
        // The key must start its line, so an indented one under another key is passed over.
        if (!line.starts_with("license:")) continue;
        std::string value = trimmed(line.substr(8));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (value.empty() || value.size() > longestLicence) return "unknown";
        for (const char c : value) {
            // Where char is signed, bytes above 0x7f are negative and fail the first test. A space
            // fails it too, so a value of several words gives "unknown".
            if (c < 0x21 || c > 0x7e) return "unknown";
        }
        return value;
    }
    return "unknown";
}

std::string licenceInFolder(const std::filesystem::path& folder) {
    const auto card = platform::linuxworld::readStateFile(folder / "README.md", largestCard);
    return card ? licenceOfCard(*card) : "unknown";
}

}  // namespace dictatemodels
