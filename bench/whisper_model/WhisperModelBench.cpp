// Measures a Whisper model's encoder and text decoder against limits measured in the same run:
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

struct Timing {
    double wall = 0;  // median seconds
    double cpu = 0;   // CPU seconds over wall seconds, all runs
};

Timing measure(int runs, const std::function<void()>& work) {
    work();  // warm: pages mapped, buffers grown
    std::vector<double> walls;
    const double cpuStart = cpuSeconds();
    double wallSum = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        walls.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        wallSum += walls.back();
    }
    std::sort(walls.begin(), walls.end());
    return {walls[walls.size() / 2], (cpuSeconds() - cpuStart) / wallSum};
}

double sgemmPeak(int runs) {
    const int n = 2048;
    std::vector<float> a(std::size_t(n) * n, 0.5f), b(a), c(a.size());
    const auto timing =
        measure(runs, [&] { multiply(n, n, n, a.data(), n, b.data(), n, c.data(), n); });
    return 2.0 * n * n * n / timing.wall / 1e9;
}

// Bytes per second of `threads` threads each summing its share of a 1-GB buffer once.
double readBandwidth(int threads, int runs) {
    const std::size_t count = std::size_t(1) << 28;
    std::vector<float> buffer(count, 1.0f);
    std::atomic<double> sink{0};
    const auto timing = measure(runs, [&] {
        std::vector<std::thread> readers;
        for (int t = 0; t < threads; ++t) {
            readers.emplace_back([&, t] {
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
    });
    return count * sizeof(float) / timing.wall;
}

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
    std::printf("model %s: width %d, %d+%d layers\n", folder.c_str(), config.width,
                config.encoderLayers, config.decoderLayers);
    std::printf("OpenBLAS core %s, %d threads\n", blasLibrary()->openblas_get_corename(), threads);

    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-0.8f, 1.0f);
    AudioContext context;
    struct EncoderFigures {
        int frames;
        Timing timing;
    };
    std::vector<EncoderFigures> encoding;
    for (const int frames : {3000, 300}) {
        std::vector<float> mel(std::size_t(config.melBins) * frames);
        for (auto& v : mel) v = value(random);
        encoding.push_back({frames, measure(runs, [&] { model->encode(mel, frames, context); })});
    }

    struct DecoderFigures {
        int positions;
        double perToken, start, cpu;
    };
    std::vector<DecoderFigures> decoding;
    for (const int frames : {3000, 300}) {
        std::vector<float> mel(std::size_t(config.melBins) * frames);
        for (auto& v : mel) v = value(random);
        model->encode(mel, frames, context);
        TextDecoder decoder(*model);
        std::vector<float> logits;
        const std::int32_t start[] = {50258, 50259, 50359, 50363};
        const int tokens = 32;
        const auto timing = measure(runs, [&] {
            decoder.start(context);
            decoder.feed(start, 3, logits);
            for (int i = 0; i < tokens; ++i) {
                const auto best = std::max_element(logits.begin(), logits.end()) - logits.begin();
                const std::int32_t next[] = {
                    static_cast<std::int32_t>(std::min<long>(best, 50256))};
                decoder.feed(next, 0, logits);
            }
        });
        const auto startTiming = measure(runs, [&] {
            decoder.start(context);
            decoder.feed(start, 3, logits);
        });
        decoding.push_back(
            {frames / 2, (timing.wall - startTiming.wall) / tokens, startTiming.wall, timing.cpu});
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double weights = double(std::filesystem::file_size(folder / "model.safetensors"));
    std::printf("peak RSS %.0f MB, weights file %.0f MB: %.2fx\n", usage.ru_maxrss / 1024.0,
                weights / 1e6, usage.ru_maxrss * 1024.0 / weights);

    // The limits, measured after the model so that their buffers stay out of its peak RSS.
    const double peak = sgemmPeak(runs);
    std::printf("sgemm peak (2048^3): %.1f GFLOP/s\n", peak);
    for (const auto& e : encoding) {
        const double rate = encoderFlops(config, e.frames) / e.timing.wall / 1e9;
        std::printf("encoder %4d frames: %.1f ms, %.1f GFLOP/s = %.0f %% of peak, %.2f CPU/wall\n",
                    e.frames, e.timing.wall * 1e3, rate, 100 * rate / peak, e.timing.cpu);
    }
    const double bandwidth = readBandwidth(threads, runs);
    std::printf("memory read bandwidth (%d threads): %.1f GB/s\n", threads, bandwidth / 1e9);
    for (const auto& d : decoding) {
        const double bound = decoderBytesPerToken(config, d.positions) / bandwidth;
        std::printf(
            "decoder, %4d-position audio: %.2f ms per token, bound %.2f ms = %.2fx; "
            "start and 4 tokens %.1f ms; %.2f CPU/wall\n",
            d.positions, d.perToken * 1e3, bound * 1e3, d.perToken / bound, d.start * 1e3, d.cpu);
    }
    return 0;
}
