// The bundle information is inside the macOS executable, byte for byte as the file in the repo:
// the permission prompts show its bundle name and usage descriptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Executable {
    std::string name;
    std::filesystem::path path;
    bool carriesBundleInfo;
};

class BundleInfo : public testing::TestWithParam<Executable> {};

// The macOS product carries the file's bytes unchanged, as its __TEXT,__info_plist section. The
// scripted world asks the system for nothing, and on Linux nobody reads a plist: no section at
// all, and none of its text.
TEST_P(BundleInfo, OnlyTheMacOSProductCarriesTheInfoPlist) {
    const auto& executable = GetParam();
    ASSERT_TRUE(std::filesystem::exists(executable.path)) << executable.path;
    const auto binary = contents(executable.path);
    const auto plist = contents(DICTATE_INFO_PLIST);
    ASSERT_FALSE(plist.empty());

    EXPECT_EQ(binary.find(plist) != std::string::npos, executable.carriesBundleInfo);
    if (!executable.carriesBundleInfo) {
        EXPECT_EQ(binary.find("info_plist"), std::string::npos);
        EXPECT_EQ(binary.find("NSMicrophoneUsageDescription"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Executables, BundleInfo,
    testing::Values(Executable{"Product", DICTATE_EXECUTABLE, DICTATE_PRODUCT_CARRIES_INFO_PLIST},
                    Executable{"Scripted", DICTATE_SCRIPTED_EXECUTABLE, false}),
    [](const auto& info) { return info.param.name; });

// The plist itself: the four keys in their order, with the texts the prompts show.
TEST(BundleInfoFile, HoldsTheFourKeysInOrder) {
    const auto plist = contents(DICTATE_INFO_PLIST);
    const std::string keys[] = {
        "<key>CFBundleIdentifier</key>\n\t<string>dev.ostrel.dictate</string>",
        "<key>CFBundleName</key>\n\t<string>Ostrel IDE</string>",
        "<key>NSMicrophoneUsageDescription</key>\n\t<string>Ostrel IDE listens while you "
        "dictate a message. The sound is not saved.</string>",
        "<key>NSSpeechRecognitionUsageDescription</key>\n\t<string>Ostrel IDE turns your speech "
        "into text on this Mac.</string>"};
    EXPECT_TRUE(plist.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_NE(plist.find("<plist version=\"1.0\">"), std::string::npos);
    std::size_t from = 0;
    for (const auto& key : keys) {
        const auto at = plist.find(key, from);
        ASSERT_NE(at, std::string::npos) << key;
        from = at + key.size();
    }
}

}  // namespace
