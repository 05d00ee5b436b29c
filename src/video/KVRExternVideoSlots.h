#pragma once
// The separate video window without its drawing: who shows where. Two fixed places, the sub-room's
// owner and the chair, then a list of small tiles filled from the first free one, plus the geometry of
// all of them. A user shows in one place at most.
#include <array>
#include <optional>
#include <string>

#include "app/KVRRect.h"

class KVRExternVideoSlots {
public:
    static constexpr int kListCount = 49;
    static constexpr KVRSize kWindowSize{198, 578};
    static constexpr KVRRect kOwnerFrame{0, 0, 198, 166};
    static constexpr KVRRect kChairFrame{0, 166, 198, 166};
    static constexpr KVRRect kListFrame{0, 332, 196, 225};
    static constexpr int kListTileHeight = 85;
    static constexpr int kListColumns = 2;
    static constexpr int kScrollerWidth = 14;
    static constexpr int kListDocumentHeight = 2125;

    // A place: the owner's, the chair's, or list tile 0..48.
    struct Place {
        enum Kind { Owner, Chair, List } kind = List;
        int index = 0;  // list tiles only
        bool operator==(const Place&) const = default;
    };

    // Where the user shows (nothing when they have no place). `isOwner` and `isChair` are the room's
    // view of the user now.
    std::optional<Place> addUser(const std::string& userID, bool isOwner, bool isChair);
    // The place the user left, if any.
    std::optional<Place> removeAtUser(const std::string& userID);
    // The chair is now `chairID` (empty: nobody, or the owner took it back): the chair's place shows
    // them; the former chair, when still here and not the owner, returns to the list.
    void changedAdmin(const std::string& chairID, const std::string& ownerID);

    std::optional<Place> placeOf(const std::string& userID) const;
    const std::string& userAt(const Place& place) const;
    // The first free list tile, searched from 0 for the owner and from 1 for anyone else; -1 when full.
    int idleListTile(bool isOwner) const;

    // Geometry: a list tile's frame on the list's document; inside any small tile of size w × h, the
    // picture, the name and the meter.
    static KVRRect listTileFrame(int index);
    static KVRRect pictureRect(KVRSize tile);
    static KVRRect nameRect(KVRSize tile);
    static KVRRect meterRect(KVRSize tile);
    // The window's frame at its first showing, from the wall's frame on the screen (y downwards): its
    // right edge 45 points beyond the wall's, its bottom 40 points above the wall's; never off the top
    // left.
    static KVRRect initialFrame(const KVRRect& wallOnScreen);

private:
    std::string owner_;
    std::string chair_;
    std::array<std::string, kListCount> list_{};
};
