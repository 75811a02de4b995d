// The bundle information must be inside every executable, byte for byte as the file in the repo:
// the permission prompts show its bundle name and usage descriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BundleInfo : public testing::TestWithParam<std::string> {};

TEST_P(BundleInfo, SectionHoldsExactlyTheInfoPlist) {
    const std::filesystem::path executable = GetParam();
    ASSERT_TRUE(std::filesystem::exists(executable)) << executable;
    const auto extracted = std::filesystem::path(testing::TempDir()) /
                           (executable.filename().string() + ".info_plist");
    std::filesystem::remove(extracted);

    const std::string command = std::string("'") + DICTATE_OBJCOPY +
                                "' -O binary --only-section=.info_plist '" + executable.string() +
                                "' '" + extracted.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const auto expected = contents(DICTATE_INFO_PLIST);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(contents(extracted), expected);
}

INSTANTIATE_TEST_SUITE_P(Executables, BundleInfo,
                         testing::Values(DICTATE_EXECUTABLE, DICTATE_SCRIPTED_EXECUTABLE),
                         [](const auto& info) {
                             return std::filesystem::path(info.param).stem().string() == "dictate"
                                        ? std::string("Product")
                                        : std::string("Scripted");
                         });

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
