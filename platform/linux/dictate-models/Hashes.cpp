/*
 * Hashes files for comparison with the names the hub gives their contents. Both public hashes go
 * through digestOfFile, which streams the file through OpenSSL and differs between them in the
 * algorithm and an optional header; matchesEtag picks one by the etag's length.
 */
#include "platform/linux/dictate-models/Hashes.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace dictatemodels {

namespace {

std::optional<std::string> digestOfFile(const std::filesystem::path& path, const EVP_MD* kind,
                                        std::string_view prefixBeforeSize) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The fstat below then turns away whatever is not
    // a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                     EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), kind, nullptr) != 1) return std::nullopt;
    // Git hashes the size ahead of the contents, so a file of 5 bytes starts with `blob 5` and a
    // zero byte. The size must be known before reading, hence the comparison with the bytes read
    // at the end.
    if (!prefixBeforeSize.empty()) {
        std::string header(prefixBeforeSize);
        header += std::to_string(facts.st_size);
        header.push_back('\0');
        EVP_DigestUpdate(context.get(), header.data(), header.size());
    }
    std::vector<unsigned char> buffer(1 << 20);
    off_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        total += got;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    // A file that changed size while it was read is not the one its header described.
    if (total != facts.st_size) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF becomes `af`.
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

}  // namespace

std::optional<std::string> sha256OfFile(const std::filesystem::path& path) {
    return digestOfFile(path, EVP_sha256(), {});
}

std::optional<std::string> gitBlobHashOfFile(const std::filesystem::path& path) {
    return digestOfFile(path, EVP_sha1(), "blob ");
}

bool matchesEtag(const std::filesystem::path& path, std::string_view etag) {
    std::optional<std::string> hash;
    // 64 digits are a SHA-256 and 40 a SHA-1. With another length no hash is computed and the
    // answer is false, as it is for an unreadable file.
    if (etag.size() == 64) hash = sha256OfFile(path);
    if (etag.size() == 40) hash = gitBlobHashOfFile(path);
    return hash && *hash == etag;
}

}  // namespace dictatemodels
