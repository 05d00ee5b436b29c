/*
 * Keeps the room's participant records in a vector of shared pointers guarded by one mutex, with
 * at most one record per user ID. setData rebuilds the whole list from server text, while addUser
 * and addUserEx parse a single record and hand it to addParsed. Lookups by ID scan the list in
 * order under the lock. Callers get shared pointers, so a record they hold stays valid after it is
 * removed from the list. getListText writes the list back into the server's record layout.
 */
#include "room/KVRConferenceUserList.h"

#include "app/KVRTextSplit.h"
#include "app/KVRUserType.h"
#include "room/KVRConferenceText.h"
#include "room/KVRSubroomList.h"

using namespace kvr::conf;

// Returns the size of the list just swapped in, which is the number of records that parsed and had
// a new ID. Rejected records are logged and skipped, so they do not abort the rest of the text.
size_t KVRConferenceUserList::setData(std::string_view text) {
    // Built aside and swapped in whole, so a reader on another thread never sees a half-filled list.
    std::vector<std::shared_ptr<KVRConferenceUserInfo>> parsed;
    for (const auto& piece : kvr::split(untilZero(text), std::string_view(&kRecordSeparator, 1))) {
        // Skips the empty pieces produced by consecutive separators or the separator after the
        // last record.
        if (piece.empty()) continue;
        auto d = KVRConferenceUserInfo::parse(piece);
        if (!d) {
            KVRConferenceUserInfo::logRejected(d.reason());
            continue;
        }
        bool known = false;
        // Checks only records kept earlier in the same text, so the first record of a repeated ID
        // wins, as addParsed does.
        for (const auto& u : parsed) known = known || u->userID() == d->_userID;
        if (!known) parsed.push_back(std::make_shared<KVRConferenceUserInfo>(std::move(*d)));
    }
    std::lock_guard lock(mutex_);
    arrUserList_ = std::move(parsed);
    return arrUserList_.size();
}

bool KVRConferenceUserList::addUser(std::string_view zeroTerminated) { return addUserEx(untilZero(zeroTerminated)); }

bool KVRConferenceUserList::addUserEx(std::string_view text) {
    auto d = KVRConferenceUserInfo::parse(text);
    if (!d) {
        KVRConferenceUserInfo::logRejected(d.reason());
        return false;
    }
    return addParsed(std::move(*d));
}

bool KVRConferenceUserList::addParsed(KVRConferenceUserInfo::Data data) {
    // The duplicate check and the append happen under one lock, so two threads adding the same ID
    // cannot both pass the check.
    std::lock_guard lock(mutex_);
    for (const auto& u : arrUserList_)
        if (u->userID() == data._userID) return false;
    arrUserList_.push_back(std::make_shared<KVRConferenceUserInfo>(std::move(data)));
    return true;
}

bool KVRConferenceUserList::removeAtUser(const std::string& userID) {
    std::lock_guard lock(mutex_);
    for (auto it = arrUserList_.begin(); it != arrUserList_.end(); ++it) {
        if ((*it)->userID() == userID) {
            arrUserList_.erase(it);
            return true;
        }
    }
    return false;
}

size_t KVRConferenceUserList::count() const {
    std::lock_guard lock(mutex_);
    return arrUserList_.size();
}

std::shared_ptr<KVRConferenceUserInfo> KVRConferenceUserList::getAt(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < arrUserList_.size() ? arrUserList_[index] : nullptr;
}

std::shared_ptr<KVRConferenceUserInfo> KVRConferenceUserList::getAtByID(const std::string& userID) const {
    std::lock_guard lock(mutex_);
    for (const auto& u : arrUserList_)
        if (u->userID() == userID) return u;
    return nullptr;
}

std::shared_ptr<KVRConferenceUserInfo> KVRConferenceUserList::getObject(const std::string& userID) const {
    return getAtByID(userID);
}

// Returns nullopt when the user is absent, which callers can tell apart from a user whose alias is
// empty.
std::optional<std::string> KVRConferenceUserList::getAlias(const std::string& userID) const {
    auto u = getAtByID(userID);
    if (!u) return std::nullopt;
    return u->alias();
}

bool KVRConferenceUserList::isExist(const std::string& userID) const { return getAtByID(userID) != nullptr; }

bool KVRConferenceUserList::isExistOwner() const {
    if (!rooms_) return false;
    auto owner = rooms_->getOwnerID();
    return !owner.empty() && isExist(owner);
}

int64_t KVRConferenceUserList::getUserType(const std::string& userID) const {
    auto u = getAtByID(userID);
    return u ? u->userType() : -1;
}

std::shared_ptr<KVRConferenceUserInfo> KVRConferenceUserList::getSeminarVideoCtrlUserInfo() const {
    std::lock_guard lock(mutex_);
    for (const auto& u : arrUserList_)
        if (KVRUserTypes::isMainLecturer(u->userType())) return u;
    return nullptr;
}

std::vector<std::shared_ptr<KVRConferenceUserInfo>> KVRConferenceUserList::arrUserList() const {
    std::lock_guard lock(mutex_);
    return arrUserList_;
}

// Works on a copy taken by arrUserList, so each record's toRecord runs without the list's lock
// held.
std::string KVRConferenceUserList::getListText() const {
    std::string out;
    for (const auto& u : arrUserList()) {
        out += u->toRecord();
        out += kRecordSeparator;
    }
    return out;
}
