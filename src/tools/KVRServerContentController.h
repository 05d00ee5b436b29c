#pragma once
// The document library: a tree of documents on the file server that presenters keep for the room. Every
// item is stored as "<name>_<owner>"; the library lists one folder at a time, enters and leaves folders,
// and lets the local user upload a document, make a folder, and rename or delete what is theirs. Opening
// a document fetches it over HTTP into the local folder and hands it on, to be shown like a local one.
// Every typed, chosen or listed name must be one plain component before it is sent or used locally.
//
// Threads: called on the main thread; listeners hear there. A download runs on a worker thread and its
// outcome is posted back.
#include <array>
#include <cstdint>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/KVRHttpDownload.h"
#include "platform/KVRRunLoop.h"
#include "tools/KVRFileTransfer.h"
#include "tools/KVRServerFileInfo.h"

class KVRServerContentListener {
public:
    virtual ~KVRServerContentListener() = default;
    // The rows, the shown folder or the busy state changed.
    virtual void serverContentChanged() {}
    // An operation failed; the message names the file and the reason, ready to show.
    virtual void serverContentFailed(const std::string& message) { (void)message; }
    // A document was fetched into `localPath`, ready to go on the board.
    virtual void serverContentOpened(const std::string& localPath) { (void)localPath; }
};

// A document: 64 MiB, and a stall below 1 KiB/s for 30 s ends it.
KVRHttpDownloadLimits kvrLibraryDocumentLimits();

class KVRServerContentController : public KVRFileTransferDelegate,
                                   public std::enable_shared_from_this<KVRServerContentController> {
public:
    struct Options {
        std::string host;         // SIP
        int64_t port = 0;         // FSP
        std::string httpBase;     // "http://<host>" where the stored files are fetched
        std::string rootFolder;   // defaultRootFolder()
        std::string userID;       // UID
        std::string localFolder;  // where opened documents go; ends with '/'
        KVRFileTransferTiming timing{};
        KVRHttpDownloadLimits download = kvrLibraryDocumentLimits();
    };
    enum class Operation { None, List, Upload, CreateFolder, Rename, Delete, Move, Download };
    enum Button : size_t { Upload = 0, NewFolder = 1, DeleteItem = 2, RenameItem = 3, Open = 4, Close = 5 };
    using ButtonStatus = std::array<bool, 6>;

    static std::shared_ptr<KVRServerContentController> make(std::shared_ptr<KVRRunLoop> runLoop, Options options);
    ~KVRServerContentController() override;

    // "DocFiles\Contents\999", or in the seminar mode "DocFiles\Contents\999\<CIK>".
    static std::string defaultRootFolder(bool seminar, const std::string& cik);

    void setListener(std::weak_ptr<KVRServerContentListener> listener) { listener_ = std::move(listener); }
    // Ignored while an operation runs; a new server takes effect with the next one.
    void setOptions(Options options);

    // Each answers false, with a failure message where the user asked for something, when it cannot start.
    // Shows the root folder again and lists it.
    bool refresh();
    bool addContent(const std::string& localPath);
    bool createFolder(const std::string& name);
    bool renameFolder(size_t row, const std::string& newName);
    bool deleteFile(size_t row);
    // A folder row enters it, the ".." row goes back up, a document row is fetched and handed on.
    bool openContent(size_t row);
    bool movePrevFolder();
    bool moveNextFolder(const std::string& name, const std::string& ownerID);

    // Which buttons may be pressed with this row selected (-1: none).
    ButtonStatus controlStatus(int selectedRow) const;
    // The row may be renamed or deleted by the local user: a listed item of theirs.
    bool isOwnRow(size_t row) const;

    const std::vector<KVRServerFileInfo>& folderList() const { return folderList_; }
    const std::string& shownFolder() const { return shownFolder_; }
    bool isAtRoot() const { return shownFolder_ == options_.rootFolder; }
    bool isWorking() const { return operation_ != Operation::None; }
    Operation operation() const { return operation_; }
    // A document row's HTTP address, each path segment escaped.
    std::string fileUrl(size_t row) const;

    void onFileTransferSuccessed(const std::string& source, const std::string& target) override;
    void onFileTransferFailed(int64_t kind) override;
    void onFileListInFolder(const std::optional<std::vector<uint8_t>>& payload) override;

private:
    KVRServerContentController(std::shared_ptr<KVRRunLoop> runLoop, Options options);
    bool listShown();
    void listFailed(const char* why);
    bool moveTo(std::string folder);
    std::string itemPath(const KVRServerFileInfo& info) const;
    std::optional<std::string> plainName(const std::string& name, const std::string& key);
    void begin(Operation op, std::string file);
    void end();
    void fail(const std::string& key, const std::string& reason);
    void failWith(const std::string& message);
    void changed();
    void downloaded(const KVRHttpDownloadResult& result, const std::string& url, const std::string& target);

    std::shared_ptr<KVRRunLoop> runLoop_;
    Options options_;
    std::shared_ptr<KVRFileTransfer> transfer_;
    std::weak_ptr<KVRServerContentListener> listener_;
    std::vector<KVRServerFileInfo> folderList_;
    std::string shownFolder_;
    // The folder the rows belong to: the shown folder returns to it when entering, leaving or listing
    // a folder fails, so the window never shows one folder with another's rows.
    std::string rowsFolder_;
    bool listingMove_ = false;  // the listing completes a move into or out of a folder
    Operation operation_ = Operation::None;
    std::string file_;  // what the current operation is about, for its failure message
    std::thread download_;
    // Gives the running download up when the controller goes.
    std::shared_ptr<std::atomic<bool>> cancelDownload_ = std::make_shared<std::atomic<bool>>(false);
};
