#pragma once
// The bot's view of the board's contents: it adds whiteboard pages and shows contents on a schedule
// (--add-whiteboard, --add-document, --show-content), follows what others show as the board view would (a document
// page's image is fetched into the cache), and reports the content list at the end.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotSchedule.h"
#include "app/KVRReportJson.h"
#include "board/KVRBoardPageView.h"
#include "platform/KVRRunLoop.h"

class KVRBoardContentController;
class KVRBotContentSet;

struct KVRBotContentAction {
    std::chrono::milliseconds at{0};
    std::string kind;      // "add-whiteboard", "add-document" or "show-content"
    std::string fileName;  // the content shown or added
    std::string title;     // the document an added page belongs to

    // "AT" for add-whiteboard, "AT:FILENAME" for show-content, "AT:TITLE:FILENAME" for add-document;
    // nothing and `error` on bad text.
    static std::optional<KVRBotContentAction> parse(const std::string& kind, const std::string& text,
                                                    std::string& error);
    std::string describe() const;
};

class KVRBotContents : public KVRBoardPageView {
public:
    using Line = std::function<void(const std::string&)>;

    // Registers as the controller's page view.
    KVRBotContents(std::shared_ptr<KVRBoardContentController> contents, Line line);
    ~KVRBotContents() override;
    KVRBotContents(const KVRBotContents&) = delete;
    KVRBotContents& operator=(const KVRBotContents&) = delete;

    void schedule(KVRRunLoop& loop, const std::vector<KVRBotContentAction>& actions);
    bool run(const KVRBotContentAction& action, std::string& why);
    int succeeded() const { return tally_.succeeded; }
    int failed() const { return tally_.failed; }

    // KVRBoardPageView: a page counts as loaded when its cached image is a readable regular file.
    bool showContent(const std::shared_ptr<KVRBoardShareFileInfo>& content) override;
    void clearContent() override;
    void repaint() override {}

    // The server's content set with its fetched pages; not owned, may be null.
    void setContentSet(const KVRBotContentSet* set) { set_ = set; }

    // [{"title","page","file","owner","active","shown","fetched"}], "fetched" being the cached bytes: the
    // board's list, then the pages of the content set the board has not heard of.
    kvr::ReportJson report() const;

private:
    std::shared_ptr<KVRBoardContentController> contents_;
    Line line_;
    const KVRBotContentSet* set_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    KVRBotTally tally_;
};
