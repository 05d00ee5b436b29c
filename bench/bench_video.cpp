// Video send path against a bare FFmpeg encode loop with the same settings, and the receive path of a
// full wall of 49 remote streams. Prints the send ratio and the fraction of one core the wall needs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "app/KVRLog.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRVideoPayloadSink.h"
#include "video/KVRVideoDataSender.h"
#include "video/KVRVideoReceiver.h"

namespace {
// Measures with Google Benchmark the CPU cost of the client's video send path against FFmpeg alone
// doing the same colour conversion and MPEG-4 encode, and the cost of a wall of receivers decoding
// copies of one stream. Both send benchmarks cycle through the same 30 rendered test-pattern
// frames, and the send path's output goes to a sink that only counts bytes. Collector keeps each
// run's CPU seconds per iteration under its benchmark name. main pairs the send and bare runs by
// size to print their ratio, and turns the wall's time into a fraction of one core per second of
// video.
constexpr int kPatternFrames = 30;

std::vector<KVRCameraFrame> pattern(int w, int h) {
    std::vector<KVRCameraFrame> frames;
    for (int i = 1; i <= kPatternFrames; ++i) frames.push_back(KVRTestPatternCamera::render(i, w, h));
    return frames;
}

// Accepts every payload and only adds up its size, so the timed work is the send path itself and
// no transport.
struct NullSink : KVRVideoPayloadSink {
    size_t bytes = 0;
    bool sendVideo(std::span<const uint8_t> p) override {
        bytes += p.size();
        return true;
    }
};

void BM_SendPath(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto frames = pattern(w, h);
    auto sink = std::make_shared<NullSink>();
    KVRVideoDataSender sender(sink);
    sender.setGateEnabled(false);
    sender.setSegmentPause(std::chrono::microseconds(0));  // a sleep, not work: left out of the comparison
    size_t i = 0;
    // Frames are reused in a cycle, i % 30, which keeps rendering out of the timed loop;
    // DoNotOptimize on the byte count keeps the sends from being optimized away.
    for (auto _ : state) sender.putData(frames[i++ % frames.size()]);
    benchmark::DoNotOptimize(sink->bytes);
}

// The same work with FFmpeg alone: RGB→YUV bicubic, MPEG-4 encode with the adapter's settings.
void BM_BareEncode(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto frames = pattern(w, h);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->bit_rate = 400000;
    ctx->width = w;
    ctx->height = h;
    ctx->time_base = AVRational{1, 25};
    ctx->gop_size = 10;
    ctx->max_b_frames = 0;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* yuv = av_frame_alloc();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = w;
    yuv->height = h;
    av_frame_get_buffer(yuv, 32);
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVPacket* pkt = av_packet_alloc();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const auto& f = frames[i++ % frames.size()];
        // The source is packed RGB24 in a single plane of w * 3 bytes per row, 960 bytes at 320
        // wide.
        const uint8_t* src[1] = {f.baseAddress()};
        int stride[1] = {w * 3};
        // The encoder may still hold a reference to yuv's buffer from the previous frame, so it is
        // made writable before sws_scale overwrites it.
        av_frame_make_writable(yuv);
        sws_scale(sws, src, stride, 0, h, yuv->data, yuv->linesize);
        // Only one packet is taken per frame sent; packets the encoder still holds at the end are
        // neither flushed nor counted.
        if (avcodec_send_frame(ctx, yuv) >= 0 && avcodec_receive_packet(ctx, pkt) >= 0) {
            bytes += static_cast<size_t>(pkt->size);
            av_packet_unref(pkt);
        }
    }
    benchmark::DoNotOptimize(bytes);
    av_packet_free(&pkt);
    sws_freeContext(sws);
    av_frame_free(&yuv);
    avcodec_free_context(&ctx);
}

// Ten seconds of one 320x240 stream at 15 fps, as the payloads a receiver gets.
constexpr int kWallStreams = 49;
constexpr int kWallSeconds = 10;
constexpr int kWallFps = 15;

std::vector<std::vector<uint8_t>> wallPayloads() {
    // Runs the real sender over 10 s x 15 = 150 pictures and copies each payload out of the span
    // it is given.
    struct Keep : KVRVideoPayloadSink {
        std::vector<std::vector<uint8_t>> all;
        bool sendVideo(std::span<const uint8_t> p) override {
            all.emplace_back(p.begin(), p.end());
            return true;
        }
    };
    auto keep = std::make_shared<Keep>();
    KVRVideoDataSender sender(keep);
    sender.setGateEnabled(false);
    sender.setSegmentPause(std::chrono::microseconds(0));
    for (int i = 1; i <= kWallSeconds * kWallFps; ++i) sender.putData(KVRTestPatternCamera::render(i, 320, 240));
    return std::move(keep->all);
}

void BM_ReceiveWall(benchmark::State& state) {
    // Static, so the payloads are encoded once for all iterations and outside any timing.
    static const auto payloads = wallPayloads();
    for (auto _ : state) {
        // Building and destroying the 49 receivers is paused out, so only the decoding is timed.
        state.PauseTiming();
        std::vector<std::unique_ptr<KVRVideoReceiver>> wall;
        for (int s = 0; s < kWallStreams; ++s) wall.push_back(std::make_unique<KVRVideoReceiver>());
        state.ResumeTiming();
        uint64_t pictures = 0;
        // Interleaved as they arrive: every stream's datagrams of one moment before the next moment's.
        for (const auto& p : payloads)
            for (auto& rx : wall) pictures += rx->receivedVideoPayload(p);
        benchmark::DoNotOptimize(pictures);
        state.PauseTiming();
        wall.clear();
        state.ResumeTiming();
    }
    // Records that each iteration covers 10 seconds of video.
    state.counters["video_seconds"] = kWallSeconds;
}

// range(0) and range(1) are the width and height; with MeasureProcessCPUTime the CPU of all the
// process's threads is counted and the run names end in "/process_time", which main looks up.
BENCHMARK(BM_SendPath)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_BareEncode)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
// Two fixed iterations, each feeding all 150 payloads to each of the 49 receivers.
BENCHMARK(BM_ReceiveWall)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

// Keeps each run's CPU time per iteration so main can print the figures.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuSeconds;
    // CPU seconds per iteration: two iterations totalling 16 s give 8 s. Runs with no iterations
    // are skipped to avoid dividing by zero, and the runs are then passed on so the usual console
    // table still prints.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.iterations > 0)
                cpuSeconds[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};
}  // namespace

int main(int argc, char** argv) {
    // Client and FFmpeg logging off, so only the benchmark tables and the figures are printed.
    KVRLogSettings::setEnabled(false);
    av_log_set_level(AV_LOG_QUIET);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const char* size : {"320/240", "640/480"}) {
        auto ours = collector.cpuSeconds.find(std::string("BM_SendPath/") + size + "/process_time");
        auto bare = collector.cpuSeconds.find(std::string("BM_BareEncode/") + size + "/process_time");
        // Printed only when both runs exist and the bare one took time: 1.05 ms against 1.00 ms
        // prints 1.050.
        if (ours != collector.cpuSeconds.end() && bare != collector.cpuSeconds.end() && bare->second > 0)
            std::printf("video send path %s: ratio to bare FFmpeg %.3f (goal <= 1.10)\n", size,
                        ours->second / bare->second);
    }
    // A wall iteration holds 10 s of video, so its CPU seconds divided by 10 is the share of a
    // core needed to keep up in real time; 8 s gives 0.80. Process CPU time adds up all threads,
    // so it can exceed 1.00.
    for (const auto& [name, secs] : collector.cpuSeconds)
        if (name.rfind("BM_ReceiveWall", 0) == 0)
            std::printf(
                "video receive wall: %d streams of 320x240 at %d fps use %.2f of one core (real time needs < 2.00 on 2 "
                "cores)\n",
                kWallStreams, kWallFps, secs / kWallSeconds);
    benchmark::Shutdown();
    return 0;
}
