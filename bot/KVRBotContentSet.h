#pragma once
// The room's content set as the server keeps it, with every document page's image fetched, as a
// participant that pages through a shared document would need them. Listed on entering the room and again
// after each content announcement (announcements name only the page shown, so the rest of a new document is
// learnt from the list). Fetches run on the page fetch worker; each page is fetched once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/KVRBoardShareFileManager.h"
#include "platform/KVRRunLoop.h"

class KVRPageFetchWorker;

class KVRBotContentSet {
public:
    using Line = std::function<void(const std::string&)>;

    // `listing` is the bot's own list, apart from the board's, so listing again never disturbs what is shown.
    KVRBotContentSet(std::shared_ptr<KVRRunLoop> loop, std::shared_ptr<KVRBoardShareFileManager> listing,
                     std::function<int64_t()> subRoomNo, std::shared_ptr<KVRPageFetchWorker> fetches, Line line);
    ~KVRBotContentSet();
    KVRBotContentSet(const KVRBotContentSet&) = delete;
    KVRBotContentSet& operator=(const KVRBotContentSet&) = delete;

    // Lists now and fetches the pages not fetched yet.
    void refresh();
    // The same once the event being handled (an announcement) has been applied.
    void refreshSoon();

    // The last listing, whiteboard pages included.
    const std::vector<KVRBoardShareFileManager::Content>& pages() const { return listing_->arrDocumentList(); }
    // Bytes of the page image fetched for `fileName` (0 when not, or not yet).
    uint64_t fetched(const std::string& fileName) const;

private:
    std::shared_ptr<KVRRunLoop> loop_;
    std::shared_ptr<KVRBoardShareFileManager> listing_;
    std::function<int64_t()> subRoomNo_;
    std::shared_ptr<KVRPageFetchWorker> fetches_;
    Line line_;
    std::map<std::string, uint64_t> fetched_;
    std::set<std::string> requested_;  // asked for and not failed
    bool refreshPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
