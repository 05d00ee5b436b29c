/*
 * Parses, writes and holds one sub-room record. parse trims the text, splits it into fields and
 * checks the field count and the encoding before it builds a Data; toRecord writes the same eleven
 * fields back joined by the field separator, so the two sides agree on the layout. An instance
 * keeps its Data behind a mutex: setData parses outside the lock and swaps the result in while
 * keeping the selection flag, and each getter or setter locks for one field. data() and the
 * instance toRecord() hand out copies, so no caller ever holds the lock.
 */
#include "room/KVRSubroomInfo.h"

#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "room/KVRConferenceText.h"

using namespace kvr::conf;

KVRParseResult<KVRSubroomInfo::Data> KVRSubroomInfo::parse(std::string_view text) {
    using Result = KVRParseResult<Data>;
    text = untilZero(text);
    auto f = recordFields(text);
    // The count is checked before the encoding, so an empty piece, or one starting with a record
    // separator, gets the short "empty record" reason instead of a field count.
    if (f.size() < kMinimumFields) {
        if (text.empty() || text.front() == kRecordSeparator) return Result::refused("empty record");
        return Result::refused(std::to_string(f.size()) + " fields, at least " + std::to_string(kMinimumFields) +
                               " needed : " + excerpt(text));
    }
    if (!isValidUtf8(text)) return Result::refused("not UTF-8 : " + excerpt(text));
    Data d;
    // Numeric fields go through kvr::leadingInteger, and fields after index 10 are ignored, so a
    // longer record from the server still parses.
    d._roomno = kvr::leadingInteger(f[0]);
    d._ownerID = f[1];
    d._captainID = f[2];
    d._regDate = f[3];
    d._name = f[4];
    d._roomStyle = kvr::leadingInteger(f[5]);
    d._password = f[6];
    d._maxUserCount = kvr::leadingInteger(f[7]);
    d._roomType = kvr::leadingInteger(f[8]);
    d._currentUserCount = kvr::leadingInteger(f[9]);
    d._picturePath = f[10];
    return d;
}

std::string KVRSubroomInfo::toRecord(const Data& d) {
    const std::string sep(1, kFieldSeparator);
    // The record writer is passed false and the numbers need no cleaning, so only the text fields
    // go through cleanField.
    auto t = [](const std::string& s) { return cleanField(s, false); };
    return std::to_string(d._roomno) + sep + t(d._ownerID) + sep + t(d._captainID) + sep + t(d._regDate) + sep +
           t(d._name) + sep + std::to_string(d._roomStyle) + sep + t(d._password) + sep +
           std::to_string(d._maxUserCount) + sep + std::to_string(d._roomType) + sep +
           std::to_string(d._currentUserCount) + sep + t(d._picturePath);
}

void KVRSubroomInfo::logRejected(const std::string& reason) { KVRLog("Sub-room record rejected : %s", reason.c_str()); }

bool KVRSubroomInfo::setData(std::string_view text) {
    // Parsing happens before the lock is taken, so a rejected text never blocks readers and leaves
    // data_ untouched.
    auto parsed = parse(text);
    if (!parsed) {
        logRejected(parsed.reason());
        return false;
    }
    std::lock_guard lock(mutex_);
    // The flag is copied under the same lock as the swap, so a setSelected made while the text was
    // parsing is not lost.
    parsed->_selected = data_._selected;
    data_ = std::move(*parsed);
    return true;
}

// data() copies under the lock, so the text is written from one consistent snapshot without
// holding the mutex.
std::string KVRSubroomInfo::toRecord() const { return toRecord(data()); }

KVRSubroomInfo::Data KVRSubroomInfo::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

int64_t KVRSubroomInfo::roomno() const {
    std::lock_guard lock(mutex_);
    return data_._roomno;
}
std::string KVRSubroomInfo::name() const {
    std::lock_guard lock(mutex_);
    return data_._name;
}
std::string KVRSubroomInfo::ownerID() const {
    std::lock_guard lock(mutex_);
    return data_._ownerID;
}
void KVRSubroomInfo::setOwnerID(const std::string& ownerID) {
    std::lock_guard lock(mutex_);
    data_._ownerID = ownerID;
}
int64_t KVRSubroomInfo::maxUserCount() const {
    std::lock_guard lock(mutex_);
    return data_._maxUserCount;
}
void KVRSubroomInfo::setMaxUserCount(int64_t count) {
    std::lock_guard lock(mutex_);
    data_._maxUserCount = count;
}
int64_t KVRSubroomInfo::currentUserCount() const {
    std::lock_guard lock(mutex_);
    return data_._currentUserCount;
}
void KVRSubroomInfo::updateUserCount(int64_t offset) {
    std::lock_guard lock(mutex_);
    // A hostile count must not overflow into undefined behaviour.
    int64_t sum;
    // Example: a count of 5 with offset -2 becomes 3; a sum that would overflow leaves the count
    // as it was.
    if (__builtin_add_overflow(data_._currentUserCount, offset, &sum)) return;
    data_._currentUserCount = sum;
}
bool KVRSubroomInfo::isSelected() const {
    std::lock_guard lock(mutex_);
    return data_._selected;
}
void KVRSubroomInfo::setSelected(bool selected) {
    std::lock_guard lock(mutex_);
    data_._selected = selected;
}
