#pragma once
// A relay client on loopback that has joined `subRoom` of the relay at `port`, or null when a step failed.
// The sink, if any, is in place before the join, so no datagram of the room is missed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "relay/KVRRelayServer.h"

namespace kvrtest {
inline std::shared_ptr<KVRRelayServer> joinRelay(const std::string& userID, uint16_t port, int64_t subRoom,
                                                 std::shared_ptr<KVRRelayDataSink> sink = nullptr) {
    KVRRelayServer::Options o;
    o.bindAddress = "127.0.0.1";
    o.replyWait = std::chrono::milliseconds(3000);  // room for a loaded machine
    o.aliveInterval = std::chrono::hours(1);        // one keep-alive at the start, then quiet
    auto client = KVRRelayServer::initWithDelegateEx(o);
    if (!client) return nullptr;
    if (sink) client->setDataSink(std::move(sink));
    client->setInfo(userID, "127.0.0.1", port);
    if (!client->getNATInfo() || !client->enterRoom(subRoom)) return nullptr;
    return client;
}
}  // namespace kvrtest
