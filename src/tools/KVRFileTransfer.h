#pragma once
// The file server client: one TCP connection, one operation at a time, outcomes to its owner by
// callback on the main thread.
//
// Threads: operations are called on the main thread. The connection lives on an io thread of its own
// (lookup, connect, writes, reads, framing); every reply and every loss of the connection is posted to
// the main thread, where the operation advances. The reply timer is a run-loop one-shot.
//
// Replies are matched against the one request they answer: anything else, a refused stream or a time-out
// fails the operation and drops the connection, so no late reply can complete a later operation. The next
// operation connects afresh, as it does after a change of server.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KVRProgressSteps.h"
#include "platform/KVRRunLoop.h"
#include "tools/KVRFileServerMessage.h"

class KVRFileTransferDelegate {
public:
    virtual ~KVRFileTransferDelegate() = default;
    // An upload (local path, server path), a delete (deleted path, last upload's target), a rename (old,
    // new) or a created folder (path, empty) succeeded.
    virtual void onFileTransferSuccessed(const std::string& source, const std::string& target) {
        (void)source;
        (void)target;
    }
    // The operation of this kind failed (KVRFileTransfer::Mode).
    virtual void onFileTransferFailed(int64_t kind) { (void)kind; }
    // Each tenth of an upload's file sent (10 to 100), on the main thread.
    virtual void onFileTransferProgress(const std::string& source, int percent) {
        (void)source;
        (void)percent;
    }
    // A folder list's payload, or nothing when the listing failed.
    virtual void onFileListInFolder(const std::optional<std::vector<uint8_t>>& payload) { (void)payload; }
};

// What an uploader needs of a transfer client (tests put a fake in its place).
class KVRFileUploader {
public:
    virtual ~KVRFileUploader() = default;
    virtual void setServer(const std::string& host, int64_t port) = 0;
    virtual bool upload(const std::string& source, const std::string& target) = 0;
};

struct KVRFileTransferTiming {
    std::chrono::milliseconds replyTimeout{15000};
    std::chrono::milliseconds connectTimeout{30000};
};

class KVRFileTransfer : public KVRFileUploader {
public:
    enum Mode : int64_t {
        Upload = 0,
        Download = 1,
        FolderList = 2,
        Delete = 3,
        Rename = 4,
        CreateFolder = 5,
    };

    KVRFileTransfer(std::shared_ptr<KVRRunLoop> runLoop, std::string host, int64_t port,
                    std::weak_ptr<KVRFileTransferDelegate> delegate, KVRFileTransferTiming timing = {});
    ~KVRFileTransfer() override;
    KVRFileTransfer(const KVRFileTransfer&) = delete;
    KVRFileTransfer& operator=(const KVRFileTransfer&) = delete;

    // Called on the main thread at each tenth of an upload sent (the file, 10 to 100); each tenth is
    // logged as well.
    using Progress = std::function<void(const std::string& source, int percent)>;
    void setProgress(Progress progress) { progress_ = std::move(progress); }

    // A new host or port takes effect with the next operation, on a fresh connection.
    void setServer(const std::string& host, int64_t port) override;

    // Each answers true when the operation has started; false (nothing started, no callback) when another
    // runs, the local file cannot be opened or a server path is not plain.
    bool upload(const std::string& source, const std::string& target) override;
    bool fileLstInFoler(const std::string& folder);
    bool deleteFile(const std::string& path);
    bool createFolder(const std::string& path);
    bool renameFile(const std::string& from, const std::string& to);

    bool isBusy() const { return active_; }
    bool isConnected() const { return _isConnected; }
    const std::string& host() const { return _ipaddress; }
    int64_t port() const { return _port; }

private:
    struct Io;

    bool start(Mode mode, std::vector<uint8_t> first, KVRFileServerCommand expect);
    void send(std::vector<uint8_t> bytes, KVRFileServerCommand expect);
    void onConnected(uint64_t connection);
    void onConnectFailed(uint64_t connection, const std::string& why);
    void onReply(uint64_t connection, KVRFileServerMessage reply);
    void onClosed(uint64_t connection, const std::string& why);
    void onTimeout();
    void continueUpload();
    void dropConnection(const char* why);
    void finish(bool ok, std::optional<std::vector<uint8_t>> listing = std::nullopt);
    void cancelTimer();

    std::shared_ptr<KVRRunLoop> runLoop_;
    std::weak_ptr<KVRFileTransferDelegate> _delegate;
    KVRFileTransferTiming timing_;
    std::string _ipaddress;
    int64_t _port = 0;
    std::unique_ptr<Io> io_;
    std::shared_ptr<KVRFileTransfer*> alive_;  // posted work checks it: the instance may be gone

    // Main thread only.
    bool _isConnected = false;
    bool connecting_ = false;
    uint64_t connection_ = 0;    // events of an older connection are stale
    std::string connectedHost_;  // the server the connection (or the attempt) is to
    int64_t connectedPort_ = 0;
    bool active_ = false;
    Mode fileTransferMode = Upload;
    std::string fileSource, fileTarget, _folderList;
    std::string renameSource_, renameTarget_;  // rename and create folder
    std::ifstream fileStream;
    uint64_t uploadTotal_ = 0, uploadSent_ = 0;
    KVRProgressSteps uploadSteps_;
    Progress progress_;
    std::vector<char> sendBuffer_;
    std::vector<uint8_t> pending_;  // the first request, until connected
    KVRFileServerCommand expect_ = KVRFileServerCommand::BeginUpload;
    std::optional<KVRRunLoop::TimerId> timerTimeoutChecker;
};
