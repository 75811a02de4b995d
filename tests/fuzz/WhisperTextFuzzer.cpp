// Whisper's text from outside: generation_config.json, text encoded for the prompt, and token
// ids decoded to text. Nothing crashes; encoded valid UTF-8 decodes to itself; decoded text is
// valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/linux/speech/engines/whisper/GenerationConfig.h"
#include "platform/linux/speech/engines/whisper/Tokenizer.h"
#include "tests/fuzz/ValidUtf8.h"

using namespace platform::linuxworld::whisper;

// The first byte modulo 3 picks the target and the rest is its input: byte 4 gives 1, the encoder.
// An abort reports a broken rule.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Loaded once for the whole run; without a tokenizer nothing could be checked.
    static const auto tokenizer = [] {
        std::string refusal;
        auto loaded = Tokenizer::load(DICTATE_FUZZ_TOKENIZER, refusal);
        if (!loaded) std::abort();
        return loaded;
    }();
    // Must precede the read of data[0] and size - 1, which would wrap around.
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            std::string refusal;
            readGenerationConfig(rest, tokenizer->size(), refusal);
            break;
        }
        case 1: {
            const auto ids = tokenizer->encode(rest);
            for (const int id : ids) {
                // Text that spells a special token must not become one.
                if (id < 0 || id >= tokenizer->size() || tokenizer->isSpecial(id)) std::abort();
            }
            if (isValidUtf8(rest) && tokenizer->text(ids) != rest) std::abort();
            break;
        }
        default: {
            std::vector<int> ids;
            for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
                // Bytes FF FE become -2, so negative ids are tried too; an odd last byte is
                // dropped.
                ids.push_back(static_cast<std::int16_t>((static_cast<unsigned char>(rest[i]) << 8) |
                                                        static_cast<unsigned char>(rest[i + 1])));
            }
            // An unfinished UTF-8 sequence has at most three bytes.
            std::size_t held = 0;
            if (!isValidUtf8(tokenizer->text(ids, &held)) || held > 3) std::abort();
            break;
        }
    }
    return 0;
}
