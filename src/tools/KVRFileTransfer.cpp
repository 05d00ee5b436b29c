/*
 * Runs one file server operation at a time (upload, folder list, delete, create folder or rename)
 * over one TCP connection that is kept between operations. The public calls run on the main
 * thread: they check the path, build the first request and pass it to start. start sends the
 * request at once when connected, or keeps it in pending_ until onConnected. Io owns the socket on
 * its own thread and posts every event back through the run loop, tagged with a connection id. An
 * event whose id differs from connection_ is ignored. Each request arms a reply timer, onReply
 * matches the reply against expect_, and finish ends the operation and tells the delegate.
 */
#include "tools/KVRFileTransfer.h"

#include <array>
#include <filesystem>
#include <asio.hpp>
#include <thread>

#include "app/KVRLog.h"
#include "control/KVRWriteQueue.h"
#include "tools/KVRServerPath.h"

using asio::ip::tcp;
using Cmd = KVRFileServerCommand;
using Msg = KVRFileServerMessage;
using Request = KVRParseResult<std::vector<uint8_t>>;

namespace {
Request pathRequest(Cmd command, const std::string& path) {
    // The path's components are checked first, and their refusal reason is passed on.
    auto plain = KVRServerPath::components(path);
    if (!plain) return Request::refused(plain.reason());
    return Msg::buildPath(command, path);
}
}  // namespace

// The connection's side: touched only on its io thread. Everything it learns goes to the main thread
// through `toMain`, tagged with the connection it belongs to.
struct KVRFileTransfer::Io {
    using Post = std::function<void(std::function<void(KVRFileTransfer&)>)>;

    explicit Io(Post toMain) : toMain(std::move(toMain)) {
        writeQueue.setCallbacks({
            .failed = [this](const asio::error_code& ec) { lost(connection, "write failed: " + ec.message()); },
            .drained = {},
            .keepAlive = {},
        });
        // The work guard keeps run() from returning while there is nothing to do.
        work.emplace(asio::make_work_guard(context));
        thread = std::thread([this] { context.run(); });
    }

    void stop() {
        // The close runs on the io thread, because only that thread touches the socket; join waits
        // until run() has returned.
        asio::post(context, [this] {
            closeSocket();
            work.reset();
            context.stop();
        });
        thread.join();
    }

    void connect(uint64_t id, std::string host, int64_t port, std::chrono::milliseconds timeout) {
        // Any earlier connection is closed first. The new id then makes that connection's late
        // handlers stop at their id check.
        closeSocket();
        connection = id;
        resolver.async_resolve(tcp::v4(), host, std::to_string(port),
                               [this, id](const asio::error_code& ec, const tcp::resolver::results_type& results) {
                                   if (id != connection) return;
                                   if (ec) return refuse(id, "lookup failed: " + ec.message());
                                   asio::async_connect(socket, results,
                                                       [this, id](const asio::error_code& e, const tcp::endpoint&) {
                                                           if (id != connection) return;
                                                           connectTimer.cancel();
                                                           if (e) return refuse(id, "connect failed: " + e.message());
                                                           asio::error_code ignore;
                                                           // Disables Nagle's algorithm so that each small
                                                           // request leaves at once.
                                                           socket.set_option(tcp::no_delay(true), ignore);
                                                           toMain([id](KVRFileTransfer& t) { t.onConnected(id); });
                                                           // Reading starts only after the connected event has
                                                           // been posted.
                                                           read(id);
                                                       });
                               });
        connectTimer.expires_after(timeout);
        connectTimer.async_wait([this, id](const asio::error_code& ec) {
            // A cancelled timer or a newer connection ends the wait quietly.
            if (ec || id != connection) return;
            // Cancelling covers a timeout during lookup and closing covers one during connect;
            // either way a handler above gets an error and calls refuse.
            resolver.cancel();
            asio::error_code ignore;
            socket.close(ignore);  // the pending handler reports the failure
        });
    }

    void read(uint64_t id) {
        // readBuffer holds one header and the largest payload. A read may return less, and the
        // framer joins the pieces.
        socket.async_read_some(asio::buffer(readBuffer), [this, id](const asio::error_code& ec, size_t n) {
            if (id != connection) return;
            if (ec) return lost(id, ec == asio::error::eof ? "closed by the server" : ec.message());
            std::vector<Msg> replies;
            auto framed = framer.feed(std::span<const uint8_t>(readBuffer.data(), n), replies);
            // Replies framed before a refusal are still delivered, and then the connection is
            // dropped.
            for (auto& r : replies)
                toMain([id, r = std::move(r)](KVRFileTransfer& t) mutable { t.onReply(id, std::move(r)); });
            if (!framed) return lost(id, "reply refused: " + framed.reason());
            read(id);
        });
    }

    void write(uint64_t id, std::vector<uint8_t> bytes) {
        // Writes meant for an earlier connection are discarded.
        if (id != connection) return;
        writeQueue.push(std::move(bytes));
    }

    void close(uint64_t id) {
        if (id == connection) closeSocket();
    }

    void closeSocket() {
        connection = 0;
        connectTimer.cancel();
        resolver.cancel();
        asio::error_code ignore;
        socket.close(ignore);
        // The queue and the framer are emptied so that the next connection starts with no old
        // bytes.
        writeQueue.clear();
        framer.reset();
    }

    void refuse(uint64_t id, std::string why) {
        closeSocket();
        // A failure before the connection was made goes to onConnectFailed; a loss afterwards goes
        // to onClosed.
        toMain([id, why = std::move(why)](KVRFileTransfer& t) { t.onConnectFailed(id, why); });
    }
    void lost(uint64_t id, std::string why) {
        closeSocket();
        toMain([id, why = std::move(why)](KVRFileTransfer& t) { t.onClosed(id, why); });
    }

    Post toMain;
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::socket socket{context};
    tcp::resolver resolver{context};
    asio::steady_timer connectTimer{context};
    std::array<uint8_t, Msg::kHeader + Msg::kMaxReplyPayload> readBuffer{};
    KVRFileServerFramer framer{Msg::kMaxReplyPayload};
    KVRWriteQueue writeQueue{socket};
    uint64_t connection = 0;
    std::thread thread;
};

KVRFileTransfer::KVRFileTransfer(std::shared_ptr<KVRRunLoop> runLoop, std::string host, int64_t port,
                                 std::weak_ptr<KVRFileTransferDelegate> delegate, KVRFileTransferTiming timing)
    : runLoop_(std::move(runLoop)), _delegate(std::move(delegate)), timing_(timing), _ipaddress(std::move(host)),
      _port(port), alive_(std::make_shared<KVRFileTransfer*>(this)), sendBuffer_(Msg::kDataPart) {
    // alive_ is the only strong owner of the pointer and posted callbacks hold a weak one, so once
    // alive_ is reset, callbacks still queued do nothing.
    std::weak_ptr<KVRFileTransfer*> alive = alive_;
    io_ = std::make_unique<Io>([loop = runLoop_, alive](std::function<void(KVRFileTransfer&)> fn) {
        loop->post([alive, fn = std::move(fn)] {
            if (auto self = alive.lock()) fn(**self);
        });
    });
}

KVRFileTransfer::~KVRFileTransfer() {
    // alive_ is reset first so that events posted from now on are dropped; stop then joins the io
    // thread before the members go away.
    alive_.reset();
    cancelTimer();
    io_->stop();
}

void KVRFileTransfer::setServer(const std::string& host, int64_t port) {
    // The same server keeps the connection open.
    if (host == _ipaddress && port == _port) return;
    _ipaddress = host;
    _port = port;
    // An operation under way keeps its connection; the next one connects to the new server.
    if (!active_) dropConnection("the server changed");
}

bool KVRFileTransfer::upload(const std::string& source, const std::string& target) {
    if (active_) {
        KVRLog("file transfer: upload of %s refused, another operation is under way", source.c_str());
        return false;
    }
    auto first = pathRequest(Cmd::BeginUpload, target);
    if (!first) {
        KVRLog("file transfer: upload target refused: %s", first.reason().c_str());
        return false;
    }
    // The file is opened before start; start closes it again when no server is usable.
    fileStream = std::ifstream(source, std::ios::binary);
    if (!fileStream) {
        KVRLog("file transfer: cannot open %s for upload", source.c_str());
        return false;
    }
    fileSource = source;
    fileTarget = target;
    std::error_code ec;
    uploadTotal_ = std::filesystem::file_size(source, ec);
    // An unknown size gives a total of 0.
    if (ec) uploadTotal_ = 0;
    uploadSent_ = 0;
    uploadSteps_.reset();
    return start(Upload, std::move(*first), Cmd::BeginUpload);
}

bool KVRFileTransfer::fileLstInFoler(const std::string& folder) {
    if (active_) return false;
    auto first = pathRequest(Cmd::FolderList, folder);
    if (!first) {
        KVRLog("file transfer: folder list refused: %s", first.reason().c_str());
        return false;
    }
    // Recorded before start, even though start can still refuse.
    _folderList = folder;
    return start(FolderList, std::move(*first), Cmd::FolderList);
}

bool KVRFileTransfer::deleteFile(const std::string& path) {
    if (active_) return false;
    auto first = pathRequest(Cmd::DeleteFile, path);
    if (!first) {
        KVRLog("file transfer: delete refused: %s", first.reason().c_str());
        return false;
    }
    fileSource = path;
    return start(Delete, std::move(*first), Cmd::DeleteFile);
}

bool KVRFileTransfer::createFolder(const std::string& path) {
    if (active_) return false;
    auto first = pathRequest(Cmd::CreateFolder, path);
    if (!first) {
        KVRLog("file transfer: create folder refused: %s", first.reason().c_str());
        return false;
    }
    renameSource_ = path;
    // A new folder is reported as its path with an empty target.
    renameTarget_.clear();
    return start(CreateFolder, std::move(*first), Cmd::CreateFolder);
}

bool KVRFileTransfer::renameFile(const std::string& from, const std::string& to) {
    if (active_) return false;
    auto a = KVRServerPath::components(from), b = KVRServerPath::components(to);
    // Both paths are checked, and the first refusal's reason is kept.
    auto first = !a ? Request::refused(a.reason()) : !b ? Request::refused(b.reason()) : Msg::buildRename(from, to);
    if (!first) {
        KVRLog("file transfer: rename refused: %s", first.reason().c_str());
        return false;
    }
    renameSource_ = from;
    renameTarget_ = to;
    return start(Rename, std::move(*first), Cmd::RenameFile);
}

bool KVRFileTransfer::start(Mode mode, std::vector<uint8_t> first, KVRFileServerCommand expect) {
    // A port outside 1 to 65535 or an empty host refuses the operation before active_ is set.
    if (_port < 1 || _port > 65535 || _ipaddress.empty()) {
        KVRLog("file transfer: no usable server (%s:%lld)", _ipaddress.c_str(), static_cast<long long>(_port));
        fileStream.close();
        return false;
    }
    // A server changed while the last operation ran is taken up now.
    if (connectedHost_ != _ipaddress || connectedPort_ != _port) dropConnection("the server changed");
    // From here on, every public operation refuses until finish clears this flag.
    active_ = true;
    fileTransferMode = mode;
    if (_isConnected) {
        send(std::move(first), expect);
        return true;
    }
    pending_ = std::move(first);
    expect_ = expect;
    // While a connect is already under way, only the pending request is replaced and no second
    // connect is started.
    if (!connecting_) {
        connecting_ = true;
        connectedHost_ = _ipaddress;
        connectedPort_ = _port;
        // A new id makes events of any earlier connection stale.
        const uint64_t id = ++connection_;
        // Host and port are copied into the task because Io runs on its own thread.
        asio::post(io_->context, [io = io_.get(), id, host = _ipaddress, port = _port, t = timing_.connectTimeout] {
            io->connect(id, host, port, t);
        });
    }
    return true;
}

void KVRFileTransfer::send(std::vector<uint8_t> bytes, KVRFileServerCommand expect) {
    // Set before the write, so the reply is matched against this request.
    expect_ = expect;
    asio::post(io_->context,
               [io = io_.get(), id = connection_, b = std::move(bytes)]() mutable { io->write(id, std::move(b)); });
    // One timer per request: the previous one is cancelled, and onReply cancels this one when the
    // reply comes.
    cancelTimer();
    std::weak_ptr<KVRFileTransfer*> alive = alive_;
    timerTimeoutChecker = runLoop_->startTimer(timing_.replyTimeout, false, [alive] {
        if (auto self = alive.lock()) (*self)->onTimeout();
    });
}

void KVRFileTransfer::onConnected(uint64_t connection) {
    if (connection != connection_) return;
    connecting_ = false;
    _isConnected = true;
    // exchange leaves pending_ empty, so the first request is sent only once.
    if (active_ && !pending_.empty()) send(std::exchange(pending_, {}), expect_);
}

void KVRFileTransfer::onConnectFailed(uint64_t connection, const std::string& why) {
    if (connection != connection_) return;
    KVRLog("file transfer: cannot reach %s:%lld: %s", _ipaddress.c_str(), static_cast<long long>(_port), why.c_str());
    connecting_ = false;
    _isConnected = false;
    // Bumping the id makes anything still queued from the failed connection be ignored.
    ++connection_;
    if (active_) finish(false);
}

void KVRFileTransfer::onClosed(uint64_t connection, const std::string& why) {
    if (connection != connection_) return;
    KVRLog("file transfer: connection to %s:%lld lost: %s", _ipaddress.c_str(), static_cast<long long>(_port),
           why.c_str());
    _isConnected = false;
    connecting_ = false;
    ++connection_;
    if (active_) finish(false);
}

void KVRFileTransfer::onReply(uint64_t connection, KVRFileServerMessage reply) {
    if (connection != connection_) return;
    // A reply with no operation under way, or with the wrong command, leaves the stream out of
    // step, so the connection is dropped.
    if (!active_ || reply.command != static_cast<uint16_t>(expect_)) {
        KVRLog("file transfer: unexpected reply (command %u, status %u) from %s:%lld; dropping the connection",
               reply.command, reply.status, _ipaddress.c_str(), static_cast<long long>(_port));
        dropConnection("unexpected reply");
        if (active_) finish(false);
        return;
    }
    cancelTimer();
    const bool ok = reply.status == Msg::kStatusOk;
    switch (static_cast<Cmd>(reply.command)) {
        case Cmd::BeginUpload:
        case Cmd::FileData:
            // A BeginUpload reply sends the first chunk, each FileData reply sends the next, and a
            // read of zero bytes sends EndUpload.
            continueUpload();  // the upload goes on whatever these statuses say; End's status decides
            return;
        case Cmd::FolderList:
            // Only a folder list hands on its payload; a failed listing gives nothing.
            if (ok) return finish(true, std::move(reply.payload));
            return finish(false);
        // EndUpload, DeleteFile, CreateFolder and RenameFile end with their own status, so an
        // upload succeeds only if EndUpload gets status 2.
        default: return finish(ok);
    }
}

void KVRFileTransfer::continueUpload() {
    // Reads up to 32768 bytes. A 70000-byte file goes out as 32768, 32768 and 4464 bytes, then
    // EndUpload after a read of 0.
    fileStream.read(sendBuffer_.data(), static_cast<std::streamsize>(sendBuffer_.size()));
    const auto got = static_cast<size_t>(fileStream.gcount());
    // Reaching the end of the file sets eof and fail but not bad, so a short last chunk still goes
    // out.
    if (fileStream.bad()) {
        KVRLog("file transfer: reading %s failed in the middle of the upload", fileSource.c_str());
        dropConnection("local read failed");  // the server discards the partial file
        return finish(false);
    }
    if (got > 0) {
        uploadSent_ += got;
        if (auto percent = uploadSteps_.step(uploadSent_, uploadTotal_)) {
            KVRLog("file transfer: upload of %s %d%%", fileSource.c_str(), *percent);
            if (progress_) progress_(fileSource, *percent);
            if (auto delegate = _delegate.lock()) delegate->onFileTransferProgress(fileSource, *percent);
        }
        auto data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sendBuffer_.data()), got);
        return send(Msg::build(Cmd::FileData, Msg::kStatusRequest, data), Cmd::FileData);
    }
    send(Msg::build(Cmd::EndUpload, Msg::kStatusRequest, {}), Cmd::EndUpload);
}

void KVRFileTransfer::onTimeout() {
    // The reply timer has fired and is gone, so only the stored id is cleared.
    timerTimeoutChecker.reset();
    KVRLog("Failed to upload file => server ip : %s, port : %d", _ipaddress.c_str(), static_cast<int>(_port));
    // Dropping the connection means a late reply cannot be taken for the next operation.
    dropConnection("no reply in time");
    if (active_) finish(false);
}

void KVRFileTransfer::dropConnection(const char* why) {
    // There is nothing to close when the transfer is neither connected nor connecting.
    if (!_isConnected && !connecting_) return;
    KVRLog("file transfer: closing the connection to %s:%lld (%s)", _ipaddress.c_str(), static_cast<long long>(_port),
           why);
    // Io closes only if the id still matches, and bumping connection_ makes its later events
    // stale.
    asio::post(io_->context, [io = io_.get(), id = connection_] { io->close(id); });
    ++connection_;
    _isConnected = false;
    connecting_ = false;
}

void KVRFileTransfer::cancelTimer() {
    if (timerTimeoutChecker) runLoop_->cancelTimer(*timerTimeoutChecker);
    timerTimeoutChecker.reset();
}

void KVRFileTransfer::finish(bool ok, std::optional<std::vector<uint8_t>> listing) {
    cancelTimer();
    // Cleared before the delegate is called, so the delegate can start the next operation from its
    // callback.
    active_ = false;
    pending_.clear();
    fileStream.close();
    // Resets the stream's error bits left by the finished upload.
    fileStream.clear();
    const Mode mode = fileTransferMode;
    auto delegate = _delegate.lock();
    // Without a delegate the outcome is dropped after the cleanup.
    if (!delegate) return;
    switch (mode) {
        case FolderList: return delegate->onFileListInFolder(ok ? std::move(listing) : std::nullopt);
        case Upload:
            return ok ? delegate->onFileTransferSuccessed(fileSource, fileTarget)
                      : delegate->onFileTransferFailed(mode);
        case Delete:
            return ok ? delegate->onFileTransferSuccessed(fileSource, fileTarget)
                      : delegate->onFileTransferFailed(mode);
        case Rename:
        case CreateFolder:
            return ok ? delegate->onFileTransferSuccessed(renameSource_, renameTarget_)
                      : delegate->onFileTransferFailed(mode);
        case Download: return;
    }
}
