#include "conference/KVRChangeOwnerController.h"

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "app/KVRUserType.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceHandler.h"
#include "platform/KVRAlerts.h"
#include "room/KVRConferenceUserInfo.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"

KVRChangeOwnerController::KVRChangeOwnerController(KVRConferenceEventHandler& dispatcher) : dispatcher_(dispatcher) {}

void KVRChangeOwnerController::showChangeOwnerView() {
    if (view_) view_->bringToFront();
    refresh();
}

void KVRChangeOwnerController::refresh() {
    std::optional<std::string> selectedID;
    if (selected_ && *selected_ < tableContents.size()) selectedID = tableContents[*selected_];
    tableContents.clear();
    selected_.reset();
    if (const auto& users = dispatcher_.room().users) {
        for (const auto& u : users->arrUserList()) {
            if (!KVRUserTypes::isLecturer(u->userType())) continue;
            if (selectedID && u->userID() == *selectedID) selected_ = tableContents.size();
            tableContents.push_back(u->userID());
        }
    }
    if (view_) view_->reloadRows();
    setControls();
}

KVRChangeOwnerController::Row KVRChangeOwnerController::row(size_t index) const {
    Row r;
    if (index >= tableContents.size()) return r;
    const auto& room = dispatcher_.room();
    r.userID = tableContents[index];
    const auto& users = room.users;
    auto alias = users ? users->getAlias(r.userID) : std::nullopt;
    r.idText = r.userID + "(" + alias.value_or("") + ")";
    const auto& rooms = room.rooms;
    if (rooms && rooms->isOwner(r.userID)) r.statusText = KVRStrings::text("IDS_MAIN_LECTURER");
    return r;
}

void KVRChangeOwnerController::selectRow(std::optional<size_t> row) {
    selected_ = row && *row < tableContents.size() ? row : std::nullopt;
    setControls();
}

void KVRChangeOwnerController::setControls() {
    const auto& rooms = dispatcher_.room().rooms;
    changeEnabled_ =
        selected_ && *selected_ < tableContents.size() && !(rooms && rooms->isOwner(tableContents[*selected_]));
    if (view_) view_->setChangeEnabled(changeEnabled_);
}

bool KVRChangeOwnerController::changeOwner() {
    const auto& room = dispatcher_.room();
    const auto& config = room.config;
    if (!config) return false;
    if (!KVRUserTypes::mayChangeOwner(config->getUserType())) return false;
    if (!selected_ || *selected_ >= tableContents.size()) return false;
    const auto& users = room.users;
    const auto& rooms = room.rooms;
    const auto& info = room.state;
    if (!users || !rooms || !info) return false;
    auto newOwner = users->getAtByID(tableContents[*selected_]);
    if (!newOwner) return false;
    const std::string newID = newOwner->userID();
    const std::string oldID = rooms->getOwnerID();
    if (newID == oldID) return false;

    std::string question = KVRStrings::text("IDS_CONFIRM_CHANGE_LECTURER");
    const std::string oldName = users->getAlias(oldID).value_or(oldID);
    if (auto at = question.find("%@"); at != std::string::npos)
        question.replace(at, 2, oldName);
    else if (auto at2 = question.find("%s"); at2 != std::string::npos)
        question.replace(at2, 2, oldName);
    // The text is already filled; messageBox looks its message up, which leaves an unknown text as it is.
    if (KVRGlobalData::messageBox(nullptr, question, "IDS_YES", "IDS_NO", std::nullopt, KVRAlerts::Warning) != 1000)
        return false;

    if (!rooms->getSelectedSubRoomInfo()) return false;
    const int64_t roomNo = rooms->getSelectedSubRoomNo();
    auto* ops = dispatcher_.roomOps();
    if (!ops || !ops->updateRoomOwner(newID)) return false;
    if (!ops->refreshSubRoomInfo(roomNo)) {
        KVRLog("Failed to update room info => room no : %lld", static_cast<long long>(roomNo));
        dispatcher_.criticalError(KVRStrings::text("IDS_ERR_SERVER_PROTOCOL"));
        return false;
    }
    info->changeOwner(oldID, newID);
    dispatcher_.refreshSpeakingRight();
    dispatcher_.allocVideoOwner();
    dispatcher_.sendConfInfo();
    refresh();
    return true;
}
