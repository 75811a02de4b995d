#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelTrial.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckLocation.h"

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

// A parent that ignored SIGCHLD leaves it ignored across exec, and then the kernel reaps our
// children itself: the helper's exit status would be lost. dictate has no other use for it.
void keepChildrenWaitable() {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        ::signal(SIGCHLD, SIG_DFL);
    }
}

// What the helper starts with besides its arguments: /dev/null on its standard streams, no
// other descriptor of ours (the editor's pipes, the audio server's socket), default signal
// handling and no blocked signal.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ready_ = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                    0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY,
                                                    0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY,
                                                    0) == 0 &&
                 ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
                 ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
                 ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
                 ::posix_spawnattr_setflags(&attributes_,
                                            POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }

    std::optional<pid_t> spawn(const fs::path& program, std::vector<std::string> arguments) {
        if (!ready_) return std::nullopt;
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        char* noEnvironment[] = {nullptr};
        pid_t child = 0;
        if (::posix_spawn(&child, program.c_str(), &actions_, &attributes_, argv.data(),
                          noEnvironment) != 0) {
            return std::nullopt;
        }
        return child;
    }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool ready_ = false;
};

std::optional<pid_t> startModelCheck(const ModelFiles& model) {
    const auto helper = findModelCheck();
    if (!helper) return std::nullopt;
    keepChildrenWaitable();
    return SpawnSetup().spawn(
        *helper, {helper->string(), std::to_string(::getpid()), model.acousticModel.string(),
                  model.languageModel.string(), model.dictionary.string()});
}

}  // namespace

bool modelLoadsSafely(const ModelFiles& model, const std::atomic<bool>& abandon,
                      double timeoutSeconds) {
    // The helper's death signal follows the thread that starts it, so that thread waits here.
    const auto child = startModelCheck(model);
    if (!child) return false;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(*child, &status, WNOHANG);
        if (done == *child) return WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS;
        if (done < 0 && errno != EINTR) return false;
        if (abandon.load() || Clock::now() >= deadline) {
            // Until it is reaped the pid cannot be reused, so this reaches our helper only.
            ::kill(*child, SIGKILL);
            while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace platform::linuxworld::pocketsphinx
