/*
 * Parses the scheduled content options into actions and runs each one on the board content
 * controller when it falls due. It also acts as the controller's page view, writing a line for
 * each content shown, and builds the content part of the end report. The constructor registers
 * this object as the page view and the destructor unregisters it. The destructor also clears
 * alive_, the flag handed to the scheduler with each run. The report merges the board's own list
 * with the pages the separate content set knows and the board does not.
 */
#include "KVRBotContents.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "board/KVRBoardContentController.h"
#include "board/KVRBoardShareFileManager.h"
#include "KVRBotContentSet.h"

namespace {
// Gives 0 for an empty path, a path that is not a regular file, or a size error; the error_code
// overloads keep it from throwing.
uint64_t cachedBytes(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return 0;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}
}  // namespace

std::optional<KVRBotContentAction> KVRBotContentAction::parse(const std::string& kind, const std::string& text,
                                                              std::string& error) {
    KVRBotContentAction a;
    a.kind = kind;
    const bool document = kind == "add-document";
    const bool show = kind == "show-content" || document;
    const auto colon = text.find(':');
    // For show-content and add-document the time is the text before the first colon;
    // add-whiteboard takes the whole text. For example, "12.5:Lesson:p1.png" gives "12.5".
    const std::string at = show ? text.substr(0, colon) : text;
    char* end = nullptr;
    // An empty time becomes -1 so that it fails the check below.
    const double seconds = at.empty() ? -1 : std::strtod(at.c_str(), &end);
    // The number must take up the whole text, so "5s" is refused. It must also be finite and
    // between 0 and one million seconds.
    if (seconds < 0 || end != at.c_str() + at.size() || !std::isfinite(seconds) || seconds > 1e6) {
        error = "--" + kind +
                (document ? " needs AT_SECONDS:TITLE:FILENAME"
                 : show   ? " needs AT_SECONDS:FILENAME"
                          : " needs AT_SECONDS") +
                ", got \"" + text + "\"";
        return std::nullopt;
    }
    // Rounded to the nearest millisecond: 12.5 gives 12500 ms.
    a.at = std::chrono::milliseconds(std::llround(seconds * 1000));
    if (show) {
        // With no colon the file name stays empty, and the check below refuses it.
        a.fileName = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        if (document) {
            // The title is everything before the last colon, so a title may itself contain colons:
            // "3:A:B:p.png" gives the title "A:B" and the file "p.png".
            const auto last = a.fileName.rfind(':');
            a.title = last == std::string::npos ? std::string() : a.fileName.substr(0, last);
            a.fileName = last == std::string::npos ? std::string() : a.fileName.substr(last + 1);
        }
        if (a.fileName.empty() || (document && a.title.empty())) {
            error = "--" + kind + (document ? " needs a title and a file name" : " needs a file name") + ", got \"" +
                    text + "\"";
            return std::nullopt;
        }
    }
    return a;
}

// The kind alone for add-whiteboard, otherwise the kind and the file name.
std::string KVRBotContentAction::describe() const { return fileName.empty() ? kind : kind + " " + fileName; }

KVRBotContents::KVRBotContents(std::shared_ptr<KVRBoardContentController> contents, Line line)
    : contents_(std::move(contents)), line_(std::move(line)) {
    if (contents_) contents_->setPageView(this);
}

KVRBotContents::~KVRBotContents() {
    *alive_ = false;
    if (contents_) contents_->setPageView(nullptr);
}

void KVRBotContents::schedule(KVRRunLoop& loop, const std::vector<KVRBotContentAction>& actions) {
    kvrScheduleBotActions<KVRBotContentAction>(
        loop, actions, alive_, [this](const KVRBotContentAction& a, std::string& why) { return run(a, why); }, line_,
        tally_);
}

// Returns false with the reason in why. add-whiteboard ends after adding. add-document registers
// the page and then goes on exactly like show-content.
bool KVRBotContents::run(const KVRBotContentAction& a, std::string& why) {
    if (!contents_) {
        why = "no board";
        return false;
    }
    if (a.kind == "add-whiteboard") {
        if (!contents_->addNewWhiteboard()) {
            why = "the server refused the page";
            return false;
        }
        return true;
    }
    // An added document page is registered with the page title "Page 001".
    if (a.kind == "add-document" && !contents_->addNewContentWithTitle(a.title, "Page 001", a.fileName)) {
        why = "the page exists or the server refused it";
        return false;
    }
    if (!contents_->selectedContent(a.fileName)) {
        why = "no content " + a.fileName;
        return false;
    }
    auto shown = contents_->shownContent();
    // Success also needs the controller to report this file as the shown content once the
    // selection is made.
    if (!shown || shown->getFileName() != a.fileName) {
        why = "it could not be shown";
        return false;
    }
    return true;
}

bool KVRBotContents::showContent(const std::shared_ptr<KVRBoardShareFileInfo>& content) {
    // A whiteboard page has no image to load, so it always counts as shown.
    if (content->isWhiteboard()) {
        line_("kelvara-bot: shows " + content->getFileName());
        return true;
    }
    const uint64_t bytes = cachedBytes(content->getLocalFilePath());
    line_("kelvara-bot: shows " + content->getFileName() + " (" + std::to_string(bytes) + " bytes)");
    // A document page counts as loaded only when its cached image has at least one byte.
    return bytes > 0;
}

void KVRBotContents::clearContent() { line_("kelvara-bot: shows no content"); }

kvr::ReportJson KVRBotContents::report() const {
    auto out = kvr::ReportJson::array();
    if (!contents_) return out;
    auto shown = contents_->shownContent();
    auto fetched = [this](const KVRBoardShareFileInfo& c) {
        // Uses the larger of the cached file's size and the bytes the content set recorded for
        // that file name.
        return std::max(cachedBytes(c.getLocalFilePath()), set_ ? set_->fetched(c.getFileName()) : 0);
    };
    auto entry = [&](const KVRBoardShareFileInfo& c, bool active, bool isShown) {
        return kvr::ReportJson{{"title", c.getTitle()},   {"page", c.getPageTitle()}, {"file", c.getFileName()},
                               {"owner", c.getOwnerID()}, {"active", active},         {"shown", isShown},
                               {"fetched", fetched(c)}};
    };
    const auto& board = contents_->manager()->arrDocumentList();
    // The shown content is matched by pointer, not by file name.
    for (const auto& c : board) out.push_back(entry(*c, c->isActive(), shown == c));
    if (!set_) return out;
    // Content-set pages whose file name is not on the board's list are added as inactive and not
    // shown; this is a linear search for each page.
    for (const auto& c : set_->pages()) {
        const bool known = std::any_of(board.begin(), board.end(),
                                       [&](const auto& b) { return b->getFileName() == c->getFileName(); });
        if (!known) out.push_back(entry(*c, false, false));
    }
    return out;
}
