#pragma once
// The participant list as rows: which users are listed (monitors are not), what each row's four icons
// show after the layout and the users' rights, what a click at a point of a row means, and the icons in
// words for screen readers. The table widget draws what this gives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/KVRRect.h"

class KVRConferenceUserInfo;
class KVRConferenceUserList;
class KVRCurrentConferenceInfo;
class KVRSubroomList;

class KVRConferenceUserRows {
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kColumnWidth = 200;
    static constexpr int kIconCount = 4;
    static constexpr int kIconSize = 20;
    static constexpr std::array<int, kIconCount> kIconX = {0, 20, 180, 210};
    static constexpr int kNameX = 40;
    // The name stops short of the third icon.
    static constexpr int kNameWidth = 138;

    // A row keeps the ID and the name only; its icons are looked up again whenever it is shown.
    struct Row {
        std::string userID;
        std::string alias;
    };

    struct Icon {
        std::string name;            // image name, empty for no image
        std::string descriptionKey;  // strings key of what it shows, empty for no image
    };

    // What the icons depend on besides the user record.
    struct Context {
        int64_t productType = 0;
        KVRRoomKind kind = KVRRoomKind::Conference;
        const KVRCurrentConferenceInfo* state = nullptr;
        const KVRSubroomList* rooms = nullptr;
    };

    struct RowView {
        std::string userID;
        std::string alias;
        std::array<Icon, kIconCount> icons;
        // The icons in words, for the row's accessible description.
        std::string description() const;
    };

    enum class ClickAction { None, ToggleMic, ToggleDrawing };

    // Every user of the list in list order, monitors skipped.
    void refresh(const KVRConferenceUserList& users);
    size_t rowCount() const { return rows_.size(); }
    const std::vector<Row>& rows() const { return rows_; }

    // Nothing for a row out of range, without an ID, or whose user is no longer listed.
    std::optional<RowView> rowView(size_t row, const KVRConferenceUserList& users, const Context& context) const;
    static std::array<Icon, kIconCount> icons(const KVRConferenceUserInfo& user, const Context& context);

    // The title counts every user of the list, monitors included.
    static size_t titleCount(const KVRConferenceUserList& users);

    // The icon under x inside a row (0 to 3), or nothing.
    static std::optional<int> iconAt(int x);
    // The row under y, or nothing below the last row.
    std::optional<size_t> rowAt(int y) const;
    // A click on an icon: only in the seminar layout, only for a student's row (user type 0); the
    // dispatcher then checks the local user's right to change it.
    static ClickAction iconClick(int icon, KVRRoomKind kind, int64_t rowUserType);
    // The row a right click opens the user menu for: nothing for a monitor or below the last row.
    std::optional<size_t> rightClickRow(int y, bool localIsMonitor) const;

private:
    std::vector<Row> rows_;
};
