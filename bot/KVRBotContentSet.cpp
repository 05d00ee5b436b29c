/*
 * Keeps its own listing of the room's content set and fetches each document page's image once
 * through the page fetch worker, recording the bytes received per file name. refreshSoon merges
 * requests into a single posted refresh. refresh lists the pages, then asks for every
 * non-whiteboard file not already requested. A failed fetch removes its name from the requested
 * set, so a later refresh asks for it again. A shared alive flag, cleared in the destructor, makes
 * posted tasks and fetch callbacks that outlive the object return without touching it.
 */
#include "KVRBotContentSet.h"

#include <filesystem>

#include "board/KVRPageFetchWorker.h"

KVRBotContentSet::KVRBotContentSet(std::shared_ptr<KVRRunLoop> loop, std::shared_ptr<KVRBoardShareFileManager> listing,
                                   std::function<int64_t()> subRoomNo, std::shared_ptr<KVRPageFetchWorker> fetches,
                                   Line line)
    : loop_(std::move(loop)), listing_(std::move(listing)), subRoomNo_(std::move(subRoomNo)),
      fetches_(std::move(fetches)), line_(std::move(line)) {}

KVRBotContentSet::~KVRBotContentSet() { *alive_ = false; }

void KVRBotContentSet::refreshSoon() {
    // Only one refresh is queued at a time, so several announcements handled before the loop runs
    // lead to a single listing.
    if (refreshPosted_) return;
    refreshPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    loop_->post([this, alive] {
        if (auto on = alive.lock(); !on || !*on) return;
        // Cleared before refreshing, so an announcement handled during the refresh can queue
        // another.
        refreshPosted_ = false;
        refresh();
    });
}

void KVRBotContentSet::refresh() {
    // With no sub-room source, room 0 is listed.
    const int64_t room = subRoomNo_ ? subRoomNo_() : 0;
    if (!listing_->getList(room)) {
        line_("kelvara-bot: the content set could not be listed");
        return;
    }
    if (!fetches_) return;
    std::weak_ptr<bool> alive = alive_;
    for (const auto& page : listing_->arrDocumentList()) {
        if (page->isWhiteboard()) continue;
        const std::string file = page->getFileName();
        // insert fails for a name already requested and not failed, so a page in flight or fetched
        // is not asked for twice.
        if (!requested_.insert(file).second) continue;
        fetches_->fetch(room, file, [this, alive, file](std::optional<std::string> path) {
            if (auto on = alive.lock(); !on || !*on) return;
            std::error_code ec;
            // The error_code overload does not throw. A missing path, a size error and an empty
            // file all count as a failed fetch.
            const uint64_t bytes = path ? std::filesystem::file_size(*path, ec) : 0;
            if (!path || ec || bytes == 0) {
                requested_.erase(file);  // asked again after the next announcement
                line_("kelvara-bot: page " + file + " could not be fetched");
                return;
            }
            fetched_[file] = bytes;
            line_("kelvara-bot: fetched page " + file + " (" + std::to_string(bytes) + " bytes)");
        });
    }
}

uint64_t KVRBotContentSet::fetched(const std::string& fileName) const {
    auto it = fetched_.find(fileName);
    // Unknown or unfinished names give 0.
    return it == fetched_.end() ? 0 : it->second;
}
