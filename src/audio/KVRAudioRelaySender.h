#pragma once
// Sends audio payloads through a relay client (relay command 12).
#include <memory>

#include "audio/KVRAudioSender.h"

class KVRRelayServer;

class KVRAudioRelaySender : public KVRAudioSender {
public:
    explicit KVRAudioRelaySender(std::shared_ptr<KVRRelayServer> relay) : relay_(std::move(relay)) {}
    void sendAudio(std::span<const uint8_t> payload) override;

private:
    std::shared_ptr<KVRRelayServer> relay_;
};
