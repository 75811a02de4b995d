#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/scripted/Scheduler.h"

// What the world saw, one line per thing: "<virtual seconds, 3 decimals> <word> [detail]".
namespace scripted {

class Trace {
  public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace();

    // Appends to the file at `path`, each line written at once, so that nothing is lost when the
    // process ends with _exit. False when the file cannot be opened.
    bool openFile(const std::string& path);
    // Keeps the lines in memory instead, for tests in process. Forgets the lines kept so far.
    void keepInMemory();
    // Records nothing: a whole process that no one asked for a trace would otherwise keep every
    // line in memory for as long as it runs, and a long session would grow without bound.
    void discard();

    // Control characters below U+0020 in `detail` become \xHH, so that one thing stays on one line.
    void record(Nanoseconds at, std::string_view word, std::string_view detail = {});

    const std::vector<std::string>& lines() const { return lines_; }

  private:
    int fd_ = -1;
    bool isDiscarding_ = false;
    std::vector<std::string> lines_;
};

}  // namespace scripted
