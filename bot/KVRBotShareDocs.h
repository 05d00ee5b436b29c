#pragma once
// The bot's documents on the board (--share-doc): at its time a document goes through the client's own
// upload path (converted into page images, uploaded, added to the board's contents) and its first page is
// shown to everyone. Only with document control; one document at a time.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotSchedule.h"
#include "KVRBotShareFiles.h"
#include "app/KVRReportJson.h"
#include "board/KVRBoardUploadResults.h"
#include "platform/KVRRunLoop.h"
#include "room/KVRContentUploadResultDelegate.h"
#include "room/KVRDelegateRegistration.h"

class KVRBoardContentController;
class KVRConferenceEventHandler;

class KVRBotShareDocs : public KVRContentUploadResultDelegate {
public:
    using Line = std::function<void(const std::string&)>;

    // Becomes the dispatcher's upload result delegate until it goes.
    KVRBotShareDocs(std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                    std::shared_ptr<KVRBoardContentController> contents, std::function<bool()> hasDocumentControl,
                    Line line);
    ~KVRBotShareDocs() override;
    KVRBotShareDocs(const KVRBotShareDocs&) = delete;
    KVRBotShareDocs& operator=(const KVRBotShareDocs&) = delete;

    void schedule(KVRRunLoop& loop, const std::vector<KVRBotShareFileAction>& actions);

    void documentUploaded(const std::string& source, const std::vector<std::string>& pages) override;
    void documentUploadFailed(const std::string& source) override;
    // Other kinds (a poll's pages) reach the board as they do in the client.
    void contentUploaded(int64_t kind, const std::string& source, const std::vector<std::string>& files,
                         bool result) override {
        board_.contentUploaded(kind, source, files, result);
    }

    int succeeded() const { return tally_.succeeded; }
    int failed() const { return tally_.failed; }
    // [{"file","pages","result"}]
    kvr::ReportJson report() const;

private:
    void run(const KVRBotShareFileAction& action);
    void finish(size_t pages, const std::string& result);

    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    std::shared_ptr<KVRBoardContentController> contents_;
    std::function<bool()> hasDocumentControl_;
    Line line_;
    KVRBoardUploadResults board_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<KVRBotShareFileAction> current_;
    kvr::ReportJson documents_ = kvr::ReportJson::array();
    KVRBotTally tally_;
    KVRDelegateRegistration registration_;
};
