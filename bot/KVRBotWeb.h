#pragma once
// The bot's shared web area: announces pages and sends scroll positions on a schedule (--web,
// --web-scroll) as the room's owner would, and reports the last page and position it received.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotSchedule.h"
#include "app/KVRReportJson.h"
#include "platform/KVRRunLoop.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRWebShareViewDelegate.h"

class KVRConferenceEventHandler;
class KVRDrawObjectManager;
class KVRMainServer;

struct KVRBotWebAction {
    std::chrono::milliseconds at{0};
    std::string kind;  // "web" or "web-scroll"
    std::string url;
    int x = 0;
    int y = 0;

    // "AT:URL" for web, "AT:X,Y" for web-scroll; nothing and `error` on bad text.
    static std::optional<KVRBotWebAction> parse(const std::string& kind, const std::string& text, std::string& error);
    std::string describe() const;
};

class KVRBotWeb : public KVRWebShareViewDelegate {
public:
    using Line = std::function<void(const std::string&)>;

    // `mayShare` answers whether the bot may share pages now. Registers with `dispatcher`.
    KVRBotWeb(std::shared_ptr<KVRConferenceEventHandler> dispatcher, std::shared_ptr<KVRMainServer> server,
              std::shared_ptr<KVRDrawObjectManager> manager, std::function<bool()> mayShare, Line line);
    ~KVRBotWeb() override;
    KVRBotWeb(const KVRBotWeb&) = delete;
    KVRBotWeb& operator=(const KVRBotWeb&) = delete;

    void schedule(KVRRunLoop& loop, const std::vector<KVRBotWebAction>& actions);
    bool run(const KVRBotWebAction& action, std::string& why);
    int succeeded() const { return tally_.succeeded; }
    int failed() const { return tally_.failed; }

    // KVRWebShareViewDelegate.
    void goURL(const std::string& url) override;
    void scrollToByRemote(int32_t x, int32_t y) override;

    // {"url": last address received or null, "scroll": [x, y] last position received or null}.
    kvr::ReportJson report() const;

private:
    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    std::shared_ptr<KVRMainServer> server_;
    std::shared_ptr<KVRDrawObjectManager> manager_;
    std::function<bool()> mayShare_;
    Line line_;
    std::optional<std::string> url_;
    std::optional<std::pair<int32_t, int32_t>> scroll_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    KVRBotTally tally_;
    KVRDelegateRegistration registration_;
};
