/*
 * Builds the bot's synthetic sound card at construction, then on start wires an optional WAV
 * recorder, a mixer for remote voices and, with a tone, a capture channel that sends over the
 * relay. Construction makes only the backend and the card. Datagrams handed in before start are
 * dropped, because the voice mixer does not exist yet. Stop halts capture, the real-time clock and
 * the WAV file, and the destructor calls it.
 */
#include "KVRBotAudio.h"

#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "audio/KVRAudioRelaySender.h"
#include "audio/KVRSoundCardDevice.h"
#include "relay/KVRRelayPacket.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"

KVRBotAudio::KVRBotAudio(Options options, LineOut line) : options_(std::move(options)), line_(std::move(line)) {
    backend_ = std::make_shared<KVRSyntheticAudioBackend>(
        options_.toneHz ? KVRSyntheticAudioBackend::tone(*options_.toneHz, 0.4) : KVRSyntheticAudioBackend::silence());
    // Only the file (or nothing) keeps what was played; a long run must not grow in memory.
    backend_->setKeepPlayed(false);
    soundCard_ = std::make_shared<KVRSoundCardDevice>(backend_, options_.configFolder);
}

KVRBotAudio::~KVRBotAudio() { stop(); }

bool KVRBotAudio::start(const std::shared_ptr<KVRRelayServer>& relay, std::shared_ptr<const KVRSpeakingRight> right) {
    // Setup runs once: a second call returns true without redoing anything, even if the first call
    // reported failures.
    if (started_) return true;
    started_ = true;
    bool ok = true;
    if (!options_.recordPath.empty()) {
        recording_ = backend_->recordToWave(options_.recordPath);
        // A failed recording does not abort the start: the mixer and the tone are still set up,
        // and only the result turns false.
        if (!recording_) {
            line_("kelvara-bot: cannot write the voice recording " + options_.recordPath);
            ok = false;
        }
    }
    voices_ = std::make_unique<KVRAudioOutputChannelManager>(backend_, soundCard_);
    if (options_.toneHz) {
        if (!relay) {
            line_("kelvara-bot: no relay client; the tone is not sent");
            ok = false;
        } else {
            input_ = std::make_unique<KVRAudioInputChannel>(backend_, std::make_shared<KVRAudioRelaySender>(relay),
                                                            std::move(right), soundCard_);
            if (!input_->startAudio()) {
                line_("kelvara-bot: the microphone did not start; the tone is not sent");
                ok = false;
            }
        }
    }
    // The clock starts even after a failure above, so remote voices are still mixed and the run
    // goes on.
    backend_->startRealTime();
    return ok;
}

void KVRBotAudio::receivedAudioData(std::span<const uint8_t> datagram) {
    // Everyone who speaks gets a channel: the bot hears the whole room, but not itself.
    if (!ownUserID_.empty()) {
        auto decoded = KVRRelayPacket::decode(datagram);
        if (!decoded) return;
        if (decoded->header.userID == ownUserID_) {
            ++echoesDropped_;
            return;
        }
    }
    if (voices_) voices_->receivedAudioData(datagram, true);
}

void KVRBotAudio::stop() {
    // Only the first stop after a start does anything, so the destructor's call after an explicit
    // stop returns at once.
    if (!started_) return;
    started_ = false;
    if (input_) input_->stopAudio();
    backend_->stopRealTime();
    backend_->closeWave();
}

kvr::ReportJson KVRBotAudio::report() const {
    kvr::ReportJson out;
    out["tone"] = options_.toneHz ? kvr::ReportJson(*options_.toneHz) : kvr::ReportJson();
    // The frame count is read through the channel class, not this channel object; it is 0 when no
    // tone channel was made.
    out["framesSent"] = input_ ? KVRAudioInputChannel::frameCounter() : 0;
    out["voices"] = voices_ ? kvr::ReportJson(voices_->users()) : kvr::ReportJson::array();
    out["recorded"] = recording_;
    out["echoesDropped"] = echoesDropped_.load();
    return out;
}
