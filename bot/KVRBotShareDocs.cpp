#include "KVRBotShareDocs.h"

#include <filesystem>

#include "board/KVRBoardContentController.h"
#include "conference/KVRConferenceEventHandler.h"

KVRBotShareDocs::KVRBotShareDocs(std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                                 std::shared_ptr<KVRBoardContentController> contents,
                                 std::function<bool()> hasDocumentControl, Line line)
    : dispatcher_(std::move(dispatcher)), contents_(std::move(contents)),
      hasDocumentControl_(std::move(hasDocumentControl)), line_(std::move(line)), board_(contents_, nullptr) {
    if (dispatcher_)
        registration_ = dispatcher_->hold(&KVRConferenceEventHandler::setContentUploadResultDelegate, this);
}

KVRBotShareDocs::~KVRBotShareDocs() { *alive_ = false; }

void KVRBotShareDocs::schedule(KVRRunLoop& loop, const std::vector<KVRBotShareFileAction>& actions) {
    std::weak_ptr<bool> alive = alive_;
    for (const auto& a : actions) {
        loop.startTimer(a.at, false, [this, alive, a] {
            if (auto on = alive.lock(); on && *on) run(a);
        });
    }
}

void KVRBotShareDocs::run(const KVRBotShareFileAction& a) {
    auto refuse = [&](const std::string& why) {
        ++tally_.failed;
        line_("kelvara-bot: action " + a.describe() + " failed: " + why);
        documents_.push_back({{"file", a.path}, {"pages", 0}, {"result", "failed: " + why}});
    };
    if (current_) return refuse("another document is being shared");
    if (!dispatcher_ || !contents_) return refuse("no board");
    if (!hasDocumentControl_ || !hasDocumentControl_()) return refuse("no document control");
    current_ = a;
    line_("kelvara-bot: action " + a.describe() + " started");
    if (!dispatcher_->uploadContentFile(a.path)) {
        current_.reset();
        refuse("the upload did not start");
    }
}

void KVRBotShareDocs::documentUploaded(const std::string& source, const std::vector<std::string>& pages) {
    board_.documentUploaded(source, pages);
    if (!current_) return;
    const auto shown = contents_->shownContent();
    const std::string first = pages.empty() ? std::string() : std::filesystem::path(pages.front()).filename().string();
    if (!shown || shown->getFileName() != first) return finish(pages.size(), "failed: the first page is not shown");
    finish(pages.size(), "ok");
}

void KVRBotShareDocs::documentUploadFailed(const std::string&) {
    finish(0, "failed: the document was not converted or not uploaded");
}

void KVRBotShareDocs::finish(size_t pages, const std::string& result) {
    if (!current_) return;
    const auto a = *current_;
    current_.reset();
    ++(result == "ok" ? tally_.succeeded : tally_.failed);
    line_("kelvara-bot: action " + a.describe() + " " + result + " (" + std::to_string(pages) + " pages)");
    documents_.push_back({{"file", a.path}, {"pages", pages}, {"result", result}});
}

kvr::ReportJson KVRBotShareDocs::report() const { return documents_; }
