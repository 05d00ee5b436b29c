/*
 * Runs the control-protocol server. Each accepted connection becomes a Session that frames bytes
 * into packets for handle, which checks login state and dispatches by command to methods that
 * change in-memory users, rooms and documents and build a Reply. Replies return through
 * Session::send, and events reach other room members through broadcast, which finds sessions by
 * user ID in online_. sessions_ owns each Session; closeNow reports to sessionClosed, which
 * removes the user from its room and online_. Fault switches can delay, drop, fail, split or merge
 * output or close connections, and portal records go to a tab-separated log.
 */
#include "KVRDevMainServer.h"

#include <charconv>
#include <ctime>
#include <fstream>

#include "KVRDevLog.h"
#include "control/KVRControlCommand.h"
#include "app/KVRTextSplit.h"
#include "control/KVRWriteQueue.h"

using asio::ip::tcp;
namespace R = KVRDevRecords;
using Req = KVRControlRequest;
using Ev = KVREventCommand;

namespace {
// lectureRoomInfo refuses a look-up that names any other top room number.
constexpr uint16_t kTopRoom = 999;
// The board page every client has from the start; clients never register it.
constexpr std::string_view kFirstWhiteboardFile = "whiteboard_Page 001";
// A peer that stops reading must not make the server buffer without bound.
constexpr size_t kMaxPendingBytes = 8 * 1024 * 1024;

// Portal log lines are tab-separated; anything that could break a line or a field is escaped.
std::string escapeField(std::string_view s) {
    // Example: "a<TAB>b" becomes a, backslash, t, b, and byte 0x07 becomes the four characters
    // \x07. A backslash is doubled so unescapeField can tell it from an escape.
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20) {
            // Four characters plus the terminating NUL fit in five bytes.
            char b[5];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Reverses escapeField. A trailing lone backslash is kept as is, and any other escape, such as a
// doubled backslash, yields its second character.
std::string unescapeField(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        if (n == 't')
            out += '\t';
        else if (n == 'n')
            out += '\n';
        else if (n == 'r')
            out += '\r';
        else if (n == 'x' && i + 2 < s.size()) {
            // The two characters after x are read as hex; escapeField always writes exactly two
            // hex digits there.
            unsigned v = 0;
            std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
            out += static_cast<char>(v);
            i += 2;
        } else
            out += n;
    }
    return out;
}
}  // namespace

// One control connection: it reads and frames packets, hands them to the server, and writes
// outgoing bytes through a KVRWriteQueue. closing_ stops new sends while queued data drains, and
// closed_ turns every later call into a no-op.
class KVRDevMainServer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(KVRDevMainServer& server, tcp::socket socket, uint64_t id)
        : server_(server), socket_(std::move(socket)), id_(id) {
        // A failed write closes at once. A drained queue finishes a pending closeAfterWrites
        // unless merged bytes still wait to be pushed. keepAlive gives the queue a shared_ptr so
        // the Session outlives its writes.
        writes_.setCallbacks({
            .failed = [this](const asio::error_code&) { closeNow(); },
            .drained =
                [this] {
                    if (closing_ && merged_.empty()) closeNow();
                },
            .keepAlive = [this] { return std::static_pointer_cast<void>(shared_from_this()); },
        });
        asio::error_code ec;
        // remote_endpoint fails when the peer is already gone, and the session then shows as "?"
        // in log lines.
        auto ep = socket_.remote_endpoint(ec);
        peer_ = ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
        // This disables Nagle's algorithm so small control packets go out without waiting.
        socket_.set_option(tcp::no_delay(true), ec);
    }

    void start() { read(); }

    // isReply marks answers to the peer's own request, and only those can be dropped or delayed by
    // fault switches. Broadcast events are never delayed, so one sent later can overtake a delayed
    // reply.
    void send(uint16_t command, uint16_t sub, const std::string& payload, bool isReply) {
        // Nothing new is queued once closing starts, so closeAfterWrites sends only what was
        // already queued.
        if (closed_ || closing_) return;
        auto& faults = server_.faults_;
        if (isReply && faults.dropsReply(command)) {
            KVRDevLog("dropping the reply to %u for %s (fault switch)", command, describe().c_str());
            return;
        }
        auto bytes = KVRControlPacket::encode(command, sub, payload);
        auto delay = isReply ? faults.replyDelay() : std::chrono::milliseconds(0);
        if (delay.count() > 0) {
            // The timer is captured in its own handler, which keeps it alive until it fires.
            auto timer = std::make_shared<asio::steady_timer>(socket_.get_executor(), delay);
            timer->async_wait([self = shared_from_this(), timer, bytes = std::move(bytes)](const asio::error_code& ec) {
                if (!ec) self->enqueue(bytes);
            });
            return;
        }
        enqueue(std::move(bytes));
    }

    // Writes what is queued, then closes (a session replaced by a newer login).
    void closeAfterWrites() {
        closing_ = true;
        // With nothing in flight the session closes now; otherwise the drained callback closes it
        // once the queue empties.
        if (!writes_.busy() && merged_.empty()) closeNow();
    }

    // This runs at most once. Clearing the queue discards unsent bytes. sessionClosed then takes
    // the session out of its room, online_ and sessions_; the shared_from_this argument keeps it
    // alive through that call.
    void closeNow() {
        if (closed_) return;
        closed_ = true;
        writes_.clear();
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        server_.sessionClosed(shared_from_this());
    }

    std::string describe() const {
        return "connection " + std::to_string(id_) + " (" + peer_ + (userID.empty() ? "" : ", user " + userID) + ")";
    }

    // Empty until login. The server sets it and also uses it to find this session in online_.
    std::string userID;
    // The sub-room this session is in, if any. The server keeps it in step with that room's
    // members list.
    std::optional<int64_t> roomNo;

private:
    void read() {
        socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
            self->onRead(ec, n);
        });
    }

    // Read errors, including the cancel that closeNow causes, end the session; a partial packet
    // still in the framer is only logged.
    void onRead(const asio::error_code& ec, size_t n) {
        if (closed_) return;
        if (ec) {
            if (framer_.buffered() > 0)
                KVRDevLog("%s closed with %zu bytes of an unfinished packet", describe().c_str(), framer_.buffered());
            closeNow();
            return;
        }
        std::vector<KVRControlPacket> packets;
        // One read can yield several packets, and the framer keeps any partial one for the next
        // read.
        auto status = framer_.feed(std::span<const uint8_t>(buf_.data(), n), packets);
        auto self = shared_from_this();
        for (const auto& p : packets) {
            // Handling a packet can close this session, and the rest of this read's packets are
            // then dropped.
            if (closed_ || closing_) return;
            server_.handle(self, p);
        }
        // Packets framed before the oversize header have already been handled by this point.
        if (status == KVRControlFramer::Status::Oversize) {
            KVRDevLog("%s announced a payload of %zu bytes (at most %zu); dropping the connection", describe().c_str(),
                      framer_.lastAnnouncedLength(), KVRControlPacket::kMaxPayload);
            closeNow();
            return;
        }
        if (!closed_) read();
    }

    void enqueue(std::vector<uint8_t> bytes) {
        if (closed_) return;
        const size_t pending = writes_.pendingBytes() + merged_.size();
        // Example: with 8 MiB minus 100 bytes already waiting, a 200-byte packet drops the
        // connection instead of being queued.
        if (pending + bytes.size() > kMaxPendingBytes) {
            KVRDevLog("%s does not read its packets (%zu bytes waiting); dropping the connection", describe().c_str(),
                      pending);
            closeNow();
            return;
        }
        auto& faults = server_.faults_;
        if (faults.splitWrites()) {
            // Each byte becomes its own write, so the peer sees the packet arrive in one-byte
            // pieces.
            for (uint8_t b : bytes) writes_.push({b});
        } else if (faults.mergePackets()) {
            // Everything produced before the io loop comes round again goes out as one write.
            bool first = merged_.empty();
            merged_.insert(merged_.end(), bytes.begin(), bytes.end());
            // Only the first append posts the flush; later appends in the same turn join merged_
            // and go out with it.
            if (first)
                asio::post(socket_.get_executor(), [self = shared_from_this()] {
                    if (self->closed_ || self->merged_.empty()) return;
                    // clear leaves the moved-from vector known to be empty for the next append.
                    self->writes_.push(std::move(self->merged_));
                    self->merged_.clear();
                });
        } else {
            writes_.push(std::move(bytes));
        }
    }

    KVRDevMainServer& server_;
    tcp::socket socket_;
    uint64_t id_;
    std::string peer_;
    // Each async_read_some fills at most these 16 KiB, and the framer copes with packets split
    // across reads.
    std::array<uint8_t, 16384> buf_{};
    KVRControlFramer framer_;
    KVRWriteQueue writes_{socket_};
    std::vector<uint8_t> merged_;  // bytes held back to go out as one write (merge-packets fault)
    bool closing_ = false, closed_ = false;
};

KVRDevMainServer::KVRDevMainServer(asio::io_context& io, KVRDevFaults& faults, Settings settings)
    : io_(io), faults_(faults), settings_(std::move(settings)), acceptor_(io) {}

// Closing here stops accepting and closes every session while the server they refer back to still
// exists.
KVRDevMainServer::~KVRDevMainServer() { close(); }

// Binds to publicHost. Port 0 lets the system pick a port, and the returned port is the one bound.
uint16_t KVRDevMainServer::listen(uint16_t port) {
    tcp::endpoint ep(asio::ip::make_address(settings_.publicHost), port);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    accept();
    return acceptor_.local_endpoint().port();
}

void KVRDevMainServer::close() {
    asio::error_code ec;
    acceptor_.close(ec);
    // A copy is iterated because closeNow reaches sessionClosed, which erases from sessions_.
    auto all = sessions_;
    for (const auto& s : all) s->closeNow();
    sessions_.clear();
}

void KVRDevMainServer::closeConnectionsOf(const std::string& userID) {
    auto all = sessions_;
    for (const auto& s : all)
        if (s->userID == userID) {
            KVRDevLog("closing %s (fault switch)", s->describe().c_str());
            s->closeNow();
        }
}

void KVRDevMainServer::closeAllConnections() {
    auto all = sessions_;
    for (const auto& s : all) s->closeNow();
}

// Errors other than a cancel are logged, and accepting goes on while the acceptor is open. At
// maxConnections a new socket is closed at once, but accepting continues.
void KVRDevMainServer::accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (ec) {
            if (ec != asio::error::operation_aborted) KVRDevLog("accept failed: %s", ec.message().c_str());
            if (acceptor_.is_open() && ec != asio::error::operation_aborted) accept();
            return;
        }
        if (sessions_.size() >= settings_.maxConnections) {
            KVRDevLog("refusing a connection: %zu connections already open", sessions_.size());
            asio::error_code ignored;
            socket.close(ignored);
        } else {
            // Session numbers only appear in describe's log text.
            auto s = std::make_shared<Session>(*this, std::move(socket), nextSessionID_++);
            sessions_.insert(s);
            s->start();
        }
        accept();
    });
}

void KVRDevMainServer::sessionClosed(const std::shared_ptr<Session>& s) {
    detach(s);
    sessions_.erase(s);
}

// The user is taken off the room's member list first, and the remaining members then get a
// UserExitRoom event carrying the user ID and room number.
void KVRDevMainServer::leaveRoom(const std::shared_ptr<Session>& s) {
    if (!s->roomNo) return;
    auto it = rooms_.find(*s->roomNo);
    if (it != rooms_.end()) {
        std::erase(it->second.members, s->userID);
        broadcast(it->second, s->userID, Ev::UserExitRoom,
                  s->userID + R::kField + std::to_string(*s->roomNo) + R::kRecord);
    }
    s->roomNo.reset();
}

void KVRDevMainServer::detach(const std::shared_ptr<Session>& s) {
    leaveRoom(s);
    if (!s->userID.empty()) {
        auto it = online_.find(s->userID);
        // Only an entry that still points at this session is removed. When a newer login has
        // replaced it, closing the old session must not take the new one offline.
        if (it != online_.end() && it->second.lock() == s) online_.erase(it);
    }
}

// Returns null for a user never online or whose session has been freed.
std::shared_ptr<KVRDevMainServer::Session> KVRDevMainServer::sessionOf(const std::string& userID) {
    auto it = online_.find(userID);
    return it == online_.end() ? nullptr : it->second.lock();
}

// Members without a live session are skipped. Events go out as non-replies, so the reply fault
// switches do not touch them.
void KVRDevMainServer::broadcast(const KVRDevRoom& room, const std::string& except, KVREventCommand event,
                                 const std::string& payload) {
    for (const auto& id : room.members) {
        if (id == except) continue;
        if (auto s = sessionOf(id)) s->send(code(event), KVRControlPacket::kSubSuccess, payload, false);
    }
}

// Gives local time from the configurable clock as "YYYY-MM-DD HH:MM:SS", 19 characters, which fits
// the 32-byte buffer.
std::string KVRDevMainServer::now() const {
    auto t = std::chrono::system_clock::to_time_t(settings_.clock());
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

// Returns null when the field is not an integer or names no room.
KVRDevRoom* KVRDevMainServer::room(const std::string& field) {
    auto no = R::parseInteger(field);
    if (!no) return nullptr;
    auto it = rooms_.find(*no);
    return it == rooms_.end() ? nullptr : &it->second;
}

KVRDevUser* KVRDevMainServer::sessionUser(const std::shared_ptr<Session>& s) {
    if (s->userID.empty()) return nullptr;
    auto it = users_.find(s->userID);
    return it == users_.end() ? nullptr : &it->second;
}

void KVRDevMainServer::handle(const std::shared_ptr<Session>& s, const KVRControlPacket& p) {
    const uint16_t cmd = p.command;
    // Only requests are handled; a packet with any other sub-command gets no reply at all.
    if (p.subCommand != KVRControlPacket::kSubRequest) {
        KVRDevLog("%s sent command %u with sub-command %u (requests carry 1); ignored", s->describe().c_str(), cmd,
                  p.subCommand);
        return;
    }
    if (faults_.closesOn(cmd)) {
        KVRDevLog("closing %s on command %u (fault switch)", s->describe().c_str(), cmd);
        s->closeNow();
        return;
    }
    const std::string text = p.payloadText();
    auto fail = [&](const char* why) {
        KVRDevLog("%s: command %u refused: %s", s->describe().c_str(), cmd, why);
        return Reply{kSubFailure, {}};
    };
    Reply reply;
    // Both checks, valid UTF-8 and login before anything but alive check, server time or login,
    // still send a failure reply.
    if (!R::isValidUtf8(text)) {
        reply = fail("payload is not UTF-8");
    } else if (s->userID.empty() && cmd != code(Req::AliveCheck) && cmd != code(Req::GetServerTime) &&
               cmd != code(Req::LoginWithRegister)) {
        reply = fail("not logged in");
    } else {
        const auto f = R::requestFields(text);
        // user is null only when the session has no user ID or that ID has no record.
        KVRDevUser* user = sessionUser(s);
        using enum KVRControlRequest;
        switch (static_cast<KVRControlRequest>(cmd)) {
            case AliveCheck: reply = {KVRControlPacket::kSubSuccess, {}}; break;
            case GetServerTime: reply = {KVRControlPacket::kSubSuccess, now() + R::kRecord}; break;
            case LoginWithRegister: reply = login(s, f); break;
            case UpdateAlias:
                if (!user)
                    reply = fail("unknown user");
                else
                    user->alias = f[0];
                break;
            case UpdateUserType:
                if (auto t = R::parseInteger(f[0]); t && user)
                    user->userType = *t;
                else
                    reply = fail("user type is not an integer");
                break;
            case RegisterNetInfo:
                if (f.size() < 5 || !user) {
                    reply = fail("net info needs five fields");
                } else {
                    user->natIP = f[0];
                    // A non-numeric port is stored as 0. The fifth field is required but not
                    // stored.
                    user->natPort = R::parseInteger(f[1]).value_or(0);
                    user->gatewayIP = f[2];
                    user->localIP = f[3];
                }
                break;
            case UpdateOwnInfo:
                if (f.size() < 4 || !user) {
                    reply = fail("own info needs four fields");
                } else {
                    user->camFlag = f[0];
                    user->micFlag = f[1];
                    user->camCtrlFlag = f[2];
                    user->localIP = f[3];
                }
                break;
            case GetLectureRoomInfo: reply = lectureRoomInfo(f); break;
            case GetSubRoomInfo:
                if (auto* r = room(f[0]))
                    reply.payload = R::subRoomRecord(*r);
                else
                    reply = fail("unknown sub-room");
                break;
            case UpdateSubRoomEx: reply = updateSubRoom(f); break;
            case EnterSubRoom: reply = enterSubRoom(s, f); break;
            case EnterSubRoomNotify:
                // room(f[0]) succeeding means f[0] parsed, so the dereference has a value. Only
                // the session's current room passes, and nothing changes.
                if (!room(f[0]) || !s->roomNo || *s->roomNo != *R::parseInteger(f[0]))
                    reply = fail("not a member of that sub-room");
                break;
            case ExitSubRoom: reply = exitSubRoom(s, f); break;
            case GetSubRoomUserListAll: reply = userList(f); break;
            case GetUserInfoWithNATInfo: {
                auto it = users_.find(f[0]);
                if (f[0].empty() || it == users_.end())
                    reply = fail("unknown user");
                else
                    reply.payload = R::userRecord(it->second);
                break;
            }
            case GetQuery: reply = query(f); break;
            case GetConfInfo: {
                auto* r = room(f[0]);
                if (!r) reply = fail("unknown sub-room");
                // No state yet: a failure, so the owner publishes the defaults and the others read them.
                else if (!r->confState)
                    reply = {kSubFailure, {}};
                else
                    reply.payload = R::confStateReply(*r->confState);
                break;
            }
            case SetConfInfo: reply = setConfInfo(s, text); break;
            case SendToClient: reply = clientCommand(s, f); break;
            case SendDocPacket: reply = docPacket(s, text); break;
            case GetSharedDocumentListCount:
            case GetSharedDocumentList:
            case AddShareDocument:
            case DeleteDocContentByFilename:
            case DeleteDocContentByTitle:
            case UpdateShareDocumentActive: reply = documents(static_cast<KVRControlRequest>(cmd), s, f); break;
            case SendQuilloraLog:
            case SendEnqueteRegister:
            case SendEnqueteAnswer:
            case SendQuilloraDocLog:
            case PortalRequest897:
            case SendQuilloraVOD: reply = portalRecord(static_cast<KVRControlRequest>(cmd), s, text); break;
            case GetLLEventUploadServer:
                // The log upload server speaks the file server protocol: its own instance when there is one.
                reply.payload = settings_.publicHost + R::kField +
                                std::to_string(settings_.logPort ? settings_.logPort : settings_.filePort) + R::kRecord;
                break;
            case GetLLViewUrl:
            case GetLLEnqueteLectureUrl:
            case GetLLEnqueteStudentUrl: {
                // The two poll URLs name the pages that writePollPages writes.
                const char* page = cmd == code(GetLLViewUrl)             ? "/portal/view.html"
                                   : cmd == code(GetLLEnqueteLectureUrl) ? "/portal/enquete_lecture.html"
                                                                         : "/portal/enquete_student.html";
                reply.payload = settings_.publicHost + R::kField + page + R::kField +
                                std::to_string(settings_.httpPort) + R::kRecord;
                break;
            }
            default: reply = fail("unknown command"); break;
        }
    }
    // Portal-answered commands get no plain reply unless the portalPlainReplies switch is on;
    // portalReply applies the fail switch itself.
    if (isPortalAnswered(cmd) && !faults_.portalPlainReplies()) {
        portalReply(s, cmd, reply);
        return;
    }
    // Only successes are turned into failures, and send may still drop or delay the result.
    if (faults_.failsReply(cmd) && reply.sub == KVRControlPacket::kSubSuccess) {
        KVRDevLog("failing the reply to %u for %s (fault switch)", cmd, s->describe().c_str());
        reply = {kSubFailure, {}};
    }
    s->send(cmd, reply.sub, reply.payload, true);
}

// Fields are user ID (1 to 255 characters), password hash, alias, and two more that are required
// but not read here. An unknown ID registers with the given hash, and a known one must match it
// exactly.
KVRDevMainServer::Reply KVRDevMainServer::login(const std::shared_ptr<Session>& s, const std::vector<std::string>& f) {
    if (f.size() < 5 || f[0].empty() || f[0].size() > 255) {
        KVRDevLog("%s: login refused: needs a user ID and five fields", s->describe().c_str());
        return {kSubFailure, {}};
    }
    const std::string& id = f[0];
    auto it = users_.find(id);
    if (it != users_.end() && it->second.passwordHash != f[1]) {
        KVRDevLog("%s: login of %s refused: wrong password", s->describe().c_str(), id.c_str());
        return {kSubFailure, {}};
    }
    if (!s->userID.empty() && s->userID != id) detach(s);  // a session switching users leaves as the old one
    // The same user on another session leaves its room and online_, is told UserLoggedInOtherSide,
    // and closes after its queued writes. A repeat login on the same session skips this.
    if (auto old = sessionOf(id); old && old != s) {
        KVRDevLog("%s logged in again; ending %s", id.c_str(), old->describe().c_str());
        detach(old);
        old->send(code(Ev::UserLoggedInOtherSide), KVRControlPacket::kSubSuccess, id + R::kRecord, false);
        old->closeAfterWrites();
    }
    // operator[] creates the record on first login, and an existing user keeps its stored hash.
    KVRDevUser& u = users_[id];
    if (u.userID.empty()) {
        u.userID = id;
        u.passwordHash = f[1];
        KVRDevLog("registered user %s", id.c_str());
    }
    u.alias = f[2];
    u.loginTime = now();
    s->userID = id;
    online_[id] = s;
    return {};
}

// Fields are room key and top room number. Each key maps to one sub-room, created on its first
// look-up with the key as owner, captain, speaker and name. Example: the first key seen gets the
// current nextRoomNo_, and asking with that key again returns the same number.
KVRDevMainServer::Reply KVRDevMainServer::lectureRoomInfo(const std::vector<std::string>& f) {
    // A missing or non-numeric second field compares unequal to kTopRoom and is refused.
    if (f.size() < 2 || f[0].empty() || R::parseInteger(f[1]) != kTopRoom) {
        KVRDevLog("room look-up refused: needs a key and top room %u", kTopRoom);
        return {kSubFailure, {}};
    }
    auto it = roomByKey_.find(f[0]);
    int64_t no;
    if (it != roomByKey_.end()) {
        no = it->second;
    } else {
        no = nextRoomNo_++;
        KVRDevRoom r;
        r.roomNo = no;
        r.key = f[0];
        r.ownerID = r.captainID = r.speakerID = f[0];
        r.name = f[0];
        r.regDate = now();
        r.maxUsers = settings_.defaultMaxUsers;
        rooms_[no] = std::move(r);
        roomByKey_[f[0]] = no;
        KVRDevLog("created sub-room %lld for %s", static_cast<long long>(no), f[0].c_str());
    }
    return {KVRControlPacket::kSubSuccess, std::to_string(no) + R::kRecord};
}

// Fields are one not read here, room number, name, owner, captain, speaker and maximum users, and
// all seven are needed.
KVRDevMainServer::Reply KVRDevMainServer::updateSubRoom(const std::vector<std::string>& f) {
    KVRDevRoom* r = f.size() >= 7 ? room(f[1]) : nullptr;
    auto max = f.size() >= 7 ? R::parseInteger(f[6]) : std::nullopt;
    if (!r || !max) {
        KVRDevLog("sub-room update refused: needs seven fields, a known sub-room and a maximum");
        return {kSubFailure, {}};
    }
    r->name = f[2];
    r->ownerID = f[3];
    r->captainID = f[4];
    r->speakerID = f[5];
    r->maxUsers = *max;
    return {};
}

// Fields are room number, the sender's own user ID, one not read here, the owner-required flag and
// the check-maximum flag. A flag counts only when it is exactly "1".
KVRDevMainServer::Reply KVRDevMainServer::enterSubRoom(const std::shared_ptr<Session>& s,
                                                       const std::vector<std::string>& f) {
    KVRDevRoom* r = f.size() >= 5 ? room(f[0]) : nullptr;
    auto refuse = [&](const char* why) {
        KVRDevLog("%s: enter refused: %s", s->describe().c_str(), why);
        return Reply{kSubFailure, {}};
    };
    if (!r) return refuse("needs five fields and a known sub-room");
    if (f[1] != s->userID) return refuse("enters under another user's ID");
    // Entering a room the user is already in succeeds without an event.
    if (r->hasMember(s->userID)) return {};
    const bool needOwner = f[3] == "1", checkMax = f[4] == "1";
    // A maximum of 0 or below means no limit. Example: maxUsers 3 with 3 members refuses a fourth
    // when checkMax is set.
    if (checkMax && r->maxUsers > 0 && static_cast<int64_t>(r->members.size()) >= r->maxUsers)
        return refuse("the sub-room is full");
    if (needOwner && !r->hasMember(r->ownerID)) return refuse("the owner is not in the sub-room");
    leaveRoom(s);  // moving rooms: the old one sees the user leave
    r->members.push_back(s->userID);
    s->roomNo = r->roomNo;
    // The entrant is excluded, and the others get the user ID and room number.
    broadcast(*r, s->userID, Ev::UserEnterRoom, s->userID + R::kField + std::to_string(r->roomNo) + R::kRecord);
    return {};
}

KVRDevMainServer::Reply KVRDevMainServer::exitSubRoom(const std::shared_ptr<Session>& s,
                                                      const std::vector<std::string>& f) {
    KVRDevRoom* r = f.size() >= 2 ? room(f[0]) : nullptr;
    // Only the room this session is in can be left, and only under the session's own ID.
    if (!r || f[1] != s->userID || !s->roomNo || *s->roomNo != r->roomNo) {
        KVRDevLog("%s: exit refused: not a member of that sub-room", s->describe().c_str());
        return {kSubFailure, {}};
    }
    std::erase(r->members, s->userID);
    s->roomNo.reset();
    broadcast(*r, s->userID, Ev::UserExitRoom, s->userID + R::kField + std::to_string(r->roomNo) + R::kRecord);
    return {};
}

// Fields are room, offset and count. Example: offset 2 and count 3 covers members 2, 3 and 4. A
// member with no user record is skipped but still uses a place in that window.
KVRDevMainServer::Reply KVRDevMainServer::userList(const std::vector<std::string>& f) {
    if (f.size() < 3) {
        KVRDevLog("user list refused: needs a known sub-room, an offset and a count");
        return {kSubFailure, {}};
    }
    KVRDevRoom* r = room(f[0]);
    auto offset = R::parseInteger(f[1]);
    auto count = R::parseInteger(f[2]);
    if (!r || !offset || !count || *offset < 0 || *count < 0) {
        KVRDevLog("user list refused: needs a known sub-room, an offset and a count");
        return {kSubFailure, {}};
    }
    Reply reply;
    for (int64_t i = *offset; i < static_cast<int64_t>(r->members.size()) && i < *offset + *count; ++i) {
        auto it = users_.find(r->members[static_cast<size_t>(i)]);
        if (it == users_.end()) continue;
        std::string rec = R::userRecord(it->second);
        // Whole records only: a list cut inside a record would hand the client a broken one.
        if (reply.payload.size() + rec.size() > KVRControlPacket::kMaxPayload) break;
        reply.payload += rec;
    }
    return reply;
}

KVRDevMainServer::Reply KVRDevMainServer::query(const std::vector<std::string>& f) {
    // The one query the client asks: is this user in this room.
    static const std::string kUser = "curnrmusrinf_userid='", kRoom = "curnrmusrinf_roomno=";
    const std::string& sql = f[0];
    // Example: a text with curnrmusrinf_userid='bob' and curnrmusrinf_roomno=12 gives ID bob and
    // digits "12", answered with 1 when bob is in room 12. An unknown room answers 0, not a
    // failure.
    size_t u = sql.find(kUser), rn = sql.find(kRoom);
    size_t uEnd = u == std::string::npos ? u : sql.find('\'', u + kUser.size());
    if (u == std::string::npos || uEnd == std::string::npos || rn == std::string::npos) {
        KVRDevLog("query refused: not the user-in-room count");
        return {kSubFailure, {}};
    }
    std::string id = sql.substr(u + kUser.size(), uEnd - u - kUser.size());
    std::string digits;
    // Takes the digits right after "roomno=", allowing a minus sign only as the first character.
    for (size_t i = rn + kRoom.size(); i < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[i])) ||
                                                          (i == rn + kRoom.size() && sql[i] == '-'));
         ++i)
        digits += sql[i];
    KVRDevRoom* r = room(digits);
    int count = r && r->hasMember(id) ? 1 : 0;
    return {KVRControlPacket::kSubSuccess, std::to_string(count) + R::kRecord};
}

KVRDevMainServer::Reply KVRDevMainServer::setConfInfo(const std::shared_ptr<Session>& s, const std::string& text) {
    // Only the first record counts. It is split on 0x01, and the first field names the room. The
    // record becomes the room's stored state and is sent, with the sender's ID, to the other
    // members.
    std::string record = text.substr(0, text.find(R::kRecord));
    auto fields = kvr::split(record, std::string_view("\x01", 1));
    // The owner publishes the first state right after the room look-up, before entering it.
    KVRDevRoom* target = fields.size() >= 7 ? room(fields[0]) : nullptr;
    bool allowed = target && ((s->roomNo && *s->roomNo == target->roomNo) || target->ownerID == s->userID);
    if (!allowed) {
        KVRDevLog("%s: conference state refused: needs seven fields and a sub-room the sender is in or owns",
                  s->describe().c_str());
        return {kSubFailure, {}};
    }
    KVRDevRoom& r = *target;
    r.confState = record;
    std::string payload = R::confStateAlarm(s->userID, record);
    // A record that fit in the request can grow past kMaxPayload once wrapped as an alarm.
    if (payload.size() > KVRControlPacket::kMaxPayload) {
        KVRDevLog("%s: conference state too long to pass on", s->describe().c_str());
        return {kSubFailure, {}};
    }
    broadcast(r, s->userID, Ev::ChangedConferenceInfo, payload);
    return {};
}

KVRDevMainServer::Reply KVRDevMainServer::clientCommand(const std::shared_ptr<Session>& s,
                                                        const std::vector<std::string>& f) {
    // Fields are room number, addressee user ID or empty, and a part that must contain kCommand.
    auto target = f.size() >= 3 ? R::parseInteger(f[0]) : std::nullopt;
    if (!target || f[2].find(R::kCommand) == std::string::npos) {
        KVRDevLog("%s: client command refused: needs an addressee and a command part", s->describe().c_str());
        return {kSubFailure, {}};
    }
    // The addressee field gives way to the sender; the rest passes unchanged.
    std::string payload = s->userID + R::kField + f[1] + R::kField + f[2] + R::kRecord;
    // An empty addressee broadcasts to the room named by the first field, except the sender.
    // Otherwise only the addressee's live session gets it, whatever room they are in.
    if (f[1].empty()) {
        auto it = rooms_.find(*target);
        if (it == rooms_.end()) {
            KVRDevLog("%s: client command to unknown sub-room %lld", s->describe().c_str(),
                      static_cast<long long>(*target));
            return {kSubFailure, {}};
        }
        broadcast(it->second, s->userID, Ev::ClientData, payload);
        return {};
    }
    auto to = sessionOf(f[1]);
    if (!to) {
        KVRDevLog("%s: client command to %s, who is not connected", s->describe().c_str(), f[1].c_str());
        return {kSubFailure, {}};
    }
    to->send(code(Ev::ClientData), KVRControlPacket::kSubSuccess, payload, false);
    return {};
}

KVRDevMainServer::Reply KVRDevMainServer::docPacket(const std::shared_ptr<Session>& s, const std::string& text) {
    // The payload is relayed unchanged to the sender's current room, so only a session in a room
    // can announce.
    if (!s->roomNo || text.find(R::kField) == std::string::npos) {
        KVRDevLog("%s: board announcement refused: needs a type, 0x01 and the sender in a sub-room",
                  s->describe().c_str());
        return {kSubFailure, {}};
    }
    broadcast(rooms_.at(*s->roomNo), s->userID, Ev::DocumentData, text);
    return {};
}

KVRDevMainServer::Reply KVRDevMainServer::documents(KVRControlRequest cmd, const std::shared_ptr<Session>& s,
                                                    const std::vector<std::string>& f) {
    // f[0] names the room for every document request.
    KVRDevRoom* r = room(f[0]);
    auto refuse = [&](const char* why) {
        KVRDevLog("%s: document request %u (%s) refused: %s", s->describe().c_str(), code(cmd), name(cmd).data(), why);
        return Reply{kSubFailure, {}};
    };
    if (!r) return refuse("unknown sub-room");
    auto& docs = r->documents;
    using enum KVRControlRequest;
    switch (cmd) {
        // The count is sent as bare digits, with no record terminator.
        case GetSharedDocumentListCount: return {KVRControlPacket::kSubSuccess, std::to_string(docs.size())};
        case GetSharedDocumentList: {
            // Fields are room, first index and count. Records are whole and stop before
            // kMaxPayload would be exceeded, as in userList.
            auto first = f.size() >= 3 ? R::parseInteger(f[1]) : std::nullopt;
            auto count = f.size() >= 3 ? R::parseInteger(f[2]) : std::nullopt;
            if (!first || !count || *first < 0 || *count < 0) return refuse("needs a first index and a count");
            Reply reply;
            for (int64_t i = *first; i < static_cast<int64_t>(docs.size()) && i < *first + *count; ++i) {
                std::string rec = R::documentRecord(docs[static_cast<size_t>(i)]) + R::kRecord;
                if (reply.payload.size() + rec.size() > KVRControlPacket::kMaxPayload) break;
                reply.payload += rec;
            }
            return reply;
        }
        case AddShareDocument: {
            if (f.size() < 4 || f[3].empty()) return refuse("needs a title, a page title and a file name");
            // A file name is registered once. Adding it again replaces the old entry with a new,
            // inactive one at the end, owned by the sender, with title f[1] and page title f[2].
            std::erase_if(docs, [&](const KVRDevDocument& d) { return d.fileName == f[3]; });
            docs.push_back({s->userID, f[1], f[2], f[3], false});
            return {};
        }
        case UpdateShareDocumentActive: {
            auto active = f.size() >= 3 ? R::parseInteger(f[2]) : std::nullopt;
            if (!active) return refuse("needs a file name and an active flag");
            // Whiteboard page 1 is in every room without being registered: showing it again leaves no
            // document page marked shown for those who list the room later.
            bool found = f[1] == kFirstWhiteboardFile;
            for (auto& d : docs) found |= d.fileName == f[1];
            if (!found) return refuse("unknown file name");
            // One content is active at a time.
            for (auto& d : docs) d.active = d.fileName == f[1] ? *active != 0 : (*active != 0 ? false : d.active);
            return {};
        }
        case DeleteDocContentByTitle:
            if (f.size() < 2) return refuse("needs a title");
            std::erase_if(docs, [&](const KVRDevDocument& d) { return d.title == f[1]; });
            return {};
        case DeleteDocContentByFilename:
            if (f.size() < 2) return refuse("needs a file name");
            std::erase_if(docs, [&](const KVRDevDocument& d) { return d.fileName == f[1]; });
            return {};
        default: break;
    }
    return refuse("unknown document request");
}

KVRDevMainServer::Reply KVRDevMainServer::portalRecord(KVRControlRequest cmd, const std::shared_ptr<Session>& s,
                                                       const std::string& text) {
    // Only the first record is kept. Example: record "x", 0x01, "y" from alice under command N
    // becomes the line N, tab, alice, tab, x, tab, y.
    std::string record = text.substr(0, text.find(R::kRecord));
    if (record.empty()) {
        KVRDevLog("%s: portal record %u refused: empty", s->describe().c_str(), code(cmd));
        return {kSubFailure, {}};
    }
    std::string line = std::to_string(code(cmd)) + "\t" + escapeField(s->userID);
    for (const auto& field : kvr::split(record, std::string_view("\x01", 1))) line += "\t" + escapeField(field);
    // The log is opened in append mode for each record. The flush lets a write failure show up in
    // the stream state checked next.
    std::ofstream out(settings_.dataFolder / kPortalLogName, std::ios::app | std::ios::binary);
    out << line << '\n';
    out.flush();
    if (!out) {
        KVRDevLog("portal record %u could not be stored in %s", code(cmd), settings_.dataFolder.c_str());
        return {kSubFailure, {}};
    }
    // Polls are counted only after the record has been stored.
    countPoll(cmd, s, record);
    return {};
}

bool KVRDevMainServer::isPortalAnswered(uint16_t cmd) {
    using enum KVRControlRequest;
    // These four are answered through portalReply; the other portal commands get plain replies.
    return cmd == code(SendEnqueteRegister) || cmd == code(SendEnqueteAnswer) || cmd == code(SendQuilloraDocLog) ||
           cmd == code(PortalRequest897);
}

// The portal answers these requests with one 898 and nothing else: sub-command 2 and "<request>\x01OK" when
// it took the record, 1 and "<request>\x01<why>" when it refused it (a fault switch refuses every one).
void KVRDevMainServer::portalReply(const std::shared_ptr<Session>& s, uint16_t cmd, const Reply& reply) {
    const bool refused = faults_.failsReply(cmd) || reply.sub != KVRControlPacket::kSubSuccess;
    if (refused) KVRDevLog("%s: portal request %u refused", s->describe().c_str(), cmd);
    const std::string text = refused ? "The learning portal refused the request" : "OK";
    // This goes out as a reply, so the reply drop and delay switches still apply.
    s->send(code(Ev::LLEventAlarm), refused ? kSubPortalRefused : KVRControlPacket::kSubSuccess,
            std::to_string(cmd) + R::kField + text, true);
}

void KVRDevMainServer::countPoll(KVRControlRequest cmd, const std::shared_ptr<Session>& s, const std::string& record) {
    // Counts only poll registrations and answers, from a session in a sub-room, keyed by that room
    // and the record's second field.
    if (cmd != KVRControlRequest::SendEnqueteRegister && cmd != KVRControlRequest::SendEnqueteAnswer) return;
    // A refused request is not the portal's to count.
    if (faults_.failsReply(code(cmd))) return;
    if (!s->roomNo) {
        KVRDevLog("%s: poll record %u outside a sub-room not counted", s->describe().c_str(), code(cmd));
        return;
    }
    auto f = kvr::split(record, std::string_view("\x01", 1));
    if (f.size() < 2) return;
    if (cmd == KVRControlRequest::SendEnqueteRegister)
        polls_.registered(*s->roomNo, f[1]);
    else if (!polls_.answered(*s->roomNo, f[1]))
        KVRDevLog("%s: poll answer \"%s\" not counted: no poll of that kind", s->describe().c_str(),
                  escapeField(f[1]).c_str());
    // Both pages are rewritten after each counted record, and also after an answer that matched no
    // poll.
    writePollPages();
}

void KVRDevMainServer::writePollPages() {
    std::error_code ec;
    // The portal folder is created if missing, and each page is rewritten in full, with a failed
    // write only logged.
    std::filesystem::create_directories(settings_.dataFolder / "portal", ec);
    const std::pair<const char*, const char*> pages[] = {{"enquete_lecture.html", "Poll results (lecturer)"},
                                                         {"enquete_student.html", "Poll results (student)"}};
    for (const auto& [name, title] : pages) {
        std::ofstream out(settings_.dataFolder / "portal" / name, std::ios::trunc | std::ios::binary);
        out << polls_.page(title);
        if (!out) KVRDevLog("poll page %s could not be written", name);
    }
}

// Reads back what portalRecord wrote. Each line splits on tabs, which escapeField keeps out of
// fields, into command, sender and fields. Lines with fewer than two parts are skipped, a
// non-numeric command reads as 0, and a missing log yields an empty list.
std::vector<KVRDevMainServer::PortalEntry> KVRDevMainServer::readPortalLog(const std::filesystem::path& dataFolder) {
    std::vector<PortalEntry> out;
    std::ifstream in(dataFolder / kPortalLogName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        auto parts = kvr::split(line, "\t");
        if (parts.size() < 2) continue;
        PortalEntry e;
        e.command = static_cast<uint16_t>(R::parseInteger(parts[0]).value_or(0));
        e.sender = unescapeField(parts[1]);
        for (size_t i = 2; i < parts.size(); ++i) e.fields.push_back(unescapeField(parts[i]));
        out.push_back(std::move(e));
    }
    return out;
}
