/*
 * Encodes a live recording into a fragmented QuickTime movie: H.264 from BGRA screen frames, plus
 * optional stereo AAC made from mono 16-bit mix samples. The calls must come in order: open builds
 * the codecs and container and writes the header, writePicture and writeAudio feed data, and close
 * flushes the encoders and writes the trailer. A failed encode sets failed_, after which every
 * write returns false until the next open. release frees all state and runs from open, close, a
 * failed open and the destructor.
 */
#include "record/KVRMovieEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "app/KVRLog.h"

namespace {
std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}
}  // namespace

KVRMovieEncoder::~KVRMovieEncoder() {
    // A movie still open gets its trailer here before everything is freed.
    if (out_) close();
    release();
}

// Each pointer is nulled once it is freed, so release can run again and again, including right
// after close.
void KVRMovieEncoder::release() {
    // This is forgotten so that a buffer from an earlier movie is never taken for a repeat.
    converted_.reset();
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    swr_free(&swr_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    if (out_) {
        if (out_->pb) avio_closep(&out_->pb);
        avformat_free_context(out_);
        out_ = nullptr;
    }
}

bool KVRMovieEncoder::open(const std::string& path, const KVRMovieSettings& settings, std::string& error) {
    release();
    settings_ = settings;
    failed_ = false;
    audioPts_ = 0;
    // The message goes to both error and error_, and everything is freed, so a failed open leaves
    // no half-built encoder.
    auto fail = [&](std::string why) {
        error = error_ = std::move(why);
        release();
        return false;
    };
    // 4:2:0 chroma has half the width and height, so odd sizes are refused. Example: 1366×768
    // passes, 1365×768 does not.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 || settings.fps <= 0)
        return fail("the picture size must be positive and even");
    if (int rc = avformat_alloc_output_context2(&out_, nullptr, "mov", path.c_str()); rc < 0 || !out_)
        return fail("cannot make the movie container: " + avError(rc));
    // Fragments are flushed as they are made.
    out_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    // This is two seconds in AV_TIME_BASE units. It caps how long the muxer buffers one stream
    // while it waits for the other.
    out_->max_interleave_delta = 2 * AV_TIME_BASE;

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!h264) return fail("no H.264 encoder");
    video_ = avcodec_alloc_context3(h264);
    video_->width = settings.width;
    video_->height = settings.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = AVRational{1, settings.fps};
    video_->framerate = AVRational{settings.fps, 1};
    video_->gop_size = settings.fps;  // a key frame, and so a fragment, every second
    // Without B-frames, packets leave the encoder in the order the pictures went in.
    video_->max_b_frames = 0;
    // A set bit rate caps peaks at twice that rate. Example: 2,000,000 gives a max rate and buffer
    // of 4,000,000 bits. Without a set bit rate, crf sets a constant quality instead.
    if (settings.videoBitRate > 0) {
        video_->bit_rate = settings.videoBitRate;
        video_->rc_max_rate = settings.videoBitRate * 2;
        video_->rc_buffer_size = static_cast<int>(settings.videoBitRate * 2);
    }
    av_opt_set(video_->priv_data, "preset", "veryfast", 0);
    if (settings.videoBitRate <= 0) av_opt_set_int(video_->priv_data, "crf", settings.crf, 0);
    // The codec headers go once into the container's header, as mov wants, rather than into the
    // stream.
    video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(video_, h264, nullptr); rc < 0) return fail("cannot open H.264: " + avError(rc));
    videoStream_ = avformat_new_stream(out_, nullptr);
    // The parameters are copied after avcodec_open2, once the encoder has filled in its extradata.
    avcodec_parameters_from_context(videoStream_->codecpar, video_);
    videoStream_->time_base = video_->time_base;

    // picture_ is the one YUV frame that every picture is converted into.
    picture_ = av_frame_alloc();
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = settings.width;
    picture_->height = settings.height;
    if (av_frame_get_buffer(picture_, 0) < 0) return fail("out of memory");

    // A sample rate of zero or less means the movie gets no sound track.
    if (settings.audioSampleRate > 0) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) return fail("no AAC encoder");
        audio_ = avcodec_alloc_context3(aac);
        audio_->sample_rate = settings.audioSampleRate;
        audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&audio_->ch_layout, 2);
        audio_->bit_rate = settings.audioBitRate > 0 ? settings.audioBitRate : 128000;
        // With one sample per tick, audioPts_ is simply a count of the samples encoded.
        audio_->time_base = AVRational{1, settings.audioSampleRate};
        audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int rc = avcodec_open2(audio_, aac, nullptr); rc < 0) return fail("cannot open AAC: " + avError(rc));
        audioStream_ = avformat_new_stream(out_, nullptr);
        avcodec_parameters_from_context(audioStream_->codecpar, audio_);
        audioStream_->time_base = audio_->time_base;

        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        // The resampler turns mono S16 at kMixRate into stereo planar float at the encoder's rate.
        if (swr_alloc_set_opts2(&swr_, &audio_->ch_layout, AV_SAMPLE_FMT_FLTP, settings.audioSampleRate, &mono,
                                AV_SAMPLE_FMT_S16, kMixRate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0)
            return fail("cannot set up the resampler");
        // AAC takes frames of exactly frame_size samples, so converted samples collect here until
        // whole frames are ready.
        fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, audio_->frame_size * 4);
        sound_ = av_frame_alloc();
        sound_->format = AV_SAMPLE_FMT_FLTP;
        sound_->nb_samples = audio_->frame_size;
        sound_->sample_rate = audio_->sample_rate;
        av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
        if (!fifo_ || av_frame_get_buffer(sound_, 0) < 0) return fail("out of memory");
    }

    if (int rc = avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return fail("cannot create " + path + ": " + avError(rc));
    AVDictionary* options = nullptr;
    // empty_moov puts the header first and frag_keyframe starts a fragment at each key frame.
    // Together with gop_size this gives a fragment every second.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int rc = avformat_write_header(out_, &options);
    av_dict_free(&options);
    if (rc < 0) return fail("cannot write the movie header: " + avError(rc));
    error_.clear();
    // A fragmented movie's header is written before any sample, so a track cannot start late: the sound
    // starts at 0 s with silence up to its first mixed sample.
    if (audio_ && settings.audioStartSeconds > 0) {
        // The silence is audioStartSeconds × kMixRate zero samples, rounded. Example: 1.5 s gives
        // 1.5 × kMixRate samples.
        const std::vector<int16_t> silence(static_cast<size_t>(std::llround(settings.audioStartSeconds * kMixRate)), 0);
        if (!writeAudio(silence)) return fail(error_);
    }
    return true;
}

bool KVRMovieEncoder::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    // A null frame starts the flush. AVERROR_EOF, meaning it was already flushed, is not treated
    // as an error.
    if (int rc = avcodec_send_frame(codec, frame); rc < 0 && rc != AVERROR_EOF) {
        error_ = "encoding failed: " + avError(rc);
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    int rc;
    // Every packet that is ready is written. The loop ends when the encoder wants more input or
    // has fully drained.
    while ((rc = avcodec_receive_packet(codec, packet)) == 0) {
        // A picture lasts one slot; the muxer would otherwise guess the last one of each fragment.
        if (packet->duration == 0 && codec == video_) packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (int w = av_interleaved_write_frame(out_, packet); w < 0) {
            error_ = "writing the movie failed: " + avError(w);
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}

bool KVRMovieEncoder::writePicture(const KVRScreenFrame& frame, int64_t slot) {
    if (!out_ || failed_) return false;
    // An unusable frame is skipped without counting as a failure, and its slot simply gets no
    // picture.
    if (!frame.isUsable()) return true;
    // A buffer the encoder still holds is copied, not written over; the copy serves a repeat as it is.
    if (av_frame_make_writable(picture_) < 0) return false;
    // The same pixel buffer as last time is already converted in picture_, so only the timestamp
    // changes. Example: slot 90 at 30 fps plays at 3 s.
    if (frame.pixels == converted_) {
        picture_->pts = slot;
        if (!encode(video_, videoStream_, picture_)) failed_ = true;
        return !failed_;
    }
    int w = settings_.width, h = settings_.height, x = 0, y = 0;
    if (settings_.letterbox) {
        // The frame is fit inside and centred. Example: 1920×1200 into 1280×720 gives scale 0.6, w
        // 1152, h 720, x 64, y 0.
        const double scale = std::min(double(settings_.width) / frame.width, double(settings_.height) / frame.height);
        w = std::max(2, static_cast<int>(frame.width * scale) & ~1);
        h = std::max(2, static_cast<int>(frame.height * scale) & ~1);
        // Even offsets let x/2 and y/2 land on whole chroma samples.
        x = ((settings_.width - w) / 2) & ~1;
        y = ((settings_.height - h) / 2) & ~1;
        // The bars are painted over the whole frame only when the picture does not fill it.
        // Without letterbox, the picture is stretched to the full size.
        if (w != settings_.width || h != settings_.height) {
            // Black bars: luma 16, chroma 128 (video range).
            for (int row = 0; row < settings_.height; ++row)
                std::fill_n(picture_->data[0] + row * picture_->linesize[0], settings_.width, uint8_t{16});
            for (int plane = 1; plane < 3; ++plane)
                for (int row = 0; row < settings_.height / 2; ++row)
                    std::fill_n(picture_->data[plane] + row * picture_->linesize[plane], settings_.width / 2,
                                uint8_t{128});
        }
    }
    // A new scaler is made only when the source or target size changes.
    sws_ = sws_getCachedContext(sws_, frame.width, frame.height, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) {
        error_ = "cannot convert the picture";
        return false;
    }
    const uint8_t* src[1] = {frame.pixels->data()};
    const int srcStride[1] = {frame.bytesPerRow};
    // The destination planes start at the letterbox origin, with the chroma planes at half the
    // offset.
    uint8_t* dst[3] = {picture_->data[0] + y * picture_->linesize[0] + x,
                       picture_->data[1] + (y / 2) * picture_->linesize[1] + x / 2,
                       picture_->data[2] + (y / 2) * picture_->linesize[2] + x / 2};
    sws_scale(sws_, src, srcStride, 0, frame.height, dst, picture_->linesize);
    converted_ = frame.pixels;
    picture_->pts = slot;
    if (!encode(video_, videoStream_, picture_)) failed_ = true;
    return !failed_;
}

bool KVRMovieEncoder::encodeAudioFifo(bool flush) {
    // Only full frames are encoded, except on a flush. Example: frame_size 1024 and 2500 queued
    // give two frames, and 452 samples wait.
    while (av_audio_fifo_size(fifo_) >= audio_->frame_size || (flush && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(audio_->frame_size, av_audio_fifo_size(fifo_));
        if (av_frame_make_writable(sound_) < 0) return false;
        sound_->nb_samples = n;
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_->data), n) < n) return false;
        sound_->pts = audioPts_;
        audioPts_ += n;
        if (!encode(audio_, audioStream_, sound_)) return false;
    }
    return true;
}

bool KVRMovieEncoder::writeAudio(std::span<const int16_t> samples) {
    if (!out_ || failed_) return false;
    if (!audio_ || samples.empty()) return true;
    const int inCount = static_cast<int>(samples.size());
    // This bound includes the samples the resampler may still be holding from earlier calls.
    const int outMax = swr_get_out_samples(swr_, inCount);
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, 2, outMax, AV_SAMPLE_FMT_FLTP, 0) < 0) return false;
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples.data())};
    const int got = swr_convert(swr_, converted, outMax, in, inCount);
    // got can be lower than outMax, because the resampler keeps some samples back for later.
    bool ok = got >= 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got) == got;
    av_freep(&converted[0]);
    av_freep(&converted);
    ok = ok && encodeAudioFifo(false);
    if (!ok) {
        // Any earlier, more specific message is kept.
        if (error_.empty()) error_ = "encoding the sound failed";
        failed_ = true;
    }
    return ok;
}

bool KVRMovieEncoder::close() {
    if (!out_) return false;
    // After a failure the sound is not flushed, but the picture is still flushed and the trailer
    // written, and close still reports false.
    bool ok = !failed_;
    if (audio_ && ok) {
        // What the resampler still holds.
        const int outMax = swr_get_out_samples(swr_, 0);
        if (outMax > 0) {
            uint8_t** converted = nullptr;
            if (av_samples_alloc_array_and_samples(&converted, nullptr, 2, outMax, AV_SAMPLE_FMT_FLTP, 0) >= 0) {
                const int got = swr_convert(swr_, converted, outMax, nullptr, 0);
                if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got);
                av_freep(&converted[0]);
                av_freep(&converted);
            }
        }
        // The order matters: first the resampler's tail, then the FIFO including a short last
        // frame, and only then the encoder's flush.
        ok = encodeAudioFifo(true) && encode(audio_, audioStream_, nullptr);
    }
    // encode comes first in this expression so that the picture is flushed even when the sound
    // failed.
    ok = encode(video_, videoStream_, nullptr) && ok;
    if (int rc = av_write_trailer(out_); rc < 0) {
        error_ = "cannot finish the movie: " + avError(rc);
        ok = false;
    }
    // out_ is nulled here, so the destructor does not close the movie a second time.
    release();
    return ok;
}
