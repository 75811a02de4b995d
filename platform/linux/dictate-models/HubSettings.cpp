/*
 * Turns the process environment into one settings object. A variable that is unset or unusable
 * leaves the struct's default in place, so nothing here reports an error. Both parsers accept
 * null, which is what getenv gives for an unset variable.
 */
#include "platform/linux/dictate-models/HubSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace dictatemodels {

namespace {
constexpr long longestTimeout = 24 * 60 * 60;
}

long timeoutSeconds(const char* text, long fallback) {
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    // strtod stops at the first character it cannot use, and only white space may follow: "10 " is
    // 10, while "10s" gives the fallback.
    const double value = std::strtod(text, &end);
    while (end != nullptr && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end == nullptr || *end != '\0' || !std::isfinite(value) || value <= 0) return fallback;
    // Capped before the cast, as converting a double beyond the range of long is undefined.
    // Fractions round up, so 2.5 becomes 3 and 0.2 becomes 1, never 0.
    if (value >= static_cast<double>(longestTimeout)) return longestTimeout;
    return std::max(1L, static_cast<long>(std::ceil(value)));
}

bool isTrue(const char* text) {
    if (text == nullptr) return false;
    std::string value(text);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

HubSettings hubSettingsFromEnvironment() {
    HubSettings settings;
    if (const char* endpoint = std::getenv("HF_ENDPOINT"); endpoint != nullptr && *endpoint) {
        settings.endpoint = endpoint;
        while (!settings.endpoint.empty() && settings.endpoint.back() == '/') {
            settings.endpoint.pop_back();
        }
    }
    if (const char* token = std::getenv("HF_TOKEN"); token != nullptr) settings.token = token;
    settings.offline = isTrue(std::getenv("HF_HUB_OFFLINE"));
    settings.metadataTimeoutSeconds =
        timeoutSeconds(std::getenv("HF_HUB_ETAG_TIMEOUT"), settings.metadataTimeoutSeconds);
    settings.downloadTimeoutSeconds =
        timeoutSeconds(std::getenv("HF_HUB_DOWNLOAD_TIMEOUT"), settings.downloadTimeoutSeconds);
    return settings;
}

}  // namespace dictatemodels
