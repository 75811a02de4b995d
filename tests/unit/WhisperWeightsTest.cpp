// A Whisper model folder's config and weights file: what is read, and each damage refused with
// its reason before any arithmetic runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <span>

#include "platform/linux/speech/engines/whisper/ModelConfig.h"
#include "platform/linux/speech/engines/whisper/Safetensors.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"
#include "tests/unit/WhisperModelFiles.h"

using namespace platform::linuxworld::whisper;
using namespace whisper_files;
using nlohmann::json;

namespace {

// The span only points into `text` and copies nothing, so the string must outlive the span and
// whatever still reads through it. The tests below pass named strings or members of their case
// tables, which stay alive for the whole call.
std::span<const std::byte> bytesOf(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// A file of `header` (as given, unpadded) followed by `dataSize` zero bytes.
std::string rawFile(const std::string& header, std::size_t dataSize,
                    std::uint64_t length = ~std::uint64_t(0)) {
    // All ones means "use the header's true size", so a case cannot ask for that exact length. The
    // case near 2^64 therefore passes the value four below it.
    if (length == ~std::uint64_t(0)) length = header.size();
    std::string file(8, '\0');
    // The length goes in as eight bytes, lowest first. The shift binds tighter than the mask, so
    // each step takes one byte: 300 gives 0x2C, 0x01 and then six zeros.
    for (int i = 0; i < 8; ++i) file[i] = static_cast<char>(length >> (8 * i) & 0xff);
    return file + header + std::string(dataSize, '\0');
}

}  // namespace

TEST(WhisperModelConfig, ReadsTheDimensionsOfTheTransformersConfig) {
    std::string refusal;
    const auto config = readModelConfig(configJson(smallConfig()).dump(), refusal);
    // An assertion rather than an expectation, since the next line dereferences the result.
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, smallConfig());
}

// An end-of-text id that is usable becomes specialsFrom unchanged, 0 included. One that is
// negative, a string or absent does not refuse the config; it gives 20, the same as an id of 20.
TEST(WhisperModelConfig, TheSpecialTokensFollowTheEndOfTextOrThereAreNone) {
    const struct {
        json end;
        int specialsFrom;
    } cases[] = {{0, 0}, {19, 19}, {20, 20}, {-1, 20}, {"17", 20}, {nullptr, 20}};
    for (const auto& c : cases) {
        auto text = configJson(smallConfig());
        // A null in the table stands for a config without the key, so the key is erased and no
        // JSON null is written.
        if (c.end.is_null()) {
            text.erase("eos_token_id");
        } else {
            text["eos_token_id"] = c.end;
        }
        std::string refusal;
        const auto config = readModelConfig(text.dump(), refusal);
        ASSERT_TRUE(config) << refusal;
        EXPECT_EQ(config->specialsFrom, c.specialsFrom) << c.end.dump();
    }
}

TEST(WhisperModelConfig, RefusesMissingOddAndForeignValuesWithTheReason) {
    // Both helpers start from a fresh good config, so each case built with them carries a single
    // fault and the reason can only come from that.
    const auto without = [](const char* key) {
        auto config = configJson(smallConfig());
        config.erase(key);
        return config.dump();
    };
    const auto with = [](const char* key, json value) {
        auto config = configJson(smallConfig());
        config[key] = std::move(value);
        return config.dump();
    };
    // The large numbers must be reported as written. 2147483648 is one more than a signed 32-bit
    // int holds, and 18446744073709551615 is 2^64 - 1, which would turn into -1 in a signed 64-bit
    // value. 449 is just one past the allowed 448, and 3 heads leave a remainder of 2 when
    // dividing a d_model of 8.
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {"{\"d_model\": 8", "not a JSON object"},
        {without("d_model"), "has no d_model"},
        {without("vocab_size"), "has no vocab_size"},
        {with("d_model", "8"), "d_model is not an integer"},
        {with("d_model", 8.5), "d_model is not an integer"},
        {with("encoder_layers", 0), "encoder_layers is 0"},
        {with("decoder_ffn_dim", -4), "decoder_ffn_dim is -4"},
        {with("max_target_positions", 1u << 31), "max_target_positions is 2147483648"},
        {with("max_target_positions", 449), "max_target_positions is 449, not between 1 and 448"},
        {with("max_source_positions", 1501), "max_source_positions is 1501"},
        {with("d_model", 1 << 20), "d_model is 1048576"},
        {with("vocab_size", 18446744073709551615u), "vocab_size is 18446744073709551615"},
        {with("encoder_attention_heads", 3), "heads do not divide d_model 8"},
        {with("activation_function", "relu"), "activation_function is not gelu"},
        {with("scale_embedding", true), "scale_embedding is not false"},
    };
    for (const auto& c : cases) {
        std::string refusal;
        EXPECT_FALSE(readModelConfig(c.text, refusal)) << c.text;
        // The reason only has to occur somewhere in the refusal, so the wording around it may
        // change without breaking the case.
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.text << ": " << refusal;
    }
}

TEST(WhisperSafetensors, IndexesEveryTensorWhereItLies) {
    // Each data size matches its shape: 2 x 3 x 4 = 24 bytes, 4 x 2 = 8 bytes, and none for the
    // shape with a zero extent. "b" is listed before "a" so that the offsets expected below follow
    // the data's order and not the names'.
    const std::vector<Tensor> tensors = {
        {"b", "F32", {2, 3}, std::vector<unsigned char>(24, 1)},
        {"a", "F16", {4}, std::vector<unsigned char>(8, 2)},
        {"empty", "F32", {0, 5}, {}},
    };
    const auto file = safetensorsBytes(tensors);
    std::string refusal;
    const auto index = SafetensorsIndex::read(bytesOf(file), refusal);
    ASSERT_TRUE(index) << refusal;
    // The tensor with no bytes still counts as an entry.
    ASSERT_EQ(index->tensors().size(), 3u);
    const auto* b = index->find("b");
    const auto* a = index->find("a");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(index->find("c"), nullptr);
    EXPECT_EQ(b->shape, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(a->dtype, "F16");
    EXPECT_EQ(b->size, 24u);
    // Offsets in the index count from the start of the file, header included, which is why they
    // can be used directly on `file` below. The last tensor is empty, so "a" ends exactly where
    // the file does.
    EXPECT_EQ(a->offset, b->offset + 24);
    EXPECT_EQ(file[b->offset], 1);
    EXPECT_EQ(file[a->offset + 7], 2);
    EXPECT_EQ(a->offset + a->size, file.size());
}

TEST(WhisperSafetensors, RefusesAHeaderThatLiesWithTheReason) {
    // Writes one tensor's description from text and numbers as given, with no check that they
    // agree, so a case can state a shape or a range that is false.
    const auto tensor = [](const std::string& dtype, const std::string& shape, std::uint64_t begin,
                           std::uint64_t end) {
        return R"({"dtype": ")" + dtype + R"(", "shape": )" + shape + R"(, "data_offsets": [)" +
               std::to_string(begin) + ", " + std::to_string(end) + "]}";
    };
    const auto one = [&](const std::string& description) { return "{\"t\": " + description + "}"; };
    // Valid JSON, so only its depth can be refused: two objects and six arrays stand open around
    // the 1.
    std::string deep = "{\"t\": {\"dtype\": \"F32\", \"shape\": [[[[[[1]]]]]], \"x\": 1}}";
    // The shape gets 1,100,001 extents, above the 1048576 values allowed. All are 1, so their
    // product stays 1 and cannot be what is refused. The text, a little over 2 MB, has to stay
    // under safetensorsHeaderLimit, or the header's length would be refused first.
    std::string many = "{\"t\": {\"dtype\": \"F32\", \"shape\": [1";
    for (int i = 0; i < 1100000; ++i) many += ",1";
    many += "], \"data_offsets\": [0, 4]}}";
    // Several cases would pass under arithmetic that wraps. A header length of 2^64 - 5 plus the 8
    // length bytes wraps to 3, which is within the file. 4294967296 x 4294967296 x 16 is 2^68,
    // which wraps to 0 and would match the empty range. The overlapping tensors each have the
    // right size and lie inside the 12 bytes, so only comparing them finds the fault. The two
    // tensors of one name do not overlap, so only the name is wrong.
    const struct {
        const char* what;
        std::string file;
        std::string reason;
    } cases[] = {
        {"shorter than its length", std::string(5, '\0'), "shorter than its header length"},
        {"header past the end", rawFile("{}", 0, 3), "shorter than its header"},
        {"header length near 2^64", rawFile("{}", 0, ~std::uint64_t(0) - 4), "is larger than"},
        {"a huge header", rawFile("{}", 0, safetensorsHeaderLimit + 1), "is larger than"},
        {"not JSON", rawFile("{\"t\": ", 0), "not a JSON object"},
        {"a JSON array", rawFile("[]", 0), "not a JSON object"},
        {"a description not an object", rawFile(one("[1]"), 0), "not described by an object"},
        {"no dtype", rawFile(R"({"t": {"shape": [1], "data_offsets": [0, 4]}})", 4),
         "has no dtype"},
        {"no shape", rawFile(R"({"t": {"dtype": "F32", "data_offsets": [0, 4]}})", 4),
         "has no shape"},
        {"one offset", rawFile(R"({"t": {"dtype": "F32", "shape": [1], "data_offsets": [0]}})", 4),
         "no data_offsets pair"},
        {"an unknown dtype", rawFile(one(tensor("F33", "[1]", 0, 4)), 4), "unknown dtype"},
        {"a negative extent", rawFile(one(tensor("F32", "[-1]", 0, 4)), 4),
         "shape that is not counts"},
        {"a fractional extent", rawFile(one(tensor("F32", "[1.5]", 0, 4)), 4),
         "shape that is not counts"},
        {"extents whose product overflows",
         rawFile(one(tensor("F32", "[4294967296, 4294967296, 16]", 0, 0)), 0),
         "larger than the file"},
        {"offsets reversed", rawFile(one(tensor("F32", "[1]", 4, 0)), 4), "outside the file"},
        {"offsets past the data", rawFile(one(tensor("F32", "[2]", 0, 8)), 4), "outside the file"},
        {"offsets near 2^64",
         rawFile(one(tensor("F32", "[1]", 18446744073709551612u, 18446744073709551615u)), 4),
         "outside the file"},
        {"fewer bytes than the shape", rawFile(one(tensor("F32", "[2]", 0, 4)), 8),
         "has 4 bytes, not the 2 elements"},
        {"more bytes than the shape", rawFile(one(tensor("F16", "[2]", 0, 8)), 8),
         "has 8 bytes, not the 2 elements"},
        {"overlapping tensors",
         rawFile("{\"a\": " + tensor("F32", "[2]", 0, 8) +
                     ", \"b\": " + tensor("F32", "[2]", 4, 12) + "}",
                 12),
         "tensors a and b overlap"},
        {"a name given twice",
         rawFile("{\"a\": " + tensor("F32", "[1]", 0, 4) +
                     ", \"a\": " + tensor("F32", "[1]", 4, 8) + "}",
                 8),
         "names a tensor twice"},
        {"nested too deeply", rawFile(deep, 0), "nested too deeply"},
        {"a shape of millions of extents", rawFile(many, 0), "more than 1048576 values"},
    };
    for (const auto& c : cases) {
        std::string refusal;
        EXPECT_FALSE(SafetensorsIndex::read(bytesOf(c.file), refusal)) << c.what;
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.what << ": " << refusal;
    }
}

TEST(WhisperModelLoad, RefusesADamagedModelFolderWithTheReason) {
    const auto config = configJson(smallConfig());
    const auto good = whisperTensors(smallConfig());
    // Damages one tensor in a copy of the good set. A name that matches nothing leaves the file
    // good, and the case then fails because the model loads.
    const auto changed = [&](const std::string& name, auto change) {
        auto tensors = good;
        for (auto& tensor : tensors) {
            if (tensor.name == name) change(tensor);
        }
        return safetensorsBytes(tensors);
    };
    const auto without = [&](const std::string& name) {
        auto tensors = good;
        std::erase_if(tensors, [&](const Tensor& tensor) { return tensor.name == name; });
        return safetensorsBytes(tensors);
    };
    // The data is halved along with the type, so the byte count still fits the shape and the
    // refusal has to come from the rule that weights are F32.
    const auto asF16 = [](Tensor& tensor) {
        tensor.dtype = "F16";
        tensor.data.resize(tensor.data.size() / 2);
    };
    // Swapping the extents keeps the element count, so the bytes still fit and only the comparison
    // with the config's dimensions can notice. It needs a tensor with at least two extents.
    const auto reshaped = [](Tensor& tensor) { tensor.shape = {tensor.shape[1], tensor.shape[0]}; };
    auto misaligned = good;
    // Two bytes in front move the tensors behind them by two, so an F32 tensor that began on a
    // multiple of four no longer does.
    misaligned.insert(misaligned.begin(), Tensor{"a.filler", "U8", {2}, {0, 0}});
    const std::string weights = safetensorsBytes(good);
    auto noDModel = config;
    noDModel.erase("d_model");
    // The config is acceptable by itself but disagrees with weights made for a d_model of 8. The
    // refusal gives the file's shape first and the expected one second.
    auto wider = config;
    wider["d_model"] = 16;
    // The two cuts fail at different points. Losing the last 100 bytes leaves the header whole,
    // with a tensor reaching past the data; keeping only 200 bytes ends inside the header itself.
    const struct {
        const char* what;
        json config;
        std::string weights;
        std::string reason;
    } cases[] = {
        {"config without d_model", noDModel, weights, "config.json has no d_model"},
        {"config of another model", wider, weights, "has shape [8, 4, 3], not [16, 4, 3]"},
        {"an empty weights file", config, "", "model.safetensors is empty"},
        {"a truncated weights file", config, weights.substr(0, weights.size() - 100),
         "lies outside the file's data"},
        {"only the header's start", config, weights.substr(0, 200), "shorter than its header"},
        {"a missing tensor", config, without("model.decoder.layer_norm.weight"),
         "has no tensor model.decoder.layer_norm.weight"},
        {"a missing layer", config, without("model.encoder.layers.1.fc2.bias"),
         "has no tensor model.encoder.layers.1.fc2.bias"},
        {"F16 weights", config, changed("model.encoder.layers.0.fc1.weight", asF16),
         "model.encoder.layers.0.fc1.weight is F16, and only F32 is read"},
        {"a transposed weight", config, changed("model.decoder.layers.1.fc1.weight", reshaped),
         "model.decoder.layers.1.fc1.weight has shape [8, 16], not [16, 8]"},
        {"a tensor off float alignment", config, safetensorsBytes(misaligned),
         "is not aligned for F32"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no file from an earlier case can take part.
        TemporaryFolder folder;
        writeModel(folder.path(), c.config, c.weights);
        std::string refusal;
        EXPECT_FALSE(WhisperModel::load(folder.path(), refusal)) << c.what;
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.what << ": " << refusal;
    }
    // With both files absent the config is the one reported, and the weights are named only once a
    // config is there.
    TemporaryFolder empty;
    std::string refusal;
    EXPECT_FALSE(WhisperModel::load(empty.path(), refusal));
    EXPECT_NE(refusal.find("config.json is missing"), std::string::npos) << refusal;
    writeFile(empty.path() / "config.json", config.dump());
    EXPECT_FALSE(WhisperModel::load(empty.path(), refusal));
    EXPECT_NE(refusal.find("cannot open model.safetensors"), std::string::npos) << refusal;

    // A FIFO in the user's folder is refused rather than waited on.
    TemporaryFolder fifos;
    // This must be an assertion: if the FIFO were not created, the file would simply be absent and
    // the same "config.json is missing" would let the test pass without trying a FIFO. Nothing
    // ever opens the other end, so a blocking open would hang here.
    ASSERT_EQ(::mkfifo((fifos.path() / "config.json").c_str(), 0600), 0);
    EXPECT_FALSE(WhisperModel::load(fifos.path(), refusal));
    EXPECT_NE(refusal.find("config.json is missing"), std::string::npos) << refusal;
    // The FIFO has to go before the real config is written, since opening it for writing would
    // wait for a reader.
    std::filesystem::remove(fifos.path() / "config.json");
    writeFile(fifos.path() / "config.json", config.dump());
    ASSERT_EQ(::mkfifo((fifos.path() / "model.safetensors").c_str(), 0600), 0);
    EXPECT_FALSE(WhisperModel::load(fifos.path(), refusal));
    EXPECT_NE(refusal.find("model.safetensors is not a regular file"), std::string::npos)
        << refusal;

    // The undamaged config and weights that the cases start from do load, which shows that the
    // refusals above come from the damage and not from the fixture.
    TemporaryFolder whole;
    writeModel(whole.path(), config, weights);
    const auto model = WhisperModel::load(whole.path(), refusal);
    ASSERT_TRUE(model) << refusal;
    EXPECT_EQ(model->dimensions(), smallConfig());
}
