/*
 * Builds the learning portal's log records and hands them to the conference control. Each record
 * is its leading fields, each followed by the separator, then a fixed tail of launch settings read
 * from the room's config, with every field sanitized. The send methods differ only in their
 * leading fields and their gating. Share-file and chat records go out at most once per object, and
 * share-file records only for seminar rooms. VOD records go out only for monitors in seminar rooms
 * and otherwise for anyone but the room owner.
 */
#include "portal/KVRQuilloraLog.h"

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "app/KVRUserType.h"
#include "room/KVRConferenceControl.h"
#include "room/KVRConferenceShareFileList.h"
#include "room/KVRSubroomList.h"

namespace {
constexpr char kSep = '\x01';

std::string lastPathComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absent config and an absent key both give the literal text (null).
std::string textValue(const KVRConfig* config, const char* key) {
    if (!config) return "(null)";
    auto v = config->stringValue(key);
    return v ? *v : "(null)";
}

std::string integerValue(const KVRConfig* config, const char* key) {
    return std::to_string(config ? config->integerValue(key) : 0);
}
}  // namespace

KVRQuilloraLog::KVRQuilloraLog(std::shared_ptr<KVRConferenceControl> control, KVRRoomState room)
    : control_(std::move(control)), room_(std::move(room)) {}

const char* KVRQuilloraLog::eventName(int64_t eventCode) {
    static const char* const names[] = {"Open", "Close", "In", "InFail", "Destroy", "Out", "Workout"};
    // The array is indexed by the EventCode values 0..6; any other code gives null, and sendLog
    // then sends nothing.
    return eventCode >= 0 && eventCode <= 6 ? names[eventCode] : nullptr;
}

std::string KVRQuilloraLog::sanitize(std::string value) {
    for (char& c : value)
        if (c == '\x01' || c == '\x02' || c == '\x04') c = ' ';
    return value;
}

// Without a subroom list the record carries -1.
int64_t KVRQuilloraLog::selectedSubRoomNo() const { return room_.rooms ? room_.rooms->getSelectedSubRoomNo() : -1; }

bool KVRQuilloraLog::isSeminarType() const { return isSeminarType(room_.config.get()); }

bool KVRQuilloraLog::isSeminarType(const KVRConfig* config) {
    return config && config->productType() == 2 && config->integerValue("MST") == 9;
}

std::string KVRQuilloraLog::commonTail() const {
    const KVRConfig* c = room_.config.get();
    // Twelve fields in a fixed order, the eighth always 17; a missing config makes each integer
    // field 0.
    const std::vector<std::string> tail = {
        textValue(c, "UID"), textValue(c, "ALS"), integerValue(c, "NTP"), textValue(c, "TIK"),
        textValue(c, "TID"), textValue(c, "RNM"), integerValue(c, "MAX"), "17",
        textValue(c, "SIK"), textValue(c, "CIK"), textValue(c, "ROT"),    textValue(c, "RCT")};
    std::string out;
    for (size_t i = 0; i < tail.size(); ++i) {
        // Separators go only between tail fields, so a record ends on its last tail field;
        // buildRecord's leading fields each bring their own separator that joins them to the tail.
        if (i) out += kSep;
        out += sanitize(tail[i]);
    }
    return out;
}

std::string KVRQuilloraLog::buildRecord(const std::vector<std::string>& leadingFields) const {
    std::string out;
    for (const auto& f : leadingFields) {
        out += sanitize(f);
        out += kSep;
    }
    return out + commonTail();
}

bool KVRQuilloraLog::sendLog(int64_t eventCode) {
    const char* name = eventName(eventCode);
    if (!name) return false;
    // For subroom 3 and event 5 the record starts 3, Out, then the tail.
    auto record = buildRecord({std::to_string(selectedSubRoomNo()), name});
    KVRLog("Quillora Event Log : %s", record.c_str());
    return control_->sendQuilloraLog(record);
}

bool KVRQuilloraLog::sendConferenceShareFileLog() {
    if (!isSeminarType() || _isLoggedShareFile) return false;
    const auto& files = room_.shareFiles;
    // Without a share-file list the file field is empty but still present.
    auto record = buildRecord({std::to_string(selectedSubRoomNo()), files ? files->getShareFileString() : ""});
    // Set first: a failed request is not retried.
    _isLoggedShareFile = true;
    KVRLog("Quillora Doc Log : %s", record.c_str());
    control_->sendQuilloraDocLog(record);
    return true;
}

bool KVRQuilloraLog::sendVODLog(const std::string& path) {
    const auto& config = room_.config;
    const auto& rooms = room_.rooms;
    if (isSeminarType()) {
        if (!config || !KVRUserTypes::isMonitor(config->getUserType())) return false;
    } else if (rooms && rooms->isOwner()) {
        return false;
    }
    auto record = buildRecord({std::to_string(selectedSubRoomNo()), lastPathComponent(path), "mp4", "", "1", "0", "1"});
    KVRLog("Quillora VOD Log : %s", record.c_str());
    return control_->sendQuilloraVOD(record);
}

bool KVRQuilloraLog::sendChatLog(const std::string& path) {
    // Later calls report success without sending; the flag is set before the send, so a failed
    // send is not repeated.
    if (_isLoggedTextChat) return true;
    _isLoggedTextChat = true;
    auto record = buildRecord({std::to_string(selectedSubRoomNo()), lastPathComponent(path), "", "rtf", "0", "1", "1"});
    KVRLog("Quillora Chat Log : %s", record.c_str());
    return control_->sendQuilloraVOD(record);
}

bool KVRQuilloraLog::sendEnqueteReqister(int64_t enqueteValue, const std::string& text) {
    auto record = buildRecord({std::to_string(selectedSubRoomNo()), enqueteValue == 0x4000 ? "2" : "1", text});
    KVRLog("Quillora Enquete => registry : %s", record.c_str());
    return control_->sendEnqueteRegister(record);
}

// The answer number is not part of the record; only the subroom number and the memo lead it.
bool KVRQuilloraLog::sendEnqueteAnswer(int64_t /*number*/, const std::string& memo) {
    return control_->sendEnqueteAnswer(buildRecord({std::to_string(selectedSubRoomNo()), memo}));
}
