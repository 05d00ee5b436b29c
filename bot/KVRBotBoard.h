#pragma once
// The bot's board: draws on the current content on a schedule (--draw), applies what others draw as the
// board view would, and reports every content's drawings at the end. Registered with the dispatcher as
// the board container, so received doc packets reach it on the main thread in arrival order.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotSchedule.h"
#include "app/KVRReportJson.h"
#include "board/KVRStrokeCollector.h"
#include "platform/KVRRunLoop.h"
#include "room/KVRBoardViewDelegates.h"
#include "room/KVRDelegateRegistration.h"

class KVRConferenceEventHandler;
class KVRDrawingTool;
class KVRDrawObjectManager;

struct KVRBotDrawAction {
    std::chrono::milliseconds at{0};
    std::string kind;             // line, rect, pen, text, undo, color, ...
    std::vector<double> numbers;  // the kind's numeric arguments
    std::string text;             // text:, image: (the file) and color: (RRGGBB)

    // "AT:KIND[:ARGS]"; nothing and `error` on bad text.
    static std::optional<KVRBotDrawAction> parse(const std::string& text, std::string& error);
    std::string describe() const;
};

class KVRBotBoard : public KVRBoardContainerDelegate {
public:
    using Line = std::function<void(const std::string&)>;
    static constexpr const char* kContent = "whiteboard_Page 001";
    // bulk:N draws N drawings, kBulkSlice every kBulkInterval.
    static constexpr int kBulkMost = 100000;
    static constexpr int kBulkSlice = 20;
    static constexpr std::chrono::milliseconds kBulkInterval{10};

    // `mayDraw` answers whether the participant has drawing permission now. Registers with `dispatcher`.
    KVRBotBoard(std::shared_ptr<KVRConferenceEventHandler> dispatcher, std::shared_ptr<KVRDrawingTool> tool,
                std::shared_ptr<KVRDrawObjectManager> manager, std::function<bool()> mayDraw, KVRWallClock clock,
                Line line);
    ~KVRBotBoard() override;
    KVRBotBoard(const KVRBotBoard&) = delete;
    KVRBotBoard& operator=(const KVRBotBoard&) = delete;

    void schedule(KVRRunLoop& loop, const std::vector<KVRBotDrawAction>& actions);
    // Runs one action now; false when refused or failed (the reason in `why`).
    bool run(const KVRBotDrawAction& action, std::string& why);
    int succeeded() const { return tally_.succeeded; }
    int failed() const { return tally_.failed; }

    // KVRBoardContainerDelegate.
    void drawByRemote(std::span<const uint8_t> docPacket) override;

    kvr::ReportJson report() const;

private:
    bool startBulk(int count, std::string& why);
    void drawBulkItem(int i);

    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    std::shared_ptr<KVRDrawingTool> tool_;
    std::shared_ptr<KVRDrawObjectManager> manager_;
    std::function<bool()> mayDraw_;
    KVRStrokeCollector collector_;
    Line line_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    KVRBotTally tally_;
    KVRDelegateRegistration registration_;
    KVRRunLoop* loop_ = nullptr;
    KVRRunLoop::TimerId bulkTimer_ = 0;
    int bulkCount_ = 0;
    int bulkLeft_ = 0;
    std::string bulkContent_;
};
