/*
 * Runs one TCP control connection to the main server on a dedicated asio io thread, while callers
 * on other threads issue requests that either block or call back. Caller-facing methods post work
 * to the Io struct's io_context. Io resolves and connects within a time budget, feeds read bytes
 * to the framer, and runs queued requests strictly one at a time. Each request ends when the
 * reader signals a reply, when its reply timer fires, or when the connection is lost. Replies are
 * recognised by matching the last sent command, stored in receivedData_ and signalled through
 * semaphore_, while events go to the alarm sink. A lost connection tears down Io state, fails
 * every waiting request, and reports through the lost handler or the alarm sink on the run loop.
 */
#include "control/KVRMainServer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <cstdio>
#include <deque>
#include <thread>

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "app/KVRTextSplit.h"
#include "control/KVRControlCommand.h"
#include "control/KVRControlPayload.h"
#include "control/KVRServerAlarmSink.h"
#include "control/KVRWriteQueue.h"
#include "platform/KVRRunLoop.h"

namespace {
using asio::ip::tcp;
using P = KVRControlPayload;

using Req = KVRControlRequest;
using Ev = KVREventCommand;

// Code of the request in flight across all instances in the process, or 0 when there is none.
// beginRequest sets it, finishRequest clears it, and anyRequestInFlight reads it.
std::atomic<uint16_t> requestInFlightAnywhere{0};
}  // namespace

// A request on its way through the io thread's queue; the issuer waits for it to complete.
struct KVRMainServer::PendingRequest : KVRCompletion {
    KVRControlRequest command{};
    std::optional<std::string> payload;
    // Chooses how beginRequest prepares the semaphore and the stored reply before the packet is
    // sent.
    Mark mark = Mark::None;
    // Filled in by endRequest. A request that was never sent keeps the default value, so its
    // issuer sees no reply and no time-out.
    Outcome outcome;
    std::function<void(const Outcome&)> done;  // io thread, for issuers that do not wait
};

// A connect attempt: the host looked up and the socket connected within the connect budget.
struct KVRMainServer::PendingConnect : KVRCompletion {
    // Set only by finishConnect, just before completion. An attempt given up for a newer one
    // completes with this still false.
    bool connected = false;
};

// Everything that lives on the control socket's io thread. Its members are touched only there, except
// the framer, which the reader owns (tests and fuzzers drive it without a thread).
struct KVRMainServer::Io {
    // The write queue is wired so that a write error counts as a lost connection, and a drained
    // queue carries out a graceful close that disconnectFromServer deferred.
    explicit Io(KVRMainServer& owner) : owner(owner) {
        writeQueue.setCallbacks({
            .failed = [this](const asio::error_code& ec) { this->owner.connectionLost(ec.message().c_str()); },
            .drained =
                [this] {
                    if (closeAfterWrites) closeNow();
                },
            .keepAlive = {},
        });
    }

    KVRMainServer& owner;
    asio::io_context context;
    // Keeps context.run() from returning while no handlers are pending. Only the destructor's
    // shutdown task resets it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    tcp::socket socket{context};
    tcp::resolver resolver{context};
    // Caps a single connect over the resolved endpoints at timing_.connectTimeout.
    asio::steady_timer connectTimer{context};
    // Caps the whole resolve-plus-connect at connectPoll times connectPolls.
    asio::steady_timer budgetTimer{context};
    // Paces keep-alive sends at aliveInterval.
    asio::steady_timer aliveTimer{context};
    // Ends the current request with TimedOut once replyWait has passed.
    asio::steady_timer replyTimer{context};
    // Fires aliveAnswerWait after a keep-alive, to check whether anything has been heard since it
    // was sent.
    asio::steady_timer answerTimer{context};
    // When bytes last arrived; a keep-alive that hears nothing back within aliveAnswerWait ends it.
    std::chrono::steady_clock::time_point lastHeard{};
    bool watchingAnswer = false;
    // Holds one read at a time. A read may carry part of a packet or several packets, and the
    // framer sorts them out.
    std::array<uint8_t, KVRControlPacket::kMaxPacket> readBuffer{};
    KVRControlFramer framer;
    KVRWriteQueue writeQueue{socket};
    // Set by disconnectFromServer while writes are still queued. The drained callback then closes
    // the socket.
    bool closeAfterWrites = false;
    bool aliveRunning = false;
    // Generation counter for connect attempts. Handlers capture their value and do nothing once it
    // has moved on, so a stale resolve, connect or timer cannot act on a newer attempt.
    uint64_t attempt = 0;
    // Completion of the connect the caller is waiting on. It is non-null only while an attempt is
    // open.
    std::shared_ptr<PendingConnect> pendingConnect;

    // The request queue: `current` is the one whose reply is awaited; the others wait their turn.
    std::deque<std::shared_ptr<PendingRequest>> requests;
    std::shared_ptr<PendingRequest> current;
    // Bumped for every armed reply timer and every finished request, so a timer that fires after
    // its request has ended is ignored.
    uint64_t requestSerial = 0;

    // A second call while the thread exists does nothing. The work guard is emplaced before run()
    // so the thread does not exit while the queue is empty.
    void start() {
        if (thread.joinable()) return;
        work.emplace(asio::make_work_guard(context));
        thread = std::thread([this] { context.run(); });
    }
    bool running() const { return thread.joinable(); }

    // Looks the host up here, not on the caller's thread, and connects; the whole within the budget.
    void resolveAndConnect(const std::string& host, uint16_t port, std::shared_ptr<PendingConnect> pending) {
        // Taking a new generation first makes every handler of the previous attempt stale.
        const uint64_t mine = ++attempt;
        if (pendingConnect) pendingConnect->complete();  // an older attempt is given up
        pendingConnect = std::move(pending);
        // The budget is connectPoll times connectPolls, with a negative count treated as 0. For
        // example, a 500 ms poll with 10 polls gives 5 s. A zero budget makes the budget timer
        // fire almost at once.
        const auto budget = owner.timing_.connectPoll * std::max(owner.timing_.connectPolls, 0);
        budgetTimer.expires_after(budget);
        budgetTimer.async_wait([this, mine, host, port](const asio::error_code& ec) {
            // The handler leaves cancelled, superseded or already finished attempts alone.
            if (ec || mine != attempt || !pendingConnect) return;
            KVRLog("control: no connection to %s:%u in time", host.c_str(), static_cast<unsigned>(port));
            finishConnect(false);
        });
        asio::error_code ec;
        // A literal IPv4 or IPv6 address skips the resolver.
        auto address = asio::ip::make_address(host, ec);
        if (!ec) {
            beginConnect(mine, {tcp::endpoint(address, port)});
            return;
        }
        resolver.async_resolve(host, std::to_string(port),
                               [this, mine, host](const asio::error_code& ec, tcp::resolver::results_type results) {
                                   // abandonConnect bumps attempt before cancelling the resolver,
                                   // so a cancelled resolve is caught here by the generation
                                   // check.
                                   if (mine != attempt || !pendingConnect) return;
                                   std::vector<tcp::endpoint> endpoints;
                                   if (!ec)
                                       for (const auto& r : results) endpoints.push_back(r.endpoint());
                                   // A resolve error and an empty result list both fail the
                                   // attempt, and each is logged with its reason.
                                   if (endpoints.empty()) {
                                       KVRLog("control: cannot resolve host \"%s\": %s", host.c_str(),
                                              ec ? ec.message().c_str() : "no address");
                                       finishConnect(false);
                                       return;
                                   }
                                   beginConnect(mine, std::move(endpoints));
                               });
    }

    // Completes the waiting connect only once. The null check turns later calls, such as budget
    // expiry after a success or the destructor, into no-ops.
    void finishConnect(bool connected) {
        if (!pendingConnect) return;
        auto pending = std::move(pendingConnect);
        pendingConnect.reset();
        budgetTimer.cancel();
        // The attempt must not come alive later behind the caller's back.
        if (!connected) abandonConnect();
        pending->connected = connected;
        pending->complete();
    }

    // Resets per-connection state before connecting, so leftover bytes or writes from an earlier
    // socket cannot mix into this one.
    void beginConnect(uint64_t mine, std::vector<tcp::endpoint> endpoints) {
        asio::error_code ignored;
        socket.close(ignored);
        framer.reset();
        writeQueue.clear();
        closeAfterWrites = false;
        // async_connect tries the endpoints in order and reports the first that connects, or the
        // last error.
        asio::async_connect(socket, endpoints, [this, mine](const asio::error_code& ec, const tcp::endpoint&) {
            if (mine != attempt) return;
            // Stops the per-connect timer so it cannot close a socket that has just opened.
            connectTimer.cancel();
            if (ec) {
                KVRLog("control: connect failed: %s", ec.message().c_str());
                finishConnect(false);
                return;
            }
            asio::error_code ignore;
            socket.set_option(tcp::no_delay(true), ignore);
            // Counts the connect itself as heard, so the first keep-alive watch measures from now.
            lastHeard = std::chrono::steady_clock::now();
            // This must be set before startAlive. The first keep-alive goes through isConnected
            // and queueWrite, and both drop packets while connected_ is false.
            owner.connected_ = true;
            owner._isConnectedEx = true;
            startRead();
            startAlive();
            finishConnect(true);
        });
        // If the connect is still pending when this timer fires, closing the socket makes
        // async_connect fail.
        connectTimer.expires_after(owner.timing_.connectTimeout);
        connectTimer.async_wait([this, mine](const asio::error_code& ec) {
            if (ec || mine != attempt || owner.connected_) return;
            asio::error_code ignore;
            socket.close(ignore);  // the connect handler reports the time-out as a failure
        });
    }

    // Bumping attempt invalidates every handler the abandoned attempt still has queued, including
    // the one that the socket close below triggers.
    void abandonConnect() {
        ++attempt;
        connectTimer.cancel();
        resolver.cancel();
        owner.connected_ = false;
        owner._isConnectedEx = false;
        asio::error_code ignore;
        socket.close(ignore);
    }

    // Requests ------------------------------------------------------------------------------------------

    void enqueueRequest(std::shared_ptr<PendingRequest> request) {
        // The request is appended and started at once if nothing is current; otherwise it waits
        // its turn.
        requests.push_back(std::move(request));
        startNextRequest();
    }

    // Runs requests strictly one at a time. The loop moves past requests that end immediately,
    // either because the client is not connected or because a leftover signal releases them. It
    // returns once a request is left waiting for its reply or the queue is empty.
    void startNextRequest() {
        while (!current && !requests.empty()) {
            current = std::move(requests.front());
            requests.pop_front();
            // A request queued before the connection dropped, or while the semaphore is aborted,
            // ends with its default outcome: no reply and not timed out.
            if (!owner.isConnected() || owner.semaphore_.isAborted()) {
                KVRLog("control: request %u (%s) not sent: not connected", code(current->command),
                       name(current->command).data());
                auto request = std::move(current);
                current.reset();
                if (request->done) request->done(request->outcome);
                request->complete();
                continue;
            }
            // Prepares the semaphore and sends the packet. From here on, a reply on the reader
            // path can release the request.
            owner.beginRequest(*current);
            // A signal left over from a late reply releases a plain wait at once, as it always did.
            if (owner.semaphore_.tryTake()) {
                finishRequest(KVRReplySemaphore::WaitResult::Signalled);
                continue;
            }
            // Tags this wait. finishRequest also bumps the serial, so the timer below ignores a
            // request that ended some other way.
            const uint64_t mine = ++requestSerial;
            // With a zero or negative replyWait, the request stays current until a reply arrives
            // or the connection is lost.
            if (owner.timing_.replyWait.count() <= 0) return;  // waits without limit
            replyTimer.expires_after(owner.timing_.replyWait);
            replyTimer.async_wait([this, mine](const asio::error_code& ec) {
                // Checks both the serial and current, so a timer that survived cancellation cannot
                // end a later request.
                if (ec || mine != requestSerial || !current) return;
                finishRequest(KVRReplySemaphore::WaitResult::TimedOut);
                startNextRequest();
            });
        }
    }

    // The reader gave the semaphore a signal.
    void replySignalled() {
        // The signal is consumed only while a request is current. With no current request it stays
        // in the semaphore, and the next request's tryTake picks it up.
        if (!current || !owner.semaphore_.tryTake()) return;
        finishRequest(KVRReplySemaphore::WaitResult::Signalled);
        startNextRequest();
    }

    // Clears current, bumps the serial so the pending reply-timer handler is ignored, and zeroes
    // both in-flight codes before the outcome is computed.
    void finishRequest(KVRReplySemaphore::WaitResult result) {
        auto request = std::move(current);
        current.reset();
        ++requestSerial;
        replyTimer.cancel();
        owner.requestInFlight_ = 0;
        requestInFlightAnywhere = 0;
        // The outcome is stored before complete(), so the woken issuer reads its final value.
        request->outcome = owner.endRequest(request->command, result);
        if (request->done) request->done(request->outcome);
        request->complete();
    }

    // The connection is gone (or the client is): every waiting issuer gets its failure now.
    void failRequests() {
        // Only the current request goes through endRequest and is logged as lost. Queued requests
        // that were never sent end with their default outcome.
        if (current) finishRequest(KVRReplySemaphore::WaitResult::Aborted);
        while (!requests.empty()) {
            auto request = std::move(requests.front());
            requests.pop_front();
            if (request->done) request->done(request->outcome);
            request->complete();
        }
    }

    // Connection ----------------------------------------------------------------------------------------

    void startRead() {
        // Keeps exactly one read outstanding. The next read is issued only after the previous
        // one's bytes have been handed on.
        socket.async_read_some(asio::buffer(readBuffer), [this](const asio::error_code& ec, size_t n) {
            if (ec) {
                // operation_aborted comes from this code closing the socket itself, during
                // teardown or a reconnect, and is not reported as a loss.
                if (ec == asio::error::operation_aborted) return;
                owner.connectionLost(ec == asio::error::eof ? "closed by the server" : ec.message().c_str());
                return;
            }
            lastHeard = std::chrono::steady_clock::now();
            // receivedBytes returns false after a protocol error has already torn the connection
            // down, so reading stops here.
            if (!owner.receivedBytes(std::span<const uint8_t>(readBuffer.data(), n))) return;
            startRead();
        });
    }

    // A packet built while not connected is discarded, not kept for a later connection.
    void queueWrite(std::vector<uint8_t> bytes) {
        if (!owner.connected_) return;
        writeQueue.push(std::move(bytes));
    }

    // Shuts down both directions and reports the loss at once. It is reached only from
    // disconnectFromServer or the drained callback that it armed, so closing_ is already set when
    // postCriticalError runs.
    void closeNow() {
        closeAfterWrites = false;
        asio::error_code ignore;
        socket.shutdown(tcp::socket::shutdown_both, ignore);
        owner.connectionLost("closed by the client");
    }

    // The first keep-alive goes out immediately on connect, then one every aliveInterval.
    void startAlive() {
        aliveRunning = true;
        aliveTick();
    }
    // Clearing aliveRunning also stops a tick whose timer has fired but whose handler has not yet
    // run.
    void stopAlive() {
        aliveRunning = false;
        aliveTimer.cancel();
        answerTimer.cancel();
    }
    void aliveTick() {
        if (!aliveRunning) return;
        // The packet is queued before the answer watch is armed, so the watch's sentAt is no
        // earlier than the send.
        owner.sendAliveCheck();
        watchAnswer();
        aliveTimer.expires_after(owner.timing_.aliveInterval);
        aliveTimer.async_wait([this](const asio::error_code& ec) {
            if (!ec) aliveTick();
        });
    }

    // The server answers every keep-alive; a route that died closes nothing, so silence is the only sign.
    // A watch already running keeps its older keep-alive: a new one must not push the deadline on.
    void watchAnswer() {
        const auto wait = owner.timing_.aliveAnswerWait;
        // A zero or negative aliveAnswerWait turns the silence check off entirely.
        if (wait <= std::chrono::milliseconds(0) || watchingAnswer) return;
        watchingAnswer = true;
        const auto sentAt = std::chrono::steady_clock::now();
        answerTimer.expires_after(wait);
        answerTimer.async_wait([this, sentAt](const asio::error_code& ec) {
            // Cleared first, so that after a cancelled watch the next keep-alive can arm a fresh
            // one.
            watchingAnswer = false;
            // Any bytes at all received after sentAt count as an answer. For example, with a 10 s
            // wait, if lastHeard is still earlier than sentAt 10 s later, the connection is
            // dropped.
            if (ec || !aliveRunning || lastHeard >= sentAt) return;
            owner.connectionLost("keep-alives unanswered");
        });
    }

    // Called once the connection is known lost.
    void teardown() {
        // Closing the socket makes the pending read end with operation_aborted, which startRead
        // ignores. Requests fail last, after connected_ has already been cleared.
        stopAlive();
        connectTimer.cancel();
        asio::error_code ignore;
        socket.close(ignore);
        framer.reset();
        writeQueue.clear();
        closeAfterWrites = false;
        failRequests();
    }
};

// Io keeps a reference back to this object. The io thread does not start until the first
// connectToServer.
KVRMainServer::KVRMainServer(std::shared_ptr<KVRRunLoop> runLoop, Timing timing)
    : timing_(timing), runLoop_(std::move(runLoop)), io_(std::make_unique<Io>(*this)) {}

// destroying_ suppresses the lost-connection report if connectionLost runs during shutdown. The
// posted task fails every issuer, releases the work guard and stops the context, and join waits
// for the thread to finish it.
KVRMainServer::~KVRMainServer() {
    destroying_ = true;
    semaphore_.abort();
    if (io_->running()) {
        asio::post(io_->context, [io = io_.get()] {
            io->stopAlive();
            io->finishConnect(false);
            io->abandonConnect();
            io->failRequests();
            io->work.reset();
            io->context.stop();
        });
        io_->thread.join();
    }
}

// Guarded by sinkMutex_, because the io thread reads the sink when it dispatches events and
// reports a loss.
void KVRMainServer::setAlarmSink(std::weak_ptr<KVRServerAlarmSink> sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

void KVRMainServer::setTiming(const Timing& timing) { timing_ = timing; }

void KVRMainServer::setConnectionLostHandler(std::function<void()> handler) {
    std::lock_guard lock(sinkMutex_);
    lostHandler_ = std::move(handler);
}

// A connection being closed on request counts as not connected from the moment
// disconnectFromServer is called, before the io thread has closed anything.
bool KVRMainServer::isConnected() const { return connected_ && !closing_; }

// Blocks until the attempt connects, fails, runs out of budget or is superseded. A port outside
// 1..65535, such as 0 or 70000, is refused before anything starts.
bool KVRMainServer::connectToServer(const std::string& host, int64_t port) {
    _isConnectedEx = false;
    if (port < 1 || port > 65535) {
        KVRLog("control: port %lld is out of range; not connecting", static_cast<long long>(port));
        return false;
    }
    closing_ = false;
    // Every lost connection leaves semaphore_ aborted, and startNextRequest refuses requests while
    // it is, so the semaphore is reset for the new attempt.
    semaphore_.reset();
    io_->start();
    auto pending = std::make_shared<PendingConnect>();
    asio::post(io_->context, [io = io_.get(), host, port = static_cast<uint16_t>(port), pending] {
        io->resolveAndConnect(host, port, pending);
    });
    await(*pending);
    return pending->connected;
}

// On the main run loop's thread the wait goes through runLoop_->waitFor. Any other thread blocks
// in done.wait().
void KVRMainServer::await(KVRCompletion& done) {
    if (runLoop_ && runLoop_->isMainThread())
        runLoop_->waitFor(done);
    else
        done.wait();
}

// Returns without waiting. Keep-alives stop at once. If writes are still queued they are flushed
// first and the drained callback closes. If the connection is already gone, nothing more happens.
void KVRMainServer::disconnectFromServer() {
    closing_ = true;
    _isConnectedEx = false;
    if (!io_->running()) return;
    asio::post(io_->context, [this, io = io_.get()] {
        io->stopAlive();
        if (!connected_) return;
        if (io->writeQueue.busy())
            io->closeAfterWrites = true;
        else
            io->closeNow();
    });
}

void KVRMainServer::connectionLost(const char* reason) {
    // The exchange lets only the first report through while connected. A read error, a write error
    // and a keep-alive time-out for the same connection therefore tear it down once.
    if (!connected_.exchange(false)) return;
    _isConnectedEx = false;
    io_->teardown();
    // Aborting the semaphore makes startNextRequest refuse further requests until connectToServer
    // resets it.
    semaphore_.abort();
    KVRLog("control: connection to the main server lost (%s)", reason);
    if (!destroying_) postCriticalError();
}

// Copies the sink and the handler under the lock, then posts to the run loop outside it. A
// registered lost handler takes priority; when closing_ is set the handler is skipped and the sink
// path below is used. The weak sink is locked only when the posted task runs, so a sink that has
// gone by then is only logged.
void KVRMainServer::postCriticalError() {
    std::weak_ptr<KVRServerAlarmSink> sink;
    std::function<void()> lost;
    {
        std::lock_guard lock(sinkMutex_);
        sink = sink_;
        // A close the client asked for is the end it wanted, never an outage to recover from.
        if (!closing_) lost = lostHandler_;
    }
    auto loop = runLoop_;
    if (!loop) {
        KVRLog("control: no main run loop to report the lost connection to");
        return;
    }
    if (lost) {
        loop->post(std::move(lost));
        return;
    }
    std::string text = KVRStrings::text("IDS_SERVER_DISCONNECTED");
    loop->post([sink, text] {
        if (auto s = sink.lock())
            s->criticalError(text);
        else
            KVRLog("control: lost connection not reported: no dispatcher");
    });
}

// The payload is cut at its first NUL, so "ab\0cd" sends "ab". The last built packet is kept for
// sendpacket(). The function always returns 0. Without a running io thread the packet is built and
// recorded but never sent.
int KVRMainServer::sendPacket(uint16_t command, uint16_t subCommand, std::optional<std::string_view> data) {
    std::string_view text = data ? data->substr(0, data->find('\0')) : std::string_view{};
    std::lock_guard lock(sendMutex_);
    auto bytes = KVRControlPacket::encode(command, subCommand, text);
    // Keep-alives leave _sendCommand alone, so one sent between a request and its reply does not
    // stop classifyPacket from recognising that reply.
    if (command != code(Req::AliveCheck)) _sendCommand = command;
    {
        std::lock_guard dataLock(dataMutex_);
        sendpacket_ = bytes;
    }
    // Posting under the lock keeps the writes in the order the packets were built.
    if (io_->running())
        asio::post(io_->context, [io = io_.get(), b = std::move(bytes)]() mutable { io->queueWrite(std::move(b)); });
    return 0;
}

// Returns 0 when signalled, and 1 on a time-out or an abort.
int KVRMainServer::waiting(std::chrono::milliseconds timeout) {
    return semaphore_.wait(timeout) == KVRReplySemaphore::WaitResult::Signalled ? 0 : 1;
}

void KVRMainServer::sendAliveCheck() {
    if (isConnected()) sendPacket(code(Req::AliveCheck), KVRControlPacket::kSubRequest, std::nullopt);
}

bool KVRMainServer::isEventCommand(uint16_t command) { return KVRControlCommand::isEvent(command); }

// The checks run in order. Keep-alives and the three housekeeping events are dropped before the
// event test. LLEventAlarm is picked out before that test too, so it both releases a waiting
// request and reaches the sink. A non-event packet whose command equals the last sent request is a
// Reply; any other non-event is Noise.
KVRMainServer::PacketClass KVRMainServer::classifyPacket(uint16_t command, uint16_t sendCommand) {
    if (command == code(Req::AliveCheck) || command == code(Ev::Housekeeping1104) ||
        command == code(Ev::Housekeeping1105) || command == code(Ev::Housekeeping1106))
        return PacketClass::Dropped;
    if (command == code(Ev::LLEventAlarm)) return PacketClass::Portal;
    if (isEventCommand(command)) return PacketClass::Event;
    // 0 is never a request command: before the first request nothing is a reply.
    if (sendCommand != 0 && command == sendCommand) return PacketClass::Reply;
    return PacketClass::Noise;
}

// A packet is stored before the semaphore is signalled, so the request that wakes reads this
// packet. A Portal packet is handled both as a reply and as an event.
void KVRMainServer::receivedPacket(const KVRControlPacket& packet) {
    switch (classifyPacket(packet.command, _sendCommand)) {
        case PacketClass::Dropped: return;
        case PacketClass::Portal: {
            std::lock_guard lock(dataMutex_);
            receivedData_ = packet;
        }
            semaphore_.signal();
            replySignalled();
            dispatchEvent(packet);
            return;
        case PacketClass::Event: dispatchEvent(packet); return;
        case PacketClass::Reply: {
            std::lock_guard lock(dataMutex_);
            receivedData_ = packet;
        }
            semaphore_.signal();
            replySignalled();
            return;
        case PacketClass::Noise:
            KVRLog("control: packet %u (sub-command %u, %zu bytes) answers no request; dropped",
                   static_cast<unsigned>(packet.command), static_cast<unsigned>(packet.subCommand),
                   packet.payload.size());
            return;
    }
}

// asio::dispatch runs the handler inline when already on the io thread, as in the read handler,
// and posts it otherwise.
void KVRMainServer::replySignalled() {
    // Tests and fuzzers feed the reader without a thread; there is no request to release then.
    if (io_->running()) asio::dispatch(io_->context, [io = io_.get()] { io->replySignalled(); });
}

// The weak sink is locked under sinkMutex_ but called outside the lock, so the sink can call
// setAlarmSink without blocking on the mutex held here.
void KVRMainServer::dispatchEvent(const KVRControlPacket& packet) {
    std::shared_ptr<KVRServerAlarmSink> sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = sink_.lock();
    }
    if (sink)
        sink->serverAlarmPacket(packet);
    else
        KVRLog("control: event %u arrived with no dispatcher; dropped", static_cast<unsigned>(packet.command));
}

// Packets completed before a framing error are still delivered, and then the connection is
// dropped. The return value tells the read loop whether to continue.
bool KVRMainServer::receivedBytes(std::span<const uint8_t> bytes) {
    std::vector<KVRControlPacket> packets;
    auto status = io_->framer.feed(bytes, packets);
    for (const auto& p : packets) receivedPacket(p);
    if (status == KVRControlFramer::Status::Ok) return true;
    KVRLog("control: a packet header announces %zu payload bytes, more than %zu; dropping the connection",
           io_->framer.lastAnnouncedLength(), KVRControlPacket::kMaxPayload);
    connectionLost("protocol error: oversized packet");
    return false;
}

// Returns a copy taken under dataMutex_, because the io thread may replace the stored packet at
// any time.
std::optional<KVRControlPacket> KVRMainServer::receivedData() const {
    std::lock_guard lock(dataMutex_);
    return receivedData_;
}

std::vector<uint8_t> KVRMainServer::sendpacket() const {
    std::lock_guard lock(dataMutex_);
    return sendpacket_;
}

// Produces the digest as lowercase hex, two characters per byte, which makes 32 characters for
// MD5. Returns an empty string if the digest fails.
std::string KVRMainServer::md5(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        KVRLog("control: MD5 digest failed");
        return {};
    }
    std::string out;
    out.reserve(length * 2);
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out.append(hex, 2);
    }
    return out;
}

// The request cycle.

KVRMainServer::Outcome KVRMainServer::transact(KVRControlRequest command, std::optional<std::string> payload,
                                               Mark mark) {
    // Blocks the caller until the io thread finishes the request. When not connected nothing is
    // queued, and the default Outcome comes back with no reply and no time-out.
    auto request = std::make_shared<PendingRequest>();
    request->command = command;
    request->payload = std::move(payload);
    request->mark = mark;
    if (!submit(request)) return {};
    await(*request);
    return request->outcome;
}

uint16_t KVRMainServer::anyRequestInFlight() { return requestInFlightAnywhere.load(); }

// The connection is checked here on the caller's thread and again in startNextRequest, since it
// can drop while the request waits in the queue.
bool KVRMainServer::submit(const std::shared_ptr<PendingRequest>& request) {
    if (!isConnected()) {
        KVRLog("control: request %u (%s) not sent: not connected", code(request->command),
               name(request->command).data());
        return false;
    }
    asio::post(io_->context, [io = io_.get(), request] { io->enqueueRequest(request); });
    return true;
}

// FreshWait renews the semaphore. ClearReply drops any stored reply, so an older one cannot be
// taken for this request's reply. None keeps the stored reply and only makes sure a semaphore
// exists.
void KVRMainServer::beginRequest(const PendingRequest& request) {
    switch (request.mark) {
        case Mark::FreshWait: semaphore_.renew(); break;
        case Mark::ClearReply: {
            std::lock_guard lock(dataMutex_);
            receivedData_.reset();
        }
            semaphore_.ensure();
            break;
        case Mark::None:
            // A reply may overtake the wait; it needs a semaphore to land on.
            semaphore_.ensure();
            break;
    }
    requestInFlight_ = code(request.command);
    requestInFlightAnywhere = code(request.command);
    if (request.payload)
        sendPacket(code(request.command), KVRControlPacket::kSubRequest, std::string_view(*request.payload));
    else
        sendPacket(code(request.command), KVRControlPacket::kSubRequest, std::nullopt);
}

// A time-out gives no reply with timedOut set, and an abort gives the default outcome. A signalled
// wait still yields no reply unless the stored packet's sub-command is kSubSuccess.
KVRMainServer::Outcome KVRMainServer::endRequest(KVRControlRequest command, KVRReplySemaphore::WaitResult result) {
    switch (result) {
        case KVRReplySemaphore::WaitResult::TimedOut:
            KVRLog("control: request %u (%s) got no reply in %lld ms", code(command), name(command).data(),
                   static_cast<long long>(timing_.replyWait.count()));
            return {std::nullopt, true};
        case KVRReplySemaphore::WaitResult::Aborted:
            KVRLog("control: request %u (%s) ended: connection lost", code(command), name(command).data());
            return {};
        case KVRReplySemaphore::WaitResult::Signalled: break;
    }
    // Read here, on the io thread, before the next request can clear or replace it.
    auto reply = receivedData();
    if (!reply || reply->subCommand != KVRControlPacket::kSubSuccess) return {};
    return {std::move(reply), false};
}

std::optional<KVRControlPacket> KVRMainServer::requestPacket(KVRControlRequest command,
                                                             std::optional<std::string> payload, Mark mark) {
    return transact(command, std::move(payload), mark).reply;
}

// With timeoutSucceeds set, a request that got no answer within replyWait counts as done. A
// failure reply or a lost connection never does.
bool KVRMainServer::requestOk(KVRControlRequest command, std::optional<std::string> payload, Mark mark,
                              bool timeoutSucceeds) {
    auto outcome = transact(command, std::move(payload), mark);
    return outcome.reply.has_value() || (timeoutSucceeds && outcome.timedOut);
}

// Login, clock and identity.

std::optional<KVRControlPacket> KVRMainServer::getServerTime() {
    return requestPacket(Req::GetServerTime, std::nullopt);
}

// The password goes out as its MD5 hex, not as typed. The fields are user ID, digest, alias twice
// and "M", followed by six more field separators and the record end.
std::optional<KVRControlPacket> KVRMainServer::loginWithRegister(const std::string& userID, const std::string& password,
                                                                 const std::string& alias) {
    P p;
    p.field(userID).sep(P::kField).field(md5(password)).sep(P::kField).field(alias).sep(P::kField);
    p.field(alias).sep(P::kField).field("M").sep(P::kField);
    for (int i = 0; i < 6; ++i) p.sep(P::kField);
    p.sep(P::kRecord);
    return requestPacket(Req::LoginWithRegister, p.text());
}

bool KVRMainServer::updateAlias(const std::string& alias) {
    return requestOk(Req::UpdateAlias, P().field(alias).sep(P::kRecord).text());
}

bool KVRMainServer::updateUserType(int64_t userType) {
    return requestOk(Req::UpdateUserType, P().number(userType).sep(P::kRecord).text());
}

bool KVRMainServer::registerNetInfo(const std::string& natIP, int natPort, const std::string& gateway,
                                    const std::string& locIP, int locPort) {
    P p;
    p.field(natIP).sep(P::kField).number(natPort).sep(P::kField).field(gateway).sep(P::kField);
    p.field(locIP).sep(P::kField).number(locPort).sep(P::kRecord);
    // Sent with ClearReply and timeoutSucceeds, so no answer within replyWait still counts as
    // success.
    return requestOk(Req::RegisterNetInfo, p.text(), Mark::ClearReply, true);
}

// Each char flag becomes a field of exactly one character.
bool KVRMainServer::updateOwnInfo(char cam, char mic, char camCtrl, const std::string& locIP) {
    P p;
    p.field(std::string_view(&cam, 1)).sep(P::kField).field(std::string_view(&mic, 1)).sep(P::kField);
    p.field(std::string_view(&camCtrl, 1)).sep(P::kField).field(locIP).sep(P::kRecord);
    return requestOk(Req::UpdateOwnInfo, p.text(), Mark::ClearReply, true);
}

// Lecture room and sub-rooms.

std::optional<KVRControlPacket> KVRMainServer::getLectureRoomInfo(const std::string& ownerOrCourseKey,
                                                                  int64_t topRoomNo) {
    return requestPacket(Req::GetLectureRoomInfo,
                         P().field(ownerOrCourseKey).sep(P::kField).number(topRoomNo).sep(P::kRecord).text());
}

std::optional<KVRControlPacket> KVRMainServer::getSubRoomInfo(int64_t subRoomNo) {
    return requestPacket(Req::GetSubRoomInfo, P().number(subRoomNo).sep(P::kRecord).text(), Mark::FreshWait);
}

bool KVRMainServer::updateSubRoomEx(int64_t topRoomNo, int64_t subRoomNo, const std::string& name,
                                    const std::string& owner, const std::string& captain, const std::string& speacker,
                                    int64_t maxuser) {
    P p;
    p.number(topRoomNo).sep(P::kField).number(subRoomNo).sep(P::kField).field(name).sep(P::kField);
    p.field(owner).sep(P::kField).field(captain).sep(P::kField).field(speacker).sep(P::kField);
    p.number(maxuser).sep(P::kRecord);
    return requestOk(Req::UpdateSubRoomEx, p.text());
}

// The two booleans go out as 1 or 0.
bool KVRMainServer::enterSubRoom(int64_t subRoomNo, const std::string& userID, int64_t userType, bool needOwner,
                                 bool checkMaxUser) {
    P p;
    p.number(subRoomNo).sep(P::kField).field(userID).sep(P::kField).number(userType).sep(P::kField);
    p.number(needOwner ? 1 : 0).sep(P::kField).number(checkMaxUser ? 1 : 0).sep(P::kRecord);
    return requestOk(Req::EnterSubRoom, p.text(), Mark::FreshWait);
}

bool KVRMainServer::enterSubRoomNotify(int64_t subRoomNo) {
    return requestOk(Req::EnterSubRoomNotify, P().number(subRoomNo).sep(P::kRecord).text(), Mark::FreshWait);
}

bool KVRMainServer::exitSubRoom(int64_t subRoomNo, const std::string& userID) {
    return requestOk(Req::ExitSubRoom, P().number(subRoomNo).sep(P::kField).field(userID).sep(P::kRecord).text(),
                     Mark::FreshWait);
}

// Users and conference state.

std::optional<KVRControlPacket> KVRMainServer::getSubRoomUserListAll(int64_t subRoomNo, int64_t offset, int64_t count) {
    P p;
    p.number(subRoomNo).sep(P::kField).number(offset).sep(P::kField).number(count).sep(P::kField);
    return requestPacket(Req::GetSubRoomUserListAll, p.text(), Mark::FreshWait);
}

std::optional<KVRControlPacket> KVRMainServer::getUserInfoWithNATInfo(const std::string& userID) {
    return requestPacket(Req::GetUserInfoWithNATInfo, P().field(userID).sep(P::kField).text());
}

std::optional<KVRControlPacket> KVRMainServer::getConfInfo(int64_t subRoomNo) {
    return requestPacket(Req::GetConfInfo, P().number(subRoomNo).sep(P::kField).text());
}

// The caller's text is sent raw, with no separator added.
bool KVRMainServer::setConfInfo(const std::string& confInfo) {
    return requestOk(Req::SetConfInfo, P().raw(confInfo).text());
}

// Shared documents and board data.

std::optional<KVRControlPacket> KVRMainServer::getSharedDocumentListCount(int64_t subRoomNo) {
    return requestPacket(Req::GetSharedDocumentListCount, P().number(subRoomNo).sep(P::kField).text());
}

std::optional<KVRControlPacket> KVRMainServer::getSharedDocumentList(int64_t subRoomNo, int64_t start, int64_t count) {
    P p;
    p.number(subRoomNo).sep(P::kField).number(start).sep(P::kField).number(count).sep(P::kRecord);
    return requestPacket(Req::GetSharedDocumentList, p.text());
}

bool KVRMainServer::addShareDocument(int64_t subRoomNo, const std::string& title, const std::string& fileOrigin,
                                     const std::string& fileTemp) {
    P p;
    p.number(subRoomNo).sep(P::kField).field(title).sep(P::kField).field(fileOrigin).sep(P::kField);
    p.field(fileTemp).sep(P::kRecord);
    return requestOk(Req::AddShareDocument, p.text());
}

bool KVRMainServer::updateShareDocumentActive(int64_t subRoomNo, const std::string& fileTemp, int64_t active) {
    P p;
    p.number(subRoomNo).sep(P::kField).field(fileTemp).sep(P::kField).number(active).sep(P::kRecord);
    return requestOk(Req::UpdateShareDocumentActive, p.text());
}

bool KVRMainServer::deleteDocContentByTitle(int64_t subRoomNo, const std::string& title) {
    return requestOk(Req::DeleteDocContentByTitle,
                     P().number(subRoomNo).sep(P::kField).field(title).sep(P::kRecord).text());
}

bool KVRMainServer::deleteDocContentByFilename(int64_t subRoomNo, const std::string& filename) {
    return requestOk(Req::DeleteDocContentByFilename,
                     P().number(subRoomNo).sep(P::kField).field(filename).sep(P::kRecord).text());
}

// The data follows the type and a field separator, unchanged and with no record separator.
bool KVRMainServer::sendDocPacket(int type, const std::string& data) {
    return requestOk(Req::SendDocPacket, P().number(type).sep(P::kField).raw(data).text());
}

bool KVRMainServer::sendDocPacketEx(int type, const std::string& data) {
    return requestOk(Req::SendDocPacket, P().number(type).sep(P::kField).raw(data).text());
}

// Commands to other clients.

namespace {
// Builds the command code and a data separator, then the optional data with its own data
// separator, then the record end. With no data this gives code, kData, kRecord.
void appendClientCommand(P& p, KVRClientCommandCode cmd, std::optional<std::string_view> data) {
    p.number(code(cmd)).sep(P::kData);
    if (data) p.raw(*data).sep(P::kData);
    p.sep(P::kRecord);
}
}  // namespace

// Addressed by room, so the user field between the two field separators is left empty.
bool KVRMainServer::sendToClient(int64_t subRoomNo, KVRClientCommandCode cmd, std::optional<std::string_view> data) {
    P p;
    p.number(subRoomNo).sep(P::kField).sep(P::kField);
    appendClientCommand(p, cmd, data);
    return requestOk(Req::SendToClient, p.text());
}

// Addressed by user, with -1 in the room field.
bool KVRMainServer::sendToClientEx(const std::string& userID, KVRClientCommandCode cmd,
                                   std::optional<std::string_view> data) {
    P p;
    p.number(-1).sep(P::kField).field(userID).sep(P::kField);
    appendClientCommand(p, cmd, data);
    return requestOk(Req::SendToClient, p.text());
}

// Learning portal.

std::optional<KVRControlPacket> KVRMainServer::getLLEventUploadServer(const std::string& rtp, KVRConfig* store) {
    // From the reply's first record, the first field is taken as the host and the leading integer
    // of the second as the port. They are stored only when the host is non-empty, the port is in
    // 1..65535 and store is non-null. The reply is returned in every case.
    auto reply = requestPacket(Req::GetLLEventUploadServer, P().field(rtp).sep(P::kRecord).text());
    if (!reply) return reply;
    auto records = kvr::split(reply->payloadText(), std::string_view("\x02", 1));
    auto fields = kvr::split(records.front(), std::string_view("\x01", 1));
    if (fields.size() < 2) {
        KVRLog("control: upload server reply has %zu fields; not stored", fields.size());
        return reply;
    }
    long long port = kvr::leadingInteger(fields[1]);
    if (fields[0].empty() || port < 1 || port > 65535) {
        KVRLog("control: upload server reply \"%s\" port %lld is unusable; not stored", fields[0].c_str(), port);
        return reply;
    }
    if (store) store->setLLEventUploadServerInfo(fields[0], port);
    return reply;
}

bool KVRMainServer::sendQuilloraLog(const std::string& record) {
    return requestOk(Req::SendQuilloraLog, P().raw(record).sep(P::kRecord).text());
}
bool KVRMainServer::sendEnqueteRegister(const std::string& record) {
    return requestOk(Req::SendEnqueteRegister, P().raw(record).sep(P::kRecord).text());
}
bool KVRMainServer::sendEnqueteAnswer(const std::string& record) {
    return requestOk(Req::SendEnqueteAnswer, P().raw(record).sep(P::kRecord).text());
}
bool KVRMainServer::sendQuilloraDocLog(const std::string& record) {
    return requestOk(Req::SendQuilloraDocLog, P().raw(record).sep(P::kRecord).text());
}
bool KVRMainServer::sendQuilloraVOD(const std::string& record) {
    return requestOk(Req::SendQuilloraVOD, P().raw(record).sep(P::kRecord).text());
}

std::optional<KVRControlPacket> KVRMainServer::urlRequest(KVRControlRequest command) {
    return requestPacket(command, std::nullopt);
}
std::optional<KVRControlPacket> KVRMainServer::getLLViewUrl() { return urlRequest(Req::GetLLViewUrl); }
std::optional<KVRControlPacket> KVRMainServer::getLLEnqueteLectureUrl() {
    return urlRequest(Req::GetLLEnqueteLectureUrl);
}
std::optional<KVRControlPacket> KVRMainServer::getLLEnqueteStudentUrl() {
    return urlRequest(Req::GetLLEnqueteStudentUrl);
}

// The callback runs on the io thread with the reply, or with no reply if the request fails or the
// connection drops while it is queued. When not connected it runs at once on the caller's thread
// with no reply.
void KVRMainServer::urlRequest(KVRControlRequest command, ReplyHandler done) {
    auto request = std::make_shared<PendingRequest>();
    request->command = command;
    request->done = [done](const Outcome& outcome) { done(outcome.reply); };
    if (!submit(request)) done(std::nullopt);
}
void KVRMainServer::getLLViewUrl(ReplyHandler done) { urlRequest(Req::GetLLViewUrl, std::move(done)); }
void KVRMainServer::getLLEnqueteLectureUrl(ReplyHandler done) {
    urlRequest(Req::GetLLEnqueteLectureUrl, std::move(done));
}
void KVRMainServer::getLLEnqueteStudentUrl(ReplyHandler done) {
    urlRequest(Req::GetLLEnqueteStudentUrl, std::move(done));
}

// Database query.

std::optional<KVRControlPacket> KVRMainServer::getQuery(const std::string& sql, int64_t items) {
    return requestPacket(Req::GetQuery, P().field(sql).sep(P::kField).number(items).sep(P::kRecord).text());
}

// A backslash, DEL or control character refuses the ID entirely, while each single quote is
// doubled, so ab'c becomes ab''c. The room number is added as a decimal integer.
std::optional<std::string> KVRMainServer::userInRoomQuery(const std::string& userID, int64_t subRoomNo) {
    // The ID comes from the launch URL; it goes into SQL text, so only plain printable text is let through
    // and quotes are doubled.
    std::string quoted;
    for (char c : userID) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
        quoted.push_back(c);
        if (c == '\'') quoted.push_back('\'');
    }
    return "select count(curnrmusrinf_userid) from currentroomuserinfo where curnrmusrinf_userid='" + quoted +
           "' and curnrmusrinf_roomno=" + std::to_string(subRoomNo);
}

// nullopt means unknown: the ID was refused or no reply came. Otherwise the result is true when
// the first column of the first row starts with an integer above 0.
std::optional<bool> KVRMainServer::isUserInRoom(const std::string& userID, int64_t subRoomNo) {
    auto sql = userInRoomQuery(userID, subRoomNo);
    if (!sql) {
        KVRLog("control: user ID with control characters not queried");
        return std::nullopt;
    }
    auto reply = getQuery(*sql, 1);
    if (!reply) return std::nullopt;
    auto rows = kvr::split(reply->payloadText(), std::string_view("\x02", 1));
    auto columns = kvr::split(rows.front(), std::string_view("\x01", 1));
    return kvr::leadingInteger(columns.front()) > 0;
}
