// From the stop to the MP4: a synthetic on-demand capture of 10 minutes (KVR_BENCH_MINUTES to change it)
// is made as the recorder makes it, then turned into the MP4 by the remux the client runs at the stop,
// against re-encoding the same capture at the MP4's settings (decode, then H.264 and AAC again). Prints
// both times and their ratio, with the load average at the start. A plain program: one run of each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "record/KVRMergeMediaFile.h"
#include "record/KVRMovieEncoder.h"
#include "record/KVRRecordQuality.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times how long a synthetic recorder capture takes to become an MP4 through the client's remux,
// against a full decode and re-encode of the same capture with FFmpeg. makeCapture writes the
// capture through KVRMovieEncoder at the settings of KVRRecordQuality::forRQT(2). main then times
// KVRMergeMediaFile on that capture, and after it reencode, which decodes every stream, encodes it
// again as H.264 or AAC and hands the packets to drain for a fast-start MP4. All files live in one
// temporary folder named after the process id, which main removes at the end; the load average is
// the first line of /proc/loadavg.
std::string loadAverage() {
    std::string line;
    std::getline(std::ifstream("/proc/loadavg"), line);
    return line;
}

// Fractional seconds on the steady clock, so changes to the wall clock during a run do not alter
// the figures.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A lecture window: a still page whose marker moves once a second, and a voice tone.
bool makeCapture(const std::string& path, int minutes) {
    // The capture and reencode both take their bit rates from forRQT(2), so the two MP4s are
    // compared at the same video rate; the audio rate here is the per-channel rate times
    // kChannels.
    const auto quality = KVRRecordQuality::forRQT(2);
    KVRMovieSettings settings;
    settings.videoBitRate = quality.videoBitRate;
    settings.audioSampleRate = quality.audioSampleRate;
    settings.audioBitRate = quality.audioBitRatePerChannel * KVRRecordQuality::kChannels;
    KVRMovieEncoder encoder;
    std::string error;
    if (!encoder.open(path, settings, error)) {
        std::fprintf(stderr, "bench_record_merge: %s\n", error.c_str());
        return false;
    }
    const int width = 1280, height = 800, fps = settings.fps;
    // One second of voice at the encoder's mix rate, reused for every second: a sawtooth of 80
    // steps from -4000 up to 3900.
    std::vector<int16_t> voice(KVRMovieEncoder::kMixRate);
    for (size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<int16_t>(((i * 11) % 80) * 100 - 4000);
    for (int second = 0; second < minutes * 60; ++second) {
        auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * height * 4, 0xf0);
        // The marker is a 60x60 block in rows 100 to 159 whose left edge moves 37 pixels a second
        // and wraps within width - 60; at second 40 it starts at 1480 % 1220 = 260. Only the first
        // byte of each 4-byte pixel is darkened.
        for (int y = 100; y < 160; ++y)
            for (int x = (second * 37) % (width - 60); x < (second * 37) % (width - 60) + 60; ++x)
                (*pixels)[(size_t(y) * width + x) * 4] = 0x20;
        const KVRScreenFrame frame{width, height, width * 4, pixels, Clock::now()};
        // Each still picture is written fps times with the indices second * fps + k, so at second
        // 2 the copy with k = 4 gets 2 * fps + 4; the second of audio follows its pictures.
        for (int k = 0; k < fps; ++k)
            if (!encoder.writePicture(frame, int64_t(second) * fps + k)) return false;
        if (!encoder.writeAudio(voice)) return false;
    }
    return encoder.close();
}

// Per input stream: its decoder, the encoder that replaces it and the output stream. nextAudioPts
// counts the audio samples already sent to the encoder.
struct Codec {
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* out = nullptr;
    int64_t nextAudioPts = 0;
};

// Takes every packet the encoder has ready, rescales it from the encoder's time base to the output
// stream's, which the muxer may change in avformat_write_header, and writes it interleaved. A
// failed write turns the result false, but the loop keeps draining.
bool drain(AVFormatContext* out, Codec& c) {
    AVPacket* p = av_packet_alloc();
    int rc;
    bool ok = true;
    while ((rc = avcodec_receive_packet(c.encoder, p)) == 0) {
        av_packet_rescale_ts(p, c.encoder->time_base, c.out->time_base);
        p->stream_index = c.out->index;
        ok = av_interleaved_write_frame(out, p) >= 0 && ok;
    }
    av_packet_free(&p);
    return ok;
}

// Decodes the capture and encodes both streams again at the MP4's settings into a fast-start MP4.
bool reencode(const std::string& input, const std::string& output) {
    const auto quality = KVRRecordQuality::forRQT(2);
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, input.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(in, nullptr);
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mp4", output.c_str());
    // One Codec per input stream, at the input's index, so that each packet read below is routed
    // by its stream_index.
    std::vector<Codec> codecs(in->nb_streams);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        Codec& c = codecs[i];
        const AVCodec* dec = avcodec_find_decoder(par->codec_id);
        c.decoder = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(c.decoder, par);
        c.decoder->pkt_timebase = in->streams[i]->time_base;
        avcodec_open2(c.decoder, dec, nullptr);
        // Video becomes libx264 4:2:0 at 30 fps with a key frame every 30 and no B-frames; every
        // stream that is not video is encoded as stereo planar-float AAC at the input's sample
        // rate.
        const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        const AVCodec* enc = video ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_AAC);
        c.encoder = avcodec_alloc_context3(enc);
        if (video) {
            c.encoder->width = par->width;
            c.encoder->height = par->height;
            c.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            c.encoder->time_base = AVRational{1, 30};
            c.encoder->framerate = AVRational{30, 1};
            c.encoder->gop_size = 30;
            c.encoder->max_b_frames = 0;
            c.encoder->bit_rate = quality.videoBitRate;
            av_opt_set(c.encoder->priv_data, "preset", "veryfast", 0);
        } else {
            c.encoder->sample_rate = par->sample_rate;
            c.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&c.encoder->ch_layout, 2);
            c.encoder->bit_rate = quality.audioBitRatePerChannel * 2;
            c.encoder->time_base = AVRational{1, par->sample_rate};
        }
        // MP4 keeps the codec setup in the stream's extradata, which the encoder fills only with
        // this flag.
        c.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c.encoder, enc, nullptr) < 0) return false;
        c.out = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(c.out->codecpar, c.encoder);
        c.out->time_base = c.encoder->time_base;
    }
    if (avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    AVDictionary* options = nullptr;
    // Fast start moves the index to the front of the file when the trailer is written, so that
    // rewrite is part of the timed work.
    av_dict_set(&options, "movflags", "+faststart", 0);
    if (avformat_write_header(out, &options) < 0) return false;
    av_dict_free(&options);
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    bool ok = true;
    auto pass = [&](Codec& c) {
        while (avcodec_receive_frame(c.decoder, f) == 0) {
            if (c.encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
                // Video timestamps move from the input's packet time base to 1/30; in a 1/90000
                // base, 6000 becomes 2.
                f->pts = av_rescale_q(f->best_effort_timestamp, c.decoder->pkt_timebase, c.encoder->time_base);
            } else {
                // Audio timestamps count samples: after two frames of 1024 the next is 2048,
                // gapless whatever the input's timestamps were.
                f->pts = c.nextAudioPts;
                c.nextAudioPts += f->nb_samples;
            }
            // Clearing the decoded picture type lets the encoder choose its own frame types
            // instead of following the input's.
            f->pict_type = AV_PICTURE_TYPE_NONE;
            ok = avcodec_send_frame(c.encoder, f) >= 0 && drain(out, c) && ok;
            av_frame_unref(f);
        }
    };
    while (av_read_frame(in, p) >= 0) {
        Codec& c = codecs[static_cast<size_t>(p->stream_index)];
        if (avcodec_send_packet(c.decoder, p) >= 0) pass(c);
        av_packet_unref(p);
    }
    // At the end of input each decoder is flushed with a null packet and each encoder with a null
    // frame, so the frames and packets they still hold reach the file before the trailer.
    for (auto& c : codecs) {
        avcodec_send_packet(c.decoder, nullptr);
        pass(c);
        avcodec_send_frame(c.encoder, nullptr);
        ok = drain(out, c) && ok;
        avcodec_free_context(&c.decoder);
        avcodec_free_context(&c.encoder);
    }
    ok = av_write_trailer(out) >= 0 && ok;
    av_frame_free(&f);
    av_packet_free(&p);
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return ok;
}
}  // namespace

int main() {
    const char* minutesText = std::getenv("KVR_BENCH_MINUTES");
    // At least one minute: "0" or a value that is not a number gives 1.
    const int minutes = minutesText ? std::max(1, std::atoi(minutesText)) : 10;
    av_log_set_level(AV_LOG_ERROR);
    std::printf("load average at start: %s\n", loadAverage().c_str());
    const fs::path dir = fs::temp_directory_path() / ("kvr-bench-merge-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string capture = (dir / "capture_temp.mov").string();

    auto start = Clock::now();
    if (!makeCapture(capture, minutes)) {
        std::fprintf(stderr, "bench_record_merge: the capture could not be made\n");
        return 1;
    }
    std::printf("capture of %d min made in %.1f s (%.1f MiB)\n", minutes, secondsSince(start),
                double(fs::file_size(capture)) / (1 << 20));

    start = Clock::now();
    KVRMergeMediaFile merge;
    // Timed from the call through wait(), so the figure covers the whole job; it counts as done
    // only when wait reports Finished.
    merge.mergeToMP4(capture, std::string(), (dir / "remux.mp4").string());
    const bool merged = merge.wait() == KVRMergeMediaFile::Finished;
    const double remux = secondsSince(start);

    start = Clock::now();
    const bool reencoded = reencode(capture, (dir / "reencode.mp4").string());
    const double again = secondsSince(start);

    std::printf("stop to MP4 (remux)        : %.2f s%s (goal <= 3 s)\n", remux, merged ? "" : " FAILED");
    std::printf("re-encoding at MP4 settings: %.2f s%s\n", again, reencoded ? "" : " FAILED");
    // For example, 30 s of re-encoding against a 1.5 s remux prints 20.0 x.
    if (remux > 0) std::printf("re-encoding / remux        : %.1f x\n", again / remux);
    std::printf("load average at end: %s\n", loadAverage().c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return merged && reencoded ? 0 : 1;
}
