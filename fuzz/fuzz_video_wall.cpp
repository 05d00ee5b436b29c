// Relay datagrams through the video wall's routing into its tiles' queues, decoders and voice channels.
// The input is split into datagrams by a 2-byte length prefix; each is handed to the wall as the
// dispatcher does (video as the checked payload, voice whole). Two users have tiles, one is the local
// user (echo), anything else is a stranger. Each run waits until the tiles have decoded what they got.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "relay/KVRRelayPacket.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "video/KVRVideoWall.h"

namespace {
KVRVideoWall& wall() {
    static KVRVideoWall* w = [] {
        KVRLogSettings::setEnabled(false);
        KVRRoomState room;
        room.config = std::make_shared<KVRConfig>();
        room.config->setData(" /UID:me /ALS:Me /NTP:1");
        room.rooms = std::make_shared<KVRSubroomList>(room.config);
        room.users = std::make_shared<KVRConferenceUserList>(room.rooms);
        room.state = std::make_shared<KVRCurrentConferenceInfo>(room.config, room.rooms, room.users);
        auto* made = new KVRVideoWall(room, {}, nullptr);
        made->addUser("u1", "One");
        made->addUser("u2", "Two");
        return made;
    }();
    return *w;
}

bool drained(const KVRVideoWall& w) {
    for (int i = 0; i < 3; ++i) {
        const auto s = w.tile(i).stats();
        if (s.queued > 0 || s.decoding) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KVRVideoWall& w = wall();
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 2) {
        size_t len = static_cast<size_t>(rest[0]) | static_cast<size_t>(rest[1]) << 8;
        rest = rest.subspan(2);
        if (len > rest.size()) len = rest.size();
        const auto datagram = rest.first(len);
        rest = rest.subspan(len);
        auto decoded = KVRRelayPacket::decode(datagram);
        if (!decoded) continue;
        if (KVRRelayPacket::classify(decoded->header.command) == KVRRelayPacket::Kind::Video)
            w.receivedVideoPayload(decoded->header.userID, decoded->payload);
        else
            w.receivedAudioData(datagram);
    }
    for (int spins = 0; spins < 100000 && !drained(w); ++spins) std::this_thread::yield();
    return 0;
}
