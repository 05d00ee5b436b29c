/*
 * Opens a recording with libavformat and walks every packet for each purpose. lastPicture decodes
 * the best video stream and converts each frame to packed RGB, so only the last one survives.
 * readMovie records codec parameters, stretches each track's length to its furthest packet end and
 * decodes the audio, keeping the first plane of planar-float frames. Both drain the decoder with a
 * null packet after the last read and free what they allocated before returning.
 */
#pragma once
// Reads a recorded movie back for tests: codecs, sizes, the length of each track up to its last packet, the
// decoded sound and the last picture; and finds files by their ending.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

namespace kvrtest {
struct Track {
    AVCodecID codec = AV_CODEC_ID_NONE;
    // Video sets width and height, audio sets sampleRate and channels; the rest stay 0.
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    double seconds = 0;  // up to the end of the last packet
};

struct Movie {
    bool opened = false;
    Track video, audio;
    std::vector<float> sound;  // the decoded audio, first channel
};

// A decoded picture, 3 bytes (R, G, B) a pixel, rows without padding.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Pixel (x, y) starts at byte (y*width + x)*3; e.g. in a 4-wide picture, (1, 2) starts at byte
    // 27. There is no bounds check.
    const uint8_t* at(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

// The movie's last picture; an empty one when it has none.
inline Picture lastPicture(const std::string& path) {
    Picture out;
    AVFormatContext* c = nullptr;
    // An unopenable file gives an empty picture.
    if (avformat_open_input(&c, path.c_str(), nullptr, nullptr) < 0) return out;
    // Without stream info no video stream is searched for, and v = -1 leaves the decoder null.
    const int v = avformat_find_stream_info(c, nullptr) >= 0
                      ? av_find_best_stream(c, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                      : -1;
    const AVCodec* codec = v >= 0 ? avcodec_find_decoder(c->streams[v]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    // A decoder that cannot take the parameters or open is freed, which nulls it, so the read loop
    // below never runs.
    if (decoder && (avcodec_parameters_to_context(decoder, c->streams[v]->codecpar) < 0 ||
                    avcodec_open2(decoder, codec, nullptr) < 0))
        avcodec_free_context(&decoder);
    AVFrame* frame = av_frame_alloc();
    // Each received frame overwrites out, so after the final drain it holds the last frame. A
    // frame whose converter cannot be made is skipped and keeps the earlier picture.
    auto keep = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            if (!sws) continue;
            out.width = frame->width;
            out.height = frame->height;
            // One plane with stride exactly width*3 gives rows without padding. Source and
            // destination sizes match, so only the pixel format changes, and SWS_POINT samples
            // without blending.
            out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0);
            uint8_t* planes[1] = {out.rgb.data()};
            const int strides[1] = {out.width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(sws);
        }
    };
    AVPacket* pkt = av_packet_alloc();
    while (decoder && av_read_frame(c, pkt) >= 0) {
        if (pkt->stream_index == v && avcodec_send_packet(decoder, pkt) >= 0) keep();
        av_packet_unref(pkt);
    }
    if (decoder) {
        // A null packet starts draining, so the frames the decoder still holds come out through
        // keep.
        avcodec_send_packet(decoder, nullptr);
        keep();
        avcodec_free_context(&decoder);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&c);
    return out;
}

// Reads every packet: a fragmented capture has no length in its header.
inline Movie readMovie(const std::string& path) {
    Movie m;
    AVFormatContext* c = nullptr;
    if (avformat_open_input(&c, path.c_str(), nullptr, nullptr) < 0) return m;
    // opened is true only when stream info was found, but the packets are read either way.
    m.opened = avformat_find_stream_info(c, nullptr) >= 0;
    const int v = av_find_best_stream(c, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(c, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v >= 0) {
        const auto* p = c->streams[v]->codecpar;
        // Aggregate order is codec, width, height, sampleRate, channels, seconds.
        m.video = {p->codec_id, p->width, p->height, 0, 0, 0};
    }
    if (a >= 0) {
        const auto* p = c->streams[a]->codecpar;
        m.audio = {p->codec_id, 0, 0, p->sample_rate, p->ch_layout.nb_channels, 0};
    }
    AVCodecContext* decoder = nullptr;
    if (a >= 0) {
        // With no decoder for the audio codec, sound stays empty but the track length is still
        // measured.
        if (const AVCodec* codec = avcodec_find_decoder(c->streams[a]->codecpar->codec_id)) {
            decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, c->streams[a]->codecpar);
            if (avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
        }
    }
    AVFrame* frame = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0)
            if (frame->format == AV_SAMPLE_FMT_FLTP) {
                const float* left = reinterpret_cast<const float*>(frame->data[0]);
                m.sound.insert(m.sound.end(), left, left + frame->nb_samples);
            }
    };
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(c, pkt) >= 0) {
        const AVStream* s = c->streams[pkt->stream_index];
        // A packet ends at (pts + duration) * time base; e.g. pts 90000 and duration 3000 at
        // 1/90000 gives about 1.033 s. Taking the maximum keeps out-of-order packets from
        // shortening a track.
        const double end = (pkt->pts + pkt->duration) * av_q2d(s->time_base);
        if (pkt->stream_index == v) m.video.seconds = std::max(m.video.seconds, end);
        if (pkt->stream_index == a) {
            m.audio.seconds = std::max(m.audio.seconds, end);
            if (decoder && avcodec_send_packet(decoder, pkt) >= 0) take();
        }
        av_packet_unref(pkt);
    }
    if (decoder) {
        avcodec_send_packet(decoder, nullptr);
        take();
        avcodec_free_context(&decoder);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&c);
    return m;
}

inline std::vector<std::filesystem::path> filesEndingWith(const std::filesystem::path& folder,
                                                          const std::string& suffix) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With an error code the constructor does not throw; a missing folder gives an empty list.
    for (const auto& f : std::filesystem::recursive_directory_iterator(folder, ec)) {
        const std::string name = f.path().filename().string();
        // Compares the name's tail with the suffix: ".mp4" matches a.mp4 but not a.mp4.part. Only
        // regular files are listed.
        if (f.is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(f.path());
    }
    return out;
}

}  // namespace kvrtest
