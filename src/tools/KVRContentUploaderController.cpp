/*
 * Runs one upload job at a time: an upload overload checks the kind and calls begin, which resets
 * the job, picks the server and, after a delay, calls convertAndStart. That fills produced_ by
 * copying, converting or taking the given files; converted measures them and uploadNext sends them
 * one by one, driven by the transfer's delegate callbacks, until end reports to the view and the
 * delegate. isWorking_ guards each step, so callbacks arriving after end are ignored.
 */
#include "tools/KVRContentUploaderController.h"

#include <algorithm>
#include <filesystem>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"

namespace fs = std::filesystem;

namespace {
// Server paths use backslashes: "a/b.txt" becomes "a\b.txt".
std::string backslashed(std::string path) {
    for (auto& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Chooses the notice's message by the failed transfer's kind; uploads and unlisted kinds share one
// message.
const char* failureKey(int64_t kind) {
    switch (kind) {
        case KVRFileTransfer::Download: return "IDS_FAILED_TO_DOWNLOAD";
        case KVRFileTransfer::Delete: return "IDS_FAILED_TO_DELETE_FILE";
        case KVRFileTransfer::Rename: return "IDS_FAILED_TO_CHANGE_NAME";
        default: return "IDS_FAILED_TO_UPLOAD";
    }
}
}  // namespace

std::shared_ptr<KVRContentUploaderController> KVRContentUploaderController::make(
    std::shared_ptr<KVRRunLoop> runLoop, const TransferFactory& transfer,
    std::shared_ptr<KVRDocumentConverting> converter, std::shared_ptr<KVRAlerts> alerts, Options options) {
    std::shared_ptr<KVRContentUploaderController> c(new KVRContentUploaderController(
        std::move(runLoop), std::move(converter), std::move(alerts), std::move(options)));
    c->uploader = transfer(c);
    if (c->documentConverter) {
        // The controller owns the converter, so the callback holds it weakly; a strong pointer
        // would keep both alive.
        std::weak_ptr<KVRContentUploaderController> weak = c;
        c->documentConverter->setPageProgress([weak](int page, int pages) {
            if (auto self = weak.lock()) self->pageConverted(page, pages);
        });
    }
    return c;
}

KVRContentUploaderController::KVRContentUploaderController(std::shared_ptr<KVRRunLoop> runLoop,
                                                           std::shared_ptr<KVRDocumentConverting> converter,
                                                           std::shared_ptr<KVRAlerts> alerts, Options options)
    : runLoop_(std::move(runLoop)), documentConverter(std::move(converter)), alerts_(std::move(alerts)),
      options_(std::move(options)) {}

bool KVRContentUploaderController::upload(const std::string& document) {
    return begin(Document, document, options_.serverFolder);
}

bool KVRContentUploaderController::upload(int64_t kind, const std::string& filename) {
    // Only kinds -1, 1, 2, 3 and 5 pass; copy kinds and shared files need a destination overload.
    if (kind == ChatLog || kind == Recording || kind == RecordingInfo || kind == SharedFiles || kind < Document ||
        kind == 0 || kind > SharedFiles) {
        KVRLog("uploader: kind %lld needs a destination", static_cast<long long>(kind));
        return false;
    }
    return begin(kind, filename, options_.serverFolder);
}

bool KVRContentUploaderController::upload(int64_t kind, const std::string& filename, const std::string& destfilename) {
    if (kind != ChatLog && kind != Recording && kind != RecordingInfo) return upload(kind, filename);
    if (isWorking_) return begin(kind, filename, {});  // refused there, with its log line
    // Split at the last backslash: "logs/room/chat.txt" gives the copy's name "chat.txt" and the
    // server folder "logs\room"; a bare name goes to the top folder.
    const std::string dest = backslashed(destfilename);
    const size_t cut = dest.rfind('\\');
    const std::string name = cut == std::string::npos ? dest : dest.substr(cut + 1);
    copyTarget_ = options_.tempFolder + "_temp/" + name;
    return begin(kind, filename, cut == std::string::npos ? "" : dest.substr(0, cut));
}

bool KVRContentUploaderController::upload(int64_t kind, const std::vector<std::string>& filenames,
                                          const std::string& destfolder) {
    if (kind != SharedFiles) return false;
    // begin clears produced_, so the list is stored after it; an empty list starts a job that
    // fails with nothing to upload.
    if (!begin(kind, filenames.empty() ? "" : filenames.front(), destfolder)) return false;
    produced_ = filenames;
    return true;
}

bool KVRContentUploaderController::begin(int64_t kind, const std::string& source, std::string serverFolder) {
    if (isWorking_) {
        KVRLog("uploader: %s refused, a job is under way", source.c_str());
        return false;
    }
    if (optionsProvider_) options_ = optionsProvider_();
    uploadedFiles.clear();
    produced_.clear();
    fileType = kind;
    isWorking_ = true;
    uploadFileIndex = 0;
    uploadFileName = source;
    uploadServerFolder = std::move(serverFolder);
    sizes_.clear();
    bytesTotal_ = bytesUploaded_ = 0;
    if (goesToLogServer(kind)) {
        serverHost_ = options_.logServerHost;
        uploader->setServer(options_.logServerHost, options_.logServerPort);
    } else {
        serverHost_ = options_.fileServerHost;
        uploader->setServer(options_.fileServerHost, options_.fileServerPort);
    }
    if (auto view = progressView_.lock()) view->uploadStarted(kind, source);
    // The timer holds a weak pointer, so a controller destroyed during the delay starts nothing.
    std::weak_ptr<KVRContentUploaderController> weak = weak_from_this();
    runLoop_->startTimer(options_.startDelay, false, [weak] {
        if (auto self = weak.lock()) self->convertAndStart();
    });
    return true;
}

void KVRContentUploaderController::convertAndStart() {
    if (fileType == ChatLog || fileType == Recording || fileType == RecordingInfo) {
        std::error_code ec;
        // The folder is made and any old copy removed, since copy_file refuses an existing target
        // by default; on failure produced_ stays empty from begin, so converted fails the job.
        fs::create_directories(fs::path(copyTarget_).parent_path(), ec);
        fs::remove(copyTarget_, ec);
        if (fs::copy_file(uploadFileName, copyTarget_, ec) && !ec) produced_ = {copyTarget_};
    } else if (fileType != SharedFiles && documentConverter) {
        std::weak_ptr<KVRContentUploaderController> weak = weak_from_this();
        return documentConverter->convertAsync(uploadFileName, options_.tempFolder,
                                               [weak](std::vector<std::string> produced) {
                                                   if (auto self = weak.lock()) self->converted(std::move(produced));
                                               });
    }
    converted(std::move(produced_));
}

void KVRContentUploaderController::converted(std::vector<std::string> produced) {
    if (!isWorking_) return;
    produced_ = std::move(produced);
    if (produced_.empty()) {
        KVRLog("uploader: %s produced nothing to upload", uploadFileName.c_str());
        return end(false);
    }
    for (const auto& file : produced_) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // An unreadable size counts as 0, keeping sizes_ as long as produced_.
        sizes_.push_back(ec ? 0 : static_cast<uint64_t>(size));
        bytesTotal_ += sizes_.back();
    }
    reportSent(0);
    uploadNext();
}

void KVRContentUploaderController::pageConverted(int page, int pages) {
    // Stray or nonsensical counts are dropped; the page shown never passes the page count.
    if (!isWorking_ || page < 0 || pages <= 0) return;
    if (auto view = progressView_.lock()) view->uploadConverting(std::min(page, pages), pages);
}

void KVRContentUploaderController::reportSent(uint64_t sent) {
    if (auto view = progressView_.lock()) view->uploadSending(std::min(sent, bytesTotal_), bytesTotal_);
}

void KVRContentUploaderController::onFileTransferProgress(const std::string& source, int percent) {
    // Only the current file moves the bar. Sizes 1000 and 3000, the second at 50 percent with 1000
    // stored: 1000 + 3000 * 50 / 100 = 2500 of 4000.
    if (!isWorking_ || uploadFileIndex >= sizes_.size() || source != produced_[uploadFileIndex]) return;
    percent = std::clamp(percent, 0, 100);
    reportSent(bytesUploaded_ + sizes_[uploadFileIndex] * static_cast<uint64_t>(percent) / 100);
}

void KVRContentUploaderController::uploadNext() {
    if (uploadFileIndex >= produced_.size()) return end(true);
    const std::string& local = produced_[uploadFileIndex];
    const std::string name = fs::path(local).filename().string();
    // Only the local file's name is kept: "/tmp/p1.png" into "room/pages" becomes
    // "room\pages\p1.png".
    const std::string target = backslashed(uploadServerFolder.empty() ? name : uploadServerFolder + "/" + name);
    // A transfer that refuses at once fails the job like a failed upload.
    if (!uploader->upload(local, target)) onFileTransferFailed(KVRFileTransfer::Upload);
}

void KVRContentUploaderController::onFileTransferSuccessed(const std::string& source, const std::string&) {
    if (!isWorking_) return;
    uploadedFiles.push_back(source);
    if (uploadFileIndex < sizes_.size()) {
        bytesUploaded_ += sizes_[uploadFileIndex];
        reportSent(bytesUploaded_);
    }
    ++uploadFileIndex;
    uploadNext();
}

void KVRContentUploaderController::onFileTransferFailed(int64_t kind) {
    if (!isWorking_) return;
    // The notice names the file going out, or the job's source once past the last one.
    const std::string file = uploadFileIndex < produced_.size() ? produced_[uploadFileIndex] : uploadFileName;
    if (alerts_)
        alerts_->showNotice(KVRStrings::text(failureKey(kind)) + "\n" + fs::path(file).filename().string(),
                            KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
    end(false);
}

void KVRContentUploaderController::end(bool result) {
    // Cleared first so later callbacks are ignored; the delegate is called last, after every field
    // is read, so it may start the next job from its callback.
    isWorking_ = false;
    // A recording's copy can be hundreds of megabytes; the recorder keeps its own file on failure.
    if (fileType == Recording || fileType == RecordingInfo) {
        std::error_code ec;
        fs::remove(copyTarget_, ec);
    }
    if (auto view = progressView_.lock()) view->uploadEnded(result);
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (fileType == Document) return delegate->uploadContentFileResult(uploadFileName, result);
    // A chat log reports its local copy's path when the copy was made; every other kind reports
    // its source.
    const std::string name = fileType == ChatLog && !produced_.empty() ? produced_.front() : uploadFileName;
    delegate->uploadContentFileResultWithFileType(fileType, name, result);
}
