/*
 * Downloads a Whisper model into the hub cache, and checks one that is already there. fetchModel
 * first asks for the facts of its files and settles on one commit, then checks the free space, and
 * only then fetches file by file. Each blob is fetched and checked under its own lock before its
 * snapshot link is made. The ref is replaced last, so an interrupted run leaves the earlier one in
 * place. Links and the ref change by a rename, so a reader sees either the old or the new one.
 */
#include "platform/linux/dictate-models/ModelFetch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "platform/linux/dictate-models/Failure.h"
#include "platform/linux/dictate-models/Hashes.h"
#include "platform/linux/dictate-models/StopSignals.h"
#include "platform/linux/speech/models/HubCache.h"
#include "platform/linux/speech/models/WhisperFiles.h"

namespace dictatemodels {

namespace fs = std::filesystem;
using platform::linuxworld::models::HubRepository;
using platform::linuxworld::models::isBlobName;
using platform::linuxworld::models::whisperFiles;

namespace {

// Fetched when the repository has them: the text normalizer's table, the tokenizer's special
// tokens, and the model card that names the licence.
constexpr std::array<const char*, 3> optionalFiles = {"normalizer.json", "special_tokens_map.json",
                                                      "README.md"};

// Room kept free beyond the files themselves, for the file system's own blocks.
constexpr std::uint64_t spareBytes = 16 * 1000 * 1000;

struct Wanted {
    std::string name;
    FileFacts facts;
};

// The error number is passed in, since cleanup calls made before the throw may overwrite errno. A
// used-up quota is reported as a full disk.
[[noreturn]] void throwWriteFailure(const fs::path& path, int error) {
    if (error == ENOSPC || error == EDQUOT) {
        throw Failure("the disk is full: cannot write " + path.string());
    }
    throw Failure("cannot write into the hub cache at " + path.string() + ": " +
                  std::strerror(error));
}

void makeFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throwWriteFailure(folder, error.value());
}

std::string randomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator());
}

// Points `link` at `target`, replacing what is there at once.
void replaceLink(const fs::path& link, const fs::path& target) {
    // symlink fails when its name exists, so the link is made under a random name in the same
    // folder and renamed over the old one. For README.md that name is .README.md- and a number.
    const fs::path temporary =
        link.parent_path() / ("." + link.filename().string() + "-" + randomSuffix());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) throwWriteFailure(link, errno);
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwWriteFailure(link, error);
    }
}

void replaceRef(const fs::path& ref, const std::string& commit) {
    makeFolders(ref.parent_path());
    const fs::path temporary =
        ref.parent_path() / ("." + ref.filename().string() + "-" + randomSuffix());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throwWriteFailure(ref, errno);
    const bool wrote =
        ::write(fd, commit.data(), commit.size()) == static_cast<ssize_t>(commit.size());
    const int error = errno;
    ::close(fd);
    // The test stops at a failed write, so an incomplete file is never renamed into place.
    if (!wrote || ::rename(temporary.c_str(), ref.c_str()) != 0) {
        const int renameError = wrote ? errno : error;
        ::unlink(temporary.c_str());
        throwWriteFailure(ref, renameError);
    }
}

// A link counts as 0 bytes, since lstat does not follow it.
std::uint64_t sizeOrZero(const fs::path& path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)
               ? static_cast<std::uint64_t>(facts.st_size)
               : 0;
}

bool isThere(const fs::path& path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0;
}

void checkFreeSpace(const HubRepository& repository, const std::vector<Wanted>& files) {
    std::uint64_t needed = 0;
    for (const auto& file : files) {
        if (isThere(repository.blob(file.facts.etag))) continue;
        const auto have = sizeOrZero(repository.blob(file.facts.etag + ".incomplete"));
        // A file of 100 MB with 30 MB already in its partial file adds 70 MB. A partial file
        // larger than the file adds 0, as the unsigned subtraction would otherwise wrap to a huge
        // number.
        needed += file.facts.size > have ? file.facts.size - have : 0;
    }
    // With nothing left to fetch, a full disk is no reason to fail.
    if (needed == 0) return;
    struct statvfs facts {};
    if (::statvfs(repository.blobs().c_str(), &facts) != 0) return;
    // f_bavail counts the blocks an ordinary user may take, without those reserved for root.
    const std::uint64_t free = static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
    if (needed + spareBytes > free) {
        throw Failure("not enough free space in " + repository.cache.string() + ": " +
                      repository.id + " needs " + readableBytes(needed + spareBytes) + ", " +
                      readableBytes(free) + " is free");
    }
}

// The hub's lock on one blob, held while it is fetched; the lock file itself stays, as the hub's
// clients leave theirs.
class BlobLock {
  public:
    BlobLock(const fs::path& path, const std::string& file, const Say& say) {
        makeFolders(path.parent_path());
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) throwWriteFailure(path, errno);
        // Tried first without waiting, so that the message appears only when the lock is not to be
        // had at once.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        say("waiting for another download of " + file);
        while (::flock(fd_, LOCK_EX) != 0) {
            // A signal breaks the wait with EINTR: a stop signal ends the fetch, and after any
            // other the wait begins again.
            if (errno != EINTR) throwWriteFailure(path, errno);
            if (stopSignal() != 0) {
                ::close(fd_);
                throw Interrupted{};
            }
        }
    }
    ~BlobLock() { ::close(fd_); }
    BlobLock(const BlobLock&) = delete;
    BlobLock& operator=(const BlobLock&) = delete;

  private:
    int fd_ = -1;
};

void fetchBlob(const std::string& id, const std::string& commit, const Wanted& file,
               const HubRepository& repository, const HubClient& client, Progress& progress,
               const Say& say) {
    const fs::path blob = repository.blob(file.facts.etag);
    // Taken before the look at the blob: whoever held the lock may have just finished this file,
    // which is then found, checked and not fetched again.
    const BlobLock lock(repository.lock(file.facts.etag), file.name, say);
    if (isThere(blob)) {
        if (matchesEtag(blob, file.facts.etag)) return;
        // Damaged: unlinked, so that a session that maps it keeps its pages, and fetched anew.
        say(file.name + " in the cache does not match its hash; fetching it again");
        if (::unlink(blob.c_str()) != 0) throwWriteFailure(blob, errno);
    }
    const fs::path partial = repository.blob(file.facts.etag + ".incomplete");
    progress.start(file.name, sizeOrZero(partial), file.facts.size);
    try {
        client.download(id, commit, file.name, partial, file.facts.size,
                        [&](std::uint64_t have, std::uint64_t total) {
                            progress.update(have, total);
                            return stopSignal() == 0;
                        });
    } catch (...) {
        // Ends the bar's line before the error travels on; the partial file is left for a later
        // resume.
        progress.finish();
        throw;
    }
    progress.finish();
    // A partial file that fails its hash is deleted, as the next run would otherwise resume from
    // the same bad bytes.
    if (!matchesEtag(partial, file.facts.etag)) {
        ::unlink(partial.c_str());
        throw Failure(file.name + " of " + id +
                      " does not match the hash the hub gave for it; it was not kept");
    }
    if (::rename(partial.c_str(), blob.c_str()) != 0) throwWriteFailure(blob, errno);
}

}  // namespace

std::string fetchModel(const std::string& id, const HubClient& client, const fs::path& cache,
                       Progress& progress, const Say& say) {
    const HubRepository repository{cache, id};
    // The first answer fixes the commit; every other file is asked for at that commit.
    std::vector<Wanted> files;
    std::string commit;
    for (const auto name : whisperFiles) {
        const std::string file(name);
        files.push_back({file, client.facts(id, commit.empty() ? "main" : commit, file)});
        if (commit.empty()) commit = files.back().facts.commit;
    }
    for (const char* name : optionalFiles) {
        // An empty etag stands for a file the repository does not have, which is then skipped.
        auto facts = client.facts(id, commit, name, true);
        if (!facts.etag.empty()) files.push_back({name, facts});
    }
    for (const auto& file : files) {
        // Checked before anything is written, so a mix of commits leaves the cache untouched.
        if (file.facts.commit != commit) {
            throw Failure("the hub answered for " + file.name + " at another commit than " +
                          commit);
        }
    }
    // Made before the space check, which asks the file system through the blobs folder.
    makeFolders(repository.blobs());
    makeFolders(repository.snapshot(commit));
    checkFreeSpace(repository, files);
    for (const auto& file : files) {
        fetchBlob(id, commit, file, repository, client, progress, say);
        // The target is relative to the link's own folder: up from the commit, up from the
        // snapshots, then into the blobs. The links therefore still hold when the whole cache is
        // moved.
        replaceLink(repository.snapshot(commit) / file.name,
                    fs::path("../../blobs") / file.facts.etag);
    }
    replaceRef(repository.ref(), commit);
    return commit;
}

std::optional<std::string> checkedCachedModel(const std::string& id, const fs::path& cache) {
    const HubRepository repository{cache, id};
    const auto commit = repository.commitOf();
    if (!commit) return std::nullopt;
    const fs::path snapshot = repository.snapshot(*commit);
    for (const auto name : whisperFiles) {
        const fs::path link = snapshot / std::string(name);
        std::error_code error;
        const fs::path target = fs::read_symlink(link, error);
        const std::string etag = target.filename().string();
        // A blob's name is its etag, so the link's target gives the hash to check: ../../blobs/abc
        // gives abc. A plain file in place of a link makes read_symlink fail, and the model counts
        // as not cached. The optional files are not looked at.
        if (error || !isBlobName(etag) || !matchesEtag(link, etag)) return std::nullopt;
    }
    return commit;
}

}  // namespace dictatemodels
