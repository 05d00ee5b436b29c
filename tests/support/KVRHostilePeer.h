#pragma once
// A participant running a modified client, for tests against the development server on loopback: it
// joins a room over a raw control connection and then sends whatever request bytes a test asks for
// (states it has no right to publish, commands to anyone, floods), and any datagram to the relay from a
// socket of its own. It never checks its own rights and never reads the room's events beyond skipping them.
#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control/KVRControlCommand.h"
#include "server/KVRDevTestClient.h"

class KVRHostilePeer {
public:
    KVRHostilePeer(uint16_t mainPort, uint16_t relayPort);

    // Logs in as `userID` with `userType`, looks the lecturer's room up and enters it. False when the
    // server refused a step.
    bool join(const std::string& userID, const std::string& lecturerID, int64_t userType = 0);
    const std::string& userID() const { return userID_; }
    int64_t roomNo() const { return roomNo_; }

    // A request and its reply (the events in between skipped); nothing when no reply came.
    std::optional<KVRControlPacket> request(uint16_t command, const std::string& payload);
    bool ok(uint16_t command, const std::string& payload);

    // The room's state as the server keeps it, in the form request 114 publishes: the fields split at
    // 0x01 (sub-room number, chair, speaker, ..., the four ID sets). Empty when the room has none.
    std::vector<std::string> publishedFields();
    // Publishes `fields` (joined at 0x01, ended by 0x02) as the room's state.
    bool publish(const std::vector<std::string>& fields);
    // The server's state with the chair, the floor and the board given to this peer, published.
    bool publishSelfAsChair();

    // A client command to one user, or (empty user) to the whole sub-room.
    bool command(const std::string& toUser, KVRClientCommandCode cmd, std::string_view data = {});

    // Sends `count` requests made by `make(i)` without waiting for each reply, then reads the replies;
    // answers how many the server confirmed.
    size_t flood(size_t count, const std::function<std::pair<uint16_t, std::string>(size_t)>& make);

    // Any bytes to the relay server's port, from this peer's own UDP socket.
    void sendRelay(std::span<const uint8_t> datagram);

    KVRDevTestClient& control() { return control_; }

private:
    static std::string commandPayload(int64_t roomNo, const std::string& toUser, KVRClientCommandCode cmd,
                                      std::string_view data);

    KVRDevTestClient control_;
    asio::io_context io_;
    asio::ip::udp::socket relay_;
    asio::ip::udp::endpoint relayAt_;
    std::string userID_;
    int64_t roomNo_ = -1;
};
