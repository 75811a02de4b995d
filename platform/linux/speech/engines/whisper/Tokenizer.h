#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::linuxworld::whisper {

// Whisper's byte-level BPE tokenizer, read from a model folder's `vocab.json` (text tokens in
// GPT-2's byte-to-character spelling), `merges.txt` and `added_tokens.json` (the special
// tokens: `<|endoftext|>`, `<|startoftranscript|>`, the languages, tasks and timestamps).
class Tokenizer {
  public:
    // None, with `refusal` set to the reason in words, when a file is missing, too large, not
    // of its format, or the ids are not one dense range from 0.
    static std::unique_ptr<Tokenizer> load(const std::filesystem::path& folder,
                                           std::string& refusal);

    // Ids 0 to size() - 1 are tokens.
    int size() const { return static_cast<int>(bytes_.size()); }
    // The id of special token `content` (`<|en|>`, `<|notimestamps|>`, ...); none if unknown.
    std::optional<int> special(std::string_view content) const;
    bool isSpecial(int id) const;
    // The bytes a text token stands for; empty for a special token or an id out of range.
    std::string_view bytes(int id) const;
    // Whether text token `id` opens with a space: a word starts at it.
    bool startsWord(int id) const {
        const auto text = bytes(id);
        return !text.empty() && text.front() == ' ';
    }

    // The UTF-8 text of `ids`, special tokens left out. Bytes of a character that the last
    // tokens leave incomplete are held back (`heldBytes` tells how many); an invalid sequence
    // elsewhere reads as U+FFFD.
    std::string text(std::span<const int> ids, std::size_t* heldBytes = nullptr) const;
    // The text tokens of `text` (GPT-2's pre-tokenisation, then the merges in rank order).
    std::vector<int> encode(std::string_view text) const;

  private:
    Tokenizer() = default;
    std::vector<int> spell(std::string_view piece) const;

    std::vector<std::string> bytes_;  // by id; empty for special tokens
    std::vector<bool> special_;
    std::unordered_map<std::string, int> ids_;         // byte-spelt text tokens
    std::unordered_map<std::string, int> specialIds_;  // special contents
    struct Merge {
        int rank = 0;
        int joined = 0;  // the id of the two tokens joined
    };
    std::unordered_map<std::uint64_t, Merge> merges_;  // by the pair of ids, first high
};

}  // namespace platform::linuxworld::whisper
