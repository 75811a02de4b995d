// A mapped model file that shrinks: every thread reading it reads zeros and the mapping is gone;
// a SIGBUS anywhere else still ends the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/linux/speech/engines/whisper/SafetensorsMapping.h"
#include "tests/unit/WhisperModelFiles.h"

using namespace platform::linuxworld::whisper;

namespace {

constexpr std::size_t pages = 64;

std::size_t pageSize() {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The sum of one byte of every page, read as a BLAS thread reads weights: plain loads.
unsigned sumOfPages(std::span<const std::byte> bytes) {
    unsigned sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += pageSize()) {
        sum += std::to_integer<unsigned>(*static_cast<const volatile std::byte*>(&bytes[at]));
    }
    return sum;
}

}  // namespace

TEST(WhisperGuard, AFileCutShortReadsAsZerosOnEveryThreadAndIsGone) {
    whisper_files::TemporaryFolder folder;
    const auto path = folder.path() / "model.safetensors";
    whisper_files::writeFile(path, std::string(pages * pageSize(), '\3'));
    std::string refusal;
    const auto mapping = SafetensorsMapping::open(path, refusal);
    ASSERT_TRUE(mapping) << refusal;
    EXPECT_EQ(sumOfPages(mapping->bytes()), 3 * pages);
    EXPECT_FALSE(mapping->gone());

    std::filesystem::resize_file(path, pageSize());
    std::vector<unsigned> sums(4, 99);
    std::vector<std::thread> readers;
    for (auto& sum : sums) {
        readers.emplace_back([&] { sum = sumOfPages(mapping->bytes()); });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_TRUE(mapping->gone());
    // A reader may have seen the first page before the first fault; after it, all of the
    // mapping reads as zeros, that page too: whatever was computed from it is garbage.
    for (unsigned sum : sums) EXPECT_LE(sum, 3u);
    EXPECT_EQ(sumOfPages(mapping->bytes()), 0u);

    // Another mapping of the same name is guarded afresh.
    whisper_files::writeFile(path, std::string(pages * pageSize(), '\1'));
    const auto next = SafetensorsMapping::open(path, refusal);
    ASSERT_TRUE(next) << refusal;
    EXPECT_FALSE(next->gone());
    EXPECT_EQ(sumOfPages(next->bytes()), pages);
}

TEST(WhisperGuard, PagesLetGoReadTheSameAndReadsFromTheFileStayWithinIt) {
    whisper_files::TemporaryFolder folder;
    const auto path = folder.path() / "model.safetensors";
    std::string bytes(pages * pageSize(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    whisper_files::writeFile(path, bytes);
    std::string refusal;
    const auto mapping = SafetensorsMapping::open(path, refusal);
    ASSERT_TRUE(mapping) << refusal;
    const auto* data = mapping->bytes().data();
    mapping->release(data + 100, 5 * pageSize());
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    const struct {
        std::size_t at, size;
        bool whole;
    } cases[] = {
        {0, 10, true},
        {3 * pageSize() - 7, 20, true},
        {bytes.size() - 9, 9, true},
        {bytes.size() - 9, 10, false},
        {bytes.size() + 1, 1, false},
    };
    for (const auto& c : cases) {
        std::vector<char> out(c.size, '\x7f');
        EXPECT_EQ(mapping->read(data + c.at, out.data(), c.size), c.whole) << c.at;
        for (std::size_t i = 0; i < c.size; ++i) {
            const char wanted = c.whole ? bytes[c.at + i] : 0;
            ASSERT_EQ(out[i], wanted) << c.at << " + " << i;
        }
    }
    // A file cut short reads as zeros past its end, and says so.
    std::filesystem::resize_file(path, pageSize());
    std::vector<char> out(16, '\x7f');
    EXPECT_FALSE(mapping->read(data + pageSize() - 8, out.data(), out.size()));
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + pageSize() - 8, 8), 0);
    EXPECT_EQ(std::count(out.begin() + 8, out.end(), 0), 8);
}

TEST(WhisperGuardDeathTest, ASigbusOutsideEveryModelMappingStillEndsTheProcess) {
    whisper_files::TemporaryFolder folder;
    const auto guarded = folder.path() / "model.safetensors";
    whisper_files::writeFile(guarded, std::string(pageSize(), '\1'));
    std::string refusal;
    const auto mapping = SafetensorsMapping::open(guarded, refusal);
    ASSERT_TRUE(mapping) << refusal;
    const auto other = folder.path() / "other";
    whisper_files::writeFile(other, std::string(2 * pageSize(), '\1'));
    EXPECT_DEATH(
        {
            const int descriptor = ::open(other.c_str(), O_RDONLY);
            auto* bytes = static_cast<const volatile char*>(
                ::mmap(nullptr, 2 * pageSize(), PROT_READ, MAP_SHARED, descriptor, 0));
            std::filesystem::resize_file(other, 0);
            std::fprintf(stderr, "read %d\n", bytes[pageSize()]);
        },
        "");
}
