/*
 * Simulates a sound card whose clock is the tick: each tick visits every open stream once, gives
 * each input a frame from the generator, pulls and buffers audio from each output callback, sums
 * outputs and play-throughs into one mix, clips it and sends it to memory, the WAV file and the
 * tap. All of that state lives in a Core shared by the back-end and its Stream handles. A handle
 * holds only a weak pointer and an id, so stopping it erases the entry, and a handle outliving the
 * back-end does nothing. Time moves either by tick() on the caller's thread or by the pacing
 * thread of startRealTime, which the destructor stops.
 */
#include "platform/synthetic/KVRSyntheticAudioBackend.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include "platform/KVROutputCatchUp.h"

namespace {
// Each sample takes two bytes, stored low byte first.
constexpr size_t kFrameSamples = KVRAudioBackend::kFrameBytes / 2;
// An output holds two 20 ms periods at most: the frame it plays now and the next.
constexpr size_t kOutputTargetBytes = 2 * KVRAudioBackend::kFrameBytes;
// Stored as Entry::kind. openInputCount counts only kInput and openOutputCount only kOutput, so a
// play-through is counted by neither.
enum Kind { kInput, kOutput, kPlayThrough };
}  // namespace

// Everything tick touches, guarded by one mutex. Streams reach it only through weak pointers.
struct KVRSyntheticAudioBackend::Core {
    struct Entry {
        int kind = kInput;
        InputCallback input;
        OutputCallback output;
        std::vector<uint8_t> pending;  // output handed over but not yet played
        // The stream's own frame counter, passed to the generator as the frame index, so every
        // input starts its signal at frame 0. For outputs it also advances on ticks that had
        // nothing to play.
        uint64_t frames = 0;
    };
    // Recursive: a callback may open or close streams of this back-end.
    std::recursive_mutex mutex;
    std::map<uint64_t, Entry> streams;
    uint64_t nextId = 1;
    // One generator serves all inputs and play-throughs. A stateful one such as speechLike is
    // advanced once per call, so two open inputs advance it twice per tick.
    Generator generator;
    // Grows by kFrameSamples each tick while keepPlayed is set.
    std::vector<int16_t> played;
    bool keepPlayed = true;
    PlaybackTap tap;
    SNDFILE* wave = nullptr;
    std::map<std::string, double> volumes;
    uint64_t ticks = 0;

    // One period. The mix is 32-bit so that several 16-bit streams can be summed without overflow
    // before the final clamp.
    void tick() {
        std::lock_guard lock(mutex);
        int32_t mix[kFrameSamples] = {};
        int16_t frame[kFrameSamples];
        // Copy the ids first: a callback may remove its own stream.
        std::vector<uint64_t> ids;
        for (auto& [id, e] : streams) ids.push_back(id);
        for (uint64_t id : ids) {
            auto it = streams.find(id);
            if (it == streams.end()) continue;
            Entry& e = it->second;
            // A play-through takes a generator frame like an input, but puts it into the mix
            // instead of handing it to a callback, so it is heard in the output.
            if (e.kind == kInput || e.kind == kPlayThrough) {
                std::fill(std::begin(frame), std::end(frame), int16_t{0});
                // The frame is zeroed first, so an empty generator, or one that writes nothing,
                // gives silence.
                if (generator) generator(frame, kFrameSamples, e.frames);
                ++e.frames;
                if (e.kind == kPlayThrough) {
                    for (size_t i = 0; i < kFrameSamples; ++i) mix[i] += frame[i];
                    continue;
                }
                uint8_t bytes[kFrameBytes];
                // Little-endian packing. For example, -2 is 0xFFFE and goes out as FE then FF.
                for (size_t i = 0; i < kFrameSamples; ++i) {
                    auto v = static_cast<uint16_t>(frame[i]);
                    bytes[2 * i] = static_cast<uint8_t>(v);
                    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
                }
                // The callback is copied: it may stop its own stream, which erases the entry and
                // the std::function stored in it while the call is still running.
                auto cb = e.input;
                cb(bytes, kFrameBytes);
            } else {
                // The output is refilled only once less than a whole frame is left.
                if (e.pending.size() < kFrameBytes) {
                    std::vector<uint8_t> more;
                    auto cb = e.output;
                    cb(more);
                    // Looked up again because the callback may have erased this stream, which
                    // would leave `it` dangling.
                    it = streams.find(id);
                    if (it == streams.end()) continue;
                    // A short answer is padded to a whole frame; the contract asks for whole frames.
                    if (more.size() % kFrameBytes)
                        more.resize(more.size() + kFrameBytes - more.size() % kFrameBytes, 0);
                    // Given how much is already pending, the two-frame target and the frame size,
                    // trim may shorten `more` before it is queued. For example, an answer of one
                    // and a half frames has already been padded with zeros to two.
                    KVROutputCatchUp::trim(more, it->second.pending.size(), kOutputTargetBytes, kFrameBytes);
                    it->second.pending.insert(it->second.pending.end(), more.begin(), more.end());
                }
                Entry& out = it->second;
                // Plays one frame when a whole one is queued. Otherwise this output adds nothing
                // to the mix this tick.
                if (out.pending.size() >= kFrameBytes) {
                    for (size_t i = 0; i < kFrameSamples; ++i)
                        mix[i] += static_cast<int16_t>(out.pending[2 * i] | (out.pending[2 * i + 1] << 8));
                    out.pending.erase(out.pending.begin(), out.pending.begin() + kFrameBytes);
                }
                ++out.frames;
            }
        }
        // Hard clipping. For example, two outputs at 30000 sum to 60000, which is stored as 32767.
        for (size_t i = 0; i < kFrameSamples; ++i) frame[i] = static_cast<int16_t>(std::clamp(mix[i], -32768, 32767));
        if (keepPlayed) played.insert(played.end(), std::begin(frame), std::end(frame));
        if (wave) sf_write_short(wave, frame, kFrameSamples);
        // This runs with the core mutex held. Because the mutex is recursive, a tap can call back
        // into the back-end on the same thread.
        if (tap) tap(frame, kFrameSamples);
        // Counts mixed frames, whether or not any stream was open.
        ++ticks;
    }
};

// The handle returned by the open calls. While it is alive, its entry stays in the map.
class KVRSyntheticAudioBackend::Stream : public KVRAudioStream {
public:
    Stream(std::weak_ptr<Core> core, uint64_t id) : core_(std::move(core)), id_(id) {}
    ~Stream() override { stop(); }
    void stop() override {
        if (auto core = core_.lock()) {
            // The mutex is recursive, so a stream can stop itself from inside its own callback
            // during a tick.
            std::lock_guard lock(core->mutex);
            core->streams.erase(id_);
        }
        // Cleared so that a second stop, or the destructor after an explicit stop, does nothing.
        core_.reset();
    }

private:
    std::weak_ptr<Core> core_;
    uint64_t id_;
};

KVRSyntheticAudioBackend::Generator KVRSyntheticAudioBackend::tone(double hz, double amplitude) {
    // The phase comes from the absolute sample index frame*n+i, so consecutive frames join without
    // a jump. An amplitude of 0.5 gives peaks of lround(16383.5) = 16384.
    return [hz, amplitude](int16_t* s, size_t n, uint64_t frame) {
        for (size_t i = 0; i < n; ++i) {
            double t = static_cast<double>(frame * n + i) / kSampleRate;
            s[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * t)));
        }
    };
}

KVRSyntheticAudioBackend::Generator KVRSyntheticAudioBackend::speechLike(uint32_t seed) {
    struct State {
        std::mt19937 rng;
        double phase = 0, pitch = 140;
    };
    // Shared by every copy of the generator. The phase and pitch carry over between calls, and the
    // frame index drives only the envelope.
    auto st = std::make_shared<State>();
    st->rng.seed(seed);
    return [st](int16_t* s, size_t n, uint64_t frame) {
        // 4 syllables a second, one in five frames of a syllable cycle silent.
        const double env = (frame % 12) < 9 ? std::sin(std::numbers::pi * static_cast<double>(frame % 12) / 9.0) : 0.0;
        std::uniform_real_distribution<double> drift(-3, 3), noise(-0.03, 0.03);
        // The pitch is a random walk of up to 3 per frame, held between 90 and 220.
        st->pitch = std::clamp(st->pitch + drift(st->rng), 90.0, 220.0);
        for (size_t i = 0; i < n; ++i) {
            st->phase += 2 * std::numbers::pi * st->pitch / kSampleRate;
            double v = 0;
            // Six harmonics with amplitude 1/h.
            for (int h = 1; h <= 6; ++h) v += std::sin(h * st->phase) / h;
            // The noise is scaled by the envelope too, so silent frames are exactly zero.
            v = env * 0.35 * v + noise(st->rng) * env;
            s[i] = static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0);
        }
        // Keeps the phase bounded. The modulus is a whole multiple of 2π, so every harmonic
        // h*phase lands on the same sine value.
        st->phase = std::fmod(st->phase, 2 * std::numbers::pi * 1000);
    };
}

KVRSyntheticAudioBackend::Generator KVRSyntheticAudioBackend::silence() {
    return [](int16_t* s, size_t n, uint64_t) { std::fill(s, s + n, int16_t{0}); };
}

KVRSyntheticAudioBackend::KVRSyntheticAudioBackend(Generator input) : core_(std::make_shared<Core>()) {
    core_->generator = std::move(input);
    // These four keys are the only identifiers that volume, setVolume and openPlayThrough accept.
    core_->volumes = {{"synthetic_in", 1.0}, {"synthetic_in2", 1.0}, {"synthetic_out", 1.0}, {"synthetic_out2", 1.0}};
}

KVRSyntheticAudioBackend::~KVRSyntheticAudioBackend() {
    // Stops the pacing thread first, so no tick runs while the WAV file is being closed.
    stopRealTime();
    closeWave();
}

void KVRSyntheticAudioBackend::setInputGenerator(Generator generator) {
    std::lock_guard lock(core_->mutex);
    core_->generator = std::move(generator);
}

void KVRSyntheticAudioBackend::tick(int frames) {
    // Ticks on the caller's thread. A zero or negative count does nothing.
    for (int i = 0; i < frames; ++i) core_->tick();
}

void KVRSyntheticAudioBackend::startRealTime() {
    std::lock_guard lock(pacerMutex_);
    // A second start keeps the running thread.
    if (pacerRun_) return;
    pacerRun_ = true;
    pacer_ = std::thread([this] {
        // Deadlines sit on a fixed grid from the start time, so time spent in ticks does not add
        // drift. A late tick is followed at once by the next, because a deadline already past does
        // not wait.
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(pacerMutex_);
        while (pacerRun_) {
            next += std::chrono::milliseconds(20);
            // The pacer lock is released during the tick so that stopRealTime can clear the flag
            // meanwhile.
            lock.unlock();
            core_->tick();
            lock.lock();
            // The predicate ends the wait early once a stop is asked for.
            pacerWake_.wait_until(lock, next, [this] { return !pacerRun_; });
        }
    });
}

void KVRSyntheticAudioBackend::stopRealTime() {
    {
        std::lock_guard lock(pacerMutex_);
        if (!pacerRun_) return;
        pacerRun_ = false;
    }
    // The join happens outside pacerMutex_, because the thread needs that lock to see the flag and
    // leave.
    pacerWake_.notify_all();
    if (pacer_.joinable()) pacer_.join();
}

std::vector<int16_t> KVRSyntheticAudioBackend::playedSamples() const {
    std::lock_guard lock(core_->mutex);
    // Returns a copy, taken under the lock.
    return core_->played;
}

void KVRSyntheticAudioBackend::clearPlayed() {
    std::lock_guard lock(core_->mutex);
    core_->played.clear();
}

void KVRSyntheticAudioBackend::setKeepPlayed(bool keep) {
    std::lock_guard lock(core_->mutex);
    core_->keepPlayed = keep;
    if (!keep) core_->played.clear();
}

void KVRSyntheticAudioBackend::setPlaybackTap(PlaybackTap tap) {
    std::lock_guard lock(core_->mutex);
    core_->tap = std::move(tap);
}

bool KVRSyntheticAudioBackend::recordToWave(const std::string& path) {
    std::lock_guard lock(core_->mutex);
    // Reopening closes the previous file first. If the new open fails, wave stays null and nothing
    // more is written.
    if (core_->wave) sf_close(core_->wave);
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    core_->wave = sf_open(path.c_str(), SFM_WRITE, &info);
    return core_->wave != nullptr;
}

void KVRSyntheticAudioBackend::closeWave() {
    std::lock_guard lock(core_->mutex);
    if (core_->wave) sf_close(core_->wave);
    core_->wave = nullptr;
}

size_t KVRSyntheticAudioBackend::openInputCount() const {
    std::lock_guard lock(core_->mutex);
    return static_cast<size_t>(
        std::count_if(core_->streams.begin(), core_->streams.end(), [](auto& kv) { return kv.second.kind == kInput; }));
}

size_t KVRSyntheticAudioBackend::openOutputCount() const {
    std::lock_guard lock(core_->mutex);
    return static_cast<size_t>(std::count_if(core_->streams.begin(), core_->streams.end(),
                                             [](auto& kv) { return kv.second.kind == kOutput; }));
}

uint64_t KVRSyntheticAudioBackend::ticks() const {
    std::lock_guard lock(core_->mutex);
    return core_->ticks;
}

std::vector<KVRAudioDeviceInfo> KVRSyntheticAudioBackend::inputDevices() {
    return {{"Synthetic Microphone", "synthetic_in", 1}, {"Synthetic Line In", "synthetic_in2", 2}};
}

std::vector<KVRAudioDeviceInfo> KVRSyntheticAudioBackend::outputDevices() {
    return {{"Synthetic Speaker", "synthetic_out", 3}, {"Synthetic Headset", "synthetic_out2", 4}};
}

std::optional<std::string> KVRSyntheticAudioBackend::defaultInputDevice() { return "synthetic_in"; }
std::optional<std::string> KVRSyntheticAudioBackend::defaultOutputDevice() { return "synthetic_out"; }

// The new stream takes part from the next tick on. Ids only grow, so a stopped stream's id is
// never handed out again.
std::unique_ptr<KVRAudioStream> KVRSyntheticAudioBackend::add(int kind, InputCallback input, OutputCallback output) {
    // Checked before any entry is made, so a refused open leaves no trace.
    if (failOpen_) return nullptr;
    std::lock_guard lock(core_->mutex);
    uint64_t id = core_->nextId++;
    Core::Entry e;
    e.kind = kind;
    e.input = std::move(input);
    e.output = std::move(output);
    core_->streams.emplace(id, std::move(e));
    return std::make_unique<Stream>(core_, id);
}

std::unique_ptr<KVRAudioStream> KVRSyntheticAudioBackend::openInput(InputCallback callback) {
    // A missing callback is refused, so tick never calls an empty std::function.
    if (!callback) return nullptr;
    return add(kInput, std::move(callback), {});
}

std::unique_ptr<KVRAudioStream> KVRSyntheticAudioBackend::openOutput(OutputCallback callback) {
    if (!callback) return nullptr;
    return add(kOutput, {}, std::move(callback));
}

// The direction flag is ignored: lookup is by identifier alone.
std::optional<double> KVRSyntheticAudioBackend::volume(bool, const std::string& identifier) {
    std::lock_guard lock(core_->mutex);
    auto it = core_->volumes.find(identifier);
    if (it == core_->volumes.end()) return std::nullopt;
    return it->second;
}

bool KVRSyntheticAudioBackend::setVolume(bool, const std::string& identifier, double value) {
    std::lock_guard lock(core_->mutex);
    auto it = core_->volumes.find(identifier);
    if (it == core_->volumes.end()) return false;
    // Out-of-range values are clamped before they are stored. For example, 1.5 is kept as 1.0.
    it->second = std::clamp(value, 0.0, 1.0);
    return true;
}

std::unique_ptr<KVRAudioStream> KVRSyntheticAudioBackend::openPlayThrough(const std::string& in,
                                                                          const std::string& out) {
    // Opens only when both identifiers are known. The entry has no callbacks, because tick routes
    // its frames straight into the mix.
    if (!volume(true, in) || !volume(false, out)) return nullptr;
    return add(kPlayThrough, {}, {});
}
