/*
 * Turns one user's audio payloads into player frames. Both entry points parse the received bytes
 * and hand the result to play. play counts and logs rejects, writes a whole silent frame for
 * silence or a muted speaker, and otherwise decodes the coded bytes into the player with the frame
 * counter.
 */
#include "audio/KVRAudioOutputChannel.h"

#include "app/KVRLog.h"
#include "audio/KVRSoundCardDevice.h"

KVRAudioOutputChannel::KVRAudioOutputChannel(std::shared_ptr<KVRAudioBackend> backend,
                                             std::shared_ptr<const KVRSoundCardDevice> device)
    : KVRAudioPlayer(std::move(backend)), device_(std::move(device)) {}

bool KVRAudioOutputChannel::putDataEx(int headerFlag, std::span<const uint8_t> media, int mediaLength,
                                      const std::string& userID) {
    return play(KVRAudioPayload::parseMedia(headerFlag, media, mediaLength), userID);
}

bool KVRAudioOutputChannel::putAudioPayload(std::span<const uint8_t> payload, const std::string& userID) {
    auto parsed = KVRAudioPayload::parse(payload);
    // Only a payload that parsed moves the meter; a level above 100 reads as 100.
    if (parsed) lastLevel_ = parsed->level > 100 ? 100 : parsed->level;
    return play(parsed, userID);
}

bool KVRAudioOutputChannel::play(const KVRParseResult<KVRAudioPayload::Parsed>& result, const std::string& userID) {
    // A silent frame is a whole 20 ms frame, so playback and a recorded track keep time.
    static const uint8_t nullBuffer[KVRAudioPayload::kPCMFrameBytes] = {};
    if (!result) {
        const uint64_t n = ++dropped_;
        // Logs the first drop and then every hundredth (1, 100, 200, ...), so a stream of bad
        // payloads cannot flood the log while the count stays exact.
        if (n == 1 || n % 100 == 0)
            KVRLog("Audio payload dropped from %s : %s (%llu dropped)", userID.c_str(), result.reason().c_str(),
                   static_cast<unsigned long long>(n));
        return false;
    }
    const KVRAudioPayload::Parsed& parsed = *result;
    // Two threads feeding the same channel would otherwise share the lazily made decoder and its
    // output buffer.
    std::lock_guard lock(decodeMutex_);
    if (!_g711Decoder) _g711Decoder = std::make_unique<CCodecG711>(true);
    if (parsed.kind == KVRAudioPayload::Kind::Silence || (device_ && device_->isSpkMute())) {
        putData(nullBuffer, sizeof nullBuffer, parsed.frameCounter);
        return true;
    }
    const int n = _g711Decoder->Decode(parsed.coded, buffer);
    putData(buffer.data(), static_cast<uint32_t>(n), parsed.frameCounter);
    return true;
}
