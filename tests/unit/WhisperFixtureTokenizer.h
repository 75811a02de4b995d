#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/speech/engines/whisper/Tokenizer.h"

// The small tokenizer of the unit fixtures (`fixtures/whisper-tokenizer`): 308 ids, Whisper's
// for the words the tests use. A failure of the calling test, and none, when it cannot load.
inline std::unique_ptr<platform::linuxworld::whisper::Tokenizer> fixtureTokenizer() {
    std::string refusal;
    auto tokenizer = platform::linuxworld::whisper::Tokenizer::load(
        std::filesystem::path(DICTATE_UNIT_FIXTURES) / "whisper-tokenizer", refusal);
    EXPECT_TRUE(tokenizer) << refusal;
    return tokenizer;
}
