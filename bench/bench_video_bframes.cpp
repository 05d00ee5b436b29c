// The camera encoder with and without its B-frame: 300 pictures of the moving test pattern at 320×240,
// MPEG-4 Part 2 as the client sends it (400 kb/s, a key frame every 10, 4:2:0), once with one B-frame
// and once with none (the client's setting). Prints for each: bytes per frame, the luma PSNR of what a
// receiver decodes, and the pictures the encoder and the decoder hold back (each one frame time at the
// camera's rate); then the same at fixed quantizers, and the size without the B-frame at the very PSNR
// the B-frame stream reached (read between quantizers), which is the cost at equal quality. The load
// average is printed with the figures (the times do not depend on it).
//
// Usage: bench_video_bframes
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/synthetic/KVRTestPatternCamera.h"

namespace {
constexpr int kWidth = 320, kHeight = 240, kFrames = 300;

struct Result {
    double bytesPerFrame = 0, psnr = 0;
    int encoderDelay = -1, decoderDelay = -1;  // pictures in before the first comes out
};

double lumaPsnr(const AVFrame* a, const AVFrame* b) {
    double se = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d = double(a->data[0][y * a->linesize[0] + x]) - double(b->data[0][y * b->linesize[0] + x]);
            se += d * d;
        }
    const double mse = se / (kWidth * kHeight);
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// `fixedQ`: a fixed quantizer instead of the client's rate control.
std::optional<Result> run(int bFrames, std::optional<int> fixedQ) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    AVCodecContext* dec = avcodec_alloc_context3(decoderCodec);
    // The client's encoder settings, the B-frames aside.
    enc->bit_rate = 400000;
    enc->width = kWidth;
    enc->height = kHeight;
    enc->time_base = AVRational{1, 25};
    enc->gop_size = 10;
    enc->max_b_frames = bFrames;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    if (fixedQ) enc->flags |= AV_CODEC_FLAG_QSCALE;
    if (avcodec_open2(enc, codec, nullptr) < 0 || avcodec_open2(dec, decoderCodec, nullptr) < 0) return std::nullopt;
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    std::vector<AVFrame*> sources;  // by pts, to compare each decoded picture with what went in
    AVPacket* pkt = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    Result r;
    size_t bytes = 0;
    int packets = 0, pictures = 0;
    double psnrSum = 0;
    auto drainDecoder = [&](int fed) {
        while (avcodec_receive_frame(dec, decoded) == 0) {
            if (r.decoderDelay < 0) r.decoderDelay = fed - 1;
            const int64_t pts = decoded->pts;
            if (pts >= 0 && pts < static_cast<int64_t>(sources.size())) psnrSum += lumaPsnr(sources[pts], decoded);
            ++pictures;
        }
    };
    int fedToDecoder = 0;
    auto drainEncoder = [&](int in) {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            if (r.encoderDelay < 0) r.encoderDelay = in - 1;
            bytes += static_cast<size_t>(pkt->size);
            ++packets;
            avcodec_send_packet(dec, pkt);
            drainDecoder(++fedToDecoder);
            av_packet_unref(pkt);
        }
    };
    for (int n = 1; n <= kFrames; ++n) {
        const KVRCameraFrame rgb = KVRTestPatternCamera::render(static_cast<uint32_t>(n), kWidth, kHeight);
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = kWidth;
        f->height = kHeight;
        av_frame_get_buffer(f, 32);
        const uint8_t* src[1] = {rgb.baseAddress()};
        const int srcStride[1] = {rgb.bytesPerRow};
        sws_scale(sws, src, srcStride, 0, kHeight, f->data, f->linesize);
        f->pts = static_cast<int64_t>(sources.size());
        if (fixedQ) f->quality = FF_QP2LAMBDA * *fixedQ;
        sources.push_back(f);
        avcodec_send_frame(enc, f);
        drainEncoder(n);
    }
    avcodec_send_frame(enc, nullptr);
    drainEncoder(kFrames);
    avcodec_send_packet(dec, nullptr);
    drainDecoder(fedToDecoder);
    r.bytesPerFrame = packets ? double(bytes) / packets : 0;
    r.psnr = pictures ? psnrSum / pictures : 0;
    for (AVFrame* f : sources) av_frame_free(&f);
    av_frame_free(&decoded);
    av_packet_free(&pkt);
    sws_freeContext(sws);
    avcodec_free_context(&enc);
    avcodec_free_context(&dec);
    return r;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}
}  // namespace

int main() {
    std::printf("bench_video_bframes: %d pattern pictures at %dx%d, load average %s\n", kFrames, kWidth, kHeight,
                loadAverage().c_str());
    std::printf("%-26s %-10s %-14s %-10s %-14s %s\n", "settings", "B-frames", "bytes/frame", "PSNR dB", "encoder holds",
                "decoder holds");
    std::optional<Result> base;
    for (std::optional<int> q : {std::optional<int>{}, std::optional<int>{4}, std::optional<int>{8}}) {
        std::optional<Result> withB;
        for (int b : {1, 0}) {
            auto r = run(b, q);
            if (!r) {
                std::fprintf(stderr, "bench_video_bframes: the codec did not open\n");
                return 1;
            }
            const std::string name = q ? "fixed quantizer " + std::to_string(*q) : "the client's (400 kb/s)";
            std::printf("%-26s %-10d %-14.0f %-10.2f %-14d %d\n", name.c_str(), b, r->bytesPerFrame, r->psnr,
                        r->encoderDelay, r->decoderDelay);
            if (b == 1)
                withB = r;
            else if (withB && withB->bytesPerFrame > 0)
                std::printf("%-26s without the B-frame: %+.1f %% bytes, %+.2f dB\n", "",
                            100.0 * (r->bytesPerFrame / withB->bytesPerFrame - 1), r->psnr - withB->psnr);
        }
    }
    // A fixed quantizer is not equal quality: the encoder quantizes a B-frame more coarsely than the
    // others. The size without B-frames at the PSNR the B-frame stream reached, read between the two
    // quantizers whose pictures come out just better and just worse, is the cost at equal quality.
    std::vector<Result> without;
    for (int q = 2; q <= 16; ++q)
        if (auto r = run(0, q)) without.push_back(*r);
    for (int q : {4, 6, 8, 10}) {
        auto withB = run(1, q);
        if (!withB) continue;
        for (size_t i = 0; i + 1 < without.size(); ++i) {
            const Result& better = without[i];
            const Result& worse = without[i + 1];
            if (!(better.psnr >= withB->psnr && worse.psnr <= withB->psnr) || better.psnr <= worse.psnr) continue;
            const double at = (better.psnr - withB->psnr) / (better.psnr - worse.psnr);
            const double bytes = std::exp(std::log(better.bytesPerFrame) +
                                          at * (std::log(worse.bytesPerFrame) - std::log(better.bytesPerFrame)));
            std::printf(
                "equal quality, %.2f dB (B-frame stream at quantizer %d): %.0f bytes/frame with the B-frame, "
                "%.0f without: %+.1f %%\n",
                withB->psnr, q, withB->bytesPerFrame, bytes, 100.0 * (bytes / withB->bytesPerFrame - 1));
            break;
        }
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    return 0;
}
