/*
 * Forwards each payload to the relay client, or drops it when there is no relay.
 */
#include "audio/KVRAudioRelaySender.h"

#include "relay/KVRRelayServer.h"

void KVRAudioRelaySender::sendAudio(std::span<const uint8_t> payload) {
    if (relay_) relay_->sendAudio(payload.data(), static_cast<uint32_t>(payload.size()));
}
