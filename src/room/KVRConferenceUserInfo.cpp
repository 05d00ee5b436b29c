/*
 * Parses, serialises and holds one participant's record from the user list. parse cuts the text at
 * the zero byte, refuses records that are short, not UTF-8 or without an ID, and maps fixed field
 * positions onto Data; toRecord writes the same positions back. initWithData and setData both go
 * through parse and log any refusal, and the accessors copy fields under the mutex.
 */
#include "room/KVRConferenceUserInfo.h"

#include <memory>

#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "room/KVRConferenceText.h"

using namespace kvr::conf;

KVRParseResult<KVRConferenceUserInfo::Data> KVRConferenceUserInfo::parse(std::string_view text) {
    using Result = KVRParseResult<Data>;
    text = untilZero(text);
    auto f = recordFields(text);
    if (f.size() < kMinimumFields) {
        // An empty text, or one that starts with the record separator, gets the short reason
        // without an excerpt.
        if (text.empty() || text.front() == kRecordSeparator) return Result::refused("empty record");
        return Result::refused(std::to_string(f.size()) + " fields, at least " + std::to_string(kMinimumFields) +
                               " needed : " + excerpt(text));
    }
    // The UTF-8 check covers the whole text up to the zero byte, including any records after the
    // first.
    if (!isValidUtf8(text)) return Result::refused("not UTF-8 : " + excerpt(text));
    // The ID is the list's key: a record without one could never be found or removed again.
    if (f[0].empty()) return Result::refused("no user ID : " + excerpt(text));
    Data d;
    d._userID = f[0];
    d._gender = kvr::leadingInteger(f[1]);
    d._alias = f[2];
    d._loginStatus = kvr::leadingInteger(f[3]);
    // Only an exact "Y" gives 1; "y", "N" or anything else gives 0.
    d._camStatus = f[4] == "Y" ? 1 : 0;
    d._micStatus = f[5] == "Y" ? 1 : 0;
    d._userStatus = kvr::leadingInteger(f[6]);
    d._ctrlStatus = kvr::leadingInteger(f[7]);
    // Positions 8, 14 and 15 are never read, and toRecord writes them back empty.
    d._localIP = f[9];
    d._userType = kvr::leadingInteger(f[10]);
    d._natIP = f[11];
    d._natPort = kvr::leadingInteger(f[12]);
    d._gatewayIP = f[13];
    d._loginTime = f[16];
    return d;
}

std::string KVRConferenceUserInfo::toRecord(const Data& d) {
    const std::string sep(1, kFieldSeparator);
    auto t = [](const std::string& s) { return cleanField(s, false); };
    auto n = [](int64_t v) { return std::to_string(v); };
    // Text fields go through cleanField so that a separator inside an alias cannot shift the later
    // fields; a record that parsed round-trips to the same positions.
    return t(d._userID) + sep + n(d._gender) + sep + t(d._alias) + sep + n(d._loginStatus) + sep +
           (d._camStatus == 1 ? "Y" : "N") + sep + (d._micStatus == 1 ? "Y" : "N") + sep + n(d._userStatus) + sep +
           n(d._ctrlStatus) + sep + /* 8 */ sep + t(d._localIP) + sep + n(d._userType) + sep + t(d._natIP) + sep +
           n(d._natPort) + sep + t(d._gatewayIP) + sep + /* 14 */ sep + /* 15 */ sep + t(d._loginTime);
}

std::shared_ptr<KVRConferenceUserInfo> KVRConferenceUserInfo::initWithData(std::string_view text) {
    auto d = parse(text);
    if (!d) {
        logRejected(d.reason());
        return nullptr;
    }
    // On refusal the caller gets nullptr, not an empty user.
    return std::make_shared<KVRConferenceUserInfo>(std::move(*d));
}

void KVRConferenceUserInfo::logRejected(const std::string& reason) {
    KVRLog("User record rejected : %s", reason.c_str());
}

// A refused text leaves the previous data untouched.
bool KVRConferenceUserInfo::setData(std::string_view text) {
    auto d = parse(text);
    if (!d) {
        logRejected(d.reason());
        return false;
    }
    std::lock_guard lock(mutex_);
    data_ = std::move(*d);
    return true;
}

// Serialises a snapshot copied under the mutex, so the lock is not held while the record is built.
std::string KVRConferenceUserInfo::toRecord() const { return toRecord(data()); }

KVRConferenceUserInfo::Data KVRConferenceUserInfo::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::string KVRConferenceUserInfo::userID() const {
    std::lock_guard lock(mutex_);
    return data_._userID;
}
std::string KVRConferenceUserInfo::alias() const {
    std::lock_guard lock(mutex_);
    return data_._alias;
}
int64_t KVRConferenceUserInfo::userType() const {
    std::lock_guard lock(mutex_);
    return data_._userType;
}
int64_t KVRConferenceUserInfo::camStatus() const {
    std::lock_guard lock(mutex_);
    return data_._camStatus;
}
int64_t KVRConferenceUserInfo::micStatus() const {
    std::lock_guard lock(mutex_);
    return data_._micStatus;
}
