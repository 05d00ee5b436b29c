/*
 * Keeps the ordered list of shared contents, each held through a shared pointer so a change made
 * through a returned Content shows in the list. getList rebuilds the list from whiteboard page 1
 * plus the server's slices, and checkActivePage then makes sure a page is active. The add methods
 * differ only in the owner they record and in whether a duplicate title and page title is refused.
 * Whiteboard and screen capture page numbers come from the largest trailing number already in use.
 */
#include "board/KVRBoardShareFileManager.h"

#include <algorithm>
#include <cstdio>

#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "board/KVRBoardDocumentServer.h"

namespace {
constexpr const char* kScreenCapture = "Screen Capture";
constexpr const char* kWebURL = "WebURL";
}  // namespace

KVRBoardShareFileManager::KVRBoardShareFileManager(std::shared_ptr<KVRBoardDocumentServer> server, Text localUserID,
                                                   Text subRoomOwnerID)
    : server_(std::move(server)), localUserID_(std::move(localUserID)), subRoomOwnerID_(std::move(subRoomOwnerID)) {}

std::string KVRBoardShareFileManager::pageTitle(int64_t pageNo) {
    char buf[32];
    // Three digits at least, so 7 gives "Page 007" and 1234 gives "Page 1234".
    std::snprintf(buf, sizeof buf, "Page %03lld", static_cast<long long>(pageNo));
    return buf;
}

int64_t KVRBoardShareFileManager::trailingNumber(const std::string& text) {
    size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    // Eighteen digits cannot overflow; a longer run is not a page number we made.
    if (start == text.size() || text.size() - start > 18) return 0;
    // For "whiteboard_Page 012" the scan stops after the underscore and the space, leaving "012",
    // which reads as 12.
    return kvr::leadingInteger(std::string_view(text).substr(start));
}

KVRBoardShareFileManager::Content KVRBoardShareFileManager::append(KVRBoardShareFileInfo info) {
    arrDocumentList_.push_back(std::make_shared<KVRBoardShareFileInfo>(std::move(info)));
    return arrDocumentList_.back();
}

bool KVRBoardShareFileManager::getList(int64_t subRoomNo) {
    // The server's list is the whole truth; a second load must not double it.
    arrDocumentList_.clear();
    // Page 1 is owned by the sub-room owner and is added before the server's records, so it is
    // always first in the list.
    addWhlteboard(1, subRoomOwnerID_ ? subRoomOwnerID_() : std::string());
    auto countText = server_ ? server_->getSharedDocumentListCount(subRoomNo) : std::nullopt;
    if (!countText) {
        KVRLog("Board contents : the shared document count of sub-room %lld could not be had",
               static_cast<long long>(subRoomNo));
        return false;
    }
    // Text that does not begin with a number gives a count of 0, so no slice is asked for.
    int64_t count = kvr::leadingInteger(*countText);
    if (count > kMaxListCount) {
        KVRLog("Board contents : a count of %lld shared documents is capped at %lld", static_cast<long long>(count),
               static_cast<long long>(kMaxListCount));
        count = kMaxListCount;
    }
    // A count of 25 asks for slices starting at 0, 10 and 20, so three requests are made.
    for (int64_t start = 0; start < count; start += kListSlice) {
        auto reply = server_->getSharedDocumentList(subRoomNo, start, kListSlice);
        // A failed or empty slice means the list ends earlier than counted: asking on would only wait.
        if (!reply || !addedToList(*reply)) {
            KVRLog("Board contents : the shared document list stops at %lld of %lld", static_cast<long long>(start),
                   static_cast<long long>(count));
            break;
        }
    }
    // Runs even when the list stopped early, so some page is active whenever whiteboard page 1 is
    // present.
    checkActivePage();
    return true;
}

bool KVRBoardShareFileManager::addedToList(const std::string& reply) {
    bool any = false;
    // Records are separated by 0x02; an empty piece, such as the one after a trailing separator,
    // is skipped rather than refused.
    for (const auto& record : kvr::split(reply, std::string_view("\x02", 1))) {
        if (record.empty()) continue;
        auto info = KVRBoardShareFileInfo::fromRecord(record);
        if (!info) {
            KVRLog("Board contents : record skipped (%s)", info.reason().c_str());
            continue;
        }
        // Records are not checked against contents already listed, so the server's list is taken
        // as it stands.
        append(std::move(*info));
        any = true;
    }
    return any;
}

KVRBoardShareFileManager::Content KVRBoardShareFileManager::addWhlteboard(int64_t pageNo, const std::string& ownerID) {
    const auto page = pageTitle(pageNo);
    return append(
        KVRBoardShareFileInfo(ownerID, KVRBoardShareFileInfo::kWhiteboard, page, "whiteboard_" + page, false));
}

KVRBoardShareFileManager::Content KVRBoardShareFileManager::addNewWhiteboard() {
    // The new page takes the number after the largest whiteboard page in use, and the local user
    // owns it.
    return addWhlteboard(createWhiteboardPageNo(), localUserID_ ? localUserID_() : std::string());
}

KVRBoardShareFileManager::Content KVRBoardShareFileManager::addNewDocument(const std::string& title,
                                                                           const std::string& pageName,
                                                                           const std::string& fileName) {
    // Names are compared after cleaning, so a title that differs only by a separator byte still
    // counts as existing.
    if (isExistDocument(title, pageName)) return nullptr;
    return append(
        KVRBoardShareFileInfo(localUserID_ ? localUserID_() : std::string(), title, pageName, fileName, false));
}

bool KVRBoardShareFileManager::add(const std::string& title, const std::string& pageName, const std::string& fileName) {
    return addEx(title, pageName, fileName) != nullptr;
}

KVRBoardShareFileManager::Content KVRBoardShareFileManager::addEx(const std::string& title, const std::string& pageName,
                                                                  const std::string& fileName) {
    if (isExistDocument(title, pageName)) return nullptr;
    // Unlike addNewDocument, the content is owned by the sub-room owner, as read at this moment.
    return append(
        KVRBoardShareFileInfo(subRoomOwnerID_ ? subRoomOwnerID_() : std::string(), title, pageName, fileName, false));
}

int64_t KVRBoardShareFileManager::createWhiteboardPageNo() const {
    int64_t largest = 0;
    for (const auto& c : arrDocumentList_)
        if (c->isWhiteboard()) largest = std::max(largest, trailingNumber(c->getFileName()));
    return largest + 1;
}

int64_t KVRBoardShareFileManager::createScreenCapturePageNo() const {
    int64_t largest = 0;
    for (const auto& c : arrDocumentList_)
        if (c->getTitle() == kScreenCapture) largest = std::max(largest, trailingNumber(c->getPageTitle()));
    return largest + 1;
}

bool KVRBoardShareFileManager::isExistDocument(const std::string& title, const std::string& pageName) const {
    // Stored names were cleaned when they were made, so the arguments are cleaned the same way
    // before comparing.
    const auto t = KVRBoardShareFileInfo::cleanName(title), p = KVRBoardShareFileInfo::cleanName(pageName);
    return std::any_of(arrDocumentList_.begin(), arrDocumentList_.end(),
                       [&](const Content& c) { return c->getTitle() == t && c->getPageTitle() == p; });
}

// The file name is compared as given, without cleaning.
KVRBoardShareFileManager::Content KVRBoardShareFileManager::getPageFromFilename(const std::string& fileName) const {
    for (const auto& c : arrDocumentList_)
        if (c->getFileName() == fileName) return c;
    return nullptr;
}

bool KVRBoardShareFileManager::deleteFromFilename(const std::string& fileName) {
    return std::erase_if(arrDocumentList_, [&](const Content& c) { return c->getFileName() == fileName; }) > 0;
}

bool KVRBoardShareFileManager::deleteWithTitle(const std::string& title) {
    return std::erase_if(arrDocumentList_, [&](const Content& c) { return c->getTitle() == title; }) > 0;
}

bool KVRBoardShareFileManager::deleteWhiteboardAll() {
    // The first whiteboard page is kept, so the list never loses page 1 through this call.
    return std::erase_if(arrDocumentList_, [](const Content& c) {
               return c->isWhiteboard() && c->getFileName() != kFirstWhiteboardFile;
           }) > 0;
}

void KVRBoardShareFileManager::setActive(const std::string& title, const std::string& pageName, const std::string&) {
    const auto t = KVRBoardShareFileInfo::cleanName(title), p = KVRBoardShareFileInfo::cleanName(pageName);
    // Every content's flag is rewritten, so the previous active page is cleared in the same pass;
    // when nothing matches, no content is left active.
    for (const auto& c : arrDocumentList_) c->setActive(c->getTitle() == t && c->getPageTitle() == p);
}

void KVRBoardShareFileManager::setActiveFirstWhiteboard() {
    setActive(KVRBoardShareFileInfo::kWhiteboard, pageTitle(1), kFirstWhiteboardFile);
}

KVRBoardShareFileManager::Content KVRBoardShareFileManager::getActivePage() const {
    for (const auto& c : arrDocumentList_)
        if (c->isActive()) return c;
    return nullptr;
}

// Does nothing when some page is already active; otherwise page 1 of the whiteboard is chosen,
// found by its page title.
void KVRBoardShareFileManager::checkActivePage() {
    if (getActivePage()) return;
    for (const auto& c : arrDocumentList_) {
        if (c->isWhiteboard() && c->getPageTitle() == pageTitle(1)) {
            c->setActive(true);
            return;
        }
    }
}

// Distinct titles in order of first appearance; WebURL contents are left out.
std::vector<std::string> KVRBoardShareFileManager::getDocumentTitleListEx() const {
    std::vector<std::string> titles;
    for (const auto& c : arrDocumentList_) {
        if (c->getTitle() == kWebURL) continue;
        if (std::find(titles.begin(), titles.end(), c->getTitle()) == titles.end()) titles.push_back(c->getTitle());
    }
    return titles;
}

// Builds the whole title list only to count it.
size_t KVRBoardShareFileManager::getDocumentTitleListCountEx() const { return getDocumentTitleListEx().size(); }

size_t KVRBoardShareFileManager::getDocumentCountInTitleEx(const std::string& title) const {
    return static_cast<size_t>(std::count_if(arrDocumentList_.begin(), arrDocumentList_.end(),
                                             [&](const Content& c) { return c->getTitle() == title; }));
}

std::optional<std::string> KVRBoardShareFileManager::getDocumentFilenameAtEx(const std::string& title,
                                                                             size_t index) const {
    for (const auto& c : arrDocumentList_) {
        if (c->getTitle() != title) continue;
        // The index counts only contents with this title, so index 1 gives the second such content
        // in list order.
        if (index-- == 0) return c->getFileName();
    }
    return std::nullopt;
}

std::optional<std::string> KVRBoardShareFileManager::getSharedWebURL() const {
    for (const auto& c : arrDocumentList_)
        if (c->getTitle() == kWebURL) return c->getPageTitle();
    return std::nullopt;
}
