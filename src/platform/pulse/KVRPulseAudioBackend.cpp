/*
 * Implements the audio back-end on the PulseAudio threaded main loop. create() connects a context
 * and waits under the loop lock until it is ready; every later query locks the loop, starts an
 * asynchronous operation and blocks in Impl::wait until its callback signals. PulseStream wraps
 * one record or playback stream: captured bytes are assembled into 320-byte frames for the input
 * callback, and playback requests are served by a KVROutputFeeder while the queue target grows
 * after underflows and shrinks after a calm. PlayThrough joins one input and one output stream
 * through a locked FIFO of frames.
 */
#include "platform/pulse/KVRPulseAudioBackend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "app/KVRLog.h"
#include "platform/KVROutputFeeder.h"

namespace {

// One channel of signed 16-bit samples at 8000 Hz: 2 bytes per sample, 16000 bytes per second, the
// rate toMs divides by.
const pa_sample_spec kSpec = {PA_SAMPLE_S16LE, KVRAudioBackend::kSampleRate, 1};

// A name cut to 63 bytes without splitting a UTF-8 sequence.
std::string shortName(const char* text) {
    std::string s = text ? text : "";
    if (s.size() <= 63) return s;
    // Bytes of the form 10xxxxxx continue a sequence; stepping back past them puts the cut before
    // a lead byte, so only whole characters stay. Example: if s[63] is the second byte of a
    // two-byte character, n becomes 62 and that character goes.
    size_t n = 63;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace

struct KVRPulseAudioBackend::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Set from Streams::Voice in create(); when true, each stream asks for the phone role and echo
    // cancelling.
    bool voiceStreams = true;
    // How long playback must go without an underflow before onWrite lowers its target by one
    // period.
    std::chrono::milliseconds calmBeforeLowering{20000};

    ~Impl() {
        // The loop thread is stopped first so no callback runs while the context is torn down; the
        // loop is freed last because the context was made on its API.
        if (loop) pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_threaded_mainloop_free(loop);
    }

    // Runs an introspection operation to its end with the loop locked.
    void wait(pa_operation* op) {
        // A null operation (the request could not be sent) returns at once and leaves the caller's
        // result untouched.
        if (!op) return;
        // The caller must hold the loop lock: pa_threaded_mainloop_wait releases it while waiting,
        // letting the loop thread run the operation and its callbacks, whose results are therefore
        // complete when this returns.
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
            loop);
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }
};

namespace {

// One record or playback stream. The main loop lock is held around every callback, so once stop()
// has taken it and disconnected the stream no callback can run any more.
class PulseStream : public KVRAudioStream {
public:
    // The shared Impl keeps the loop and context alive for as long as the stream exists, even
    // after the backend is gone.
    PulseStream(std::shared_ptr<KVRPulseAudioBackend::Impl> impl, bool input) : impl_(std::move(impl)), input_(input) {}
    ~PulseStream() override { stop(); }

    bool open(const std::string& device, KVRAudioBackend::InputCallback in, KVRAudioBackend::OutputCallback out,
              KVRAudioBackend::QueuedCheck queued = {}) {
        inputCb_ = std::move(in);
        // Only playback streams get a feeder; onWrite uses it without a check.
        if (out) feeder_ = std::make_unique<KVROutputFeeder>(std::move(out), std::move(queued));
        // Every libpulse call below runs under the loop lock, which also holds back the state
        // callback until this thread waits.
        pa_threaded_mainloop_lock(impl_->loop);
        // A voice call's streams: a desktop that routes such streams through its echo canceller (the
        // filter heuristics) spares a student without a headset hearing the lecture twice. A server
        // without that filter ignores both properties.
        pa_proplist* props = pa_proplist_new();
        if (impl_->voiceStreams) {
            pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
            pa_proplist_sets(props, PA_PROP_FILTER_WANT, "echo-cancel");
        }
        stream_ = pa_stream_new_with_proplist(impl_->context, input_ ? "Kelvara capture" : "Kelvara playback", &kSpec,
                                              nullptr, props);
        pa_proplist_free(props);
        if (!stream_) {
            pa_threaded_mainloop_unlock(impl_->loop);
            return false;
        }
        pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
        const pa_buffer_attr attr = bufferAttributes();
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        // An empty device name passes null, leaving the choice of device to the server's default.
        const char* dev = device.empty() ? nullptr : device.c_str();
        int rc;
        if (input_) {
            pa_stream_set_read_callback(stream_, &PulseStream::onRead, this);
            rc = pa_stream_connect_record(stream_, dev, &attr, flags);
        } else {
            pa_stream_set_write_callback(stream_, &PulseStream::onWrite, this);
            pa_stream_set_underflow_callback(stream_, &PulseStream::onUnderflow, this);
            rc = pa_stream_connect_playback(stream_, dev, &attr, flags, nullptr, nullptr);
        }
        bool ok = rc == 0;
        // Waits until READY, woken by onState on each change; a FAILED or TERMINATED state ends
        // the wait as a failure.
        while (ok) {
            pa_stream_state_t st = pa_stream_get_state(stream_);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st))
                ok = false;
            else
                pa_threaded_mainloop_wait(impl_->loop);
        }
        if (!ok) {
            KVRLog("Audio stream failed to open : %s", pa_strerror(pa_context_errno(impl_->context)));
            // On failure the callbacks are detached and the stream released, leaving stream_ null
            // for the later stop().
            closeLocked();
        } else if (!input_) {
            // The granted tlength may differ from the one asked for; 240 bytes, for example, is
            // logged as 15 ms.
            if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_))
                KVRLog("audio: playback opened; it keeps up to %u ms queued", toMs(granted->tlength));
        }
        pa_threaded_mainloop_unlock(impl_->loop);
        return ok;
    }

    void stop() override {
        // A second stop(), including the destructor's, finds impl_ already reset and returns.
        if (!impl_) return;
        // libpulse holds this lock around every stream callback, so taking it waits out one that
        // is running.
        pa_threaded_mainloop_lock(impl_->loop);
        closeLocked();
        pa_threaded_mainloop_unlock(impl_->loop);
        // The Impl reference is dropped last, after unlocking; if the backend is already gone this
        // frees the loop and context.
        impl_.reset();
    }

    // Playback in 5 ms periods: the server asks for more once about 10 ms is left and holds 15 ms at
    // most (it may grant less under its own latency rules; the log says what it granted). A frame that arrives waits
    // for the next request (the feeder lets it pass silence not yet handed over) and then for what is queued ahead:
    // about 15 ms at worst, where 20 ms periods cost up to 60. Playback starts as soon as one period is there. Capture
    // hands over each 20 ms frame as it is complete. ADJUST_LATENCY makes these the whole latency, the device's own
    // buffer included, rather than the client's share on top of it.
    static pa_buffer_attr bufferAttributes() {
        pa_buffer_attr attr;
        // The all-ones value leaves the maximum to the server.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = KVRPulseAudioBackend::kPlaybackTargetBytes;
        attr.prebuf = KVRPulseAudioBackend::kPlaybackPeriodBytes;
        attr.minreq = KVRPulseAudioBackend::kPlaybackPeriodBytes;
        attr.fragsize = KVRPulseAudioBackend::kCaptureFragmentBytes;
        return attr;
    }

private:
    void closeLocked() {
        if (!stream_) return;
        // Callbacks are detached before the disconnect so none reaches this object while the
        // stream is torn down.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void onState(pa_stream*, void* self) {
        // Wakes open(), which waits for READY on the same loop.
        pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->impl_->loop, 0);
    }

    static void onRead(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        const void* data = nullptr;
        size_t n = 0;
        // Drains every fragment the server holds now, not only the one this call was announced
        // for.
        while (pa_stream_readable_size(s) > 0) {
            // A failed peek abandons the rest of this round; bytes already placed in frame_ stay
            // there.
            if (pa_stream_peek(s, &data, &n) < 0) return;
            // A zero length means nothing is left to read, so no drop follows.
            if (n == 0) break;
            // A hole (data null) is lost input: deliver it as silence so the frame clock keeps going.
            self->assemble(static_cast<const uint8_t*>(data), n);
            pa_stream_drop(s);
        }
    }

    void assemble(const uint8_t* data, size_t n) {
        while (n > 0) {
            // Takes at most what completes the current frame: with 300 bytes already in frame_ and
            // 100 arriving, 20 finish it and 80 start the next.
            size_t take = std::min(n, KVRAudioBackend::kFrameBytes - filled_);
            if (data)
                std::memcpy(frame_ + filled_, data, take);
            else
                std::memset(frame_ + filled_, 0, take);
            filled_ += take;
            n -= take;
            if (data) data += take;
            // The callback gets frame_ itself, which the next bytes overwrite, so it must copy
            // what it keeps.
            if (filled_ == KVRAudioBackend::kFrameBytes) {
                filled_ = 0;
                inputCb_(frame_, KVRAudioBackend::kFrameBytes);
            }
        }
    }

    // The stream ran dry: this machine is slower to answer than the queue allows, so the queue grows by
    // two periods (up to three frames, as many as the playback buffers of old held). A long calm brings
    // it back down a period at a time, so a passing stall does not cost the rest of the lecture.
    static void onUnderflow(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        // Every underflow restarts the calm period, even when the target is already at its cap.
        self->lastUnderflow_ = std::chrono::steady_clock::now();
        if (self->target_ >= KVRPulseAudioBackend::kPlaybackMaxTargetBytes) return;
        // Two periods up from the current target, never past kPlaybackMaxTargetBytes; an underflow
        // at the cap only resets the timer.
        self->setTarget(s,
                        std::min(self->target_ + 2 * KVRPulseAudioBackend::kPlaybackPeriodBytes,
                                 KVRPulseAudioBackend::kPlaybackMaxTargetBytes),
                        "ran dry");
    }

    void setTarget(pa_stream* s, uint32_t bytes, const char* why) {
        // target_ changes at once, before the server answers, so the next onWrite and onUnderflow
        // compare against what was asked for.
        target_ = bytes;
        pa_buffer_attr attr = bufferAttributes();
        attr.tlength = bytes;
        // The log line gives what the server granted, which may be rounded from what was asked.
        if (pa_operation* op = pa_stream_set_buffer_attr(s, &attr, &PulseStream::onTargetSet, const_cast<char*>(why)))
            pa_operation_unref(op);
    }

    static void onTargetSet(pa_stream* s, int success, void* why) {
        const pa_buffer_attr* granted = success ? pa_stream_get_buffer_attr(s) : nullptr;
        if (!granted) {
            KVRLog("audio: playback queue could not be changed (%s)",
                   pa_strerror(pa_context_errno(pa_stream_get_context(s))));
            return;
        }
        KVRLog("audio: playback %s; it now keeps up to %u ms queued", static_cast<const char*>(why),
               toMs(granted->tlength));
    }

    static unsigned toMs(uint32_t bytes) {
        // Two bytes per sample: 480 bytes give 480000 / 16000 = 30 ms; the 64-bit product cannot
        // overflow.
        return static_cast<unsigned>(bytes * 1000ull / (2 * KVRAudioBackend::kSampleRate));
    }

    static void onWrite(pa_stream* s, size_t nbytes, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        // Lowers the target only while it is above the base and calmBeforeLowering has passed
        // without an underflow; resetting lastUnderflow_ makes each further step wait another full
        // calm period.
        if (self->target_ > KVRPulseAudioBackend::kPlaybackTargetBytes &&
            std::chrono::steady_clock::now() - self->lastUnderflow_ > self->impl_->calmBeforeLowering) {
            self->lastUnderflow_ = std::chrono::steady_clock::now();
            self->setTarget(s,
                            std::max(self->target_ - KVRPulseAudioBackend::kPlaybackPeriodBytes,
                                     KVRPulseAudioBackend::kPlaybackTargetBytes),
                            "kept up");
        }
        // The feeder answers in whole samples; an empty span means the callback gave nothing, so
        // nothing is written.
        const auto bytes = self->feeder_->serve(nbytes);
        if (bytes.empty()) return;
        // written() runs only after a successful write, so bytes the server refused stay pending
        // for the next request.
        if (pa_stream_write(s, bytes.data(), bytes.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        self->feeder_->written(bytes.size());
    }

    std::shared_ptr<KVRPulseAudioBackend::Impl> impl_;
    bool input_;
    pa_stream* stream_ = nullptr;
    KVRAudioBackend::InputCallback inputCb_;
    uint8_t frame_[KVRAudioBackend::kFrameBytes] = {};
    size_t filled_ = 0;
    std::unique_ptr<KVROutputFeeder> feeder_;
    uint32_t target_ = KVRPulseAudioBackend::kPlaybackTargetBytes;  // tlength asked for now
    std::chrono::steady_clock::time_point lastUnderflow_{};
};

// Input on one device played on another, through a small FIFO. When the two clocks drift, the FIFO is
// trimmed to a few frames (input faster) or padded with silence (input slower).
class PlayThrough : public KVRAudioStream {
public:
    bool open(KVRPulseAudioBackend& backend, const std::string& in, const std::string& out) {
        // The output callback hands over the oldest captured frame, or one frame of silence when
        // the FIFO is empty because input runs slower.
        output_ = backend.openOutputOn(out, [this](std::vector<uint8_t>& buf) {
            std::lock_guard lock(mutex_);
            if (fifo_.empty()) {
                buf.resize(KVRAudioBackend::kFrameBytes, 0);
                return;
            }
            // Frames are moved out of the FIFO rather than copied.
            buf = std::move(fifo_.front());
            fifo_.pop_front();
        });
        input_ = backend.openInputOn(in, [this](const uint8_t* data, size_t size) {
            std::lock_guard lock(mutex_);
            // At most six frames (120 ms) are kept; when input runs faster, the oldest are
            // dropped.
            fifo_.emplace_back(data, data + size);
            while (fifo_.size() > 6) fifo_.pop_front();
        });
        // If either stream fails to open, the caller discards this object and its destructor stops
        // whichever one did open.
        return input_ && output_;
    }
    void stop() override {
        // Each stop waits out its stream's callback, so once both return neither lambda touches
        // mutex_ or fifo_.
        if (input_) input_->stop();
        if (output_) output_->stop();
    }
    ~PlayThrough() override { stop(); }

private:
    std::mutex mutex_;
    std::deque<std::vector<uint8_t>> fifo_;
    std::unique_ptr<KVRAudioStream> input_, output_;
};

// Wakes create(), which waits under the loop lock for the context to reach READY.
void onContextState(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

std::shared_ptr<KVRPulseAudioBackend> KVRPulseAudioBackend::create(const std::string& applicationName, Streams streams,
                                                                   std::chrono::milliseconds calmBeforeLowering) {
    // Impl is shared with every stream, so the loop and context live until the backend and its
    // last stream are both gone.
    auto impl = std::make_shared<Impl>();
    impl->voiceStreams = streams == Streams::Voice;
    impl->calmBeforeLowering = calmBeforeLowering;
    impl->loop = pa_threaded_mainloop_new();
    // Each early return drops impl, whose destructor frees whatever was created so far.
    if (!impl->loop) return nullptr;
    impl->context = pa_context_new(pa_threaded_mainloop_get_api(impl->loop), applicationName.c_str());
    if (!impl->context) return nullptr;
    pa_context_set_state_callback(impl->context, onContextState, impl->loop);
    // With NOAUTOSPAWN no sound server is started when none is running.
    if (pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        KVRLog("Sound server not reachable : %s", pa_strerror(pa_context_errno(impl->context)));
        return nullptr;
    }
    // Locked before the loop thread starts, so no state change can slip between reading the state
    // and waiting for the next one.
    pa_threaded_mainloop_lock(impl->loop);
    if (pa_threaded_mainloop_start(impl->loop) < 0) {
        pa_threaded_mainloop_unlock(impl->loop);
        return nullptr;
    }
    bool ok = true;
    for (;;) {
        pa_context_state_t st = pa_context_get_state(impl->context);
        if (st == PA_CONTEXT_READY) break;
        // FAILED or TERMINATED: the connection will not become ready.
        if (!PA_CONTEXT_IS_GOOD(st)) {
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(impl->loop);
    }
    pa_threaded_mainloop_unlock(impl->loop);
    if (!ok) {
        KVRLog("Sound server not reachable : %s", pa_strerror(pa_context_errno(impl->context)));
        return nullptr;
    }
    std::shared_ptr<KVRPulseAudioBackend> backend(new KVRPulseAudioBackend);
    backend->impl_ = std::move(impl);
    return backend;
}

KVRPulseAudioBackend::~KVRPulseAudioBackend() = default;

namespace {
// Filled by onSource or onSink on the loop thread while the caller waits in Impl::wait.
struct ListResult {
    pa_threaded_mainloop* loop;
    std::vector<KVRAudioDeviceInfo> devices;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* r = static_cast<ListResult*>(userdata);
    // eol ends the list (or reports an error) and wakes the waiting caller.
    if (eol) {
        pa_threaded_mainloop_signal(r->loop, 0);
        return;
    }
    // Devices without channels are skipped; the description is cut to 63 bytes and the server name
    // becomes the identifier used to open streams and set volumes.
    if (info && info->channel_map.channels > 0)
        r->devices.push_back({shortName(info->description), info->name ? info->name : "", info->index});
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* r = static_cast<ListResult*>(userdata);
    if (eol) {
        pa_threaded_mainloop_signal(r->loop, 0);
        return;
    }
    if (info && info->channel_map.channels > 0)
        r->devices.push_back({shortName(info->description), info->name ? info->name : "", info->index});
}

struct DefaultsResult {
    pa_threaded_mainloop* loop;
    std::string sink, source;
};

// A null info (the query failed) leaves both names empty, which the callers report as no default.
void onServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* r = static_cast<DefaultsResult*>(userdata);
    if (info) {
        r->sink = info->default_sink_name ? info->default_sink_name : "";
        r->source = info->default_source_name ? info->default_source_name : "";
    }
    pa_threaded_mainloop_signal(r->loop, 0);
}

struct VolumeResult {
    pa_threaded_mainloop* loop;
    bool found = false;
    pa_cvolume volume{};
};

void onSourceVolume(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* r = static_cast<VolumeResult*>(userdata);
    // A missing device reaches eol without an entry, leaving found false.
    if (!eol && info) {
        r->found = true;
        r->volume = info->volume;
    }
    if (eol) pa_threaded_mainloop_signal(r->loop, 0);
}

void onSinkVolume(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* r = static_cast<VolumeResult*>(userdata);
    if (!eol && info) {
        r->found = true;
        r->volume = info->volume;
    }
    if (eol) pa_threaded_mainloop_signal(r->loop, 0);
}

struct SuccessResult {
    pa_threaded_mainloop* loop;
    bool ok = false;
};

void onSuccess(pa_context*, int success, void* userdata) {
    auto* r = static_cast<SuccessResult*>(userdata);
    r->ok = success != 0;
    pa_threaded_mainloop_signal(r->loop, 0);
}
}  // namespace

std::vector<KVRAudioDeviceInfo> KVRPulseAudioBackend::inputDevices() {
    // r lives on this stack frame; Impl::wait does not return while the operation runs, so no
    // callback sees it after it is gone.
    ListResult r{impl_->loop, {}};
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->wait(pa_context_get_source_info_list(impl_->context, onSource, &r));
    pa_threaded_mainloop_unlock(impl_->loop);
    return r.devices;
}

std::vector<KVRAudioDeviceInfo> KVRPulseAudioBackend::outputDevices() {
    ListResult r{impl_->loop, {}};
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->wait(pa_context_get_sink_info_list(impl_->context, onSink, &r));
    pa_threaded_mainloop_unlock(impl_->loop);
    return r.devices;
}

std::optional<std::string> KVRPulseAudioBackend::defaultInputDevice() {
    DefaultsResult r{impl_->loop, {}, {}};
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->wait(pa_context_get_server_info(impl_->context, onServer, &r));
    pa_threaded_mainloop_unlock(impl_->loop);
    // An empty name, from a failed query or a server with no default, gives nothing.
    if (r.source.empty()) return std::nullopt;
    return r.source;
}

std::optional<std::string> KVRPulseAudioBackend::defaultOutputDevice() {
    DefaultsResult r{impl_->loop, {}, {}};
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->wait(pa_context_get_server_info(impl_->context, onServer, &r));
    pa_threaded_mainloop_unlock(impl_->loop);
    if (r.sink.empty()) return std::nullopt;
    return r.sink;
}

std::unique_ptr<KVRAudioStream> KVRPulseAudioBackend::openInputOn(const std::string& device, InputCallback callback) {
    // An empty callback gives no stream rather than one that calls nothing.
    if (!callback) return nullptr;
    auto s = std::make_unique<PulseStream>(impl_, true);
    // On failure the stream's destructor runs stop(), which releases its Impl reference.
    if (!s->open(device, std::move(callback), {})) return nullptr;
    return s;
}

std::unique_ptr<KVRAudioStream> KVRPulseAudioBackend::openOutputOn(const std::string& device, OutputCallback callback,
                                                                   QueuedCheck queued) {
    if (!callback) return nullptr;
    auto s = std::make_unique<PulseStream>(impl_, false);
    if (!s->open(device, {}, std::move(callback), std::move(queued))) return nullptr;
    return s;
}

std::unique_ptr<KVRAudioStream> KVRPulseAudioBackend::openInput(InputCallback callback) {
    // An empty device name opens on the server's default.
    return openInputOn({}, std::move(callback));
}

std::unique_ptr<KVRAudioStream> KVRPulseAudioBackend::openOutput(OutputCallback callback) {
    return openOutputOn({}, std::move(callback));
}

std::unique_ptr<KVRAudioStream> KVRPulseAudioBackend::openOutput(OutputCallback callback, QueuedCheck queued) {
    return openOutputOn({}, std::move(callback), std::move(queued));
}

std::optional<double> KVRPulseAudioBackend::volume(bool input, const std::string& identifier) {
    VolumeResult r{impl_->loop};
    pa_threaded_mainloop_lock(impl_->loop);
    // Both queries run under one lock; the callback fills found and the per-channel volume.
    impl_->wait(input ? pa_context_get_source_info_by_name(impl_->context, identifier.c_str(), onSourceVolume, &r)
                      : pa_context_get_sink_info_by_name(impl_->context, identifier.c_str(), onSinkVolume, &r));
    pa_threaded_mainloop_unlock(impl_->loop);
    // The channels are averaged and divided by PA_VOLUME_NORM, so a device at norm reads 1.0 and
    // an amplified one reads above 1.0.
    if (!r.found || r.volume.channels == 0) return std::nullopt;
    return static_cast<double>(pa_cvolume_avg(&r.volume)) / PA_VOLUME_NORM;
}

bool KVRPulseAudioBackend::setVolume(bool input, const std::string& identifier, double value) {
    VolumeResult current{impl_->loop};
    pa_threaded_mainloop_lock(impl_->loop);
    // The device is read first for its channel count; the new level is then set alike on every
    // channel.
    impl_->wait(input ? pa_context_get_source_info_by_name(impl_->context, identifier.c_str(), onSourceVolume, &current)
                      : pa_context_get_sink_info_by_name(impl_->context, identifier.c_str(), onSinkVolume, &current));
    SuccessResult r{impl_->loop};
    if (current.found && current.volume.channels > 0) {
        pa_cvolume cv;
        // Clamped to 0..1: 0.5 becomes lround(0.5 × PA_VOLUME_NORM) on each channel, and 1.7
        // becomes the norm itself.
        const double v = std::clamp(value, 0.0, 1.0);
        pa_cvolume_set(&cv, current.volume.channels, static_cast<pa_volume_t>(std::lround(v * PA_VOLUME_NORM)));
        impl_->wait(input ? pa_context_set_source_volume_by_name(impl_->context, identifier.c_str(), &cv, onSuccess, &r)
                          : pa_context_set_sink_volume_by_name(impl_->context, identifier.c_str(), &cv, onSuccess, &r));
    }
    pa_threaded_mainloop_unlock(impl_->loop);
    // False when the device was not found, had no channels or the server refused the change.
    return r.ok;
}

std::unique_ptr<KVRAudioStream> KVRPulseAudioBackend::openPlayThrough(const std::string& in, const std::string& out) {
    auto p = std::make_unique<PlayThrough>();
    // On failure the PlayThrough's destructor stops whichever stream did open.
    if (!p->open(*this, in, out)) return nullptr;
    return p;
}
