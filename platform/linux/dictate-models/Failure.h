#pragma once

#include <stdexcept>
#include <string>

// A command's failure: one line in words for stderr and the exit status it ends with.
namespace dictatemodels {

inline constexpr int failedStatus = 1;
inline constexpr int usageStatus = 64;

struct Failure : std::runtime_error {
    int status;
    explicit Failure(const std::string& message, int exitStatus = failedStatus)
        : std::runtime_error(message), status(exitStatus) {}
};

// The hub could not be reached at all (no answer, no connection): a cached snapshot may stand in.
struct Unreachable : Failure {
    using Failure::Failure;
};

}  // namespace dictatemodels
