#pragma once
// Turns a file into what the board or the log server needs and uploads it: one job at a time, each of an
// upload kind that says how the source is prepared and where it goes. Documents and pictures (kinds -1, 1,
// 2, 3, 5) are converted by the document converter and go to the file server; chat logs and recordings
// (4, 6, 7) are copied under their destination's name and, like the shared files of kind 8, go to the log
// server. The outcome goes to the dispatcher by kind.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KVRRunLoop.h"
#include "tools/KVRFileTransfer.h"

class KVRAlerts;

// Produces a document's page files, or a picture's copy, under a folder prefix; nothing on failure.
class KVRDocumentConverting {
public:
    virtual ~KVRDocumentConverting() = default;
    using Done = std::function<void(std::vector<std::string>)>;
    using PageProgress = std::function<void(int page, int pages)>;
    virtual std::vector<std::string> convert(const std::string& source, const std::string& folderPrefix) = 0;
    // Converts and hands the result to `done` on the main thread; a slow converter works elsewhere meanwhile.
    virtual void convertAsync(const std::string& source, const std::string& folderPrefix, Done done) {
        done(convert(source, folderPrefix));
    }
    // Where a converter that counts pages reports "page of pages" of its conversions, on the main thread
    // and before their `done`; one at a time, a later one replaces it.
    virtual void setPageProgress(PageProgress progress) { (void)progress; }
};

// What a job's window shows: the job's start, its pages while a document converts, then its bytes while
// the files go out, and its end. Called on the main thread.
class KVRContentUploaderProgress {
public:
    virtual ~KVRContentUploaderProgress() = default;
    virtual void uploadStarted(int64_t kind, const std::string& source) = 0;
    virtual void uploadConverting(int page, int pages) = 0;
    virtual void uploadSending(uint64_t sent, uint64_t total) = 0;
    virtual void uploadEnded(bool result) = 0;
};

// The dispatcher's side of a job's end.
class KVRContentUploaderDelegate {
public:
    virtual ~KVRContentUploaderDelegate() = default;
    virtual void uploadContentFileResult(const std::string& source, bool result) {
        (void)source;
        (void)result;
    }
    virtual void uploadContentFileResultWithFileType(int64_t kind, const std::string& filename, bool result) {
        (void)kind;
        (void)filename;
        (void)result;
    }
};

class KVRContentUploaderController : public KVRFileTransferDelegate,
                                     public std::enable_shared_from_this<KVRContentUploaderController> {
public:
    enum Kind : int64_t {
        Document = -1,
        ScreenCapturePage = 1,
        ScreenCapturePaste = 2,
        WebPageSnapshot = 3,
        ChatLog = 4,
        PollPages = 5,
        Recording = 6,
        RecordingInfo = 7,
        SharedFiles = 8,
    };

    struct Options {
        std::string fileServerHost;                 // SIP
        int64_t fileServerPort = 0;                 // FSP
        std::string logServerHost;                  // llEventUploadServerIP
        int64_t logServerPort = 0;                  // llEventUploadServerPort
        std::string tempFolder;                     // where converted files go; ends with '/'
        std::string serverFolder;                   // the room's board page folder on the file server
        std::chrono::milliseconds startDelay{500};  // lets the uploader's window appear first
    };
    using TransferFactory = std::function<std::shared_ptr<KVRFileUploader>(std::weak_ptr<KVRFileTransferDelegate>)>;

    static std::shared_ptr<KVRContentUploaderController> make(std::shared_ptr<KVRRunLoop> runLoop,
                                                              const TransferFactory& transfer,
                                                              std::shared_ptr<KVRDocumentConverting> converter,
                                                              std::shared_ptr<KVRAlerts> alerts, Options options);

    void setDelegate(std::weak_ptr<KVRContentUploaderDelegate> delegate) { delegate_ = std::move(delegate); }
    void setProgressView(std::weak_ptr<KVRContentUploaderProgress> view) { progressView_ = std::move(view); }
    void setOptions(Options options) { options_ = std::move(options); }
    // Asked afresh at the start of every job: servers and folders may be learnt after the uploader is made.
    void setOptionsProvider(std::function<Options()> provider) { optionsProvider_ = std::move(provider); }

    // Each answers false, and starts nothing, while a job is under way.
    bool upload(const std::string& document);
    bool upload(int64_t kind, const std::string& filename);
    bool upload(int64_t kind, const std::string& filename, const std::string& destfilename);
    bool upload(int64_t kind, const std::vector<std::string>& filenames, const std::string& destfolder);

    bool isWorking() const { return isWorking_; }
    const std::string& orgFilename() const { return uploadFileName; }
    size_t count() const { return uploadedFiles.size(); }
    std::string filename(size_t index) const { return index < uploadedFiles.size() ? uploadedFiles[index] : ""; }
    // Where the current or last job went.
    const std::string& serverHost() const { return serverHost_; }

    void onFileTransferSuccessed(const std::string& source, const std::string& target) override;
    void onFileTransferFailed(int64_t kind) override;
    void onFileTransferProgress(const std::string& source, int percent) override;

    // Board pages (documents, captures, poll pages) need a converter; without one only copies upload.
    bool canConvert() const { return documentConverter != nullptr; }

    static bool goesToLogServer(int64_t kind) { return kind >= ChatLog && kind <= SharedFiles && kind != PollPages; }

private:
    KVRContentUploaderController(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRDocumentConverting> converter,
                                 std::shared_ptr<KVRAlerts> alerts, Options options);
    bool begin(int64_t kind, const std::string& source, std::string serverFolder);
    void convertAndStart();
    void converted(std::vector<std::string> produced);
    void uploadNext();
    void end(bool result);
    void pageConverted(int page, int pages);
    void reportSent(uint64_t sent);

    std::shared_ptr<KVRRunLoop> runLoop_;
    std::shared_ptr<KVRFileUploader> uploader;
    std::shared_ptr<KVRDocumentConverting> documentConverter;
    std::shared_ptr<KVRAlerts> alerts_;
    std::weak_ptr<KVRContentUploaderDelegate> delegate_;
    std::weak_ptr<KVRContentUploaderProgress> progressView_;
    Options options_;
    std::function<Options()> optionsProvider_;

    std::vector<std::string> produced_;  // the job's files to upload
    std::vector<std::string> uploadedFiles;
    int64_t fileType = Document;
    bool isWorking_ = false;
    size_t uploadFileIndex = 0;
    std::string uploadFileName;
    std::string copyTarget_;  // kinds 4, 6, 7: the local copy's path
    std::string uploadServerFolder;
    std::string serverHost_;
    std::vector<uint64_t> sizes_;  // of produced_, read once the job's files exist
    uint64_t bytesTotal_ = 0;      // of the job's files to upload
    uint64_t bytesUploaded_ = 0;   // of the files stored so far
};
