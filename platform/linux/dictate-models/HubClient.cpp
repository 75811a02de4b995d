/*
 * Asks the hub about a file and downloads it, with one libcurl handle per request. Each response's
 * status and headers are gathered in a list of hops while the transfer runs, and facts reads the
 * commit, hash and size from that list afterwards. download writes the body through onBody into a
 * partial file it can resume, with a Sink as the state shared between the callbacks and the
 * method. A callback that aborts leaves its reason in the Sink, which download checks before it
 * interprets libcurl's own code.
 */
#include "platform/linux/dictate-models/HubClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/dictate-models/Failure.h"
#include "platform/linux/speech/models/HubCache.h"

namespace dictatemodels {

namespace {

// One response of a request's chain of redirects: its status and headers (names lower case).
struct Hop {
    long status = 0;
    std::map<std::string, std::string> headers;
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// libcurl calls this once per header line, for every response including redirects. A status line
// opens a new hop and the lines after it fill that hop, so the last hop is the final answer.
// Returning anything but the full length would make libcurl abort the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hops = *static_cast<std::vector<Hop>*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        hops.emplace_back();
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            // The three characters after the first space are the status: `HTTP/1.1 302 Found` and
            // `HTTP/2 302` both give 302.
            hops.back().status =
                std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        }
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos && !hops.empty()) {
        std::string name(line.substr(0, colon));
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The split is at the first colon, so a value with colons of its own, such as a URL, stays
        // whole. A header that is repeated within one response keeps its last value.
        hops.back().headers[name] = trimmed(line.substr(colon + 1));
    }
    return size * count;
}

// An etag as a blob name: without the weak marker and the quotes, lower case.
std::string blobNameOf(std::string etag) {
    if (etag.starts_with("W/")) etag.erase(0, 2);
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') {
        etag = etag.substr(1, etag.size() - 2);
    }
    return etag;
}

std::optional<std::uint64_t> sizeOf(const std::string& text) {
    // Nineteen digits reach at most 9999999999999999999, which is below the 64-bit limit of about
    // 1.8 x 10^19, so stoull cannot overflow and throw.
    if (text.empty() || text.size() > 19) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoull(text);
}

// Owns the libcurl handle together with the hops its header callback fills. libcurl holds the
// address of `hops`, so the object must stay where it is until the transfer ends; a copy would
// also free the handle twice.
struct Easy {
    CURL* handle = curl_easy_init();
    std::vector<Hop> hops;
    Easy() {
        if (handle == nullptr) throw Failure("cannot start an HTTP client (libcurl)");
    }
    ~Easy() { curl_easy_cleanup(handle); }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
};

void prepare(Easy& easy, const HubSettings& settings, const std::string& url) {
    CURL* h = easy.handle;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The protocol limit is set for redirects too, so an answer cannot lead the client to a file
    // or another scheme.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, as the program has signal handling of its
    // own.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "dictate-models/0.1");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &easy.hops);
    if (!settings.token.empty()) {
        // libcurl sends it to the first host only, not to another one a redirect names.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, settings.token.c_str());
    }
}

// A failure of the transfer itself, in words.
[[noreturn]] void throwTransferFailure(CURLcode code, const HubSettings& settings,
                                       const std::string& what, const char* timeoutVariable,
                                       long timeout) {
    // The choice of exception type matters: Unreachable is what getModel answers with a cached
    // copy, so it is kept for cases where the hub gave no usable connection or answer. A bad
    // certificate or a transfer cut short is a plain Failure.
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            throw Unreachable("the hub at " + settings.endpoint + " did not answer for " + what +
                              " within " + std::to_string(timeout) + " s (" + timeoutVariable +
                              ")");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_CONNECT_ERROR:
            throw Unreachable("cannot reach the hub at " + settings.endpoint + ": " +
                              curl_easy_strerror(code));
        case CURLE_PEER_FAILED_VERIFICATION:
            throw Failure("the hub at " + settings.endpoint +
                          " shows a certificate this system does not trust");
        case CURLE_PARTIAL_FILE:
            throw Failure("the connection closed before all of " + what +
                          " came; the part that came is kept, run get again to resume");
        default:
            throw Failure("the transfer of " + what + " failed: " + curl_easy_strerror(code));
    }
}

[[noreturn]] void throwRefusal(long status, const Hop& hop, const std::string& repo,
                               const std::string& file) {
    // The hub's error code tells a missing repository from a missing file, both of which are 404.
    // The specific case must be tested before the general one.
    const std::string code = hop.header("x-error-code");
    if (status == 401 || status == 403) {
        throw Failure(repo + " is not served to this client (HTTP " + std::to_string(status) +
                      "): it may need a token with access to it in HF_TOKEN, or not exist");
    }
    if (status == 404 && code == "RepoNotFound") {
        throw Failure(repo + " is not a model the hub serves (HTTP 404)");
    }
    if (status == 404) {
        throw Failure(repo + " has no " + file +
                      " (HTTP 404), which every Whisper model in the transformers layout has");
    }
    throw Failure("the hub answered HTTP " + std::to_string(status) + " for " + file + " of " +
                  repo + "; try again later");
}

}  // namespace

HubClient::HubClient(HubSettings settings) : settings_(std::move(settings)) {}

std::string HubClient::urlOf(const std::string& repo, const std::string& revision,
                             const std::string& file) const {
    // The id, the revision and the file names are checked to hold no character a URL escapes.
    return settings_.endpoint + "/" + repo + "/resolve/" + revision + "/" + file;
}

FileFacts HubClient::facts(const std::string& repo, const std::string& revision,
                           const std::string& file, bool missingIsFine) const {
    Easy easy;
    prepare(easy, settings_, urlOf(repo, revision, file));
    // Makes this a HEAD request: the headers carry all that is needed and no content is
    // transferred.
    curl_easy_setopt(easy.handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT, settings_.metadataTimeoutSeconds);
    curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT, settings_.metadataTimeoutSeconds);
    const CURLcode code = curl_easy_perform(easy.handle);
    if (code != CURLE_OK) {
        throwTransferFailure(code, settings_, file, "HF_HUB_ETAG_TIMEOUT",
                             settings_.metadataTimeoutSeconds);
    }
    if (easy.hops.empty()) throw Unreachable("the hub at " + settings_.endpoint + " sent nothing");
    const Hop& last = easy.hops.back();
    // Has to come before the general refusal below. The caller recognizes the missing file by the
    // empty etag.
    if (last.status == 404 && missingIsFine) return {};
    if (last.status != 200) throwRefusal(last.status, last, repo, file);

    // The hub's own answer is the one naming the commit; a file's content may then come from
    // another host, whose headers say nothing of the hub's hashes.
    const Hop* hub = nullptr;
    // The first hop that names a commit is taken. For a redirected file that is an early hop and
    // not the last one, so its headers and those of `last` can differ.
    for (const auto& hop : easy.hops) {
        if (!hop.header("x-repo-commit").empty()) {
            hub = &hop;
            break;
        }
    }
    if (hub == nullptr) throw Failure("the hub's answer for " + file + " names no commit");
    FileFacts facts;
    facts.commit = hub->header("x-repo-commit");
    facts.etag = blobNameOf(hub->header("x-linked-etag"));
    // For a large file the linked etag is the hash of the contents, so it goes first; the ordinary
    // etag serves for files that have no linked one.
    if (facts.etag.empty()) facts.etag = blobNameOf(hub->header("etag"));
    std::optional<std::uint64_t> size = sizeOf(hub->header("x-linked-size"));
    // When the hub answered with a redirect, its content-length measures the redirect's own body,
    // so the length is read from the final response instead.
    if (!size)
        size = sizeOf(hub == &last ? hub->header("content-length") : last.header("content-length"));
    if (!platform::linuxworld::models::isCommit(facts.commit)) {
        throw Failure("the hub's answer for " + file + " names no commit in the form of one");
    }
    if (!platform::linuxworld::models::isBlobName(facts.etag)) {
        throw Failure("the hub's answer for " + file + " carries no hash to check it by");
    }
    if (!size) throw Failure("the hub's answer for " + file + " gives no size");
    facts.size = *size;
    return facts;
}

namespace {

// What onBody and onTransferInfo share with download during one transfer. It borrows the
// descriptor, the handle, the hops and the progress function, so all of them must outlive the
// transfer.
struct Sink {
    int fd = -1;
    std::uint64_t start = 0;     // bytes already in the file when the transfer began
    std::uint64_t position = 0;  // where the next byte goes
    bool checked = false;
    int writeError = 0;
    CURL* handle = nullptr;
    std::vector<Hop>* hops = nullptr;
    std::uint64_t total = 0;
    const DownloadProgress* progress = nullptr;
    bool stopped = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t length = size * count;
    // The first piece of the body settles whether the server honoured the range, since the headers
    // are complete by then. Later pieces skip this.
    if (!sink.checked) {
        sink.checked = true;
        long status = 0;
        curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
        const std::string range =
            sink.hops->empty() ? "" : sink.hops->back().header("content-range");
        // With 1000 bytes present, `bytes 1000-4999/5000` is accepted. The dash belongs to the
        // comparison: without it a range starting at 10000 would match as well.
        const std::string expected = "bytes " + std::to_string(sink.start) + "-";
        if (status != 206 || !range.starts_with(expected)) {
            // The whole file (or a range this did not ask for): start the file over.
            if (status == 206 || ::ftruncate(sink.fd, 0) != 0) {
                // A partial answer for some other range cannot be placed in the file, so it ends
                // the transfer. For any other status the failed ftruncate gives the reason.
                sink.writeError = status == 206 ? EPROTO : errno;
                return 0;
            }
            sink.start = 0;
            sink.position = 0;
        }
    }
    // Tested before writing, so the file never grows past `total` through this function.
    if (sink.position + length > sink.total) {
        sink.writeError = EFBIG;  // more than the hub said the file holds
        return 0;
    }
    std::size_t done = 0;
    // pwrite may take fewer bytes than asked or be interrupted, so the loop goes on from where it
    // stopped. Writing at `position` and not at the descriptor's offset is what makes both
    // resuming and starting over a matter of setting that number.
    while (done < length) {
        const ssize_t wrote =
            ::pwrite(sink.fd, data + done, length - done, static_cast<off_t>(sink.position));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            sink.writeError = wrote < 0 ? errno : EIO;
            return 0;
        }
        done += static_cast<std::size_t>(wrote);
        sink.position += static_cast<std::uint64_t>(wrote);
    }
    return length;
}

// libcurl calls this regularly during a transfer, also while no data arrives, so a stop request is
// noticed on a stalled connection too. A non-zero return aborts, and `stopped` records that it was
// on purpose.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& sink = *static_cast<Sink*>(user);
    if (*sink.progress && !(*sink.progress)(sink.position, sink.total)) {
        sink.stopped = true;
        return 1;
    }
    return 0;
}

}  // namespace

void HubClient::download(const std::string& repo, const std::string& commit,
                         const std::string& file, const std::filesystem::path& partial,
                         std::uint64_t total, const DownloadProgress& progress) const {
    // There is no O_TRUNC, as the bytes already there are what a resume builds on. O_NOFOLLOW
    // makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        throw Failure("cannot write " + partial.string() + ": " + std::strerror(errno));
    }
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        throw Failure(partial.string() + " is not a file this can resume");
    }
    std::uint64_t have = static_cast<std::uint64_t>(facts.st_size);
    // A file longer than the whole cannot be a beginning of it, so it is emptied and fetched anew.
    if (have > total) {
        if (::ftruncate(fd, 0) != 0) {
            throw Failure("cannot write " + partial.string() + ": " + std::strerror(errno));
        }
        have = 0;
    }
    // A file of the full length needs no request. Its contents are not compared with any hash
    // here. An expected size of 0 still goes to the hub.
    if (have == total && total > 0) return;

    Easy easy;
    prepare(easy, settings_, urlOf(repo, commit, file));
    Sink sink{fd, have, have, false, 0, easy.handle, &easy.hops, total, &progress, false};
    curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT, settings_.downloadTimeoutSeconds);
    // A transfer is given up when it stays below 1 byte per second for the whole timeout. There is
    // no limit on its total time, so a large file on a slow line can finish.
    curl_easy_setopt(easy.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_LOW_SPEED_TIME, settings_.downloadTimeoutSeconds);
    // Makes a status of 400 or more an error of the transfer, so the text of an error page does
    // not reach onBody and the partial file.
    curl_easy_setopt(easy.handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy.handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy.handle, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(easy.handle, CURLOPT_XFERINFODATA, &sink);
    const std::string range = std::to_string(have) + "-";
    // With 1000 bytes present this asks for `1000-`, everything from the 1001st byte on. An empty
    // file is requested without a range.
    if (have > 0) curl_easy_setopt(easy.handle, CURLOPT_RANGE, range.c_str());
    const CURLcode code = curl_easy_perform(easy.handle);
    if (code == CURLE_OK) {
        // A last report, so that the final position is shown even if the periodic calls missed it.
        // Its answer is ignored, as nothing is left to stop.
        if (progress) progress(sink.position, total);
        return;
    }
    // The reasons left by the callbacks come first, because libcurl reports them merely as an
    // aborted transfer or a failed write.
    if (sink.stopped) throw Interrupted{};
    if (sink.writeError == ENOSPC || sink.writeError == EDQUOT) {
        throw Failure("the disk is full: cannot write " + file + " into " +
                      partial.parent_path().string());
    }
    if (sink.writeError == EFBIG) {
        ::unlink(partial.c_str());
        throw Failure("the hub sent more of " + file + " than the " + std::to_string(total) +
                      " bytes it gave as its size; it was not kept");
    }
    if (sink.writeError != 0) {
        throw Failure("cannot write " + partial.string() + ": " + std::strerror(sink.writeError));
    }
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
        // Emptying the file is what lets the next run succeed: with its length kept, the same
        // range would be asked for and refused again.
        if (status == 416) {
            // The range asked for is past the file's end: what is here is not a start of it.
            if (::ftruncate(fd, 0) != 0) {
                throw Failure("cannot write " + partial.string() + ": " + std::strerror(errno));
            }
            throw Failure("the hub refused to resume " + file + "; run get again to start it over");
        }
        throwRefusal(status, easy.hops.empty() ? Hop{} : easy.hops.back(), repo, file);
    }
    // A stall with bytes already in the file is a plain Failure about resuming. With none, the
    // timeout falls through to throwTransferFailure and becomes Unreachable.
    if (code == CURLE_OPERATION_TIMEDOUT && sink.position > 0) {
        throw Failure("the hub sent nothing more of " + file + " for " +
                      std::to_string(settings_.downloadTimeoutSeconds) +
                      " s (HF_HUB_DOWNLOAD_TIMEOUT); the part that came is kept, run get again "
                      "to resume");
    }
    throwTransferFailure(code, settings_, file, "HF_HUB_DOWNLOAD_TIMEOUT",
                         settings_.downloadTimeoutSeconds);
}

}  // namespace dictatemodels
