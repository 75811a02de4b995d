#pragma once

#include <unistd.h>

#include <string>

// Every byte `fd` gives until its end (or an error), as a reader that comes back reads a pipe.
inline std::string readAll(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const auto count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}
