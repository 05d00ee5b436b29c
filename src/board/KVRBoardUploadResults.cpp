/*
 * Routes finished uploads to the board contents. Documents and poll pages become one content per
 * page, named by their source. Screen captures and web page snapshots join a fixed group title. A
 * pasted capture is handed on by file name. In each case where contents are added, the first one
 * added is selected.
 */
#include "board/KVRBoardUploadResults.h"

#include "app/KVRLog.h"
#include "board/KVRBoardContentController.h"
#include "tools/KVRContentUploaderController.h"

namespace {
using Kind = KVRContentUploaderController::Kind;

// Splits on either slash kind, so "a\\b/c.png" gives "c.png" and a path without any slash is
// answered whole.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

KVRBoardUploadResults::KVRBoardUploadResults(std::shared_ptr<KVRBoardContentController> contents, Paste paste,
                                             WebPageTitle webPageTitle)
    : contents_(std::move(contents)), paste_(std::move(paste)), webPageTitle_(std::move(webPageTitle)) {}

void KVRBoardUploadResults::documentUploaded(const std::string& source, const std::vector<std::string>& pages) {
    addPagesAndShow(source, pages);
}

void KVRBoardUploadResults::contentUploaded(int64_t kind, const std::string& source,
                                            const std::vector<std::string>& files, bool result) {
    // A failed upload, an empty file list or a missing controller adds nothing.
    if (!result || files.empty() || !contents_) return;
    switch (kind) {
        case Kind::ScreenCapturePage: addToGroupAndShow("Screen Capture", files); return;
        case Kind::ScreenCapturePaste:
            // Only the first file of a paste is used, and only its last path component.
            if (paste_) paste_(lastComponent(files.front()));
            return;
        case Kind::WebPageSnapshot:
            // A snapshot takes the current web page title when the hook gives one; otherwise its
            // pages are numbered like screen captures.
            addToGroupAndShow("Webpage", files, webPageTitle_ ? webPageTitle_() : std::string());
            return;
        case Kind::PollPages: addPagesAndShow(source, files); return;
        default: KVRLog("Board contents : upload of kind %lld is not the board's", static_cast<long long>(kind));
    }
}

void KVRBoardUploadResults::addPagesAndShow(const std::string& source, const std::vector<std::string>& pages) {
    if (!contents_) return;
    KVRBoardContentController::Content first;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Each page is passed its position in the list, starting at 0.
        auto added = contents_->addNewContent(static_cast<int64_t>(i), source, pages[i]);
        // Only a non-null result counts, so if the first page is refused the next one added is
        // shown instead.
        if (!first) first = added;
    }
    if (first) contents_->selectedContent(first);
}

void KVRBoardUploadResults::addToGroupAndShow(const std::string& title, const std::vector<std::string>& files,
                                              const std::string& pageTitle) {
    KVRBoardContentController::Content first;
    for (const auto& file : files) {
        // Numbered after the group's pages so far, so a second capture does not collide with the first.
        const auto next = static_cast<int64_t>(contents_->manager()->getDocumentCountInTitleEx(title)) + 1;
        const std::string page = pageTitle.empty() ? KVRBoardShareFileManager::pageTitle(next) : pageTitle;
        auto added = contents_->addNewContentWithTitle(title, page, file);
        if (!first) first = added;
    }
    if (first) contents_->selectedContent(first);
}
