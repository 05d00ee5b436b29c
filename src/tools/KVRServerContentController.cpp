/*
 * Drives the document library window. Each user action checks that no operation runs, marks one
 * with `begin` and sends one request through the file transfer, whose replies come back as the
 * delegate callbacks. A successful change or folder move goes straight on to a listing of the
 * shown folder. Only a completed listing replaces the rows and records the folder they belong to,
 * and failures return the shown folder to that folder. `operation_` is the single busy flag that
 * every entry point and reply checks, and opening a document runs an HTTP download on a worker
 * thread whose result is posted back to the run loop.
 */
#include "tools/KVRServerContentController.h"

#include <filesystem>
#include <utility>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "tools/KVRFileList.h"
#include "tools/KVRServerPath.h"

namespace fs = std::filesystem;

namespace {
// Puts `value` in place of the first "%@" in the localized text, or on a new line when the text
// has none; "Cannot fetch %@" with "u" becomes "Cannot fetch u".
std::string withValue(std::string text, const std::string& value) {
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    else
        text += "\n" + value;
    return text;
}
}  // namespace

KVRHttpDownloadLimits kvrLibraryDocumentLimits() {
    KVRHttpDownloadLimits limits;
    limits.maxBytes = 64ull * 1024 * 1024;
    // A zero total timeout goes with the low-speed rule: a slow but moving fetch may run long,
    // while one under 1024 bytes per second for 30 seconds ends.
    limits.totalTimeout = std::chrono::milliseconds(0);
    limits.lowSpeedBytesPerSecond = 1024;
    limits.lowSpeedTime = std::chrono::seconds(30);
    return limits;
}

std::shared_ptr<KVRServerContentController> KVRServerContentController::make(std::shared_ptr<KVRRunLoop> runLoop,
                                                                             Options options) {
    // Plain new is used because the constructor is private. The transfer needs a weak pointer to
    // the controller as its delegate, which exists only once the shared_ptr owns it, so the
    // transfer is made here.
    std::shared_ptr<KVRServerContentController> c(
        new KVRServerContentController(std::move(runLoop), std::move(options)));
    c->transfer_ = std::make_shared<KVRFileTransfer>(c->runLoop_, c->options_.host, c->options_.port,
                                                     std::weak_ptr<KVRFileTransferDelegate>(c), c->options_.timing);
    return c;
}

// The rows start as belonging to the root folder, so a first listing that fails leaves the shown
// folder at the root.
KVRServerContentController::KVRServerContentController(std::shared_ptr<KVRRunLoop> runLoop, Options options)
    : runLoop_(std::move(runLoop)), options_(std::move(options)), shownFolder_(options_.rootFolder),
      rowsFolder_(shownFolder_) {}

KVRServerContentController::~KVRServerContentController() {
    // The download gives up within about a second; the posted outcome finds no controller and is dropped.
    cancelDownload_->store(true);
    // A std::thread destroyed while joinable ends the program, so the worker is joined here after
    // being told to cancel.
    if (download_.joinable()) download_.join();
}

std::string KVRServerContentController::defaultRootFolder(bool seminar, const std::string& cik) {
    // Paths are separated with backslashes throughout, as the file server's paths are.
    std::string root = "DocFiles\\Contents\\999";
    // A key that is not one plain component is kept as it is: the transfer refuses the path, so nothing
    // outside the library is ever listed.
    if (seminar) root += "\\" + cik;
    return root;
}

void KVRServerContentController::setOptions(Options options) {
    // While busy the call is dropped, not queued, so the options stay as they were.
    if (isWorking()) return;
    options_ = std::move(options);
    transfer_->setServer(options_.host, options_.port);
}

// State ---------------------------------------------------------------------------------------------------

void KVRServerContentController::begin(Operation op, std::string file) {
    // The busy state and the item name are set before the caller sends its request, and listeners
    // hear of the change at once.
    operation_ = op;
    file_ = std::move(file);
    changed();
}

void KVRServerContentController::end() {
    operation_ = Operation::None;
    changed();
}

void KVRServerContentController::changed() {
    if (auto l = listener_.lock()) l->serverContentChanged();
}

void KVRServerContentController::fail(const std::string& key, const std::string& reason) {
    // The message is the localized text, a newline, then "name: reason", or only the reason when
    // no item is set; for example key text, then "a.pdf: not a readable file".
    failWith(KVRStrings::text(key) + "\n" + (file_.empty() ? "" : file_ + ": ") + reason);
}

void KVRServerContentController::failWith(const std::string& message) {
    KVRLog("document library: %s failed: %s", file_.c_str(), message.c_str());
    // The failure is heard before the idle state, so no one takes the end for a success.
    operation_ = Operation::None;
    if (auto l = listener_.lock()) l->serverContentFailed(message);
    changed();
}

std::optional<std::string> KVRServerContentController::plainName(const std::string& name, const std::string& key) {
    // On refusal the name, cut to 200 bytes, becomes `file_` so that the failure shows what was
    // given. The caller then stops without starting anything.
    auto plain = KVRServerPath::checkName(name);
    if (plain) return *plain;
    file_ = name.substr(0, 200);
    fail(key, KVRStrings::text("IDS_SVR_DOCSHARE_NAME_REFUSED") + " (" + plain.reason() + ")");
    return std::nullopt;
}

std::string KVRServerContentController::itemPath(const KVRServerFileInfo& info) const {
    // When idle, the shown folder is the folder the rows were listed from, so the path is the
    // listed item's "<name>_<owner>" under it.
    return shownFolder_ + "\\" + info.storedName();
}

bool KVRServerContentController::isOwnRow(size_t row) const {
    if (row >= folderList_.size()) return false;
    const auto& info = folderList_[row];
    // The ".." row never counts as owned, and with an empty user ID nothing does, so then nothing
    // can be renamed or deleted.
    return !info.isPrevFolder() && !options_.userID.empty() && info.getFileOwnerID() == options_.userID;
}

KVRServerContentController::ButtonStatus KVRServerContentController::controlStatus(int selectedRow) const {
    ButtonStatus s{};
    // Close stays pressable even while a request runs.
    s[Close] = true;
    // One request at a time: while one runs nothing else may start.
    if (isWorking()) return s;
    // -1 or a row past the end counts as no selection. Open needs a row; DeleteItem and RenameItem
    // also need it to be the user's own.
    const bool selected = selectedRow >= 0 && static_cast<size_t>(selectedRow) < folderList_.size();
    s[Upload] = s[NewFolder] = true;
    s[Open] = selected;
    s[DeleteItem] = s[RenameItem] = selected && isOwnRow(static_cast<size_t>(selectedRow));
    return s;
}

std::string KVRServerContentController::fileUrl(size_t row) const {
    if (row >= folderList_.size()) return {};
    std::string url = options_.httpBase;
    // Each component of the shown folder is escaped and joined with '/'. Base "B" in
    // "DocFiles\Contents\999" gives "B/DocFiles/Contents/999/<escaped stored name>". A folder that
    // fails the check adds no segments.
    if (auto parts = KVRServerPath::components(shownFolder_))
        for (const auto& p : *parts) url.append("/").append(KVRHttpDownload::escapeComponent(p));
    return url + "/" + KVRHttpDownload::escapeComponent(folderList_[row].storedName());
}

// Listing and moving ------------------------------------------------------------------------------------

bool KVRServerContentController::refresh() {
    if (isWorking()) return false;
    // A refresh always goes back to the root and is not a move, so a failure of its listing is not
    // reported to the user.
    shownFolder_ = options_.rootFolder;
    listingMove_ = false;
    return listShown();
}

bool KVRServerContentController::listShown() {
    begin(Operation::List, shownFolder_);
    // If the request cannot be sent, listFailed returns the shown folder to the rows' folder and
    // ends or fails the operation.
    if (!transfer_->fileLstInFoler(shownFolder_)) {
        listFailed("the request could not start");
        return false;
    }
    return true;
}

void KVRServerContentController::listFailed(const char* why) {
    KVRLog("document library: %s could not be listed (%s); the rows stay those of %s", shownFolder_.c_str(), why,
           rowsFolder_.c_str());
    shownFolder_ = rowsFolder_;
    // A move the user asked for is reported; a refresh's failure is silent, as before.
    if (std::exchange(listingMove_, false)) return fail("IDS_SVR_DOCSHARE_OPEN_FOLDER_FAIL", why);
    end();
}

bool KVRServerContentController::moveTo(std::string folder) {
    // The server makes a folder that is missing; its answer leads to the listing.
    shownFolder_ = std::move(folder);
    begin(Operation::Move, shownFolder_);
    if (!transfer_->createFolder(shownFolder_)) {
        // The shown folder was set before the request so that its success lists it; when sending
        // fails it goes back at once.
        shownFolder_ = rowsFolder_;
        fail("IDS_SVR_DOCSHARE_OPEN_FOLDER_FAIL", "the request could not start");
        return false;
    }
    return true;
}

bool KVRServerContentController::movePrevFolder() {
    if (isWorking() || isAtRoot()) return false;
    // Cuts the last component: "DocFiles\Contents\999\a_u7" cuts at 21 and gives
    // "DocFiles\Contents\999". A cut inside the 21-byte root would climb above it and is refused.
    const size_t cut = shownFolder_.rfind('\\');
    if (cut == std::string::npos || cut < options_.rootFolder.size()) return false;
    return moveTo(shownFolder_.substr(0, cut));
}

bool KVRServerContentController::moveNextFolder(const std::string& name, const std::string& ownerID) {
    if (isWorking()) return false;
    // The stored name joins name and owner with '_' and must be one plain component. An empty name
    // or owner is refused separately, since "_u7" or "a_" would pass the check.
    auto stored = KVRServerPath::checkName(name + "_" + ownerID);
    if (!stored || name.empty() || ownerID.empty()) return false;
    return moveTo(shownFolder_ + "\\" + *stored);
}

// Changes -----------------------------------------------------------------------------------------------

bool KVRServerContentController::addContent(const std::string& localPath) {
    if (isWorking()) return false;
    // Only the last component of the local path is checked and used. It is stored as that name,
    // '_' and the checked user ID.
    auto name = plainName(fs::path(localPath).filename().string(), "IDS_FAILED_TO_UPLOAD");
    if (!name) return false;
    file_ = *name;
    // Both supported documents and text documents may be uploaded; openContent opens only
    // supported documents.
    if (!KVRGlobalData::isSupportedDocumentFile(*name) && !KVRGlobalData::isTxtDocumentFile(*name)) {
        fail("IDS_DOCCONVERT_NOSUPPORT", "not a document this library keeps");
        return false;
    }
    auto owner = KVRServerPath::checkName(options_.userID);
    if (!owner) {
        fail("IDS_FAILED_TO_UPLOAD", "the user identifier is not plain (" + owner.reason() + ")");
        return false;
    }
    std::error_code ec;
    // The error_code overload does not throw, and a missing path or a directory gives false.
    if (!fs::is_regular_file(localPath, ec)) {
        fail("IDS_FAILED_TO_UPLOAD", "not a readable file");
        return false;
    }
    begin(Operation::Upload, *name);
    if (!transfer_->upload(localPath, shownFolder_ + "\\" + *name + "_" + *owner)) {
        fail("IDS_FAILED_TO_UPLOAD", "the upload could not start");
        return false;
    }
    return true;
}

bool KVRServerContentController::createFolder(const std::string& name) {
    if (isWorking()) return false;
    auto plain = plainName(name, "IDS_FAILED_TO_CREATE_FOLDER");
    if (!plain) return false;
    begin(Operation::CreateFolder, *plain);
    // The folder is stored as "<name>_<user ID>", like an uploaded file, so its row shows the
    // owner.
    if (!transfer_->createFolder(shownFolder_ + "\\" + *plain + "_" + options_.userID)) {
        fail("IDS_FAILED_TO_CREATE_FOLDER", "the request could not start");
        return false;
    }
    return true;
}

bool KVRServerContentController::renameFolder(size_t row, const std::string& newName) {
    // isOwnRow also checks the bounds, so `info` is valid. The owner in the new path is the user
    // ID, which for an own row is the row's owner, so only the name part changes.
    if (isWorking() || !isOwnRow(row)) return false;
    const auto& info = folderList_[row];
    auto plain = plainName(newName, "IDS_FAILED_TO_CHANGE_NAME");
    if (!plain) return false;
    begin(Operation::Rename, info.getFileName());
    if (!transfer_->renameFile(itemPath(info), shownFolder_ + "\\" + *plain + "_" + options_.userID)) {
        fail("IDS_FAILED_TO_CHANGE_NAME", "the request could not start");
        return false;
    }
    return true;
}

bool KVRServerContentController::deleteFile(size_t row) {
    // isOwnRow checks the bounds too, so `info` below refers to a listed item of the user.
    if (isWorking() || !isOwnRow(row)) return false;
    const auto& info = folderList_[row];
    begin(Operation::Delete, info.getFileName());
    if (!transfer_->deleteFile(itemPath(info))) {
        fail("IDS_FAILED_TO_DELETE_FILE", "the request could not start");
        return false;
    }
    return true;
}

bool KVRServerContentController::openContent(size_t row) {
    if (isWorking() || row >= folderList_.size()) return false;
    const auto info = folderList_[row];
    // The ".." row and folder rows are navigation. They go to the move methods, which check the
    // busy state again.
    if (info.isPrevFolder()) return movePrevFolder();
    if (info.isFolder()) return moveNextFolder(info.getFileName(), info.getFileOwnerID());
    file_ = info.getFileName();
    if (!KVRGlobalData::isSupportedDocumentFile(info.getFileName())) {
        fail("IDS_DOCCONVERT_NOSUPPORT", "not a document the board shows");
        return false;
    }
    if (options_.localFolder.empty()) {
        fail("IDS_FAILED_TO_DOWNLOAD", "there is no private folder to fetch it into");
        return false;
    }
    const std::string url = fileUrl(row);
    // The listed name is one plain component (checked when listed), so it stays inside the folder.
    const std::string target = options_.localFolder + info.getFileName();
    begin(Operation::Download, info.getFileName());
    // The worker of an earlier download has finished or is finishing. It is joined before its
    // std::thread is replaced, as assigning to a joinable thread ends the program.
    if (download_.joinable()) download_.join();
    std::weak_ptr<KVRServerContentController> weak = weak_from_this();
    KVRHttpDownloadLimits limits = options_.download;
    // The shared cancel flag lets the destructor stop this download.
    limits.cancel = cancelDownload_;
    // Only a non-negative listed size is passed on as the expected byte count.
    if (info.getFileSize() >= 0) limits.expectedBytes = static_cast<uint64_t>(info.getFileSize());
    // The lambda holds only a weak pointer, so a running download keeps no controller alive, and
    // the result reaches `downloaded` on the run loop only while the controller exists.
    download_ = std::thread([weak, url, target, limits, runLoop = runLoop_] {
        auto result = KVRHttpDownload::get(url, target, limits);
        // One retry, as a busy server may drop a connection; a file over the cap stays over it.
        if (!result.ok && !result.tooLarge && !result.cancelled) result = KVRHttpDownload::get(url, target, limits);
        runLoop->post([weak, result, url, target] {
            if (auto self = weak.lock()) self->downloaded(result, url, target);
        });
    });
    return true;
}

void KVRServerContentController::downloaded(const KVRHttpDownloadResult& result, const std::string& url,
                                            const std::string& target) {
    // An outcome that arrives when no download is running is dropped.
    if (operation_ != Operation::Download) return;
    if (!result.ok) {
        // The message is the localized receive failure with the URL, then the document name and
        // the download's error.
        return failWith(withValue(KVRStrings::text("IDS_SVR_DOCSHARE_RCV_FAIL"), url) + "\n" + file_ + ": " +
                        result.error);
    }
    KVRLog("document library: %s fetched, %llu bytes", file_.c_str(), static_cast<unsigned long long>(result.bytes));
    // The state is idle and listeners have heard of it before the path is handed on through
    // serverContentOpened.
    operation_ = Operation::None;
    changed();
    if (auto l = listener_.lock()) l->serverContentOpened(target);
}

// Replies -----------------------------------------------------------------------------------------------

void KVRServerContentController::onFileTransferSuccessed(const std::string&, const std::string&) {
    switch (operation_) {
        case Operation::Upload:
        case Operation::CreateFolder:
        case Operation::Rename:
        case Operation::Delete:
        case Operation::Move:
            // Straight on to the listing, so nothing else starts in between.
            listingMove_ = operation_ == Operation::Move;
            // The state goes idle first because listShown begins a new List. If that cannot start,
            // the state is idle again and listeners hear once more.
            operation_ = Operation::None;
            if (!listShown()) changed();
            return;
        default: KVRLog("document library: a stray success");
    }
}

void KVRServerContentController::onFileTransferFailed(int64_t kind) {
    const std::string why = "the file server refused it, did not answer or was lost";
    switch (operation_) {
        case Operation::Upload: return fail("IDS_FAILED_TO_UPLOAD", why);
        case Operation::CreateFolder: return fail("IDS_FAILED_TO_CREATE_FOLDER", why);
        case Operation::Rename: return fail("IDS_FAILED_TO_CHANGE_NAME", why);
        case Operation::Delete: return fail("IDS_FAILED_TO_DELETE_FILE", why);
        case Operation::Move:
            // The rows still show the folder that was left; so does the shown folder again.
            shownFolder_ = rowsFolder_;
            return fail("IDS_SVR_DOCSHARE_OPEN_FOLDER_FAIL", why);
        // listFailed decides from `listingMove_` whether the failure is reported or silent.
        case Operation::List: return listFailed("the file server refused it, did not answer or was lost");
        default: KVRLog("document library: stray failure of kind %lld", static_cast<long long>(kind));
    }
}

void KVRServerContentController::onFileListInFolder(const std::optional<std::vector<uint8_t>>& payload) {
    // A listing that arrives when no List is running is ignored.
    if (operation_ != Operation::List) return;
    if (!payload) return listFailed("the file server did not list it");
    std::vector<KVRServerFileInfo> rows;
    // Below the root a ".." row comes first, so row 0 goes back up.
    if (!isAtRoot()) rows.push_back(KVRServerFileInfo::prevFolder());
    for (const auto& record : KVRFileList::records(*payload)) {
        auto info = KVRServerFileInfo::fromRecord(record);
        // A record that fails to parse is logged and skipped while the rest are kept, so one bad
        // entry does not empty the folder.
        if (!info) {
            KVRLog("document library: a listed entry was dropped: %s", info.reason().c_str());
            continue;
        }
        rows.push_back(std::move(*info));
    }
    folderList_ = std::move(rows);
    // Only now do the rows belong to the shown folder, and later failures return to it.
    rowsFolder_ = shownFolder_;
    listingMove_ = false;
    end();
}
