#pragma once
// The bot's shared folder: it lists the folder on entering the room and whenever another participant
// announces a change, shares local files (--share-file) and fetches listed ones (--fetch-shared), each
// at its time once the action clock starts. An action that finds another operation running waits for it.
// The report holds the last listing and every own transfer with its outcome.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotSchedule.h"
#include "app/KVRReportJson.h"

#include "platform/KVRRunLoop.h"
#include "tools/KVRShareFileController.h"

class KVRConferenceEventHandler;

struct KVRBotShareFileAction {
    std::chrono::milliseconds at{0};
    std::string kind;  // "share-file", "fetch-shared" or "share-doc"
    std::string path;  // share-file, share-doc: the local file; fetch-shared: where to save
    std::string name;  // fetch-shared: the listed display name

    // "AT:PATH" for share-file and share-doc, "AT:NAME:DEST" for fetch-shared; nothing and `error` on bad text.
    static std::optional<KVRBotShareFileAction> parse(const std::string& kind, const std::string& text,
                                                      std::string& error);
    std::string describe() const;
};

class KVRBotShareFiles {
public:
    using Line = std::function<void(const std::string&)>;

    // The bot's actions tell it when the room's folder changed (refreshShareFileList).
    KVRBotShareFiles(std::shared_ptr<KVRRunLoop> loop, std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                     KVRShareFileController::Options options, Line line);
    ~KVRBotShareFiles();
    KVRBotShareFiles(const KVRBotShareFiles&) = delete;
    KVRBotShareFiles& operator=(const KVRBotShareFiles&) = delete;

    // Lists the folder of the sub-room entered.
    void startConference(KVRShareFileController::Options options);
    void schedule(KVRRunLoop& loop, const std::vector<KVRBotShareFileAction>& actions);
    void refreshShareFileList();

    int succeeded() const { return tally_.succeeded; }
    int failed() const { return tally_.failed; }
    // {"listing":[{"name","owner","size"}],"listings":N,"transfers":[{"kind","file","result"}]}
    kvr::ReportJson report() const;

private:
    struct Listener;
    void run(const KVRBotShareFileAction& action);
    void finish(const std::string& result);
    void next();

    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    Line line_;
    std::shared_ptr<KVRShareFileController> files_;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::deque<KVRBotShareFileAction> waiting_;
    std::optional<KVRBotShareFileAction> current_;
    bool relistWaiting_ = false;
    int listings_ = 0;
    kvr::ReportJson transfers_ = kvr::ReportJson::array();
    KVRBotTally tally_;
};
