#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Points file descriptor 1 at a temporary file for the lifetime of the capture, so a test can read
// exactly the bytes the event writer handed to standard output.
class StandardOutputCapture {
  public:
    StandardOutputCapture() {
        file_ = std::tmpfile();
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    ~StandardOutputCapture() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

    std::string text() const {
        std::string bytes;
        char chunk[4096];
        for (off_t at = 0;;) {
            const auto n = ::pread(::fileno(file_), chunk, sizeof chunk, at);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
        return bytes;
    }

  private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
