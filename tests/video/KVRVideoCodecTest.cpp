// Encoder and decoder adapters: round trip quality, hostile sizes, and pictures whose size differs from the
// size the decoder was opened with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "platform/synthetic/KVRTestPatternCamera.h"
#include "video/KVRFFMPEGDecoder.h"
#include "video/KVRFFMPEGEncoder.h"
#include "video_test_util.h"

namespace {

// Encodes `frames` pattern pictures and decodes every packet; returns the PSNR of the last decoded
// picture against the source it came from (or -1 when nothing was decoded).
double roundTripPsnr(int w, int h, int frames) {
    KVRFFMPEGEncoder enc;
    KVRFFMPEGDecoder dec;
    EXPECT_TRUE(enc.video_encode_open(w, h));
    EXPECT_TRUE(dec.video_decode_init(1));
    EXPECT_TRUE(dec.video_decode_open(w, h));
    std::vector<KVRCameraFrame> sources;
    int decoded = 0;
    double psnr = -1;
    for (int i = 1; i <= frames; ++i) {
        sources.push_back(KVRTestPatternCamera::render(static_cast<uint32_t>(i), w, h));
        if (!enc.video_encode(sources.back().baseAddress(), static_cast<uint32_t>(sources.back().dataSize()))) continue;
        if (!dec.video_decode(enc.get_cur_data(), enc.get_cur_length())) continue;
        // Nothing is held back for reordering: the picture decoded is the one just encoded.
        const auto& src = sources.back();
        ++decoded;
        psnr = kvrtest::psnr(src, dec.getCurrentCGImage());
    }
    return psnr;
}

// One flat grey MPEG-4 key frame of any size, made by libavcodec's own encoder (ours refuses sizes beyond
// the frame buffer, as a sender's client does).
std::vector<uint8_t> keyFrame(int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 10};
    ctx->gop_size = 1;
    std::vector<uint8_t> out;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        frame->format = ctx->pix_fmt;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) == 0) {
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane ? height / 2 : height, bytes = plane ? width / 2 : width;
                for (int y = 0; y < rows; ++y) std::memset(frame->data[plane] + y * frame->linesize[plane], 128, bytes);
            }
            frame->pts = 0;
            if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
                avcodec_receive_packet(ctx, packet) == 0)
                out.assign(packet->data, packet->data + packet->size);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// What libavcodec says while a test runs.
struct CodecLog {
    static inline std::mutex mutex;
    static inline std::string text;
    static void capture(void*, int level, const char* fmt, va_list args) {
        if (level > AV_LOG_ERROR) return;
        char line[512];
        std::vsnprintf(line, sizeof line, fmt, args);
        std::lock_guard lock(mutex);
        text += line;
    }
    CodecLog() {
        std::lock_guard lock(mutex);
        text.clear();
        av_log_set_callback(&CodecLog::capture);
    }
    ~CodecLog() { av_log_set_callback(av_log_default_callback); }
    std::string seen() {
        std::lock_guard lock(mutex);
        return text;
    }
};

}  // namespace

// A key frame whose header claims 4096x4096 would have libavcodec allocate the picture and its references
// at that size (for each of up to 49 tiles) before anything is shown. The decoder refuses the size at the
// codec's own check, which comes before any allocation, and goes on with honest frames afterwards.
TEST(KVRFFMPEGCodec, OverlargeAnnouncedSizeIsRefusedBeforeAllocation) {
    const auto claim = keyFrame(4096, 4096);
    ASSERT_FALSE(claim.empty());
    KVRFFMPEGDecoder dec;
    ASSERT_TRUE(dec.video_decode_init(1));
    ASSERT_TRUE(dec.video_decode_open(64, 48));
    {
        CodecLog log;
        EXPECT_FALSE(dec.video_decode(claim.data(), static_cast<uint32_t>(claim.size())));
        EXPECT_NE(log.seen().find("4096x4096 exceeds specified max pixel count"), std::string::npos) << log.seen();
    }
    const auto honest = keyFrame(64, 48);
    bool shown = false;
    for (int i = 0; i < 3 && !shown; ++i) shown = dec.video_decode(honest.data(), static_cast<uint32_t>(honest.size()));
    EXPECT_TRUE(shown);
    EXPECT_EQ(dec.getCurrentCGImage().width, 64);
}

TEST(KVRFFMPEGCodec, RoundTripKeepsThePicture) {
    for (auto [w, h] : {std::pair{160, 120}, std::pair{320, 240}}) {
        double psnr = roundTripPsnr(w, h, 12);
        EXPECT_GT(psnr, 25.0) << w << "x" << h;
    }
}

TEST(KVRFFMPEGCodec, EncoderSettingsAndRecord) {
    KVRFFMPEGEncoder enc;
    EXPECT_EQ(*enc.get_bmp_header(), KVRBitmapInfo{});  // zero before the first open
    ASSERT_TRUE(enc.video_encode_open(160, 120));
    const KVRBitmapInfo& bmi = *enc.get_bmp_header();
    auto bytes = bmi.encode();
    EXPECT_EQ(bmi.biSize, 44u);
    EXPECT_EQ(bmi.biSizeImage, 160u * 120 * 3);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "DIVX");
    EXPECT_EQ(KVRBitmapInfo::decode(bytes), bmi);
    EXPECT_FALSE(KVRBitmapInfo::decode(std::span(bytes).first(43)));

    // Key frame every 10 pictures; every picture comes out as it goes in, none held for reordering.
    auto pic = KVRTestPatternCamera::render(1, 160, 120);
    int keys = 0;
    for (int i = 0; i < 30; ++i) {
        uint32_t before = enc.GetFrameIdx();
        ASSERT_TRUE(enc.video_encode(pic.baseAddress(), static_cast<uint32_t>(pic.dataSize()))) << i;
        EXPECT_EQ(enc.GetFrameIdx(), before + 1);
        EXPECT_EQ(enc.IsKeyFrame(), i % 10 == 0) << i;
        keys += enc.IsKeyFrame();
    }
    EXPECT_EQ(keys, 3);

    // A forced key frame is the very next picture.
    enc.requestKeyFrame();
    ASSERT_TRUE(enc.video_encode(pic.baseAddress(), static_cast<uint32_t>(pic.dataSize())));
    EXPECT_TRUE(enc.IsKeyFrame());
}

TEST(KVRFFMPEGCodec, HostileSizesAreRefused) {
    struct Case {
        int w, h;
    } cases[] = {{0, 120}, {160, 0}, {-160, 120}, {161, 120}, {160, 121}, {1184, 1184}, {65536, 2}, {2, 1 << 30}};
    for (auto c : cases) {
        KVRFFMPEGEncoder enc;
        KVRFFMPEGDecoder dec;
        ASSERT_TRUE(dec.video_decode_init(1));
        EXPECT_FALSE(enc.video_encode_open(c.w, c.h)) << c.w << "x" << c.h;
        EXPECT_FALSE(dec.video_decode_open(c.w, c.h)) << c.w << "x" << c.h;
    }
    // The largest picture that fits the 4 MiB buffer is accepted.
    KVRFFMPEGDecoder dec;
    ASSERT_TRUE(dec.video_decode_init(1));
    EXPECT_TRUE(dec.video_decode_open(1182, 1182));
}

TEST(KVRFFMPEGCodec, EncoderNeverCopiesPastOnePicture) {
    KVRFFMPEGEncoder enc;
    ASSERT_TRUE(enc.video_encode_open(64, 48));
    std::vector<uint8_t> huge(8u << 20, 0x80);  // a caller length far beyond the frame buffer
    enc.video_encode(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(enc.video_encode(nullptr, 100));
}

TEST(KVRFFMPEGCodec, DecodedSizeChangeIsFollowed) {
    // The bitstream decides the picture size: a decoder opened at 64x48 given 160x120 frames.
    KVRFFMPEGEncoder enc;
    ASSERT_TRUE(enc.video_encode_open(160, 120));
    KVRFFMPEGDecoder dec;
    ASSERT_TRUE(dec.video_decode_init(1));
    ASSERT_TRUE(dec.video_decode_open(64, 48));
    int pictures = 0;
    for (uint32_t i = 1; i <= 6; ++i) {
        auto pic = KVRTestPatternCamera::render(i, 160, 120);
        if (enc.video_encode(pic.baseAddress(), static_cast<uint32_t>(pic.dataSize())) &&
            dec.video_decode(enc.get_cur_data(), enc.get_cur_length())) {
            ++pictures;
            auto img = dec.getCurrentCGImage();
            EXPECT_EQ(img.width, 160);
            EXPECT_EQ(img.height, 120);
            EXPECT_EQ(dec.get_cur_length(), 160u * 120 * 3);
        }
    }
    EXPECT_GT(pictures, 0);
}

TEST(KVRFFMPEGCodec, DecoderLifecycle) {
    KVRFFMPEGDecoder dec;
    EXPECT_EQ(dec.get_cur_length(), 0u);
    EXPECT_EQ(dec.get_cur_data(), nullptr);
    EXPECT_FALSE(dec.video_decode_open(160, 120));  // never initialised
    ASSERT_TRUE(dec.video_decode_init(0));
    EXPECT_TRUE(dec.isH264());
    ASSERT_TRUE(dec.video_decode_init(7));
    EXPECT_FALSE(dec.isH264());
    ASSERT_TRUE(dec.video_decode_open(160, 120));
    dec.SetCamIdx(2);
    dec.SetRcvKeyFrame(true);
    dec.video_close();
    EXPECT_EQ(dec.GetCamIdx(), -1);
    EXPECT_FALSE(dec.IsRcvKeyFrame());
    EXPECT_TRUE(dec.video_decode_open(320, 240));  // a closed decoder opens again
    dec.video_release();
    EXPECT_FALSE(dec.video_decode_open(320, 240));
    ASSERT_TRUE(dec.video_decode_init(1));
    EXPECT_TRUE(dec.video_decode_open(320, 240));
}

TEST(KVRFFMPEGCodec, GarbagePacketsAreDroppedSafely) {
    KVRFFMPEGDecoder dec;
    ASSERT_TRUE(dec.video_decode_init(1));
    ASSERT_TRUE(dec.video_decode_open(160, 120));
    std::vector<uint8_t> junk(3000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
    for (size_t len : {1u, 5u, 100u, 3000u}) dec.video_decode(junk.data(), static_cast<uint32_t>(len));
    EXPECT_FALSE(dec.video_decode(junk.data(), 0));
}
