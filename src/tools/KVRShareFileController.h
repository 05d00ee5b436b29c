#pragma once
// The room's shared folder on the file server: its listing, and the local user's uploads, downloads and
// deletes, one at a time. Files are stored as "<name>.<owner>" so same-named files of different users
// stay apart; after an own change the others are told to list again. Every name that comes from the
// chosen file, the listing or the server must be one plain component before it is sent or used locally.
//
// Threads: called on the main thread; listeners hear there. A download runs on a worker thread (it may be
// large) and its outcome is posted back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/KVRHttpDownload.h"
#include "platform/KVRRunLoop.h"
#include "tools/KVRFileTransfer.h"
#include "tools/KVRShareFileInfo.h"

class KVRShareFileListener {
public:
    virtual ~KVRShareFileListener() = default;
    // The rows or the busy state changed.
    virtual void shareFilesChanged() {}
    // An operation failed; the message names the file and the reason, ready to show.
    virtual void shareFileFailed(const std::string& message) { (void)message; }
    // A download finished into `target`.
    virtual void shareFileDownloaded(const std::string& target) { (void)target; }
};

// 4 GiB, no overall time limit, but a stall below 1 KiB/s for 30 s ends it.
KVRHttpDownloadLimits kvrSharedFileLimits();

class KVRShareFileController : public KVRFileTransferDelegate,
                               public std::enable_shared_from_this<KVRShareFileController> {
public:
    struct Options {
        std::string host;  // SIP
        int64_t port = 0;  // FSP: file server and HTTP
        std::string rootFolder;
        std::string userID;
        KVRFileTransferTiming timing{};
        KVRHttpDownloadLimits download = kvrSharedFileLimits();
        // Each tenth of an upload or a download, on the main thread (the file, 10 to 100).
        KVRFileTransfer::Progress progress{};
    };
    enum class Operation { None, List, Upload, Download, Delete };
    // Tells the others in the sub-room to list the folder again; false when it could not be sent.
    using NotifyOthers = std::function<bool()>;

    static std::shared_ptr<KVRShareFileController> make(std::shared_ptr<KVRRunLoop> runLoop, Options options,
                                                        NotifyOthers notify);
    ~KVRShareFileController() override;

    // "DocFiles\SharedFolder\999_<sub-room>".
    static std::string rootFolderFor(int64_t subRoomNo);

    void setListener(std::weak_ptr<KVRShareFileListener> listener) { listener_ = std::move(listener); }
    // Server, folder and user as learnt on entering the room; a new server takes effect with the next
    // operation. Ignored while one runs.
    void setOptions(Options options);

    // Each answers false, with a failure message where the user asked, when it cannot start.
    bool refresh();
    bool uploadFile(const std::string& localPath);
    bool downloadFile(size_t row, const std::string& targetPath);
    bool deleteFile(size_t row);

    const std::vector<KVRShareFileInfo>& fileList() const { return fileList_; }
    bool isWorking() const { return operation_ != Operation::None; }
    Operation operation() const { return operation_; }
    bool isExist(const std::string& displayName) const;
    // The row's HTTP address, each path segment escaped.
    std::string downloadUrl(size_t row) const;

    void onFileTransferSuccessed(const std::string& source, const std::string& target) override;
    void onFileTransferFailed(int64_t kind) override;
    void onFileListInFolder(const std::optional<std::vector<uint8_t>>& payload) override;

private:
    KVRShareFileController(std::shared_ptr<KVRRunLoop> runLoop, Options options, NotifyOthers notify);
    void begin(Operation op, std::string file);
    void end();
    void fail(const std::string& key, const std::string& reason);
    void changed();
    void downloaded(const KVRHttpDownloadResult& result, const std::string& target);

    std::shared_ptr<KVRRunLoop> runLoop_;
    Options options_;
    NotifyOthers notify_;
    std::shared_ptr<KVRFileTransfer> transfer_;
    std::weak_ptr<KVRShareFileListener> listener_;
    std::vector<KVRShareFileInfo> fileList_;
    Operation operation_ = Operation::None;
    std::string file_;  // the display name the current operation is about
    std::thread download_;
    // Gives the running download up when the controller goes.
    std::shared_ptr<std::atomic<bool>> cancelDownload_ = std::make_shared<std::atomic<bool>>(false);
};
