/*
 * Formats each recorded thing as one line of text and sends it to one of three places: an open
 * file, a list in memory, or nowhere. The mode last chosen decides, through the descriptor and the
 * discard flag, and changing mode closes any file still open.
 */
#include "platform/scripted/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace scripted {

namespace {

void appendTime(std::string& line, Nanoseconds at) {
    // Adding half a millisecond rounds to the nearest: 1'234'500'000 ns becomes 1235, printed as
    // 1.235.
    const auto milliseconds = (at + 500'000) / 1'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(milliseconds / 1000),
                  static_cast<long long>(milliseconds % 1000));
    line += text;
}

void appendDetail(std::string& line, std::string_view detail) {
    for (const char c : detail) {
        // Where char is signed, UTF-8 bytes from 0x80 up would compare below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

Trace::~Trace() {
    if (fd_ >= 0) ::close(fd_);
}

bool Trace::openFile(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    isDiscarding_ = false;
    lines_.clear();
    // If this fails, `fd_` is -1 and later lines are kept in memory.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

void Trace::keepInMemory() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    isDiscarding_ = false;
    lines_.clear();
}

void Trace::discard() {
    keepInMemory();
    isDiscarding_ = true;
}

void Trace::record(Nanoseconds at, std::string_view word, std::string_view detail) {
    if (isDiscarding_) return;
    std::string line;
    appendTime(line, at);
    line += ' ';
    line += word;
    if (!detail.empty()) {
        line += ' ';
        appendDetail(line, detail);
    }
    if (fd_ >= 0) {
        line += '\n';
        writeAll(fd_, line);
    } else {
        lines_.push_back(std::move(line));
    }
}

}  // namespace scripted
