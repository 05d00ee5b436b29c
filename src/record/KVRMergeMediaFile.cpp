/*
 * Remuxes picked streams into a new QuickTime or MP4 container with libavformat, without decoding.
 * copyStreams opens each pick and takes its best stream of the asked kind, leaving out optional
 * picks that are missing. It copies the codec parameters to the new streams and writes the packets
 * in time order across the inputs into a ".part" file, which is renamed over the target only when
 * whole. KVRMergeMediaFile runs one copyStreams at a time on its worker thread and publishes the
 * outcome in the atomic status that a poll on another thread reads.
 */
#include "record/KVRMergeMediaFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <filesystem>
#include <memory>

#include "app/KVRLog.h"

namespace {
struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        // An output's I/O context is opened separately with avio_open, and avformat_free_context
        // does not close it, so it is closed first.
        if (c && c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

struct Source {
    Input input;
    int inIndex = -1;
    AVStream* out = nullptr;
    // Each source holds one packet read ahead, which is what the interleaving loop compares.
    Packet next{av_packet_alloc()};
    bool ended = false;
};

// Reads the next packet of the picked stream; false at the end.
bool readNext(Source& s) {
    for (;;) {
        // The packet is cleared before each read, and packets of the input's other streams are
        // read and dropped until one of the picked stream appears.
        av_packet_unref(s.next.get());
        if (av_read_frame(s.input.get(), s.next.get()) < 0) return false;
        if (s.next->stream_index == s.inIndex) return true;
    }
}

int64_t orderKey(const Source& s) {
    // The decode timestamp is preferred, with the presentation time as the fallback, and a packet
    // with neither sorts as 0. Example: dts 3000 in a 1/90000 time base gives 33333 µs.
    const int64_t ts = s.next->dts != AV_NOPTS_VALUE ? s.next->dts : s.next->pts;
    const AVStream* in = s.input->streams[s.inIndex];
    return ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, in->time_base, AVRational{1, 1000000});
}
}  // namespace

bool KVRRemux::copyStreams(const std::vector<Pick>& picks, const std::string& output, const char* format,
                           bool fastStart, std::string& error) {
    std::vector<Source> sources;
    for (const auto& pick : picks) {
        AVFormatContext* raw = nullptr;
        // If a file cannot be opened, an optional pick is skipped quietly and a required one
        // aborts the whole copy.
        if (int rc = avformat_open_input(&raw, pick.path.c_str(), nullptr, nullptr); rc < 0) {
            if (!pick.required) continue;
            error = "cannot open " + pick.path + ": " + avError(rc);
            return false;
        }
        Source s;
        // The context is owned at once, so every early return below closes the input.
        s.input.reset(raw);
        // A stream-info failure aborts only for a required pick; an optional pick still goes on to
        // look for its stream.
        if (avformat_find_stream_info(raw, nullptr) < 0 && pick.required) {
            error = "cannot read the streams of " + pick.path;
            return false;
        }
        s.inIndex = av_find_best_stream(raw, pick.video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (s.inIndex < 0) {
            if (!pick.required) continue;
            error = std::string("no ") + (pick.video ? "picture" : "sound") + " in " + pick.path;
            return false;
        }
        sources.push_back(std::move(s));
    }
    // This happens only when every pick was optional and none could be used.
    if (sources.empty()) {
        error = "nothing to copy";
        return false;
    }

    const std::string partial = output + ".part";
    AVFormatContext* rawOut = nullptr;
    // The format is named explicitly because the ".part" name gives libavformat no extension to
    // guess from.
    if (int rc = avformat_alloc_output_context2(&rawOut, nullptr, format, partial.c_str()); rc < 0 || !rawOut) {
        error = "cannot make the " + std::string(format) + " container: " + avError(rc);
        return false;
    }
    Output out(rawOut);
    for (auto& s : sources) {
        const AVStream* in = s.input->streams[s.inIndex];
        s.out = avformat_new_stream(out.get(), nullptr);
        if (!s.out || avcodec_parameters_copy(s.out->codecpar, in->codecpar) < 0) {
            error = "cannot add a stream";
            return false;
        }
        // The container picks its own tag for the codec.
        s.out->codecpar->codec_tag = 0;
        // This time base is only a request, since the muxer may change it in
        // avformat_write_header. That is why packets are rescaled against s.out->time_base only
        // when they are written.
        s.out->time_base = in->time_base;
    }
    if (int rc = avio_open(&out->pb, partial.c_str(), AVIO_FLAG_WRITE); rc < 0) {
        error = "cannot create " + partial + ": " + avError(rc);
        return false;
    }
    AVDictionary* options = nullptr;
    // For MP4, faststart rewrites the file at the trailer so that the index comes before the
    // media.
    if (fastStart) av_dict_set(&options, "movflags", "+faststart", 0);
    const int headerRc = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (headerRc < 0) {
        error = "cannot write the header: " + avError(headerRc);
        return false;
    }
    for (auto& s : sources) s.ended = !readNext(s);
    // Packets go out in time order across the inputs, so the muxer never holds a whole file.
    bool ok = true;
    for (;;) {
        Source* earliest = nullptr;
        for (auto& s : sources)
            if (!s.ended && (!earliest || orderKey(s) < orderKey(*earliest))) earliest = &s;
        if (!earliest) break;
        AVPacket* p = earliest->next.get();
        av_packet_rescale_ts(p, earliest->input->streams[earliest->inIndex]->time_base, earliest->out->time_base);
        p->stream_index = earliest->out->index;
        // The byte position refers to the input file, so it is cleared for the output.
        p->pos = -1;
        if (int rc = av_interleaved_write_frame(out.get(), p); rc < 0) {
            error = "cannot write a packet: " + avError(rc);
            ok = false;
            break;
        }
        earliest->ended = !readNext(*earliest);
    }
    if (ok) {
        if (int rc = av_write_trailer(out.get()); rc < 0) {
            error = "cannot finish the file: " + avError(rc);
            ok = false;
        }
    }
    // The .part file is closed, and so flushed, before it is removed or renamed.
    out.reset();
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(partial, ec);
        return false;
    }
    // The rename replaces any existing file at output. If it fails, the partial file is removed
    // and the target is left as it was.
    std::filesystem::rename(partial, output, ec);
    if (ec) {
        error = "cannot move the result to " + output + ": " + ec.message();
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

KVRMergeMediaFile::~KVRMergeMediaFile() {
    // The worker captures `this`, and destroying a joinable std::thread would terminate the
    // program, so the destructor waits for the export.
    if (worker_.joinable()) worker_.join();
}

KVRMergeMediaFile::Status KVRMergeMediaFile::wait() {
    if (worker_.joinable()) worker_.join();
    return getStatus();
}

template <class Work>
void KVRMergeMediaFile::run(Work work) {
    // A new export first waits for the previous one, so the calling thread blocks until that one
    // ends.
    if (worker_.joinable()) worker_.join();
    // Running is set before the thread exists, so a poll right after run never sees the last
    // export's Finished.
    _status = Running;
    worker_ = std::thread([this, work = std::move(work)] {
        std::string error;
        const bool ok = work(error);
        if (!ok) KVRLog("merge : %s", error.c_str());
        // The status is written last, after the log, so a poller that sees Finished or Failed
        // knows the work is over.
        _status = ok ? Finished : Failed;
    });
}

void KVRMergeMediaFile::merge(const std::string& capturedPath, const std::string& audioPath,
                              const std::string& savePath) {
    _movFilePath = savePath;
    run([=](std::string& error) {
        // The WAV is optional: without it, or without sound in it, the movie carries the picture
        // alone.
        return KVRRemux::copyStreams({{capturedPath, true}, {audioPath, false}}, savePath, "mov", false, error);
    });
}

// The capture's own sound is the running mix of the WAV, already encoded; the WAV is not read again.
void KVRMergeMediaFile::mergeToMP4(const std::string& capturedPath, [[maybe_unused]] const std::string& audioPath,
                                   const std::string& savePath) {
    _mp4FilePath = savePath;
    run([=](std::string& error) {
        // The same capture is opened twice, once for the picture and once as an optional sound
        // source.
        return KVRRemux::copyStreams({{capturedPath, true}, {capturedPath, false, false}}, savePath, "mp4", true,
                                     error);
    });
}

void KVRMergeMediaFile::movToMP4(const std::string& capturedPath, const std::string& mp4FilePath) {
    _mp4FilePath = mp4FilePath;
    run([=](std::string& error) {
        // Only the picture is picked, so any sound in the capture is not copied.
        return KVRRemux::copyStreams({{capturedPath, true}}, mp4FilePath, "mp4", true, error);
    });
}
