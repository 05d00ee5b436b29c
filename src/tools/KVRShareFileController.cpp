/*
 * Drives the shared files of one folder: listing, uploading, deleting and downloading, one at a
 * time. Each action checks the busy state, sets an operation with `begin` and sends one request;
 * the delegate callbacks end it. A finished upload or delete tells the others through `notify_`
 * and lists the folder again. A download runs on a worker thread and posts its progress and result
 * back to the run loop, where they take effect only while the controller lives.
 */
#include "tools/KVRShareFileController.h"

#include <filesystem>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "tools/KVRFileList.h"
#include "tools/KVRServerPath.h"

namespace fs = std::filesystem;

std::shared_ptr<KVRShareFileController> KVRShareFileController::make(std::shared_ptr<KVRRunLoop> runLoop,
                                                                     Options options, NotifyOthers notify) {
    std::shared_ptr<KVRShareFileController> c(
        new KVRShareFileController(std::move(runLoop), std::move(options), std::move(notify)));
    c->transfer_ = std::make_shared<KVRFileTransfer>(c->runLoop_, c->options_.host, c->options_.port,
                                                     std::weak_ptr<KVRFileTransferDelegate>(c), c->options_.timing);
    // The transfer reports progress through the same callback the options give.
    c->transfer_->setProgress(c->options_.progress);
    return c;
}

KVRShareFileController::KVRShareFileController(std::shared_ptr<KVRRunLoop> runLoop, Options options,
                                               NotifyOthers notify)
    : runLoop_(std::move(runLoop)), options_(std::move(options)), notify_(std::move(notify)) {}

KVRShareFileController::~KVRShareFileController() {
    // The download gives up within about a second; the posted outcome finds no controller and is dropped.
    cancelDownload_->store(true);
    // A std::thread destroyed while joinable ends the program, so the cancelled worker is joined
    // first.
    if (download_.joinable()) download_.join();
}

void KVRShareFileController::setOptions(Options options) {
    if (isWorking()) return;
    options_ = std::move(options);
    // The transfer is given the new server and progress callback, as it was at creation.
    transfer_->setServer(options_.host, options_.port);
    transfer_->setProgress(options_.progress);
}

std::string KVRShareFileController::rootFolderFor(int64_t subRoomNo) {
    // One folder per sub-room: 3 gives "DocFiles\SharedFolder\999_3".
    return "DocFiles\\SharedFolder\\999_" + std::to_string(subRoomNo);
}

KVRHttpDownloadLimits kvrSharedFileLimits() {
    KVRHttpDownloadLimits limits;
    // Up to 4 GiB, far above the library's 64 MiB, with the same stall rule.
    limits.maxBytes = 4ull * 1024 * 1024 * 1024;
    limits.totalTimeout = std::chrono::milliseconds(0);  // a large file may take long; a stall may not
    limits.lowSpeedBytesPerSecond = 1024;
    limits.lowSpeedTime = std::chrono::seconds(30);
    return limits;
}

bool KVRShareFileController::isExist(const std::string& displayName) const {
    // Compares display names without the owner, so a name listed by any owner counts as existing.
    for (const auto& f : fileList_)
        if (f.getFileName() == displayName) return true;
    return false;
}

std::string KVRShareFileController::downloadUrl(size_t row) const {
    if (row >= fileList_.size()) return {};
    std::string url = "http://" + options_.host + ":" + std::to_string(options_.port);
    auto parts = KVRServerPath::components(options_.rootFolder);
    if (parts)
        for (const auto& p : *parts) url.append("/").append(KVRHttpDownload::escapeComponent(p));
    return url + "/" + KVRHttpDownload::escapeComponent(fileList_[row].storedName());
}

void KVRShareFileController::begin(Operation op, std::string file) {
    operation_ = op;
    file_ = std::move(file);
    changed();
}

void KVRShareFileController::end() {
    operation_ = Operation::None;
    changed();
}

void KVRShareFileController::changed() {
    if (auto l = listener_.lock()) l->shareFilesChanged();
}

void KVRShareFileController::fail(const std::string& key, const std::string& reason) {
    // Only the reason is logged; the listener gets the localized text with the name and the
    // reason.
    const std::string message = KVRStrings::text(key) + "\n" + file_ + ": " + reason;
    KVRLog("shared files: %s failed: %s", file_.c_str(), reason.c_str());
    // The failure is heard before the idle state, so no one takes the end for a success.
    operation_ = Operation::None;
    if (auto l = listener_.lock()) l->shareFileFailed(message);
    changed();
}

bool KVRShareFileController::refresh() {
    if (isWorking()) return false;
    // A List has no item name, and its failure to start ends it with no message.
    begin(Operation::List, {});
    if (!transfer_->fileLstInFoler(options_.rootFolder)) {
        end();
        return false;
    }
    return true;
}

bool KVRShareFileController::uploadFile(const std::string& localPath) {
    if (isWorking()) return false;
    // `file_` is set before the check so that a failure names the file that was picked.
    file_ = fs::path(localPath).filename().string();
    auto name = KVRServerPath::checkName(file_);
    if (!name) {
        fail("IDS_FAILED_TO_UPLOAD", "not a plain file name (" + name.reason() + ")");
        return false;
    }
    // A name already listed is refused without entering the busy state or calling fail; only the
    // listener hears.
    if (isExist(*name)) {
        const std::string message = KVRStrings::text("IDS_SAME_FILE_NAME") + "\n" + *name;
        KVRLog("shared files: %s not uploaded: the name is listed already", name->c_str());
        if (auto l = listener_.lock()) l->shareFileFailed(message);
        return false;
    }
    auto owner = KVRServerPath::checkName(options_.userID);
    if (!owner) {
        fail("IDS_FAILED_TO_UPLOAD", "the user identifier is not plain (" + owner.reason() + ")");
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(localPath, ec)) {
        fail("IDS_FAILED_TO_UPLOAD", "not a readable file");
        return false;
    }
    begin(Operation::Upload, *name);
    // Stored as "<name>.<owner>", unlike the library's '_'; the owner was checked as a plain name
    // above.
    if (!transfer_->upload(localPath, options_.rootFolder + "\\" + *name + "." + *owner)) {
        fail("IDS_FAILED_TO_UPLOAD", "the upload could not start");
        return false;
    }
    return true;
}

bool KVRShareFileController::deleteFile(size_t row) {
    if (isWorking() || row >= fileList_.size()) return false;
    const auto& info = fileList_[row];
    begin(Operation::Delete, info.getFileName());
    if (!transfer_->deleteFile(options_.rootFolder + "\\" + info.storedName())) {
        fail("IDS_FAILED_TO_DELETE_FILE", "the delete could not start");
        return false;
    }
    return true;
}

bool KVRShareFileController::downloadFile(size_t row, const std::string& targetPath) {
    if (isWorking() || row >= fileList_.size()) return false;
    const std::string url = downloadUrl(row);
    begin(Operation::Download, fileList_[row].getFileName());
    // The earlier worker is joined before its std::thread is replaced, since assigning to a
    // joinable thread ends the program.
    if (download_.joinable()) download_.join();
    std::weak_ptr<KVRShareFileController> weak = weak_from_this();
    // Each tenth is logged here and told to the owner on the main thread, while the controller lives.
    KVRHttpDownload::Progress progress = [weak, runLoop = runLoop_, name = file_](int percent) {
        KVRLog("shared files: download of %s %d%%", name.c_str(), percent);
        runLoop->post([weak, name, percent] {
            if (auto self = weak.lock(); self && self->options_.progress) self->options_.progress(name, percent);
        });
    };
    KVRHttpDownloadLimits limits = options_.download;
    limits.cancel = cancelDownload_;
    // Only a non-negative listed size is passed on as the expected byte count.
    if (fileList_[row].getFileSize() >= 0) limits.expectedBytes = static_cast<uint64_t>(fileList_[row].getFileSize());
    // The worker holds only a weak pointer, so the result reaches `downloaded` only while the
    // controller exists.
    download_ = std::thread([weak, url, targetPath, limits, runLoop = runLoop_, progress] {
        auto result = KVRHttpDownload::get(url, targetPath, limits, progress);
        // One retry, as a busy server may drop a connection; a file over the cap stays over it.
        if (!result.ok && !result.tooLarge && !result.cancelled)
            result = KVRHttpDownload::get(url, targetPath, limits, progress);
        runLoop->post([weak, result, targetPath] {
            if (auto self = weak.lock()) self->downloaded(result, targetPath);
        });
    });
    return true;
}

void KVRShareFileController::downloaded(const KVRHttpDownloadResult& result, const std::string& target) {
    // An outcome that arrives when no download is running is dropped.
    if (operation_ != Operation::Download) return;
    if (!result.ok) return fail("IDS_FAILED_TO_DOWNLOAD", result.error);
    KVRLog("shared files: %s downloaded, %llu bytes", file_.c_str(), static_cast<unsigned long long>(result.bytes));
    // The state is idle before the listener gets the path, and changed() follows.
    operation_ = Operation::None;
    if (auto l = listener_.lock()) l->shareFileDownloaded(target);
    changed();
}

void KVRShareFileController::onFileTransferSuccessed(const std::string&, const std::string&) {
    // Only upload and delete successes count; any other success changes nothing.
    if (operation_ != Operation::Upload && operation_ != Operation::Delete) return;
    // A failed notification is only logged, and the local listing still runs.
    if (notify_ && !notify_()) KVRLog("shared files: the others could not be told to list again");
    // Straight on to the listing, so nothing else starts in between.
    operation_ = Operation::None;
    // If refresh cannot start, it has already ended its List, and listeners hear once more.
    if (!refresh()) changed();
}

void KVRShareFileController::onFileTransferFailed(int64_t kind) {
    switch (operation_) {
        case Operation::Upload:
            return fail("IDS_FAILED_TO_UPLOAD", "the file server refused it, did not answer or was lost");
        case Operation::Delete:
            return fail("IDS_FAILED_TO_DELETE_FILE", "the file server refused it, did not answer or was lost");
        case Operation::List: return end();  // a listing failure is silent; onFileListInFolder ends it too
        default: KVRLog("shared files: stray failure of kind %lld", static_cast<long long>(kind));
    }
}

void KVRShareFileController::onFileListInFolder(const std::optional<std::vector<uint8_t>>& payload) {
    // A listing that arrives when no List is running is ignored.
    if (operation_ != Operation::List) return;
    if (!payload) {
        KVRLog("shared files: the folder could not be listed; the rows stay as they were");
        return end();
    }
    std::vector<KVRShareFileInfo> rows;
    // A record that fails to parse is logged and skipped, and the rest are kept.
    for (const auto& record : KVRFileList::records(*payload)) {
        auto info = KVRShareFileInfo::fromRecord(record);
        if (!info) {
            KVRLog("shared files: a listed entry was dropped: %s", info.reason().c_str());
            continue;
        }
        rows.push_back(std::move(*info));
    }
    // The rows are replaced only by a parsed listing; a missing payload leaves them as they were.
    fileList_ = std::move(rows);
    end();
}
