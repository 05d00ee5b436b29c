/*
 * Implements the peer's protocol steps on top of the raw control client. Each request is sent, and
 * the first packet carrying the same command number is taken as its reply; other packets are
 * skipped as room events. join must run first, because it stores the user ID and sub-room number
 * that publishedFields, publishSelfAsChair and command build their payloads from. Relay datagrams
 * skip the control connection and leave from a UDP socket on a loopback port the system picks.
 */
#include "support/KVRHostilePeer.h"

#include <set>

namespace {
// Separators of control payloads: between fields, at the end of a record, and after each part of a
// client command.
constexpr char kField = '\x01', kRecord = '\x02', kCommand = '\x04';

// Puts kField between fields and `end` once at the end; e.g. {"7", "me"} with kRecord gives 7 0x01
// me 0x02, and an empty vector gives just `end`.
std::string joined(const std::vector<std::string>& fields, char end) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += kField;
        out += fields[i];
    }
    return out + end;
}
}  // namespace

// relay_ is built from io_, which is declared before it and so already exists; keep that member
// order. Port 0 lets the system choose the socket's port.
KVRHostilePeer::KVRHostilePeer(uint16_t mainPort, uint16_t relayPort)
    : control_(mainPort), relay_(io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      relayAt_(asio::ip::make_address("127.0.0.1"), relayPort) {}

std::optional<KVRControlPacket> KVRHostilePeer::request(uint16_t command, const std::string& payload) {
    control_.send(command, payload);
    // Replies carry the request's command; events in between (other numbers) are skipped.
    while (auto p = control_.next()) {
        if (p->command == command) return p;
    }
    // When next() yields nothing the wait ends with no reply, even if events arrived meanwhile.
    return std::nullopt;
}

bool KVRHostilePeer::ok(uint16_t command, const std::string& payload) {
    auto p = request(command, payload);
    // A missing reply counts as a refusal.
    return p && p->subCommand == KVRControlPacket::kSubSuccess;
}

bool KVRHostilePeer::join(const std::string& userID, const std::string& lecturerID, int64_t userType) {
    using enum KVRControlRequest;
    userID_ = userID;
    if (!control_.login(userID, userID)) return false;
    // The type record is the number then 0x02, e.g. 0 becomes "0" 0x02.
    if (!ok(code(UpdateUserType), std::to_string(userType) + kRecord)) return false;
    auto room = request(code(GetLectureRoomInfo), joined({lecturerID, "999"}, kRecord));
    if (!room || room->subCommand != KVRControlPacket::kSubSuccess) return false;
    // std::stoll throws when the payload does not begin with a number. roomNo_ is set before
    // entering, so it stays set even when the enter step is refused.
    roomNo_ = std::stoll(room->payloadText());
    return ok(code(EnterSubRoom), joined({std::to_string(roomNo_), userID, "0", "0", "1"}, kRecord));
}

std::vector<std::string> KVRHostilePeer::publishedFields() {
    auto reply = request(code(KVRControlRequest::GetConfInfo), std::to_string(roomNo_) + kField);
    if (!reply || reply->subCommand != KVRControlPacket::kSubSuccess) return {};
    // The reply is the published record less its leading sub-room number.
    std::string text = reply->payloadText();
    // Only the first record is kept; when there is no 0x02, npos keeps the whole text.
    text = text.substr(0, text.find(kRecord));
    // The sub-room number is put back in front, so the vector lines up with what publish sends.
    std::vector<std::string> fields{std::to_string(roomNo_)};
    // Splits at every 0x01 and keeps empty fields: a 0x01 0x01 b gives a, "", b after the room
    // number; an empty text still adds one empty field.
    for (size_t start = 0;;) {
        const size_t at = text.find(kField, start);
        fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return fields;
        start = at + 1;
    }
}

bool KVRHostilePeer::publish(const std::vector<std::string>& fields) {
    return ok(code(KVRControlRequest::SetConfInfo), joined(fields, kRecord));
}

bool KVRHostilePeer::publishSelfAsChair() {
    auto f = publishedFields();
    // Indexes up to 11 are written below.
    if (f.size() < 13) return false;
    f[1] = f[2] = f[3] = f[4] = userID_;                        // chair, speaker, board and web controller
    // Appends this peer's ID and a '|' to each set, e.g. with ID me, "u1|" becomes "u1|me|".
    for (size_t set : {9u, 10u, 11u}) f[set] += userID_ + "|";  // video, audio, document sets
    return publish(f);
}

std::string KVRHostilePeer::commandPayload(int64_t roomNo, const std::string& toUser, KVRClientCommandCode cmd,
                                           std::string_view data) {
    // E.g. code 5 with data x gives 5 0x04 x 0x04.
    const std::string part = std::to_string(code(cmd)) + kCommand + std::string(data) + kCommand;
    // A named user gets room field -1 plus the user ID; an empty user gets the sub-room number and
    // an empty user field.
    return toUser.empty() ? joined({std::to_string(roomNo), "", part}, kRecord) : joined({"-1", toUser, part}, kRecord);
}

bool KVRHostilePeer::command(const std::string& toUser, KVRClientCommandCode cmd, std::string_view data) {
    return ok(code(KVRControlRequest::SendToClient), commandPayload(roomNo_, toUser, cmd, data));
}

size_t KVRHostilePeer::flood(size_t count, const std::function<std::pair<uint16_t, std::string>(size_t)>& make) {
    // In batches, so neither side's socket buffer fills with replies nobody reads.
    constexpr size_t kBatch = 200;
    size_t confirmed = 0;
    // Replies are matched by command number only, so any packet with a number already sent counts,
    // even a late reply from an earlier batch.
    std::set<uint16_t> sent;
    for (size_t i = 0; i < count; i += kBatch) {
        const size_t n = std::min(kBatch, count - i);
        for (size_t k = 0; k < n; ++k) {
            auto [command, payload] = make(i + k);
            sent.insert(command);
            control_.send(command, payload);
        }
        for (size_t got = 0; got < n;) {
            auto p = control_.next();
            // If the connection yields nothing before all replies are in, the count so far is
            // returned.
            if (!p) return confirmed;
            if (!sent.count(p->command)) continue;  // an event
            ++got;
            // The comparison adds 1 for a success and 0 otherwise.
            confirmed += p->subCommand == KVRControlPacket::kSubSuccess;
        }
    }
    return confirmed;
}

void KVRHostilePeer::sendRelay(std::span<const uint8_t> datagram) {
    // The send is synchronous and throws on failure.
    relay_.send_to(asio::buffer(datagram.data(), datagram.size()), relayAt_);
}
