/*
 * Builds the participant table's rows and works out what each row shows and what a click on it
 * means. refresh takes a snapshot of IDs and names from the user list and skips monitors. rowView
 * then looks each ID up again in the current list, so a user who left since the last refresh
 * yields nothing instead of stale icons. Icons are worked out fresh from the user record and a
 * Context holding the product type, room kind, rights state and sub-room list. Hit testing maps
 * pixel coordinates to an icon index or a row, and iconClick turns that into an action for the
 * dispatcher.
 */
#include "shell/KVRConferenceUserRows.h"

#include "app/KVRStrings.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"

namespace {
// User types as userType() returns them: only student rows (0) react to icon clicks, lecturers and
// second lecturers always draw in the seminar layout, and monitors get no row.
constexpr int64_t kUserTypeStudent = 0;
constexpr int64_t kUserTypeLecturer = 100;
constexpr int64_t kUserTypeMonitor = 101;
constexpr int64_t kUserTypeSecondLecturer = 103;
}  // namespace

std::string KVRConferenceUserRows::RowView::description() const {
    std::string out;
    for (const auto& icon : icons) {
        // Icons without a description key, such as an unset third or fourth slot, are skipped, so
        // ", " only ever joins two real texts.
        if (icon.descriptionKey.empty()) continue;
        if (!out.empty()) out += ", ";
        out += KVRStrings::text(icon.descriptionKey);
    }
    return out;
}

void KVRConferenceUserRows::refresh(const KVRConferenceUserList& users) {
    rows_.clear();
    for (const auto& user : users.arrUserList()) {
        // Null entries are skipped as well; titleCount still counts monitors, so the title can be
        // larger than rowCount().
        if (!user || user->userType() == kUserTypeMonitor) continue;
        rows_.push_back({user->userID(), user->alias()});
    }
}

std::optional<KVRConferenceUserRows::RowView> KVRConferenceUserRows::rowView(size_t row,
                                                                             const KVRConferenceUserList& users,
                                                                             const Context& context) const {
    // An empty stored ID is rejected before the lookup, so getAtByID is never asked for it.
    if (row >= rows_.size() || rows_[row].userID.empty()) return std::nullopt;
    auto user = users.getAtByID(rows_[row].userID);
    if (!user) return std::nullopt;
    // ID and alias come from the current record rather than the stored row, so a user renamed
    // since refresh shows the new name.
    return RowView{user->userID(), user->alias(), icons(*user, context)};
}

std::array<KVRConferenceUserRows::Icon, KVRConferenceUserRows::kIconCount> KVRConferenceUserRows::icons(
    const KVRConferenceUserInfo& user, const Context& context) {
    std::array<Icon, kIconCount> out{};
    // Outside product type 2 all four icons stay default-constructed with empty names and keys, so
    // the row draws no images and description() is empty.
    if (context.productType != 2) return out;
    const std::string id = user.userID();
    const auto* state = context.state;
    if (context.kind == KVRRoomKind::Seminar) {
        // Without a state object nobody may speak, and only lecturer types may draw.
        const bool speaks = state && state->isHasAudioPermission(id);
        const int64_t type = user.userType();
        const bool draws =
            type == kUserTypeLecturer || type == kUserTypeSecondLecturer || (state && state->isHasDocPermission(id));
        out[0] =
            speaks ? Icon{"client_mic_p_on", "IDS_ACC_MAY_SPEAK"} : Icon{"client_mic_p_off", "IDS_ACC_MAY_NOT_SPEAK"};
        out[1] =
            draws ? Icon{"client_draw_p_on", "IDS_ACC_MAY_DRAW"} : Icon{"client_draw_p_off", "IDS_ACC_MAY_NOT_DRAW"};
        // The seminar layout marks administrators only; owners get no icon here.
        if (state && state->isAdmin(id)) out[2] = {"user_state_9", "IDS_ACC_ADMIN"};
        return out;
    }
    // The second icon shows the microphone: the record carries its state, and the camera has the first.
    out[0] =
        user.camStatus() != 0 ? Icon{"user_state_1", "IDS_ACC_CAMERA_ON"} : Icon{"user_state_2", "IDS_ACC_CAMERA_OFF"};
    out[1] = user.micStatus() != 0 ? Icon{"user_state_3", "IDS_ACC_MIC_ON"} : Icon{"user_state_4", "IDS_ACC_MIC_OFF"};
    // Owner wins over admin: a user who is both gets only the owner icon, with image user_state_9.
    if (context.rooms && context.rooms->isOwner(id))
        out[2] = {"user_state_9", "IDS_ACC_OWNER"};
    else if (state && state->isAdmin(id))
        out[2] = {"user_state_5", "IDS_ACC_ADMIN"};
    return out;
}

size_t KVRConferenceUserRows::titleCount(const KVRConferenceUserList& users) { return users.count(); }

// Intervals are half-open: with kIconX {0, 20, 180, 210} and size 20, x=19 is icon 0, x=20 is icon
// 1, and x=200 is nothing.
std::optional<int> KVRConferenceUserRows::iconAt(int x) {
    for (int i = 0; i < kIconCount; ++i)
        if (x >= kIconX[i] && x < kIconX[i] + kIconSize) return i;
    return std::nullopt;
}

std::optional<size_t> KVRConferenceUserRows::rowAt(int y) const {
    // Negative y is rejected first, because -19 / 20 truncates to 0 and would hit the first row.
    if (y < 0) return std::nullopt;
    // With kRowHeight 20, y=39 gives row 1 and y=40 gives row 2.
    const size_t row = static_cast<size_t>(y / kRowHeight);
    if (row >= rows_.size()) return std::nullopt;
    return row;
}

KVRConferenceUserRows::ClickAction KVRConferenceUserRows::iconClick(int icon, KVRRoomKind kind, int64_t rowUserType) {
    // Icons 2 and 3 never lead to an action, even in a student's row.
    if (kind != KVRRoomKind::Seminar || rowUserType != kUserTypeStudent) return ClickAction::None;
    if (icon == 0) return ClickAction::ToggleMic;
    if (icon == 1) return ClickAction::ToggleDrawing;
    return ClickAction::None;
}

std::optional<size_t> KVRConferenceUserRows::rightClickRow(int y, bool localIsMonitor) const {
    // A local monitor gets no user menu, whatever row is under the click.
    if (localIsMonitor) return std::nullopt;
    return rowAt(y);
}
