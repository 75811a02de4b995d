#pragma once

#include <string>

// How the hub is reached, from the variables every hub client honours. The token is kept here and
// handed to the HTTP client alone: it is never printed or written anywhere.
namespace dictatemodels {

struct HubSettings {
    std::string endpoint = "https://huggingface.co";  // HF_ENDPOINT, without a trailing `/`
    std::string token;                                // HF_TOKEN
    bool offline = false;                             // HF_HUB_OFFLINE
    long metadataTimeoutSeconds = 10;                 // HF_HUB_ETAG_TIMEOUT
    long downloadTimeoutSeconds = 10;                 // HF_HUB_DOWNLOAD_TIMEOUT, without data
};

// A timeout in seconds from `text`: the default for anything that is not a positive number, at
// most a day (some environments set values of years to mean "never time out").
long timeoutSeconds(const char* text, long fallback);

// Whether a variable means yes, as the hub's clients read flags: 1, true, yes or on.
bool isTrue(const char* text);

HubSettings hubSettingsFromEnvironment();

}  // namespace dictatemodels
