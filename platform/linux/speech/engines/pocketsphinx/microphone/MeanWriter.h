#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/speech/engines/pocketsphinx/microphone/LongTermMean.h"
#include "platform/linux/speech/engines/pocketsphinx/microphone/MicrophoneMemory.h"
#include "platform/posix/DueWrites.h"

namespace platform::linuxworld::pocketsphinx {

// Writes what was learned of each microphone on a thread of its own, so that a file system that
// is slow or hangs (a busy disk, a home folder on the network) holds up neither the words nor the
// decoding of the next ones. Of each microphone only the newest mean waits, and each one handed
// over is written once. While anything waits or is being written, a write is due (DueWrites.h):
// the process's exit lets it finish, within the stop's bound.
class MeanWriter {
  public:
    explicit MeanWriter(MicrophoneMemory memory);
    // Writes what still waits, then ends the thread; it waits for the file system as long as it
    // takes, so it is for an engine that goes before the process does (the process itself ends
    // with _exit and never gets here).
    ~MeanWriter();
    MeanWriter(const MeanWriter&) = delete;
    MeanWriter& operator=(const MeanWriter&) = delete;

    // Never waits for the file system.
    void write(const std::string& microphone, const LongTermMean& mean);

  private:
    void run();

    const MicrophoneMemory memory_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, LongTermMean>> waiting_;
    std::optional<posix::DueWrite> due_;  // while anything waits or is being written
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace platform::linuxworld::pocketsphinx
