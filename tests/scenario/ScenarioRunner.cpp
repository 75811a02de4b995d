/*
 * Runs the scripted executable as a child process and gathers what it leaves behind. runScenario
 * puts the JSON in a temporary file and passes its path to runScriptedAt, which hands the child
 * that path and an empty trace file through the environment, spawns it, drains both output pipes,
 * reaps it and splits the results into lines. The order matters: the parent closes its write ends
 * before draining, and reads the trace only once the child has been reaped. The temporary files
 * live as long as the objects that own them, so they must outlast the child.
 */
#include "tests/scenario/ScenarioRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/scenario/ScenarioCopies.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace {

// A pipe whose ends no spawned program inherits; pipe2 is not on every system the tests run on,
// and nothing else spawns while a test does.
bool openPipe(int ends[2]) {
    if (::pipe(ends) != 0) return false;
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
}

// Real time, not virtual: only a hang gets anywhere near it.
constexpr auto patience = std::chrono::seconds(60);

// A file in the temporary directory that the process of this test owns; removed when done.
class TemporaryFile {
  public:
    // Creates the file at once, so a path handed out later always names a file that this object
    // made.
    explicit TemporaryFile(const std::string& contents) {
        const char* directory = std::getenv("TMPDIR");
        path_ = std::string(directory && *directory ? directory : "/tmp") + "/dictate-test-XXXXXX";
        // mkstemp replaces the six X's in place, so it needs the mutable data() and path_ then
        // holds the real name.
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
        std::string_view rest = contents;
        // One write may take only part of the text: if 4 of 10 bytes go out, the next turn offers
        // the remaining 6.
        while (!rest.empty()) {
            const auto written = ::write(fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) break;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(fd);
    }
    // A copy would unlink the same path a second time, and the first destructor would remove the
    // file under the other object.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { ::unlink(path_.c_str()); }

    const std::string& path() const { return path_; }

    // Opens the file anew on each call, so it sees what another process has written since the
    // constructor ran.
    std::string contents() const {
        std::ifstream file(path_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

  private:
    std::string path_;
};

// Empty lines inside the text are kept and a final newline adds nothing: "a\n\nb" gives "a", ""
// and "b", "a\n" gives "a", and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The environment of this process, with the two variables of the world replaced.
std::vector<std::string> environmentFor(const std::optional<std::string>& scenarioPath,
                                        const std::string& tracePath) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        // The '=' is part of the prefix, so variables whose names merely begin the same way are
        // passed on. Inherited values are dropped even without a scenario path, which leaves
        // DICTATE_SCENARIO unset in the child.
        if (variable.starts_with("DICTATE_SCENARIO=") || variable.starts_with("DICTATE_TRACE=")) {
            continue;
        }
        environment.emplace_back(variable);
    }
    if (scenarioPath) environment.push_back("DICTATE_SCENARIO=" + *scenarioPath);
    environment.push_back("DICTATE_TRACE=" + tracePath);
    return environment;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged while
// they are in use. The null at the end is how posix_spawn finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes to their ends; false when the deadline passed first.
bool drain(int stdoutFd, int stderrFd, std::string& stdoutText, std::string& stderrText) {
    // Fixed once, before the loop: a child that keeps printing does not gain time by it.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Both pipes are watched together. Reading one to its end first could leave the child blocked
    // on the other once that pipe is full.
    pollfd fds[2] = {{stdoutFd, POLLIN, 0}, {stderrFd, POLLIN, 0}};
    std::string* texts[2] = {&stdoutText, &stderrText};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // A timeout returns 0 with no revents set, so the loop below passes over both pipes and
        // the next check of the time left returns false.
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included: data still in the pipe comes out
            // first, and only then does read return 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const auto got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes it. The
                // caller still closes the real descriptor.
                fds[i].fd = -1;
                --open;
            } else {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            }
        }
    }
    return true;
}

// When DICTATE_PROTOCOL_LINES names a file, every stdout is appended to it for the protocol check
// that runs after the scenario tests. A single O_APPEND write keeps the stdouts of tests that run
// side by side from interleaving.
void keepForProtocolCheck(const std::string& stdoutText) {
    const char* path = std::getenv("DICTATE_PROTOCOL_LINES");
    if (!path || !*path || stdoutText.empty()) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Repeats only a write that was interrupted before it put anything in the file.
    while (::write(fd, stdoutText.data(), stdoutText.size()) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

ScenarioRun runScriptedAt(const std::optional<std::string>& scenarioPath,
                          const std::vector<std::string>& args) {
    const TemporaryFile trace("");
    int stdoutPipe[2];
    int stderrPipe[2];
    if (!openPipe(stdoutPipe)) throw std::runtime_error("pipe failed");
    if (!openPipe(stderrPipe)) {
        ::close(stdoutPipe[0]);
        ::close(stdoutPipe[1]);
        throw std::runtime_error("pipe failed");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates on 1 and 2 do not carry FD_CLOEXEC and survive the exec, while the original
    // pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, stdoutPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrPipe[1], STDERR_FILENO);

    std::vector<std::string> argv{DICTATE_SCRIPTED_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    // This vector and argv own the characters behind the pointer arrays and must not change until
    // posix_spawn has returned.
    auto environment = environmentFor(scenarioPath, trace.path());
    auto argvPointers = pointersTo(argv);
    auto environmentPointers = pointersTo(environment);

    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv.front().c_str(), &actions, nullptr,
                                      argvPointers.data(), environmentPointers.data());
    // The write ends are closed next, before drain: while the parent holds one open, that pipe
    // never reports its end and drain would wait until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(stdoutPipe[1]);
    ::close(stderrPipe[1]);
    // posix_spawn returns the error number itself, so the message uses that value and not errno.
    if (spawned != 0) {
        ::close(stdoutPipe[0]);
        ::close(stderrPipe[0]);
        throw std::runtime_error("cannot run " + argv.front() + ": " + std::strerror(spawned));
    }

    ScenarioRun run;
    const bool finished = drain(stdoutPipe[0], stderrPipe[0], run.stdoutText, run.stderrText);
    ::close(stdoutPipe[0]);
    ::close(stderrPipe[0]);
    // Must come before waitpid, which would otherwise block on a child that hangs.
    if (!finished) ::kill(child, SIGKILL);

    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) run.status = 128 + WTERMSIG(waitStatus);

    keepForProtocolCheck(run.stdoutText);
    run.lines = splitLines(run.stdoutText);
    // Read after waitpid, when the child can no longer add to the trace.
    run.trace = splitLines(trace.contents());
    return run;
}

ScenarioRun runScenario(const std::string& scenarioJson, const std::vector<std::string>& args) {
    keepScenarioCopy(scenarioJson);
    // A named local, so that the file exists until the run is over.
    const TemporaryFile scenario(scenarioJson);
    return runScriptedAt(scenario.path(), args);
}

std::vector<std::string> traceWith(const ScenarioRun& run, std::string_view word) {
    std::vector<std::string> found;
    for (const auto& entry : run.trace) {
        const auto wordStart = entry.find(' ');
        if (wordStart == std::string::npos) continue;
        const std::string_view rest = std::string_view(entry).substr(wordStart + 1);
        // The word must end where the match ends: "append" finds "1.000 append 1" but would not
        // find "1.000 appended". Comparing the sizes first keeps the index inside the text.
        if (rest.starts_with(word) && (rest.size() == word.size() || rest[word.size()] == ' ')) {
            found.push_back(entry);
        }
    }
    return found;
}
