// Decodes recorded clips with the Whisper engine as the speech worker drives it: 20-ms steps,
// the utterance ended at each pause the voice detector hears and at the end of the clip, the
// text written as a session writes it. A fresh engine for each clip.
//
//   dictate-bench-whisper MODEL-FOLDER LOCALE sized[:SECONDS]|window CLIP...
//
// A clip is 16 kHz s16le mono, raw or in a WAV file. Writes one JSON line per clip: its path, the
// settled texts, the seconds of audio, the CPU seconds of loading and of hearing and decoding.
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/WhisperEngine.h"
#include "platform/linux/speech/formatting/TextFormat.h"

using namespace platform::linuxworld;

namespace {

std::vector<std::int16_t> samplesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    if (bytes.compare(0, 4, "RIFF") == 0) {
        const auto data = bytes.find("data");
        bytes = data == std::string::npos ? std::string() : bytes.substr(data + 8);
    }
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const char* verdictName(whisper::Verdict verdict) {
    switch (verdict) {
        case whisper::Verdict::words:
            return "words";
        case whisper::Verdict::noSpeech:
            return "noSpeech";
        case whisper::Verdict::repetitive:
            return "repetitive";
        case whisper::Verdict::tooManyTokens:
            return "tooManyTokens";
        case whisper::Verdict::failed:
            return "failed";
        case whisper::Verdict::abandoned:
            return "abandoned";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr
            << "usage: dictate-bench-whisper MODEL-FOLDER LOCALE sized[:SECONDS]|window CLIP...\n";
        return 64;
    }
    const std::string folder = argv[1], locale = argv[2], mode = argv[3];
    // sized:SECONDS sets the silence after the utterance.
    const auto context = mode == "window" ? whisper::WhisperEngine::Context::window
                                          : whisper::WhisperEngine::Context::sized;
    const double tail = mode.starts_with("sized:") ? std::stod(mode.substr(6))
                                                   : whisper::WhisperEngine::tailSeconds;
    const auto format = textFormatFor(locale, std::nullopt);
    for (int i = 4; i < argc; ++i) {
        const auto samples = samplesOf(argv[i]);
        const double beforeLoad = cpuSeconds();
        std::string refusal;
        auto engine = whisper::WhisperEngine::load(folder, locale, refusal, context, tail);
        if (!engine) {
            std::cerr << refusal << '\n';
            return 1;
        }
        // Offline: each utterance decoded once, at its end, with no growing text.
        engine->setGrowing(false);
        const double beforeHearing = cpuSeconds();
        nlohmann::json texts = nlohmann::json::array(), decodes = nlohmann::json::array();
        const auto settle = [&] {
            if (engine->utteranceSeconds() == 0) return;
            const auto words = engine->endUtterance();
            const auto& last = engine->lastDecode();
            decodes.push_back({{"verdict", verdictName(last.verdict)},
                               {"noSpeech", last.noSpeechProbability},
                               {"logProbability", last.averageLogProbability},
                               {"tokens", last.tokens},
                               {"frames", engine->lastFrames()}});
            if (!words.empty()) texts.push_back(formatText(words, format, true));
        };
        bool wasInSpeech = false;
        for (std::size_t at = 0; at < samples.size(); at += 320) {
            engine->hear(
                std::span(samples).subspan(at, std::min<std::size_t>(320, samples.size() - at)));
            const bool inSpeech = engine->inSpeech();
            if (wasInSpeech && !inSpeech) settle();
            wasInSpeech = inSpeech;
        }
        settle();
        const double done = cpuSeconds();
        std::cout << nlohmann::json{{"clip", argv[i]},
                                    {"texts", texts},
                                    {"decodes", decodes},
                                    {"audioSeconds", samples.size() / 16000.0},
                                    {"loadCpuSeconds", beforeHearing - beforeLoad},
                                    {"cpuSeconds", done - beforeHearing}}
                         .dump()
                  << std::endl;
    }
}
