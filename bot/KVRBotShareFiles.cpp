#include "KVRBotShareFiles.h"

#include <cmath>
#include <cstdlib>

#include "conference/KVRConferenceEventHandler.h"

struct KVRBotShareFiles::Listener : KVRShareFileListener {
    explicit Listener(KVRBotShareFiles& b) : bot(b) {}
    void shareFilesChanged() override {
        if (bot.files_->isWorking()) return;
        bot.next();
    }
    void shareFileFailed(const std::string& message) override {
        std::string flat = message;
        for (auto& c : flat)
            if (c == '\n') c = ' ';
        bot.finish("failed: " + flat);
    }
    void shareFileDownloaded(const std::string&) override { bot.finish("ok"); }
    KVRBotShareFiles& bot;
};

std::optional<KVRBotShareFileAction> KVRBotShareFileAction::parse(const std::string& kind, const std::string& text,
                                                                  std::string& error) {
    KVRBotShareFileAction a;
    a.kind = kind;
    const bool fetch = kind == "fetch-shared";
    const std::string form = fetch ? "AT_SECONDS:NAME:DEST" : "AT_SECONDS:PATH";
    const auto colon = text.find(':');
    const std::string at = text.substr(0, colon);
    char* end = nullptr;
    const double seconds = at.empty() ? -1 : std::strtod(at.c_str(), &end);
    if (colon == std::string::npos || seconds < 0 || end != at.c_str() + at.size() || !std::isfinite(seconds) ||
        seconds > 1e6) {
        error = "--" + kind + " needs " + form + ", got \"" + text + "\"";
        return std::nullopt;
    }
    a.at = std::chrono::milliseconds(std::llround(seconds * 1000));
    std::string rest = text.substr(colon + 1);
    if (fetch) {
        const auto second = rest.find(':');
        if (second == std::string::npos) {
            error = "--fetch-shared needs " + form + ", got \"" + text + "\"";
            return std::nullopt;
        }
        a.name = rest.substr(0, second);
        rest = rest.substr(second + 1);
        if (a.name.empty()) {
            error = "--fetch-shared needs a file name, got \"" + text + "\"";
            return std::nullopt;
        }
    }
    a.path = rest;
    if (a.path.empty()) {
        error = "--" + kind + " needs a path, got \"" + text + "\"";
        return std::nullopt;
    }
    return a;
}

std::string KVRBotShareFileAction::describe() const {
    return kind == "fetch-shared" ? kind + " " + name + " to " + path : kind + " " + path;
}

KVRBotShareFiles::KVRBotShareFiles(std::shared_ptr<KVRRunLoop> loop,
                                   std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                                   KVRShareFileController::Options options, Line line)
    : dispatcher_(std::move(dispatcher)), line_(std::move(line)), listener_(std::make_shared<Listener>(*this)) {
    std::weak_ptr<KVRConferenceEventHandler> weak = dispatcher_;
    files_ = KVRShareFileController::make(std::move(loop), std::move(options), [weak] {
        auto d = weak.lock();
        return d && d->sendShareFileListChanged();
    });
    files_->setListener(listener_);
}

KVRBotShareFiles::~KVRBotShareFiles() {
    *alive_ = false;
    files_->setListener({});
}

void KVRBotShareFiles::startConference(KVRShareFileController::Options options) {
    files_->setOptions(std::move(options));
    refreshShareFileList();
}

void KVRBotShareFiles::refreshShareFileList() {
    if (files_->isWorking()) {
        relistWaiting_ = true;  // listed once the running operation ends
        return;
    }
    if (files_->refresh()) ++listings_;
}

void KVRBotShareFiles::schedule(KVRRunLoop& loop, const std::vector<KVRBotShareFileAction>& actions) {
    std::weak_ptr<bool> alive = alive_;
    for (const auto& a : actions) {
        loop.startTimer(a.at, false, [this, alive, a] {
            if (auto on = alive.lock(); !on || !*on) return;
            waiting_.push_back(a);
            if (!files_->isWorking()) next();
        });
    }
}

void KVRBotShareFiles::next() {
    if (files_->isWorking()) return;
    if (current_ && current_->kind == "share-file") return finish("ok");  // stored and listed again
    if (relistWaiting_) {
        relistWaiting_ = false;
        if (files_->refresh()) {
            ++listings_;
            return;
        }
    }
    if (current_ || waiting_.empty()) return;
    auto a = waiting_.front();
    waiting_.pop_front();
    run(a);
}

void KVRBotShareFiles::run(const KVRBotShareFileAction& a) {
    current_ = a;
    line_("kelvara-bot: action " + a.describe() + " started");
    if (a.kind == "share-file") {
        if (!files_->uploadFile(a.path) && current_) finish("failed: the upload did not start");
        return;
    }
    const auto& list = files_->fileList();
    for (size_t row = 0; row < list.size(); ++row) {
        if (list[row].getFileName() != a.name) continue;
        if (!files_->downloadFile(row, a.path) && current_) finish("failed: the download did not start");
        return;
    }
    finish("failed: " + a.name + " is not listed");
}

void KVRBotShareFiles::finish(const std::string& result) {
    if (!current_) return;
    const auto a = *current_;
    current_.reset();
    const bool ok = result == "ok";
    ++(ok ? tally_.succeeded : tally_.failed);
    line_("kelvara-bot: action " + a.describe() + " " + result);
    transfers_.push_back({{"kind", a.kind}, {"file", a.kind == "fetch-shared" ? a.name : a.path}, {"result", result}});
    next();
}

kvr::ReportJson KVRBotShareFiles::report() const {
    auto listing = kvr::ReportJson::array();
    for (const auto& f : files_->fileList())
        listing.push_back({{"name", f.getFileName()}, {"owner", f.getFileOwnerID()}, {"size", f.getFileSize()}});
    return {{"listing", listing}, {"listings", listings_}, {"transfers", transfers_}};
}
