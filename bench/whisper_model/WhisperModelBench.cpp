// Measures a Whisper model's encoder and text decoder against limits measured in the same run,
// each between the runs it judges:
//   dictate-bench-whisper-model <snapshot folder> [threads (2)] [runs (5)]
// The encoder's GFLOP/s over OpenBLAS's own sgemm peak (a 2048-cube product, the same threads),
// for a 30-s and a 3-s window; the decoder's time per token over the time to read the weights a
// token reads once at the measured memory bandwidth; peak RSS over the weights file's size, before
// the limits' own buffers.
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/TextDecoder.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"

using namespace platform::linuxworld::whisper;

namespace {

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs of one piece of work: wall seconds each, and CPU seconds over all of them.
struct Runs {
    std::vector<double> walls;
    double cpu = 0;

    void time(const std::function<void()>& work) {
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        walls.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu += cpuSeconds() - cpuStart;
    }
    double median() const {
        auto sorted = walls;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double cpuPerWall() const {
        double sum = 0;
        for (double wall : walls) sum += wall;
        return cpu / sum;
    }
};

// A 2048-cube sgemm, the machine's own peak through the same library and threads.
struct SgemmPeak {
    static constexpr int n = 2048;
    std::vector<float> a = std::vector<float>(std::size_t(n) * n, 0.5f), b = a, c = a;
    void operator()() { multiply(n, n, n, a.data(), n, b.data(), n, c.data(), n); }
    static double flops() { return 2.0 * n * n * n; }
};

// `threads` threads each summing its share of a 1-GB buffer once.
struct BandwidthRead {
    static constexpr std::size_t count = std::size_t(1) << 28;
    int threads;
    std::vector<float> buffer = std::vector<float>(count, 1.0f);
    std::atomic<double> sink{0};
    void operator()() {
        std::vector<std::thread> readers;
        for (int t = 0; t < threads; ++t) {
            readers.emplace_back([this, t] {
                const std::size_t begin = count / threads * t, end = count / threads * (t + 1);
                float sums[16] = {};
                for (std::size_t i = begin; i < end; i += 16) {
                    for (int j = 0; j < 16; ++j) sums[j] += buffer[i + j];
                }
                float sum = 0;
                for (float s : sums) sum += s;
                sink = sink + sum;
            });
        }
        for (auto& reader : readers) reader.join();
    }
    static double bytes() { return count * sizeof(float); }
};

double encoderFlops(const ModelConfig& c, int frames) {
    const double t = frames, p = frames / 2, w = c.width;
    double flops = 2 * t * w * c.melBins * 3 + 2 * p * w * w * 3;
    flops +=
        c.encoderLayers * (2 * p * w * w * 4 + 2 * 2 * p * p * w + 2 * 2 * p * w * c.encoderFfn);
    return flops;
}

// Bytes of weights one token's pass reads: its layers but the audio's keys and values (made at
// the start), the audio keys and values themselves, and the output projection.
double decoderBytesPerToken(const ModelConfig& c, int positions) {
    const double w = c.width;
    const double layer = 6 * w * w + 2 * w * c.decoderFfn + 2.0 * positions * w;
    return 4 * (c.decoderLayers * layer + double(c.vocabularySize) * w);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <snapshot folder> [threads] [runs]\n", argv[0]);
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 2;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::string refusal;
    auto model = WhisperModel::load(folder, refusal);
    if (!model) {
        std::fprintf(stderr, "refused: %s\n", refusal.c_str());
        return 1;
    }
    const int threads = limitBlasThreads(wanted);
    const auto& config = model->dimensions();
    const auto tasks = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator());
    std::printf("model %s: width %d, %d+%d layers\n", folder.c_str(), config.width,
                config.encoderLayers, config.decoderLayers);
    std::printf("OpenBLAS core %s, %d threads used, %ld threads in the process\n",
                blasLibrary()->openblas_get_corename(), threads, static_cast<long>(tasks));

    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-0.8f, 1.0f);
    const int windows[] = {3000, 300};
    std::vector<std::vector<float>> mels;
    for (const int frames : windows) {
        mels.emplace_back(std::size_t(config.melBins) * frames);
        for (auto& v : mels.back()) v = value(random);
    }
    AudioContext context;
    TextDecoder decoder(*model);
    std::vector<float> logits;
    const std::int32_t start[] = {50258, 50259, 50359, 50363};
    const int tokens = 32;
    const auto encode = [&](int i) { model->encode(mels[i], windows[i], context); };
    const auto prefix = [&] {
        decoder.start(context);
        decoder.feed(start, 3, logits);
    };
    const auto text = [&] {
        prefix();
        for (int i = 0; i < tokens; ++i) {
            const auto best = std::max_element(logits.begin(), logits.end()) - logits.begin();
            const std::int32_t next[] = {static_cast<std::int32_t>(std::min<long>(best, 50256))};
            decoder.feed(next, 0, logits);
        }
    };
    // Warm: the pages mapped and every buffer at its largest, which is the model's peak RSS.
    for (int i = 0; i < 2; ++i) {
        encode(i);
        text();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double weights = double(std::filesystem::file_size(folder / "model.safetensors"));
    std::printf("peak RSS %.0f MB, weights file %.0f MB: %.2fx\n", usage.ru_maxrss / 1024.0,
                weights / 1e6, usage.ru_maxrss * 1024.0 / weights);

    // Each limit is measured between the runs it judges, so that both see the same load.
    SgemmPeak sgemm;
    Runs peak, encoder[2];
    for (int run = 0; run < runs; ++run) {
        peak.time(sgemm);
        for (int i = 0; i < 2; ++i) encoder[i].time([&] { encode(i); });
    }
    const double peakRate = SgemmPeak::flops() / peak.median() / 1e9;
    std::printf("sgemm peak (2048^3): %.1f GFLOP/s\n", peakRate);
    for (int i = 0; i < 2; ++i) {
        const double rate = encoderFlops(config, windows[i]) / encoder[i].median() / 1e9;
        std::printf("encoder %4d frames: %.1f ms, %.1f GFLOP/s = %.0f %% of peak, %.2f CPU/wall\n",
                    windows[i], encoder[i].median() * 1e3, rate, 100 * rate / peakRate,
                    encoder[i].cpuPerWall());
    }
    BandwidthRead reading{threads};
    Runs bandwidth, whole[2], prefixes[2];
    for (int run = 0; run < runs; ++run) {
        bandwidth.time(std::ref(reading));
        for (int i = 0; i < 2; ++i) {
            encode(i);
            whole[i].time(text);
            prefixes[i].time(prefix);
        }
    }
    const double bytesPerSecond = BandwidthRead::bytes() / bandwidth.median();
    std::printf("memory read bandwidth (%d threads): %.1f GB/s\n", threads, bytesPerSecond / 1e9);
    for (int i = 0; i < 2; ++i) {
        const double perToken = (whole[i].median() - prefixes[i].median()) / tokens;
        const double bound = decoderBytesPerToken(config, windows[i] / 2) / bytesPerSecond;
        std::printf(
            "decoder, %4d-position audio: %.2f ms per token, bound %.2f ms = %.2fx; "
            "start and 4 tokens %.1f ms; %.2f CPU/wall\n",
            windows[i] / 2, perToken * 1e3, bound * 1e3, perToken / bound,
            prefixes[i].median() * 1e3, whole[i].cpuPerWall());
    }
    return 0;
}
