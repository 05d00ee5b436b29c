/*
 * Runs a UDP relay on its own asio thread: each received datagram is decoded under mutex_, and
 * registration and room commands update members_ and answer the sender with the address it was
 * seen from. Media is copied to the other members of the sender's sub-room. Work decided under the
 * lock is collected as Outgoing entries and handed to sendAll only after unlocking, and sendAll
 * posts the actual sends onto the io thread that owns the socket. A periodic sweep forgets members
 * silent past the time-out and releases any datagram held back by the reorder switch. Switches set
 * from other threads change options_ under the same mutex, so they apply from the next datagram.
 */
#include "KVRDevRelay.h"

#include <asio.hpp>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "relay/KVRRelayPacket.h"

namespace {
// Each receive is limited to this many bytes, since the whole array is the receive buffer.
constexpr size_t kReceiveBufferSize = 65536;
// Sub-command written into every reply that handleDatagram builds for registration and room
// commands.
constexpr uint8_t kReplySubCommand = 2;
// Garbage is logged for the first datagram and then every this many, not for each one.
constexpr uint64_t kMalformedLogEvery = 100;
}  // namespace

// Keeps asio out of the header. Once start() runs, the socket, timer, receive buffer and sender
// endpoint are used from the io thread; buffer and from are reused by every receive.
struct KVRDevRelay::Impl {
    asio::io_context io;
    asio::ip::udp::socket socket{io};
    asio::steady_timer sweepTimer{io};
    std::thread thread;
    std::array<uint8_t, kReceiveBufferSize> buffer{};
    asio::ip::udp::endpoint from;
    std::atomic<bool> running{false};
};

KVRDevRelay::KVRDevRelay() : KVRDevRelay(Options{}) {}

KVRDevRelay::KVRDevRelay(Options options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()), rng_(options_.seed) {}

// Joins the relay thread before impl_ and its socket are destroyed.
KVRDevRelay::~KVRDevRelay() { stop(); }

void KVRDevRelay::logLine(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Lines longer than 511 characters are cut short, not overflowed.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (options_.log)
        options_.log(line);
    else
        std::fprintf(stderr, "[relay] %s\n", line);
}

std::chrono::steady_clock::time_point KVRDevRelay::now() const {
    // An injected clock drives lastSeen and the member time-out, so tests can age members without
    // waiting.
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

namespace {
constexpr int kSocketBuffer = 4 * 1024 * 1024;
}  // namespace

bool KVRDevRelay::start() {
    // A second start() while running is a no-op that reports success.
    if (impl_->running) return true;
    asio::error_code ec;
    // make_address only parses a literal address; a host name fails here and start() returns
    // false.
    auto address = asio::ip::make_address(options_.bindAddress, ec);
    if (!ec) {
        asio::ip::udp::endpoint ep(address, options_.port);
        impl_->socket.open(ep.protocol(), ec);
        if (!ec) impl_->socket.bind(ep, ec);
    }
    // The socket is closed on any failure, so a later start() can open it afresh.
    if (ec) {
        logLine("relay: cannot bind UDP %s:%u : %s", options_.bindAddress.c_str(), options_.port, ec.message().c_str());
        asio::error_code ignored;
        impl_->socket.close(ignored);
        return false;
    }
    // A full room sends every datagram on to 48 others: with the default buffers a burst of arrivals
    // is dropped before the relay's one thread reads it, and a send waits for the slowest receiver to
    // read. Asked for, not required: the system caps them (net.core.rmem_max, wmem_max).
    {
        asio::error_code ignored;
        impl_->socket.set_option(asio::socket_base::receive_buffer_size(kSocketBuffer), ignored);
        impl_->socket.set_option(asio::socket_base::send_buffer_size(kSocketBuffer), ignored);
    }
    impl_->running = true;

    // The receive and the sweep are armed before io.run() begins; with no pending work, run()
    // would return at once and the thread would end.
    receiveNext();
    scheduleSweep();
    impl_->thread = std::thread([this] { impl_->io.run(); });
    // port() reads the bound endpoint, so with port 0 the log shows the port the system picked.
    logLine("relay: listening on UDP %s:%u", options_.bindAddress.c_str(), port());
    return true;
}

// One receive at a time, re-armed from its own handler: the chain holds nothing but `this`, so
// closing the socket ends it without a cycle to leak.
void KVRDevRelay::receiveNext() {
    impl_->socket.async_receive_from(asio::buffer(impl_->buffer), impl_->from,
                                     [this](const asio::error_code& e, size_t n) {
                                         // Abort or a closed socket ends the chain; this is how
                                         // stop() ends reception.
                                         if (e == asio::error::operation_aborted || !impl_->socket.is_open()) return;
                                         if (!e) {
                                             // Copies exactly n bytes, because the buffer is
                                             // overwritten by the next receive.
                                             std::vector<uint8_t> d(impl_->buffer.begin(), impl_->buffer.begin() + n);
                                             handleDatagram(d, impl_->from.address().to_string(), impl_->from.port());
                                         }
                                         // Re-armed after other errors too, so one failed receive
                                         // does not end the relay.
                                         receiveNext();
                                     });
}

void KVRDevRelay::scheduleSweep() {
    // With an interval of 0 or less, no timer runs: silent members stay until
    // forgetSilentMembers() is called, and held datagrams stay until the next reorder pair or
    // setReorder(false).
    if (options_.sweepInterval.count() <= 0) return;
    impl_->sweepTimer.expires_after(options_.sweepInterval);
    impl_->sweepTimer.async_wait([this](const asio::error_code& ec) {
        // stop() cancels the timer, which arrives here as an error and ends the chain.
        if (ec) return;
        // Called before taking the lock below, because it locks mutex_ itself.
        forgetSilentMembers();
        std::vector<Outgoing> out;
        {
            // A datagram held back for reordering is not kept past one sweep.
            std::lock_guard lock(mutex_);
            out.swap(held_);
        }
        // The sends are posted to this same io context, so they go out after this handler returns.
        sendAll(out);
        scheduleSweep();
    });
}

// The cancel and close are posted to the io thread that owns them. Once the pending receive and
// wait finish as aborted, run() has no work left, so the join returns.
void KVRDevRelay::stop() {
    if (!impl_->running) return;
    asio::post(impl_->io, [this] {
        asio::error_code ec;
        impl_->sweepTimer.cancel();
        impl_->socket.close(ec);
    });
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->running = false;
}

uint16_t KVRDevRelay::port() const {
    asio::error_code ec;
    auto ep = impl_->socket.local_endpoint(ec);
    // Returns 0 when the socket is not open.
    return ec ? 0 : ep.port();
}

void KVRDevRelay::setDropPercent(int percent) {
    std::lock_guard lock(mutex_);
    // Clamped to 0..100: for example, 150 becomes 100 and -5 becomes 0.
    options_.dropPercent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
}

void KVRDevRelay::setReorder(bool on) {
    std::vector<Outgoing> out;
    {
        std::lock_guard lock(mutex_);
        options_.reorder = on;
        // Turning reorder off releases a held datagram now rather than at the next sweep.
        if (!on) out.swap(held_);
    }
    sendAll(out);
}

void KVRDevRelay::setDuplicate(bool on) {
    std::lock_guard lock(mutex_);
    options_.duplicate = on;
}

void KVRDevRelay::setEcho(bool on) {
    std::lock_guard lock(mutex_);
    options_.echo = on;
}

void KVRDevRelay::setReplyWith50(bool on) {
    std::lock_guard lock(mutex_);
    options_.replyWith50 = on;
}

size_t KVRDevRelay::forgetMembers() {
    std::lock_guard lock(mutex_);
    const size_t n = members_.size();
    // Every member must register again before its media routes; until then its media counts as
    // unroutable.
    members_.clear();
    return n;
}

size_t KVRDevRelay::forgetSilentMembers() {
    std::vector<std::string> gone;
    {
        std::lock_guard lock(mutex_);
        // Strict comparison: with a 30000 ms time-out, a member last seen 31 s ago is removed, and
        // one seen exactly 30 s ago stays.
        auto limit = now() - options_.memberTimeout;
        for (auto it = members_.begin(); it != members_.end();) {
            if (it->second.lastSeen < limit) {
                gone.push_back(it->first);
                it = members_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Logged after unlocking, so the log callback never runs under mutex_.
    for (const auto& id : gone) logLine("relay: %s silent, forgotten", id.c_str());
    return gone.size();
}

std::vector<KVRDevRelay::Member> KVRDevRelay::members() const {
    std::lock_guard lock(mutex_);
    std::vector<Member> out;
    // Copies in userID order, as std::map iterates.
    for (const auto& [id, m] : members_) out.push_back(m);
    return out;
}

std::vector<std::string> KVRDevRelay::membersOf(int32_t subRoomNo) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, m] : members_)
        if (m.subRoomNo == subRoomNo) out.push_back(id);
    return out;
}

KVRDevRelay::Stats KVRDevRelay::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void KVRDevRelay::sendAll(std::vector<Outgoing>& out) {
    // out is emptied in every case, so callers may reuse it; when the relay is not running, queued
    // datagrams are discarded.
    if (out.empty() || !impl_->running) {
        out.clear();
        return;
    }
    // The socket is the relay thread's; sends from elsewhere (switches, tests) queue up there in order.
    asio::post(impl_->io, [impl = impl_.get(), batch = std::move(out)] {
        for (const auto& o : batch) {
            asio::error_code ec;
            // ip was produced by address::to_string, so it parses back; an entry that does not
            // parse, or a closed socket, is skipped.
            auto address = asio::ip::make_address(o.ip, ec);
            if (ec || !impl->socket.is_open()) continue;
            // A synchronous send on the io thread; per-datagram errors are ignored.
            impl->socket.send_to(asio::buffer(o.bytes), asio::ip::udp::endpoint(address, o.port), 0, ec);
        }
    });
    out.clear();
}

void KVRDevRelay::forwardMediaLocked(const std::vector<uint8_t>& datagram, size_t length, const Member& sender,
                                     std::vector<Outgoing>& out) {
    // Only header plus the announced payload is copied, so bytes past the payload are not
    // forwarded.
    std::vector<uint8_t> relayed(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(length));
    // Only the command byte changes; the rest of the header and the payload go out as received.
    relayed[0] = KVRRelayPacket::relayedCommand(relayed[0]);
    std::vector<Outgoing> batch;
    // Draws 0..99: with dropPercent 30, the values 0..29 drop, a 30% chance per recipient; with 0,
    // no draw is made.
    std::uniform_int_distribution<int> percent(0, 99);
    for (const auto& [id, m] : members_) {
        if (m.subRoomNo != sender.subRoomNo) continue;
        if (id == sender.userID && !options_.echo) continue;
        // Each recipient is drawn for independently; a dropped recipient also gets no duplicate.
        if (options_.dropPercent > 0 && percent(rng_) < options_.dropPercent) {
            ++stats_.faultDropped;
            continue;
        }
        batch.push_back({relayed, m.ip, m.port});
        if (options_.duplicate) batch.push_back({relayed, m.ip, m.port});
    }
    // Counts duplicates, and counts a held batch now rather than when it is sent.
    stats_.forwarded += batch.size();
    if (!options_.reorder || batch.empty()) {
        out.insert(out.end(), batch.begin(), batch.end());
        return;
    }
    // Pairs go out swapped: hold this one until the next comes, then send the next first.
    if (held_.empty()) {
        held_ = std::move(batch);
    } else {
        out.insert(out.end(), batch.begin(), batch.end());
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
    }
}

// Called from the receive handler on the io thread, or directly by the caller. Every state change
// happens under mutex_; logging and sending happen after it is released.
void KVRDevRelay::handleDatagram(const std::vector<uint8_t>& datagram, const std::string& ip, uint16_t port) {
    using namespace KVRRelayCommand;
    std::vector<Outgoing> out;
    std::string note;
    {
        std::lock_guard lock(mutex_);
        ++stats_.received;
        auto decoded = KVRRelayPacket::decode(datagram);
        const char* fault = nullptr;
        // Each of these three cases is counted as malformed, and the datagram goes no further.
        if (!decoded)
            fault = decoded.reason().c_str();
        else if (decoded->header.userID.empty())
            fault = "no user id";
        else if (decoded->header.userID.size() > KVRRelayPacket::kMaxUserID)
            fault = "user id without its NUL";
        if (fault) {
            ++stats_.malformed;
            // Logged for the 1st, 100th, 200th and so on. The line is formatted here because fault
            // may point into decoded, which ends with this block.
            if (stats_.malformed == 1 || stats_.malformed % kMalformedLogEvery == 0) {
                char line[160];
                std::snprintf(line, sizeof line, "relay: dropped %zu bytes from %s:%u (%s); %llu so far",
                              datagram.size(), ip.c_str(), port, fault,
                              static_cast<unsigned long long>(stats_.malformed));
                note = line;
            }
        } else {
            const auto& h = decoded->header;
            // Looked up before the switch; only alive checks and media use it, because
            // registration inserts through operator[].
            auto known = members_.find(h.userID);
            auto seen = [&](Member& m) {
                m.ip = ip;
                m.port = port;
                // Address and port are refreshed each time, so a member whose address changed
                // receives at the new one.
                m.lastSeen = now();
            };
            switch (h.command) {
                case kNATInfo:
                case kEnterRoom:
                case kExitRoom: {
                    // operator[] creates a member on first contact, so any of these three commands
                    // registers an unknown user, exit included.
                    Member& m = members_[h.userID];
                    if (m.userID.empty()) m.userID = h.userID;
                    seen(m);
                    if (h.command == kEnterRoom) m.subRoomNo = h.subRoomNo;
                    // Sub-room 0 means no sub-room: media from such a member is unroutable.
                    if (h.command == kExitRoom) m.subRoomNo = 0;
                    // The reply carries the address the relay saw, which is what a NAT info exchange is for.
                    std::string observed = ip + ":" + std::to_string(port);
                    // Replies with the request's own command or kReply, according to the switch;
                    // the payload is the seen address as "ip:port" text.
                    auto reply = KVRRelayPacket::encode(
                        options_.replyWith50 ? kReply : h.command, kReplySubCommand, m.subRoomNo, h.userID,
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(observed.data()), observed.size()));
                    if (reply) out.push_back({std::move(*reply), ip, port});
                    // Counted even when encode produced no reply.
                    ++stats_.replies;
                    break;
                }
                case kAliveCheck:
                    // An alive check from an unknown user is ignored and registers nothing.
                    if (known != members_.end()) seen(known->second);
                    break;
                case kAudio:
                case kVideo:
                case kDoc:
                case kText:
                    // An unknown sender, or one in sub-room 0, is counted, and its lastSeen is not
                    // refreshed.
                    if (known == members_.end() || known->second.subRoomNo == 0) {
                        ++stats_.unroutable;
                        break;
                    }
                    seen(known->second);
                    forwardMediaLocked(datagram, KVRRelayPacket::kHeaderSize + h.payloadLength, known->second, out);
                    break;
                default: break;  // nothing else is a client's to send
            }
        }
    }
    // Logged and sent only after the lock is released.
    if (!note.empty()) logLine("%s", note.c_str());
    sendAll(out);
}
