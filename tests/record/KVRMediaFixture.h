/*
 * Test helpers that build and inspect movie files through libavformat and libavcodec. writeCapture
 * encodes a short capture, pushing each frame through drain, which writes every packet the encoder
 * yields, and it flushes each encoder with a null frame before the trailer. probe reads stream
 * types, sizes and durations from the container, and streamEnds finds where the last video and
 * audio packets end by reading every packet. firstEvents decodes every stream to find when the
 * picture first turns bright and the sound first turns loud. Each reader opens, scans and closes
 * the file on its own and returns defaults when the file will not open.
 */
#pragma once
// Small movies made in the test: H.264 picture frames of one grey level each, optionally with AAC
// sound, in a QuickTime container, as the screen recorder writes its capture.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kvrtest {
// One stream as the container reports it; seconds stays 0 when the stream has no duration.
struct StreamInfo {
    AVMediaType type;
    AVCodecID codec;
    int width = 0, height = 0, sampleRate = 0;
    double seconds = 0;
};

inline std::vector<StreamInfo> probe(const std::string& path) {
    std::vector<StreamInfo> out;
    AVFormatContext* c = nullptr;
    // A file that will not open gives an empty list, so callers see zero streams.
    if (avformat_open_input(&c, path.c_str(), nullptr, nullptr) < 0) return out;
    // Fills in stream parameters a bare header may lack; its result is not checked, so the loop
    // reports whatever is known.
    avformat_find_stream_info(c, nullptr);
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        const AVStream* s = c->streams[i];
        StreamInfo info{s->codecpar->codec_type, s->codecpar->codec_id};
        info.width = s->codecpar->width;
        info.height = s->codecpar->height;
        info.sampleRate = s->codecpar->sample_rate;
        // Duration is counted in time-base ticks; 20 ticks at 1/10 give 2 s.
        if (s->duration != AV_NOPTS_VALUE) info.seconds = s->duration * av_q2d(s->time_base);
        out.push_back(info);
    }
    avformat_close_input(&c);
    return out;
}

// Where the last packet of the first video and the first audio stream ends, in seconds, read packet by
// packet: a fragmented capture has no length in its header.
struct StreamEnds {
    double video = 0, audio = 0;
};

inline StreamEnds streamEnds(const std::string& path) {
    StreamEnds ends;
    AVFormatContext* c = nullptr;
    if (avformat_open_input(&c, path.c_str(), nullptr, nullptr) < 0) return ends;
    avformat_find_stream_info(c, nullptr);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(c, p) >= 0) {
        const AVStream* s = c->streams[p->stream_index];
        // pts plus duration is where the packet stops; a packet at pts 19 lasting 1 tick at 1/10
        // ends at 2.0 s.
        const double end = double(p->pts + p->duration) * av_q2d(s->time_base);
        // The maximum over all packets is kept, since interleaving and reordering need not put the
        // latest end last.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ends.video = std::max(ends.video, end);
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ends.audio = std::max(ends.audio, end);
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&c);
    return ends;
}

// Encodes everything the encoder gives into the stream, `frame` null to flush.
inline bool drain(AVCodecContext* enc, AVFrame* frame, AVFormatContext* out, AVStream* st) {
    // If the encoder refuses the frame, nothing is written and false is returned.
    if (avcodec_send_frame(enc, frame) < 0) return false;
    AVPacket* p = av_packet_alloc();
    while (avcodec_receive_packet(enc, p) == 0) {
        // Each picture lasts one tick, so that the movie's length counts its last picture too.
        if (p->duration == 0 && enc->codec_type == AVMEDIA_TYPE_VIDEO) p->duration = 1;
        // Encoder ticks become stream ticks; the muxer may change the stream time base when it
        // writes the header, so the two can differ.
        av_packet_rescale_ts(p, enc->time_base, st->time_base);
        p->stream_index = st->index;
        // The interleaving writer takes the packet's reference and leaves p blank for the next
        // receive.
        av_interleaved_write_frame(out, p);
    }
    av_packet_free(&p);
    return true;
}

// `seconds` of 10 fps 64 × 48 picture; with sound, as many seconds of 48 kHz stereo AAC silence.
// False when this machine's libavcodec has no H.264 encoder.
inline bool writeCapture(const std::string& path, int seconds, bool withSound) {
    const AVCodec* h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!h264) return false;
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mov", path.c_str());
    AVCodecContext* v = avcodec_alloc_context3(h264);
    v->width = 64;
    v->height = 48;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    // A 1/10 time base makes each pts step one tenth of a second, matching 10 fps.
    v->time_base = {1, 10};
    v->framerate = {10, 1};
    // A key frame every 10 pictures, one a second.
    v->gop_size = 10;
    av_opt_set(v->priv_data, "preset", "ultrafast", 0);
    // Containers such as mov want codec headers in the stream header rather than in the packets,
    // so the flag must be set before opening.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(v, h264, nullptr) < 0) return false;
    AVStream* vs = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(vs->codecpar, v);
    vs->time_base = v->time_base;

    AVCodecContext* a = nullptr;
    AVStream* as = nullptr;
    if (withSound) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        a = avcodec_alloc_context3(aac);
        a->sample_rate = 48000;
        // Planar float is the sample format the AAC encoder takes.
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&a->ch_layout, 2);
        a->bit_rate = 64000;
        a->time_base = {1, 48000};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(a, aac, nullptr) < 0) return false;
        as = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(as->codecpar, a);
        as->time_base = a->time_base;
    }
    avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(out, nullptr) < 0) return false;

    AVFrame* f = av_frame_alloc();
    f->format = v->pix_fmt;
    f->width = v->width;
    f->height = v->height;
    av_frame_get_buffer(f, 0);
    // 10 pictures a second, picture i at pts i in the 1/10 time base.
    for (int i = 0; i < seconds * 10; ++i) {
        // The encoder may still hold the previous buffer, so the frame is made writable before
        // each fill.
        av_frame_make_writable(f);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? 24 : 48); ++y)
                std::fill_n(f->data[plane] + y * f->linesize[plane], plane ? 32 : 64, uint8_t(plane ? 128 : i * 5));
        f->pts = i;
        drain(v, f, out, vs);
    }
    // A null frame flushes the pictures the video encoder still holds before any sound is encoded.
    drain(v, nullptr, out, vs);
    if (a) {
        AVFrame* s = av_frame_alloc();
        s->format = a->sample_fmt;
        // frame_size is set by the encoder when it opens, 1024 samples for AAC.
        s->nb_samples = a->frame_size;
        av_channel_layout_copy(&s->ch_layout, &a->ch_layout);
        av_frame_get_buffer(s, 0);
        // Whole frames only: 2 s at 48 kHz is 96000 samples, 93.75 frames of 1024, so 94 frames
        // are sent and the last runs past the end.
        for (int64_t pts = 0; pts < int64_t(seconds) * 48000; pts += a->frame_size) {
            av_frame_make_writable(s);
            // Zeroes both channel planes of the frame.
            av_samples_set_silence(s->data, 0, s->nb_samples, 2, a->sample_fmt);
            s->pts = pts;
            drain(a, s, out, as);
        }
        drain(a, nullptr, out, as);
        av_frame_free(&s);
        avcodec_free_context(&a);
    }
    av_write_trailer(out);
    av_frame_free(&f);
    avcodec_free_context(&v);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return true;
}
// When a movie first shows a bright picture (centre luma above 128) and first sounds loud (a decoded
// sample above 0.1 of full scale), in seconds; -1 when it never does.
struct FirstEvents {
    double brightPicture = -1;
    double loudSound = -1;
};

inline FirstEvents firstEvents(const std::string& path) {
    FirstEvents found;
    AVFormatContext* c = nullptr;
    if (avformat_open_input(&c, path.c_str(), nullptr, nullptr) < 0) return found;
    avformat_find_stream_info(c, nullptr);
    // One decoder per stream, indexed like the streams; a stream with no decoder keeps a null
    // slot, and its packets are skipped.
    std::vector<AVCodecContext*> decoders(c->nb_streams, nullptr);
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        const AVCodec* codec = avcodec_find_decoder(c->streams[i]->codecpar->codec_id);
        if (!codec) continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], c->streams[i]->codecpar);
        // Giving the decoder the stream time base lets best_effort_timestamp be read in that base.
        decoders[i]->pkt_timebase = c->streams[i]->time_base;
        // A decoder that will not open is freed, which leaves its slot null.
        if (avcodec_open2(decoders[i], codec, nullptr) < 0) avcodec_free_context(&decoders[i]);
    }
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    // Drains every frame the decoder has ready; each kind of event is recorded only the first time
    // it is seen.
    auto look = [&](unsigned index) {
        AVCodecContext* d = decoders[index];
        const double tb = av_q2d(c->streams[index]->time_base);
        while (avcodec_receive_frame(d, f) == 0) {
            const double t = f->best_effort_timestamp * tb;
            if (d->codec_type == AVMEDIA_TYPE_VIDEO && found.brightPicture < 0) {
                // Reads the luma byte at the picture's centre; a value above 128 counts as bright.
                if (f->data[0][(f->height / 2) * f->linesize[0] + f->width / 2] > 128) found.brightPicture = t;
            } else if (d->codec_type == AVMEDIA_TYPE_AUDIO && found.loudSound < 0 && f->format == AV_SAMPLE_FMT_FLTP) {
                const float* s = reinterpret_cast<const float*>(f->data[0]);
                for (int i = 0; i < f->nb_samples; ++i)
                    if (std::abs(s[i]) > 0.1f) {
                        // The frame's start time plus the sample's offset; sample 480 at 48 kHz
                        // adds 10 ms.
                        found.loudSound = t + double(i) / f->sample_rate;
                        break;
                    }
            }
        }
    };
    while (av_read_frame(c, p) >= 0) {
        const auto index = static_cast<unsigned>(p->stream_index);
        // Packets of streams without a decoder, or that the decoder refuses, are dropped without a
        // look.
        if (index < decoders.size() && decoders[index] && avcodec_send_packet(decoders[index], p) >= 0) look(index);
        av_packet_unref(p);
    }
    for (unsigned i = 0; i < decoders.size(); ++i)
        if (decoders[i]) {
            // A null packet makes each decoder give up the frames it still holds, so events in the
            // last frames are found too.
            avcodec_send_packet(decoders[i], nullptr);
            look(i);
            avcodec_free_context(&decoders[i]);
        }
    av_frame_free(&f);
    av_packet_free(&p);
    avformat_close_input(&c);
    return found;
}
}  // namespace kvrtest
