/*
 * Keeps the board's content list, the server's list and the page view in step on the main thread.
 * Local actions (add, select, delete) change the list manager, tell the server, and announce the
 * change to others as a kind plus three names; documentChanged applies the same announcements when
 * they arrive from others. Showing a page goes through showActive, which loads its image either
 * synchronously through fetch_ or through the background fetch, where a ticket drops answers
 * overtaken by a newer choice. setContent then hands the page to the view, records it as shown_
 * and, for local choices, announces it.
 */
#include "board/KVRBoardContentController.h"

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "board/KVRBoardDocumentServer.h"
#include "board/KVRBoardPageView.h"
#include "board/KVRDrawObjectManager.h"
#include "platform/KVRAlerts.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"

namespace {
// e.g. "docs/a/p1.png" gives "p1.png"; a path without '/' is returned whole, one ending in '/'
// gives an empty string.
std::string lastPathComponent(const std::string& path) {
    auto at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string formatted(const std::string& key, const std::string& value) {
    std::string text = KVRStrings::text(key);
    // Only the first "%@" is replaced; a text without it is returned unchanged.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}
}  // namespace

KVRBoardContentController::KVRBoardContentController(std::shared_ptr<KVRBoardShareFileManager> manager,
                                                     std::shared_ptr<KVRBoardDocumentServer> server, KVRRoomState room,
                                                     std::shared_ptr<KVRDrawObjectManager> drawObjects,
                                                     std::shared_ptr<KVRAlerts> alerts, Fetch fetch)
    : manager_(std::move(manager)), server_(std::move(server)), room_(std::move(room)),
      drawObjects_(std::move(drawObjects)), alerts_(std::move(alerts)), fetch_(std::move(fetch)) {}

// Without a sub-room list everything goes to sub-room 0.
int64_t KVRBoardContentController::subRoomNo() const { return room_.rooms ? room_.rooms->getSelectedSubRoomNo() : 0; }
bool KVRBoardContentController::hasDocumentControl() const {
    return room_.state && room_.state->isClassDocuemntCtrlPermission();
}
bool KVRBoardContentController::isOwner() const { return room_.rooms && room_.rooms->isOwner(); }

void KVRBoardContentController::contentsChanged() {
    if (listeners_.contentsChanged) listeners_.contentsChanged();
}

bool KVRBoardContentController::getList() {
    bool ok = manager_->getList(subRoomNo());
    // Listeners are told even when the server call failed, so the list view shows whatever the
    // manager holds.
    contentsChanged();
    return ok;
}

// Adding ---------------------------------------------------------------------------------------------------

bool KVRBoardContentController::addNewWhiteboard() {
    // Added to the local list before the server is asked; on refusal it stays there and is not
    // made active.
    auto page = manager_->addNewWhiteboard();
    contentsChanged();
    if (!server_ ||
        !server_->addShareDocument(subRoomNo(), page->getTitle(), page->getPageTitle(), page->getFileName())) {
        KVRLog("Board contents : the server refused the new page %s", page->getFileName().c_str());
        return false;
    }
    selectedContent(page);
    return true;
}

KVRBoardContentController::Content KVRBoardContentController::addNewContent(int64_t pageIndex,
                                                                            const std::string& orgFilename,
                                                                            const std::string& filename) {
    const auto source = lastPathComponent(orgFilename);
    // A picture gets title "Image" and its source file name as page name; any other document is
    // titled by its file name, its page named from the one-based number, e.g. pageIndex 0 gives
    // page 1.
    if (KVRGlobalData::isImageFile(orgFilename)) return addNewContentWithTitle("Image", source, filename);
    return addNewContentWithTitle(source, KVRBoardShareFileManager::pageTitle(pageIndex + 1), filename);
}

KVRBoardContentController::Content KVRBoardContentController::addNewContentWithTitle(const std::string& title,
                                                                                     const std::string& pageName,
                                                                                     const std::string& filename) {
    // Only the file name, not the directory, is stored locally and sent to the server.
    const auto file = lastPathComponent(filename);
    auto content = manager_->addNewDocument(title, pageName, file);
    if (!content) return nullptr;
    if (!server_ || !server_->addShareDocument(subRoomNo(), content->getTitle(), content->getPageTitle(), file)) {
        KVRLog("Board contents : the server refused %s; it is taken out again", file.c_str());
        // Rolled back so the local list matches the server's; since nothing changed overall,
        // listeners are not told.
        manager_->deleteFromFilename(file);
        return nullptr;
    }
    contentsChanged();
    return content;
}

// Showing ----------------------------------------------------------------------------------------------------

void KVRBoardContentController::selectedContent(const Content& content) {
    if (!content) return;
    // Activated by all three names, then shown and, with document control, announced.
    manager_->setActive(content->getTitle(), content->getPageTitle(), content->getFileName());
    shareCurrentContent();
}

bool KVRBoardContentController::selectedContent(const std::string& fileName) {
    auto content = manager_->getPageFromFilename(fileName);
    if (!content) return false;
    selectedContent(content);
    return true;
}

bool KVRBoardContentController::shareCurrentContent() { return showActive(false); }
bool KVRBoardContentController::shareCurrentContentByRemote() { return showActive(true); }

void KVRBoardContentController::notice(const std::string& text) {
    KVRLog("Board contents : %s", text.c_str());
    // Not modal: a received announcement arrives in the dispatcher's tick, which a modal box would halt.
    if (alerts_) alerts_->showNotice(text, KVRStrings::text("IDS_OK"), KVRAlerts::Warning);
}

void KVRBoardContentController::setFetching(bool fetching) {
    // Listeners hear only real transitions, not repeated states.
    if (fetching_ == fetching) return;
    fetching_ = fetching;
    if (listeners_.fetching) listeners_.fetching(fetching);
}

bool KVRBoardContentController::showActive(bool byRemote) {
    // Every call takes a new ticket, including synchronous ones, so a background answer for an
    // earlier choice is dropped once any newer show starts.
    const uint64_t ticket = ++showTicket_;
    auto active = manager_->getActivePage();
    // Synchronous path: no active page, a whiteboard (which needs no image), or no background
    // fetch given. Clearing the fetching state here hides a still-pending earlier fetch, whose
    // answer will be dropped.
    if (!active || active->isWhiteboard() || !backgroundFetch_) {
        setFetching(false);
        if (!active || !downloadContent(*active)) {
            notice(KVRStrings::text("IDS_DOCCONVERT_ERR_NOFILE"));
            return false;
        }
        return setContent(active, byRemote);
    }
    setFetching(true);
    // alive_ dies with the controller, so a late answer finds lock() empty and never touches a
    // destroyed this.
    std::weak_ptr<int> alive = alive_;
    backgroundFetch_(subRoomNo(), active->getFileName(),
                     [this, alive, ticket, active, byRemote](std::optional<std::string> path) {
                         // e.g. show A (ticket 1), then B (ticket 2): A's answer sees 1 != 2 and
                         // returns, leaving the fetching state set until B's answer arrives.
                         if (!alive.lock() || ticket != showTicket_) return;
                         setFetching(false);
                         if (!path) {
                             notice(KVRStrings::text("IDS_DOCCONVERT_ERR_NOFILE"));
                             return;
                         }
                         active->setLocalFilePath(*path);
                         setContent(active, byRemote);
                     });
    // True only means the fetch was started; failure is reported later by notice.
    return true;
}

bool KVRBoardContentController::setContent(const Content& content, bool byRemote) {
    // Without a view the content counts as shown. When the view refuses it, nothing counts as
    // shown and the view is emptied.
    if (view_ && !view_->showContent(content)) {
        shown_ = nullptr;
        view_->clearContent();
        notice(formatted("IDS_SVR_DOCSHARE_RCV_FAIL", content->getLocalFilePath()));
        return false;
    }
    shown_ = content;
    if (drawObjects_) drawObjects_->setCurrentDocFileName(content->getFileName());
    // A page shown because of someone else's announcement is not announced again, which would echo
    // it back.
    if (!byRemote) sendShareContentInfo();
    if (view_) view_->repaint();
    return true;
}

void KVRBoardContentController::sendShareContentInfo() {
    if (!shown_ || !hasDocumentControl() || !server_) return;
    // Fields are separated by byte 0x01: the kind 1, title, page title and file name, the same
    // layout documentChanged receives.
    const std::string data = std::to_string(Shown) + '\x01' + shown_->getTitle() + '\x01' + shown_->getPageTitle() +
                             '\x01' + shown_->getFileName();
    if (!server_->sendDocPacketEx(kDocMessageContent, data))
        KVRLog("Board contents : the announcement of %s was not sent", shown_->getFileName().c_str());
    // Marked active on the server even when the announcement failed to send.
    server_->updateShareDocumentActive(subRoomNo(), shown_->getFileName(), 1);
}

bool KVRBoardContentController::downloadContent(KVRBoardShareFileInfo& content) {
    if (content.isWhiteboard()) return true;
    // Without fetch_ every document download fails; only whiteboards succeed.
    auto path = fetch_ ? fetch_(subRoomNo(), content.getFileName()) : std::nullopt;
    if (!path) return false;
    content.setLocalFilePath(*path);
    return true;
}

// Announcements ------------------------------------------------------------------------------------------------

void KVRBoardContentController::documentChanged(int64_t kind, const std::string& rawTitle,
                                                const std::string& rawPageName, const std::string& rawFileName) {
    // Compared with the list's names, which were cleaned the same way when they came in.
    const auto title = KVRBoardShareFileInfo::cleanName(rawTitle);
    const auto pageName = KVRBoardShareFileInfo::cleanName(rawPageName);
    const auto fileName = KVRBoardShareFileInfo::cleanName(rawFileName);
    // Brought to the front for every announcement, including ones later ignored.
    if (listeners_.bringToFront) listeners_.bringToFront();
    switch (kind) {
        case Added:
            if (manager_->add(title, pageName, fileName)) contentsChanged();
            break;
        case Shown:
            // Added first if missing (its result ignored), then activated and shown without being
            // announced again.
            manager_->add(title, pageName, fileName);
            manager_->setActive(title, pageName, fileName);
            contentsChanged();
            shareCurrentContentByRemote();
            break;
        case Deleted: {
            // The sender's list no longer has it. The title three times names a whole group; whiteboard
            // page 1 stays whatever is asked.
            if (fileName == KVRBoardShareFileManager::kFirstWhiteboardFile) break;
            // A group delete carries the title in all three fields, e.g.
            // ("Report","Report","Report"), as sendDocDeleteInfo sends from deleteContentGroup.
            const bool group = title == pageName && title == fileName;
            // Worked out before removing, while the list still holds the shown page.
            const bool wasShown = group ? isSameGroup(title) : (shown_ && shown_->getFileName() == fileName);
            const bool removed = !group                                        ? manager_->deleteFromFilename(fileName)
                                 : title == KVRBoardShareFileInfo::kWhiteboard ? manager_->deleteWhiteboardAll()
                                                                               : manager_->deleteWithTitle(title);
            if (!removed) break;
            contentsChanged();
            // When the shown page is gone from the list, whiteboard page 1 becomes active and is
            // shown without an announcement.
            if (wasShown && !manager_->getPageFromFilename(shown_->getFileName())) {
                manager_->setActiveFirstWhiteboard();
                shareCurrentContentByRemote();
            }
            break;
        }
        default: KVRLog("Board contents : announcement of unknown kind %lld dropped", static_cast<long long>(kind));
    }
}

// Deleting -------------------------------------------------------------------------------------------------------

bool KVRBoardContentController::confirm(const std::string& key, const std::string& name) {
    if (!alerts_) return false;
    // Button 0 is Yes; anything else, or no alert sink, declines, so no delete goes ahead without
    // an answer.
    return alerts_->showAlert(formatted(key, name), {KVRStrings::text("IDS_YES"), KVRStrings::text("IDS_NO")},
                              KVRAlerts::Warning) == 0;
}

bool KVRBoardContentController::isSameGroup(const std::string& title) const {
    return shown_ && shown_->getTitle() == title;
}

bool KVRBoardContentController::isSameContent(const std::string& title, const std::string& fileName) const {
    return shown_ && shown_->getTitle() == title && shown_->getFileName() == fileName;
}

void KVRBoardContentController::sendDocDeleteInfo(const std::string& title, const std::string& pageTitle,
                                                  const std::string& fileName) {
    // Only the owner announces deletions to the others.
    if (!isOwner() || !server_) return;
    server_->sendDocPacketEx(kDocMessageContent,
                             std::to_string(Deleted) + '\x01' + title + '\x01' + pageTitle + '\x01' + fileName);
}

void KVRBoardContentController::deleteContentGroup(const std::string& title) {
    // The whiteboard group has the text that says only the added pages go.
    const bool whiteboard = title == KVRBoardShareFileInfo::kWhiteboard;
    if (!confirm(whiteboard ? "IDS_DOCCONTENTS_DEL" : "IDS_DOCCONTENTS_WHITEBOARD_DEL", title)) return;
    const bool wasShown = isSameGroup(title);
    // The server is told before the local list changes, and its answer is not checked.
    if (server_) server_->deleteDocContentByTitle(subRoomNo(), title);
    const bool removed = whiteboard ? manager_->deleteWhiteboardAll() : manager_->deleteWithTitle(title);
    if (!removed) return;
    // The title three times marks a group, matching documentChanged's rule.
    sendDocDeleteInfo(title, title, title);
    // When the shown page belonged to the group, whiteboard page 1 is made active, except when
    // page 1 itself is the shown page.
    if (wasShown && !(whiteboard && shown_->getFileName() == KVRBoardShareFileManager::kFirstWhiteboardFile))
        manager_->setActiveFirstWhiteboard();
    contentsChanged();
}

void KVRBoardContentController::deleteContentPage(const std::string& title, const std::string& fileName) {
    auto content = manager_->getPageFromFilename(fileName);
    if (!content) return;
    if (!confirm("IDS_DOCCONTENTS_PAGE_DEL", fileName)) return;
    // Whiteboard page 1 is never deleted.
    if (fileName == KVRBoardShareFileManager::kFirstWhiteboardFile) return;
    // Taken before the delete, while shown_ still matches the list.
    const bool wasShown = isSameContent(title, fileName);
    if (server_) server_->deleteDocContentByFilename(subRoomNo(), fileName);
    if (!manager_->deleteFromFilename(fileName)) return;
    // The announcement uses the names stored in the list, not the title passed in.
    sendDocDeleteInfo(content->getTitle(), content->getPageTitle(), fileName);
    if (wasShown) manager_->setActiveFirstWhiteboard();
    contentsChanged();
}
