/*
 * Tracks who shows in which place of the separate video window and computes that window's
 * geometry. A user is looked up in the owner's place first, then the chair's, then the list tiles
 * in order. addUser and removeAtUser keep each user in one place at most, and changedAdmin moves
 * users between the chair and the list. The frame functions are static and depend only on their
 * arguments and the class constants.
 */
#include "video/KVRExternVideoSlots.h"

#include <algorithm>

namespace {
// Lets userAt return a reference that stays valid for an empty place.
const std::string kNobody;
}

std::optional<KVRExternVideoSlots::Place> KVRExternVideoSlots::placeOf(const std::string& userID) const {
    if (userID.empty()) return std::nullopt;
    if (owner_ == userID) return Place{Place::Owner, 0};
    if (chair_ == userID) return Place{Place::Chair, 0};
    for (int i = 0; i < kListCount; ++i)
        if (list_[static_cast<size_t>(i)] == userID) return Place{Place::List, i};
    return std::nullopt;
}

const std::string& KVRExternVideoSlots::userAt(const Place& place) const {
    switch (place.kind) {
        case Place::Owner: return owner_;
        case Place::Chair: return chair_;
        case Place::List:
            // An index outside 0..48 reads as an empty name instead of reaching past the array.
            return place.index >= 0 && place.index < kListCount ? list_[static_cast<size_t>(place.index)] : kNobody;
    }
    return kNobody;
}

int KVRExternVideoSlots::idleListTile(bool isOwner) const {
    // Tile 0 goes only to an owner whose own place is already taken.
    for (int i = isOwner ? 0 : 1; i < kListCount; ++i)
        if (list_[static_cast<size_t>(i)].empty()) return i;
    return -1;
}

std::optional<KVRExternVideoSlots::Place> KVRExternVideoSlots::addUser(const std::string& userID, bool isOwner,
                                                                       bool isChair) {
    if (userID.empty()) return std::nullopt;
    // A user who already has a place keeps it, whatever isOwner and isChair say now.
    if (auto at = placeOf(userID)) return at;
    if (isOwner && owner_.empty()) {
        owner_ = userID;
        return Place{Place::Owner, 0};
    }
    if (isChair && !isOwner && chair_.empty()) {
        chair_ = userID;
        return Place{Place::Chair, 0};
    }
    const int index = idleListTile(isOwner);
    if (index < 0) return std::nullopt;
    list_[static_cast<size_t>(index)] = userID;
    return Place{Place::List, index};
}

std::optional<KVRExternVideoSlots::Place> KVRExternVideoSlots::removeAtUser(const std::string& userID) {
    auto at = placeOf(userID);
    if (!at) return std::nullopt;
    switch (at->kind) {
        case Place::Owner: owner_.clear(); break;
        case Place::Chair: chair_.clear(); break;
        case Place::List: list_[static_cast<size_t>(at->index)].clear(); break;
    }
    return at;
}

void KVRExternVideoSlots::changedAdmin(const std::string& chairID, const std::string& ownerID) {
    // The owner taking the chair back shows in the owner's place only.
    const std::string next = chairID == ownerID ? std::string() : chairID;
    if (next == chair_) return;
    const std::string former = chair_;
    chair_.clear();
    if (!next.empty()) {
        removeAtUser(next);  // their list tile is freed: one place per user
        chair_ = next;
    }
    // The former chair takes the first free tile from 1; with the list full they are left without
    // a place.
    if (!former.empty() && former != ownerID) addUser(former, false, false);
}

KVRRect KVRExternVideoSlots::listTileFrame(int index) {
    if (index < 0 || index >= kListCount) return {};
    // (196 - 14) / 2 gives tiles 91 points wide. Tile 5 lies in column 1, row 2, at {91, 170, 91,
    // 85}.
    const int width = (kListFrame.width - kScrollerWidth) / kListColumns;
    return {(index % kListColumns) * width, (index / kListColumns) * kListTileHeight, width, kListTileHeight};
}

KVRRect KVRExternVideoSlots::pictureRect(KVRSize t) { return KVRRect::clamped(1, 0, t.width - 2, t.height - 20); }

KVRRect KVRExternVideoSlots::nameRect(KVRSize t) { return KVRRect::clamped(1, t.height - 20, t.width - 32, 20); }

KVRRect KVRExternVideoSlots::meterRect(KVRSize t) { return KVRRect::clamped(t.width - 32, t.height - 18, 30, 16); }

bool KVRExternVideoSlots::fitsBeside(const KVRRect& mainFrame, const KVRRect& screen, KVRSize decoration) {
    const int width = kWindowSize.width + decoration.width + kDockMargin;
    // The decorated window plus the margin must fit either right or left of the main frame, within
    // the screen.
    return mainFrame.right() + width <= screen.right() || mainFrame.x - width >= screen.x;
}

KVRRect KVRExternVideoSlots::openingFrame(const KVRRect& mainFrame, const KVRRect& screen, KVRSize decoration,
                                          const KVRRect& room) {
    const KVRSize outer{kWindowSize.width + decoration.width, kWindowSize.height + decoration.height};
    // Keeps the bottom on screen, yet never sets the top above the screen's top when the window is
    // taller than the screen.
    const int maxY = std::max(screen.y, screen.bottom() - outer.height);
    if (fitsBeside(mainFrame, screen, decoration)) {
        const int y = std::clamp(mainFrame.y, screen.y, maxY);
        if (mainFrame.right() + outer.width + kDockMargin <= screen.right())
            return {mainFrame.right() + kDockMargin, y, outer.width, outer.height};
        return {mainFrame.x - kDockMargin - outer.width, y, outer.width, outer.height};
    }
    // Without room beside the main frame, the window sits just inside the room's right edge,
    // centred vertically, then is clamped onto the screen.
    const int x = room.right() - kDockMargin - outer.width;
    const int y = room.y + std::max(0, (room.height - outer.height) / 2);
    return {std::clamp(x, screen.x, std::max(screen.x, screen.right() - outer.width)), std::clamp(y, screen.y, maxY),
            outer.width, outer.height};
}

KVRRect KVRExternVideoSlots::initialFrame(const KVRRect& wall) {
    // A wall whose right edge is at 100 gives x = 100 + 45 - 198 = -53, which becomes 0.
    const int x = wall.right() + 45 - kWindowSize.width;
    const int y = wall.bottom() - 40 - kWindowSize.height;
    return {std::max(0, x), std::max(0, y), kWindowSize.width, kWindowSize.height};
}
