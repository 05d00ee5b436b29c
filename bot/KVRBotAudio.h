#pragma once
// The bot's voice: a synthetic sound card whose microphone plays a tone (with --tone) and whose
// speaker mixes every remote voice the bot plays, written to a WAV file as it goes (with
// --record-audio). The card runs in real time from start to stop; the speaking right is the
// conference's, as for any participant.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/KVRReportJson.h"

class KVRAudioInputChannel;
class KVRAudioOutputChannelManager;
class KVRRelayServer;
class KVRSoundCardDevice;
class KVRSpeakingRight;
class KVRSyntheticAudioBackend;

class KVRBotAudio {
public:
    struct Options {
        std::optional<double> toneHz;  // nothing: the microphone is silent and nothing is sent
        std::string recordPath;        // empty: nothing written
        // Where the sound card keeps its settings (a controller may change them); empty: the client's.
        std::string configFolder;
    };
    using LineOut = std::function<void(const std::string&)>;

    KVRBotAudio(Options options, LineOut line);
    ~KVRBotAudio();
    KVRBotAudio(const KVRBotAudio&) = delete;
    KVRBotAudio& operator=(const KVRBotAudio&) = delete;

    // The bot's sound card: the program's start makes it one of the client's devices.
    const std::shared_ptr<KVRSoundCardDevice>& soundCard() const { return soundCard_; }

    // Opens the WAV file, starts capture (sending while `right` allows) and the card's clock.
    // False (with a report line) when the file cannot be written or capture cannot start.
    bool start(const std::shared_ptr<KVRRelayServer>& relay, std::shared_ptr<const KVRSpeakingRight> right);
    // The bot's own user id: its voice, should the relay echo it, is not played. Set before the first
    // datagram is handed in.
    void setOwnUserID(std::string userID) { ownUserID_ = std::move(userID); }
    // One relay audio datagram (header included), on the relay's receive thread.
    void receivedAudioData(std::span<const uint8_t> datagram);
    // Stops capture and the clock and closes the WAV file, so what was played is all on disk. Idempotent.
    void stop();

    // {"tone":..,"framesSent":..,"voices":[..],"recorded":..,"echoesDropped":..}
    kvr::ReportJson report() const;

private:
    Options options_;
    LineOut line_;
    std::shared_ptr<KVRSyntheticAudioBackend> backend_;
    std::shared_ptr<KVRSoundCardDevice> soundCard_;
    std::unique_ptr<KVRAudioInputChannel> input_;
    std::unique_ptr<KVRAudioOutputChannelManager> voices_;
    bool recording_ = false;
    bool started_ = false;
    std::string ownUserID_;
    std::atomic<uint64_t> echoesDropped_{0};
};
