#include "relay/KVRRelayServer.h"

#include <asio.hpp>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>

#include "app/KVRLog.h"
#include "audio/KVRVoiceProbe.h"
#include "platform/KVRCompletion.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRRelayReceiveThread.h"

namespace {
// Large enough for the longest datagram the wire allows, so none is cut by the receive buffer.
constexpr size_t kReceiveBufferSize = 65536;
// Datagrams taken from the socket per system call: a full room delivers hundreds a second, and one call
// (and one wake-up) each was most of what receiving cost. Untouched buffer pages cost no memory.
constexpr size_t kReceiveBatch = 16;
// Replies nobody waits for accumulate at most this far.
constexpr int kMaxPendingReplies = 8;
// How long a send waits for room in a full socket buffer before the datagram is given up.
constexpr int kFullBufferWaits = 5;
constexpr int kFullBufferWaitMs = 20;

// The frame counter an audio payload starts with (little-endian), for the timing probe; 0 when short.
uint32_t audioFrameOf(std::span<const uint8_t> payload) {
    if (payload.size() < 4) return 0;
    return static_cast<uint32_t>(payload[0]) | static_cast<uint32_t>(payload[1]) << 8 |
           static_cast<uint32_t>(payload[2]) << 16 | static_cast<uint32_t>(payload[3]) << 24;
}
}  // namespace

struct KVRRelayServer::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(asio::io_context& io) : socket(io) {}

    asio::ip::udp::socket socket;
    // Whom received datagrams go to; the receive thread's, emptied there as the client goes.
    KVRRelayServer* owner = nullptr;
    std::array<std::array<uint8_t, kReceiveBufferSize>, kReceiveBatch> buffers;
    asio::ip::udp::endpoint from;
    std::array<sockaddr_storage, kReceiveBatch> senders{};
    std::array<iovec, kReceiveBatch> vectors{};
    std::array<mmsghdr, kReceiveBatch> messages{};
    // Nearly every datagram comes from the relay: its address is written out once, not per datagram.
    sockaddr_storage lastFrom{};
    socklen_t lastFromLength = 0;
    KVRRelayAddress lastAddress;
    bool bound = false;

    // The relay's resolved address; guarded by the send lock, redone after setInfo.
    std::optional<asio::ip::udp::endpoint> serverEndpoint;
    bool loggedResolveFailure = false;

    // Sends on the caller's thread: handing each datagram to the receive thread cost every voice frame
    // a wake-up of that thread, and a sink callback busy there held back every send behind it. The
    // caller holds the send lock, which also guards closing the socket; the receive side only reads.
    void sendNow(std::span<const uint8_t> bytes, const asio::ip::udp::endpoint& to) {
        if (!socket.is_open()) return;
        const int fd = socket.native_handle();
        // The socket is non-blocking for the receive side: a full send buffer is waited out briefly.
        for (int waits = 0;;) {
            if (::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, to.data(), static_cast<socklen_t>(to.size())) >=
                0)
                return;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || waits++ == kFullBufferWaits) return;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, kFullBufferWaitMs);
        }
    }

    // One datagram through the socket's own receive, which never misses one that arrives as it is
    // started; then whatever queued up behind it, in batches, before the next receive is started.
    // The receive holds the state it writes into, which may outlive the client on a shared thread.
    void receiveNext() {
        socket.async_receive_from(
            asio::buffer(buffers[0]), from,
            [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->received(ec, n); });
    }

    void received(const asio::error_code& ec, size_t n) {
        if (ec == asio::error::operation_aborted || !socket.is_open() || !owner) return;
        if (!ec) {
            if (const auto* address = senderAddress(from.data(), static_cast<socklen_t>(from.size())))
                owner->udpSocket(std::span<const uint8_t>(buffers[0].data(), n), *address);
            receiveQueued();
        }
        receiveNext();
    }

    void receiveQueued() {
        const int fd = socket.native_handle();
        for (;;) {
            if (!socket.is_open()) return;
            for (size_t i = 0; i < kReceiveBatch; ++i) {
                vectors[i] = {buffers[i].data(), buffers[i].size()};
                messages[i] = {};
                messages[i].msg_hdr.msg_name = &senders[i];
                messages[i].msg_hdr.msg_namelen = sizeof senders[i];
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd, messages.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // empty; the next receive waits for more
            for (size_t i = 0; i < size_t(n); ++i) {
                if (!socket.is_open()) return;
                const auto* address =
                    senderAddress(reinterpret_cast<const sockaddr*>(&senders[i]), messages[i].msg_hdr.msg_namelen);
                if (address)
                    owner->udpSocket(std::span<const uint8_t>(buffers[i].data(), messages[i].msg_len), *address);
            }
            if (size_t(n) < kReceiveBatch) return;
        }
    }

    // The sender as the sink wants it; the last one's text is kept. Null for an address that is not IP.
    const KVRRelayAddress* senderAddress(const sockaddr* from, socklen_t length) {
        if (length == lastFromLength && length > 0 && std::memcmp(from, &lastFrom, length) == 0) return &lastAddress;
        asio::ip::udp::endpoint endpoint;
        if (length <= 0 || length > endpoint.capacity() || (from->sa_family != AF_INET && from->sa_family != AF_INET6))
            return nullptr;
        std::memcpy(endpoint.data(), from, length);
        endpoint.resize(length);
        std::memcpy(&lastFrom, from, length);
        lastFromLength = length;
        lastAddress = {endpoint.address().to_string(), endpoint.port()};
        return &lastAddress;
    }
};

KVRRelayServer::KVRRelayServer(Options options)
    : options_(std::move(options)),
      receiveThread_(options_.receiveThread ? options_.receiveThread : std::make_shared<KVRRelayReceiveThread>()),
      impl_(std::make_shared<Impl>(receiveThread_->context())), semaphore_(kMaxPendingReplies),
      replyWait_(options_.replyWait) {
    impl_->owner = this;
}

std::shared_ptr<KVRRelayServer> KVRRelayServer::initWithDelegateEx(Options options) {
    std::shared_ptr<KVRRelayServer> relay(new KVRRelayServer(std::move(options)));
    asio::error_code ec;
    relay->impl_->socket.open(asio::ip::udp::v4(), ec);
    if (ec) {
        KVRLog("relay: UDP socket not created : %s", ec.message().c_str());
        return nullptr;
    }
    // Sends wait out a full buffer themselves, and the receive side reads until the socket is empty.
    relay->impl_->socket.non_blocking(true, ec);
    relay->bindPort();
    return relay;
}

KVRRelayServer::~KVRRelayServer() {
    semaphore_.abort();
    if (aliveCheckThread_.joinable()) {
        aliveCheckThread_.request_stop();
        aliveCv_.notify_all();
        aliveCheckThread_.join();
    }
    // The socket closes on its receive thread, between two of its datagrams, so no receive is still
    // handing one to this client; and under the send lock, which senders use it under.
    auto close = [this] {
        std::lock_guard lock(sendMutex_);
        impl_->owner = nullptr;
        asio::error_code ec;
        impl_->socket.close(ec);
    };
    if (receiveThread_->isThisThread()) {
        close();
    } else {
        std::promise<void> closed;
        asio::post(receiveThread_->context(), [&] {
            close();
            closed.set_value();
        });
        closed.get_future().wait();
    }
    // The cancelled receive lets go of the state on the receive thread; a thread of our own waits for it.
    impl_.reset();
    receiveThread_.reset();
}

bool KVRRelayServer::bindPort() {
    asio::error_code ec;
    auto address = asio::ip::make_address_v4(options_.bindAddress, ec);
    if (!ec) impl_->socket.bind(asio::ip::udp::endpoint(address, 0), ec);
    if (ec) {
        KVRLog("relay: bind to %s:0 failed : %s", options_.bindAddress.c_str(), ec.message().c_str());
        return false;
    }
    impl_->bound = true;
    impl_->receiveNext();
    return true;
}

void KVRRelayServer::setInfo(const std::string& userID, const std::string& ip, int64_t port) {
    std::lock_guard lock(sendMutex_);
    myID_ = userID;
    serverIP_ = ip;
    serverPort_ = port;
    impl_->serverEndpoint.reset();
    impl_->loggedResolveFailure = false;
    loggedLongID_ = false;
    {
        std::lock_guard source(sourceMutex_);
        relaySource_.reset();
    }
    // A numeric address is known at once; a host name is looked up by the first send (which may block).
    asio::error_code ec;
    asio::ip::make_address_v4(serverIP_, ec);
    if (!ec) resolveRelayLocked();
}

bool KVRRelayServer::resolveRelayLocked() {
    if (impl_->serverEndpoint) return true;
    auto port = static_cast<uint16_t>(serverPort_ & 0xffff);
    asio::error_code ec;
    auto address = asio::ip::make_address_v4(serverIP_, ec);
    if (!ec) {
        impl_->serverEndpoint = asio::ip::udp::endpoint(address, port);
    } else {
        asio::ip::udp::resolver resolver(impl_->socket.get_executor());
        auto results = resolver.resolve(asio::ip::udp::v4(), serverIP_, std::to_string(port), ec);
        if (!ec && !results.empty()) impl_->serverEndpoint = results.begin()->endpoint();
    }
    if (!impl_->serverEndpoint) {
        if (!impl_->loggedResolveFailure) {
            KVRLog("relay: relay host \"%s\" not resolvable : %s", serverIP_.c_str(), ec.message().c_str());
            impl_->loggedResolveFailure = true;
        }
        return false;
    }
    std::lock_guard source(sourceMutex_);
    relaySource_ = KVRRelayAddress{impl_->serverEndpoint->address().to_string(), impl_->serverEndpoint->port()};
    return true;
}

int64_t KVRRelayServer::mySubRoomNo() const {
    std::lock_guard lock(sendMutex_);
    return mySubRoomNo_;
}

std::string KVRRelayServer::myID() const {
    std::lock_guard lock(sendMutex_);
    return myID_;
}

std::vector<uint8_t> KVRRelayServer::receivedData() const {
    std::lock_guard lock(replyMutex_);
    return receivedData_;
}

uint16_t KVRRelayServer::localPort() const {
    asio::error_code ec;
    auto ep = impl_->socket.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void KVRRelayServer::setDataSink(std::weak_ptr<KVRRelayDataSink> sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

void KVRRelayServer::setReplyWait(std::chrono::milliseconds wait) {
    std::lock_guard lock(replyMutex_);
    replyWait_ = wait;
}

void KVRRelayServer::sendLocked(uint8_t command, uint8_t subCommand, std::span<const uint8_t> payload,
                                uint32_t probedFrame) {
    if (myID_.size() > KVRRelayPacket::kMaxUserID) {
        // Cutting the id to fit would send as whoever owns the shorter id.
        if (!loggedLongID_) {
            KVRLog("relay: user id of %zu bytes does not fit the %zu-byte field; nothing is sent", myID_.size(),
                   KVRRelayPacket::kMaxUserID);
            loggedLongID_ = true;
        }
        return;
    }
    if (payload.size() > KVRRelayPacket::kMaxPayload) {
        KVRLog("relay: payload of %zu bytes refused (command %u, at most %zu)", payload.size(), command,
               KVRRelayPacket::kMaxPayload);
        return;
    }
    auto datagram = KVRRelayPacket::encode(command, subCommand, static_cast<int32_t>(mySubRoomNo_), myID_, payload);
    if (!datagram) return;

    if (!resolveRelayLocked()) return;
    impl_->sendNow(*datagram, *impl_->serverEndpoint);
    if (probedFrame) KVRVoiceProbe::mark(KVRVoiceStage::RelaySend, probedFrame, 0);
    sent_.fetch_add(1);
}

int KVRRelayServer::sendPacket(uint16_t command, uint16_t subCommand, const char* text) {
    std::span<const uint8_t> payload;
    if (text) payload = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    std::lock_guard lock(sendMutex_);
    sendLocked(static_cast<uint8_t>(command), static_cast<uint8_t>(subCommand), payload);
    return 0;
}

int KVRRelayServer::sendPacket(uint16_t command, uint16_t subCommand, const uint8_t* data, uint32_t size) {
    std::span<const uint8_t> payload;
    if (data) payload = std::span<const uint8_t>(data, size);
    std::lock_guard lock(sendMutex_);
    sendLocked(static_cast<uint8_t>(command), static_cast<uint8_t>(subCommand), payload);
    return 0;
}

void KVRRelayServer::sendText(const uint8_t* data, uint32_t size) {
    sendPacket(KVRRelayCommand::kText, KVRRelayPacket::kSubRequest, data, size);
}
void KVRRelayServer::sendAudio(const uint8_t* data, uint32_t size) {
    if (!KVRVoiceProbe::active() || !data) {
        sendPacket(KVRRelayCommand::kAudio, KVRRelayPacket::kSubRequest, data, size);
        return;
    }
    const std::span<const uint8_t> payload(data, size);
    std::lock_guard lock(sendMutex_);
    sendLocked(KVRRelayCommand::kAudio, KVRRelayPacket::kSubRequest, payload, audioFrameOf(payload));
}
void KVRRelayServer::sendVideo(const uint8_t* data, uint32_t size) {
    sendPacket(KVRRelayCommand::kVideo, KVRRelayPacket::kSubRequest, data, size);
}
void KVRRelayServer::sendBoardData(const uint8_t* data, uint32_t size) {
    sendPacket(KVRRelayCommand::kDoc, KVRRelayPacket::kSubRequest, data, size);
}

int KVRRelayServer::waiting(std::chrono::milliseconds timeout) {
    const auto& loop = options_.waitLoop;
    if (!loop || !loop->isMainThread())
        return semaphore_.wait(timeout) == KVRReplySemaphore::WaitResult::Signalled ? 0 : 1;
    // The semaphore is waited on beside the main thread, which serves its loop until the answer or the
    // time-out: a slow relay at the join or the leaving does not freeze the window.
    KVRCompletion done;
    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
        signalled = semaphore_.wait(timeout) == KVRReplySemaphore::WaitResult::Signalled;
        done.complete();
    });
    loop->waitFor(done);
    waiter.join();
    return signalled ? 0 : 1;
}

std::chrono::milliseconds KVRRelayServer::replyWait() const {
    std::lock_guard lock(replyMutex_);
    return replyWait_;
}

bool KVRRelayServer::getNATInfo() {
    isConnectedEx_ = false;
    // Before the request goes out: on loopback the reply can beat the caller into waiting().
    semaphore_.ensure();
    sendPacket(KVRRelayCommand::kNATInfo, KVRRelayPacket::kSubRequest, nullptr, 0);
    if (waiting(replyWait()) != 0) {
        KVRLog("relay: no answer to the NAT info request");
        return false;
    }
    (void)receivedData();  // the reply's content carries nothing the client needs
    isConnectedEx_ = true;
    startAliveThreadOnce();
    return true;
}

bool KVRRelayServer::enterRoom(int64_t subRoomNo) {
    if (!isConnectedEx_) return false;
    semaphore_.ensure();
    {
        std::lock_guard lock(sendMutex_);
        mySubRoomNo_ = subRoomNo;
        sendLocked(KVRRelayCommand::kEnterRoom, KVRRelayPacket::kSubRequest, {});
    }
    if (waiting(replyWait()) != 0) {
        KVRLog("relay: no answer to entering sub-room %lld", static_cast<long long>(subRoomNo));
        return false;
    }
    return true;
}

bool KVRRelayServer::exitRoom() {
    if (!isConnectedEx_) return false;
    semaphore_.ensure();
    {
        std::lock_guard lock(sendMutex_);
        mySubRoomNo_ = 0;
        sendLocked(KVRRelayCommand::kExitRoom, KVRRelayPacket::kSubRequest, {});
    }
    if (waiting(std::min(replyWait(), options_.exitWait)) != 0) {
        KVRLog("relay: no answer to leaving the sub-room");
        return false;
    }
    return true;
}

void KVRRelayServer::sendAliveCheck() {
    if (!isConnectedEx_) return;
    sendPacket(KVRRelayCommand::kAliveCheck, KVRRelayPacket::kSubRequest, nullptr, 0);
}

void KVRRelayServer::startAliveThreadOnce() {
    std::call_once(aliveOnce_, [this] {
        aliveCheckThread_ = std::jthread([this](std::stop_token stop) { threadAliveChecker(stop); });
    });
}

void KVRRelayServer::threadAliveChecker(std::stop_token stop) {
    std::unique_lock lock(aliveMutex_);
    while (!stop.stop_requested()) {
        lock.unlock();
        sendAliveCheck();
        lock.lock();
        aliveCv_.wait_for(lock, stop, options_.aliveInterval, [] { return false; });
    }
}

void KVRRelayServer::noteDropped(const char* why, size_t size) {
    uint64_t n = dropped_.fetch_add(1) + 1;
    uint64_t every = options_.dropLogEvery ? options_.dropLogEvery : 1;
    if (n == 1 || n % every == 0)
        KVRLog("relay: dropped a datagram of %zu bytes (%s); %llu dropped so far", size, why,
               static_cast<unsigned long long>(n));
}

bool KVRRelayServer::fromRelay(const KVRRelayAddress& from) const {
    std::lock_guard lock(sourceMutex_);
    return relaySource_ && relaySource_->port == from.port && relaySource_->ip == from.ip;
}

void KVRRelayServer::noteForeign(const KVRRelayAddress& from) {
    const uint64_t n = foreign_.fetch_add(1) + 1;
    const auto now = options_.clock();
    std::string relay;
    uint64_t before = 0;
    {
        std::lock_guard lock(sourceMutex_);
        const bool newBurst = !lastForeign_ || now - *lastForeign_ >= options_.foreignQuiet;
        lastForeign_ = now;
        if (!newBurst) return;
        before = foreignLogged_;
        foreignLogged_ = n;
        relay = relaySource_ ? relaySource_->ip + ":" + std::to_string(relaySource_->port) : "not known yet";
    }
    KVRLog(
        "relay: ignoring datagrams from %s:%u, which is not the relay (%s); %llu ignored so far, %llu of them "
        "since the last such line",
        from.ip.c_str(), from.port, relay.c_str(), static_cast<unsigned long long>(n),
        static_cast<unsigned long long>(n - before));
}

void KVRRelayServer::udpSocket(std::span<const uint8_t> datagram, const KVRRelayAddress& fromAddress) {
    if (!fromRelay(fromAddress)) {
        noteForeign(fromAddress);
        return;
    }
    auto decoded = KVRRelayPacket::decode(datagram);
    if (!decoded) {
        noteDropped(decoded.reason().c_str(), datagram.size());
        return;
    }
    // What the dispatcher gets stops at the announced payload.
    auto whole = datagram.first(KVRRelayPacket::kHeaderSize + decoded->header.payloadLength);
    auto kind = KVRRelayPacket::classify(decoded->header.command);
    if (kind == KVRRelayPacket::Kind::Reply) {
        {
            std::lock_guard lock(replyMutex_);
            receivedData_.assign(whole.begin(), whole.end());
        }
        semaphore_.signal();
        return;
    }
    if (kind == KVRRelayPacket::Kind::AliveCheck || kind == KVRRelayPacket::Kind::Other) return;

    std::shared_ptr<KVRRelayDataSink> sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = sink_.lock();
    }
    if (!sink) return;
    switch (kind) {
        case KVRRelayPacket::Kind::Audio:
            if (KVRVoiceProbe::active())
                KVRVoiceProbe::mark(KVRVoiceStage::RelayReceive,
                                    audioFrameOf(whole.subspan(KVRRelayPacket::kHeaderSize)), 0);
            sink->receivedAudioData(whole, fromAddress);
            break;
        case KVRRelayPacket::Kind::Video: sink->receivedVideoData(whole, fromAddress); break;
        case KVRRelayPacket::Kind::Doc: sink->receivedDocmentData(whole, fromAddress); break;
        case KVRRelayPacket::Kind::Text: sink->receivedTextData(whole, fromAddress); break;
        default: break;
    }
}
