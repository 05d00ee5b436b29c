#include "KVRBotWeb.h"

#include <cstdlib>

#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRMainServer.h"
#include "web/KVRWebAddress.h"

namespace {
constexpr int kDocTypeWebAddress = 22;

bool parseInt(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || v < -1000000000 || v > 1000000000) return false;
    out = static_cast<int>(v);
    return true;
}
}  // namespace

std::optional<KVRBotWebAction> KVRBotWebAction::parse(const std::string& kind, const std::string& text,
                                                      std::string& error) {
    const auto colon = text.find(':');
    char* end = nullptr;
    const std::string atText = text.substr(0, colon);
    const double at = std::strtod(atText.c_str(), &end);
    if (colon == std::string::npos || atText.empty() || end != atText.c_str() + atText.size() || at < 0 || at > 86400) {
        error = "--" + kind + " needs AT:" + (kind == "web" ? "URL" : "X,Y") + ", got \"" + text + "\"";
        return std::nullopt;
    }
    KVRBotWebAction a;
    a.at = std::chrono::milliseconds(static_cast<int64_t>(at * 1000));
    a.kind = kind;
    const std::string rest = text.substr(colon + 1);
    if (kind == "web") {
        if (auto checked = KVRWebAddress::checkShareable(rest); !checked) {
            error = "--web: " + checked.reason();
            return std::nullopt;
        }
        a.url = rest;
        return a;
    }
    const auto comma = rest.find(',');
    if (comma == std::string::npos || !parseInt(rest.substr(0, comma), a.x) || !parseInt(rest.substr(comma + 1), a.y)) {
        error = "--web-scroll needs AT:X,Y with whole numbers, got \"" + text + "\"";
        return std::nullopt;
    }
    return a;
}

std::string KVRBotWebAction::describe() const {
    return kind == "web" ? "web " + url : "web-scroll " + std::to_string(x) + "," + std::to_string(y);
}

KVRBotWeb::KVRBotWeb(std::shared_ptr<KVRConferenceEventHandler> dispatcher, std::shared_ptr<KVRMainServer> server,
                     std::shared_ptr<KVRDrawObjectManager> manager, std::function<bool()> mayShare, Line line)
    : dispatcher_(std::move(dispatcher)), server_(std::move(server)), manager_(std::move(manager)),
      mayShare_(std::move(mayShare)), line_(std::move(line)) {
    if (dispatcher_) registration_ = dispatcher_->hold(&KVRConferenceEventHandler::setDelegateWebSahreBackView, this);
}

KVRBotWeb::~KVRBotWeb() { *alive_ = false; }

void KVRBotWeb::schedule(KVRRunLoop& loop, const std::vector<KVRBotWebAction>& actions) {
    kvrScheduleBotActions<KVRBotWebAction>(
        loop, actions, alive_, [this](const KVRBotWebAction& a, std::string& why) { return run(a, why); }, line_,
        tally_);
}

bool KVRBotWeb::run(const KVRBotWebAction& action, std::string& why) {
    if (!mayShare_ || !mayShare_()) {
        why = "not the room's owner";
        return false;
    }
    if (action.kind == "web") {
        if (!server_ || !server_->sendDocPacket(kDocTypeWebAddress, action.url)) {
            why = "the announcement was not sent";
            return false;
        }
        return true;
    }
    if (!manager_) {
        why = "no board";
        return false;
    }
    manager_->putHTMLScrollData(DrawModeWebScroll, KVRPoint{double(action.x), double(action.y)});
    return true;
}

void KVRBotWeb::goURL(const std::string& url) {
    if (auto checked = KVRWebAddress::checkShareable(url); !checked) {
        if (line_) line_("kelvara-bot: web page ignored: " + checked.reason());
        return;
    }
    url_ = url;
    if (line_) line_("kelvara-bot: web page " + kvr::reportText(url));
}

void KVRBotWeb::scrollToByRemote(int32_t x, int32_t y) {
    scroll_ = std::make_pair(x, y);
    // Timed by the tests and the benchmark of following: one line per position, as it arrives.
    if (line_) line_("kelvara-bot: web scroll " + std::to_string(x) + "," + std::to_string(y));
}

kvr::ReportJson KVRBotWeb::report() const {
    kvr::ReportJson out = kvr::ReportJson::object();
    out["url"] = url_ ? kvr::ReportJson(*url_) : kvr::ReportJson(nullptr);
    out["scroll"] = scroll_ ? kvr::ReportJson::array({scroll_->first, scroll_->second}) : kvr::ReportJson(nullptr);
    return out;
}
