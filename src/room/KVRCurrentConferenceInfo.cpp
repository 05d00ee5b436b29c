/*
 * Holds the room's shared state: a string map under fixed keys (owner, admin, speaker,
 * controllers, mode, RTC and board settings) and four ID sets for video, audio, document and chat
 * permission. Server text enters through setCurrConfInfo, where parseState checks it completely
 * before applyState writes anything under the lock. getInfo publishes the state in its own layout,
 * and replyLayoutFromPublished and alarmLayoutFromPublished rewrite that layout into the two
 * layouts the parser reads. The permission queries combine this state with a Context read from the
 * configuration and the sub-room list. That Context is always built before the state's mutex is
 * taken.
 */
#include "room/KVRCurrentConferenceInfo.h"

#include <memory>

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "app/KVRUserType.h"
#include "room/KVRConferenceText.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRSubroomList.h"

using namespace kvr::conf;

namespace {
// One-byte views over the separator constants, in the form kvr::split takes as a delimiter.
const std::string_view kFieldSep(&kFieldSeparator, 1);
const std::string_view kRecordSep(&kRecordSeparator, 1);
const std::string_view kInnerSep(&kInnerSeparator, 1);

// What the permission rules read from the rest of the client, gathered before the state's own lock is
// taken so that no two locks are ever held together.
struct Context {
    std::shared_ptr<const KVRConfig> config;
    std::optional<std::string> uid;
    int64_t productType = 0;  // no configuration: no product, so no room permissions
    int64_t userType = 0;
    bool seminar = false;
    std::string owner;
    int64_t maxUsers = 0;
    int64_t selectedRoomNo = -1;
};

Context context(const std::shared_ptr<const KVRConfig>& config, const std::shared_ptr<const KVRSubroomList>& rooms) {
    Context c;
    c.config = config;
    if (c.config) {
        c.uid = c.config->stringValue("UID");
        c.productType = c.config->productType();
        c.userType = c.config->getUserType();
        // The seminar flag decides which branch most permission rules below take.
        c.seminar = c.productType == 2 && c.config->integerValue("MST") == 9;
    }
    if (rooms) {
        c.owner = rooms->getOwnerID();
        c.maxUsers = rooms->getMaxUserCount();
        c.selectedRoomNo = rooms->getSelectedSubRoomNo();
    }
    return c;
}

// The owner as the state reader takes it: the selected room's owner, else the lecturer of the launch.
std::string readerOwner(const Context& c) {
    if (!c.owner.empty()) return c.owner;
    auto mid = c.config ? c.config->stringValue("MID") : std::nullopt;
    return mid.value_or(std::string());
}

// Returns false when the UID is absent or the other ID is empty, so two empty values never count
// as the same user.
bool sameNonEmpty(const std::optional<std::string>& a, const std::string& b) { return a && !b.empty() && *a == b; }

const char* kOwner = "ownerid";
const char* kAdmin = "adminid";
const char* kSpeaker = "speakerid";
const char* kDocCtrl = "docctrlid";
const char* kUrlCtrl = "urlctrlid";
const char* kConfMode = "confmode";
const char* kScreenType = "screentype";
const char* kRtcHost = "rtchostid";
const char* kRtcRun = "rtcrun";
const char* kRtcCtrl = "rtcctrlid";
const char* kEnlarge = "enlargevideoid";
const char* kBoardZoom = "boardzoom";
const char* kChatOnOff = "chatonoff";
const char* kExtraValue = "extravalue";
const char* kSubroomNo = "subroomno";
}  // namespace

KVRCurrentConferenceInfo::KVRCurrentConferenceInfo(std::shared_ptr<const KVRConfig> config,
                                                   std::shared_ptr<const KVRSubroomList> rooms,
                                                   std::shared_ptr<const KVRConferenceUserList> users)
    : config_(std::move(config)), rooms_(std::move(rooms)), users_(std::move(users)) {}

// Takes only the other object's lock. The configuration, sub-room and user-list pointers are
// shared with the copy, not duplicated, and the new object gets its own mutex.
KVRCurrentConferenceInfo::KVRCurrentConferenceInfo(const KVRCurrentConferenceInfo& other)
    : config_(other.config_), rooms_(other.rooms_), users_(other.users_) {
    std::lock_guard lock(other.mutex_);
    dicCurrConfInfo_ = other.dicCurrConfInfo_;
    dicVideoIDs_ = other.dicVideoIDs_;
    dicAudioIDs_ = other.dicAudioIDs_;
    dicDocIDs_ = other.dicDocIDs_;
    dicChatIDs_ = other.dicChatIDs_;
    _isPressedAudioSendKey = other._isPressedAudioSendKey;
}

// Returns nullopt for a missing key, which text() turns into an empty string. Use entry when
// absent and empty must be told apart.
std::optional<std::string> KVRCurrentConferenceInfo::entry(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = dicCurrConfInfo_.find(key);
    if (it == dicCurrConfInfo_.end()) return std::nullopt;
    return it->second;
}

std::string KVRCurrentConferenceInfo::text(const std::string& key) const { return entry(key).value_or(std::string()); }

void KVRCurrentConferenceInfo::setEntry(const std::string& key, std::string value) {
    std::lock_guard lock(mutex_);
    dicCurrConfInfo_[key] = std::move(value);
}

// Numeric entries are stored as text and read back with leadingInteger, so a missing entry goes
// through leadingInteger as an empty string.
int64_t KVRCurrentConferenceInfo::getSubRoomNo() const { return kvr::leadingInteger(text(kSubroomNo)); }
void KVRCurrentConferenceInfo::setSubRoomNo(int64_t roomNo) { setEntry(kSubroomNo, std::to_string(roomNo)); }
std::string KVRCurrentConferenceInfo::getOwnerID() const { return text(kOwner); }
void KVRCurrentConferenceInfo::setOwnerID(const std::string& id) { setEntry(kOwner, id); }
std::string KVRCurrentConferenceInfo::getAdminID() const { return text(kAdmin); }
void KVRCurrentConferenceInfo::setAdminID(const std::string& id) { setEntry(kAdmin, id); }
std::string KVRCurrentConferenceInfo::getSpeakerID() const { return text(kSpeaker); }
void KVRCurrentConferenceInfo::setSpeakerID(const std::string& id) { setEntry(kSpeaker, id); }
std::string KVRCurrentConferenceInfo::getDocCtrlID() const { return text(kDocCtrl); }
void KVRCurrentConferenceInfo::setDocCtrlID(const std::string& id) { setEntry(kDocCtrl, id); }
std::string KVRCurrentConferenceInfo::getUrlCtrlID() const { return text(kUrlCtrl); }
void KVRCurrentConferenceInfo::setUrlCtrlID(const std::string& id) { setEntry(kUrlCtrl, id); }
int64_t KVRCurrentConferenceInfo::getConfMode() const { return kvr::leadingInteger(text(kConfMode)); }
void KVRCurrentConferenceInfo::setConfMode(int64_t mode) { setEntry(kConfMode, std::to_string(mode)); }
std::string KVRCurrentConferenceInfo::getScreenType() const { return text(kScreenType); }
void KVRCurrentConferenceInfo::setScreenType(const std::string& type) { setEntry(kScreenType, type); }
std::string KVRCurrentConferenceInfo::getRtcHostID() const { return text(kRtcHost); }
void KVRCurrentConferenceInfo::setRtcHostID(const std::string& id) { setEntry(kRtcHost, id); }
std::string KVRCurrentConferenceInfo::getRtcRun() const { return text(kRtcRun); }
void KVRCurrentConferenceInfo::setRtcRun(const std::string& run) { setEntry(kRtcRun, run); }
std::string KVRCurrentConferenceInfo::getRtcCtrlID() const { return text(kRtcCtrl); }
void KVRCurrentConferenceInfo::setRtcCtrlID(const std::string& id) { setEntry(kRtcCtrl, id); }
std::string KVRCurrentConferenceInfo::getEnlargeVideoID() const { return text(kEnlarge); }
void KVRCurrentConferenceInfo::setEnlargeVideoID(const std::string& id) { setEntry(kEnlarge, id); }
std::string KVRCurrentConferenceInfo::getBoardZoom() const { return text(kBoardZoom); }
void KVRCurrentConferenceInfo::setBoardZoom(const std::string& zoom) { setEntry(kBoardZoom, zoom); }
std::string KVRCurrentConferenceInfo::getChatOnOff() const { return text(kChatOnOff); }
void KVRCurrentConferenceInfo::setChatOnOff(const std::string& onOff) { setEntry(kChatOnOff, onOff); }
std::string KVRCurrentConferenceInfo::getExtraValue() const { return text(kExtraValue); }
void KVRCurrentConferenceInfo::setExtraValue(const std::string& value) { setEntry(kExtraValue, value); }

// Assigns the block's pieces in order to host, run and control. Missing pieces leave those keys
// unchanged and extra pieces are ignored. Each key is stored under its own lock.
void KVRCurrentConferenceInfo::setRTCInfo(std::string_view block) {
    auto parts = kvr::split(block, kInnerSep);
    const char* keys[] = {kRtcHost, kRtcRun, kRtcCtrl};
    for (size_t i = 0; i < 3 && i < parts.size(); ++i) setEntry(keys[i], parts[i]);
}

void KVRCurrentConferenceInfo::setETCInfo(std::string_view block) {
    auto parts = kvr::split(block, kInnerSep);
    const char* keys[] = {kEnlarge, kBoardZoom, kChatOnOff, kExtraValue};
    for (size_t i = 0; i < 4 && i < parts.size(); ++i) setEntry(keys[i], parts[i]);
}

// Does not lock, so every caller must hold mutex_. It clears the set first, so the text replaces
// the set rather than adding to it. Empty pieces, such as the one after a trailing separator, are
// skipped.
void KVRCurrentConferenceInfo::fillSet(IDSet& set, std::string_view ids) {
    set.clear();
    for (auto& piece : kvr::split(ids, kInnerSep))
        if (!piece.empty()) set.insert(std::move(piece));
}

void KVRCurrentConferenceInfo::setVideoIDs(std::string_view ids) {
    std::lock_guard lock(mutex_);
    fillSet(dicVideoIDs_, ids);
}
void KVRCurrentConferenceInfo::setAudioIDs(std::string_view ids) {
    std::lock_guard lock(mutex_);
    fillSet(dicAudioIDs_, ids);
}
void KVRCurrentConferenceInfo::setDocIDs(std::string_view ids) {
    std::lock_guard lock(mutex_);
    fillSet(dicDocIDs_, ids);
}
void KVRCurrentConferenceInfo::setChatIDs(std::string_view ids) {
    std::lock_guard lock(mutex_);
    fillSet(dicChatIDs_, ids);
}

size_t KVRCurrentConferenceInfo::getVideoUserCount() const {
    std::lock_guard lock(mutex_);
    return dicVideoIDs_.size();
}
size_t KVRCurrentConferenceInfo::getAudioUserCount() const {
    std::lock_guard lock(mutex_);
    return dicAudioIDs_.size();
}
size_t KVRCurrentConferenceInfo::getDocUserCount() const {
    std::lock_guard lock(mutex_);
    return dicDocIDs_.size();
}
size_t KVRCurrentConferenceInfo::getChatUserCount() const {
    std::lock_guard lock(mutex_);
    return dicChatIDs_.size();
}
std::vector<std::string> KVRCurrentConferenceInfo::allKeysAudioIDs() const {
    std::lock_guard lock(mutex_);
    return {dicAudioIDs_.begin(), dicAudioIDs_.end()};
}
bool KVRCurrentConferenceInfo::isHasVideoPermission(const std::string& userID) const {
    std::lock_guard lock(mutex_);
    return dicVideoIDs_.count(userID) > 0;
}
bool KVRCurrentConferenceInfo::isHasAudioPermission(const std::string& userID) const {
    std::lock_guard lock(mutex_);
    return dicAudioIDs_.count(userID) > 0;
}
bool KVRCurrentConferenceInfo::isHasDocPermission(const std::string& userID) const {
    std::lock_guard lock(mutex_);
    return dicDocIDs_.count(userID) > 0;
}
KVRCurrentConferenceInfo::IDSet KVRCurrentConferenceInfo::dicVideoIDs() const {
    std::lock_guard lock(mutex_);
    return dicVideoIDs_;
}
KVRCurrentConferenceInfo::IDSet KVRCurrentConferenceInfo::dicAudioIDs() const {
    std::lock_guard lock(mutex_);
    return dicAudioIDs_;
}
KVRCurrentConferenceInfo::IDSet KVRCurrentConferenceInfo::dicDocIDs() const {
    std::lock_guard lock(mutex_);
    return dicDocIDs_;
}
KVRCurrentConferenceInfo::IDSet KVRCurrentConferenceInfo::dicChatIDs() const {
    std::lock_guard lock(mutex_);
    return dicChatIDs_;
}
std::map<std::string, std::string> KVRCurrentConferenceInfo::dicCurrConfInfo() const {
    std::lock_guard lock(mutex_);
    return dicCurrConfInfo_;
}

int64_t KVRCurrentConferenceInfo::getClassConfMode() const { return getConfMode(); }
void KVRCurrentConferenceInfo::setClassConfMode(int64_t mode) { setConfMode(mode); }
int64_t KVRCurrentConferenceInfo::getClassScreenType() const { return kvr::leadingInteger(text(kScreenType)); }
void KVRCurrentConferenceInfo::setClassScreenType(int64_t type) { setEntry(kScreenType, std::to_string(type)); }

// Chat counts as on only for a stored value whose leading integer is positive. A missing entry
// counts as off.
bool KVRCurrentConferenceInfo::isChatOn() const { return kvr::leadingInteger(text(kChatOnOff)) > 0; }

// Reads and writes under one lock so two toggles cannot both read the same value. A missing entry
// counts as off, so the first toggle stores "1".
bool KVRCurrentConferenceInfo::toggleChatOnOff() {
    std::lock_guard lock(mutex_);
    auto it = dicCurrConfInfo_.find(kChatOnOff);
    bool on = it != dicCurrConfInfo_.end() && kvr::leadingInteger(it->second) > 0;
    dicCurrConfInfo_[kChatOnOff] = on ? "0" : "1";
    return true;
}

// Returns -1 only when there is no extra-value entry. A present entry is parsed by leadingInteger
// even when it is empty.
int64_t KVRCurrentConferenceInfo::getEnqueteValue() const {
    auto v = entry(kExtraValue);
    return v ? kvr::leadingInteger(*v) : -1;
}

const std::vector<std::string>& KVRCurrentConferenceInfo::zoomValues() {
    static const std::vector<std::string> values = {"996", "997", "998", "10",  "25",  "50",  "75",
                                                    "100", "110", "120", "130", "140", "150", "200"};
    return values;
}

// An unknown value maps to index 0, the first entry of the table, not to the index of "100".
int KVRCurrentConferenceInfo::zoomIndexFromValue(std::string_view value) {
    const auto& v = zoomValues();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == value) return static_cast<int>(i);
    return 0;
}

int KVRCurrentConferenceInfo::zoomIndexFromValue() const { return zoomIndexFromValue(text(kBoardZoom)); }

// Accepts indexes 0 to 13. For example, index 7 stores "100", and 14 or -1 return false with
// nothing stored.
bool KVRCurrentConferenceInfo::setZoomValueByIndex(int64_t index) {
    const auto& v = zoomValues();
    if (index < 0 || index >= static_cast<int64_t>(v.size())) return false;
    setEntry(kBoardZoom, v[static_cast<size_t>(index)]);
    return true;
}

void KVRCurrentConferenceInfo::setPressedAudioSendKey(bool pressed) {
    std::lock_guard lock(mutex_);
    _isPressedAudioSendKey = pressed;
}

bool KVRCurrentConferenceInfo::isPressedAudioSendKey() const {
    std::lock_guard lock(mutex_);
    return _isPressedAudioSendKey;
}

KVRParseResult<KVRCurrentConferenceInfo::StateText> KVRCurrentConferenceInfo::parseState(std::string_view payload,
                                                                                         bool isAlarm) {
    using Result = KVRParseResult<StateText>;
    // Only the text before the first zero byte is read.
    auto textView = untilZero(payload);
    if (!isValidUtf8(textView)) return Result::refused("not UTF-8 : " + excerpt(textView));
    auto pieces = kvr::split(textView, kRecordSep);
    StateText state;
    state.isAlarm = isAlarm;
    // A text without a record separator has no state record. It still parses, with hasState false,
    // and applyState then gives every role to the owner.
    if (pieces.size() > 1) {
        state.hasState = true;
        state.fields = kvr::split(pieces[0], kFieldSep);
        // The alarm layout carries the sender and the sub-room number ahead of the state fields,
        // so it needs a different minimum count.
        const size_t needed = isAlarm ? kAlarmMinimumFields : kReplyMinimumFields;
        if (state.fields.size() < needed)
            return Result::refused(std::to_string(state.fields.size()) + " fields, at least " + std::to_string(needed) +
                                   " needed : " + excerpt(textView));
    }
    return state;
}

bool KVRCurrentConferenceInfo::setCurrConfInfo(std::string_view payload, bool isAlarm) {
    // Checked before anything is touched: a rejected text must leave the state as it was.
    auto state = parseState(payload, isAlarm);
    if (!state) {
        KVRLog("Conference state %s rejected : %s", isAlarm ? "alarm" : "reply", state.reason().c_str());
        return false;
    }
    applyState(*state);
    return true;
}

void KVRCurrentConferenceInfo::applyState(const StateText& state) {
    const bool isAlarm = state.isAlarm;
    const std::vector<std::string>& f = state.fields;
    // Context and owner are read before taking mutex_, so no other object's lock is held together
    // with this one.
    const Context ctx = context(config_, rooms_);
    const std::string owner = readerOwner(ctx);

    std::lock_guard lock(mutex_);
    auto& d = dicCurrConfInfo_;
    if (!owner.empty()) {
        // fillSet clears a set before filling it, so the owner added here stays only in the sets
        // the text does not carry, or in all four when there is no state.
        for (auto* set : {&dicVideoIDs_, &dicAudioIDs_, &dicDocIDs_, &dicChatIDs_}) set->insert(owner);
    }
    if (!state.hasState) {
        // The server has no state for the room yet: the owner holds every role.
        for (const char* key : {kOwner, kAdmin, kSpeaker, kDocCtrl, kUrlCtrl, kRtcHost, kRtcCtrl}) d[key] = owner;
        d[kConfMode] = ctx.seminar ? "0" : "2";
        d[kScreenType] = std::to_string(ctx.maxUsers);
        d[kRtcRun] = "0";
        d[kEnlarge] = "";
        d[kExtraValue] = "0";
        return;
    }

    // next is the index of the RTC block; the settings block and the four ID lists follow it. The
    // fixed indexes read above rely on parseState's minimum field count.
    size_t next;
    if (isAlarm) {
        // Fields 0 and 1 carry the sender, not the state; the owner is the administrator of field 3.
        d[kSubroomNo] = f[2];
        d[kOwner] = f[3];
        d[kAdmin] = f[3];
        d[kSpeaker] = f[4];
        d[kDocCtrl] = f[5];
        d[kUrlCtrl] = f[6];
        d[kConfMode] = f[7];
        d[kScreenType] = f[8];
        next = 9;
    } else {
        d[kOwner] = f[0];
        d[kAdmin] = f[0];
        d[kSpeaker] = f[1];
        d[kDocCtrl] = f[2];
        d[kUrlCtrl] = f[3];
        d[kConfMode] = f[4];
        d[kScreenType] = f[5];
        next = 6;
    }
    if (next < f.size()) {
        auto parts = kvr::split(f[next], kInnerSep);
        const char* keys[] = {kRtcHost, kRtcRun, kRtcCtrl};
        // Missing pieces leave the earlier values of those keys in place.
        for (size_t i = 0; i < 3 && i < parts.size(); ++i) d[keys[i]] = parts[i];
    }
    if (next + 1 < f.size()) {
        auto parts = kvr::split(f[next + 1], kInnerSep);
        const char* keys[] = {kEnlarge, kBoardZoom, kChatOnOff, kExtraValue};
        for (size_t i = 0; i < 4 && i < parts.size(); ++i) d[keys[i]] = parts[i];
    }
    IDSet* sets[] = {&dicVideoIDs_, &dicAudioIDs_, &dicDocIDs_, &dicChatIDs_};
    // Reads as many ID lists as the text has. For example, a reply with 10 fields fills video
    // (field 8) and audio (field 9) and leaves the document and chat sets unchanged.
    for (size_t i = 0; i < 4 && next + 2 + i < f.size(); ++i) fillSet(*sets[i], f[next + 2 + i]);
}

std::string KVRCurrentConferenceInfo::getInfo() const {
    const Context ctx = context(config_, rooms_);
    std::lock_guard lock(mutex_);
    bool cleaned = false;
    // A missing key is written as its fallback, or as "(null)" when there is none. Stored values
    // have separator characters removed by cleanField, and cleaned records whether any were
    // removed.
    auto field = [&](const char* key, const char* fallback, bool inBlock) {
        auto it = dicCurrConfInfo_.find(key);
        if (it == dicCurrConfInfo_.end()) return std::string(fallback ? fallback : "(null)");
        bool changed = false;
        auto out = cleanField(it->second, inBlock, &changed);
        cleaned = cleaned || changed;
        return out;
    };
    auto setText = [&](const IDSet& set) {
        std::string out;
        for (const auto& id : set) {
            bool changed = false;
            // Each ID is followed by the inner separator. The trailing empty piece this leaves is
            // skipped by fillSet when the text is read back.
            out += cleanField(id, true, &changed);
            cleaned = cleaned || changed;
            out += kInnerSeparator;
        }
        return out;
    };
    // confMode is written as a number, with 0 when no mode is stored.
    auto confMode = dicCurrConfInfo_.count(kConfMode) ? kvr::leadingInteger(dicCurrConfInfo_.at(kConfMode)) : 0;

    std::string out;
    auto add = [&](const std::string& s) {
        if (!out.empty()) out += kFieldSeparator;
        out += s;
    };
    // The published layout starts with the selected sub-room number rather than the owner, and the
    // admin stands in for the owner.
    add(std::to_string(ctx.selectedRoomNo));
    add(field(kAdmin, nullptr, false));
    add(field(kSpeaker, nullptr, false));
    add(field(kDocCtrl, nullptr, false));
    add(field(kUrlCtrl, nullptr, false));
    add(std::to_string(confMode));
    add(field(kScreenType, nullptr, false));
    add(field(kRtcHost, nullptr, true) + "|" + field(kRtcRun, nullptr, true) + "|" + field(kRtcCtrl, nullptr, true) +
        "|");
    add(field(kEnlarge, nullptr, true) + "|" + field(kBoardZoom, "100", true) + "|" + field(kChatOnOff, "0", true) +
        "|" + field(kExtraValue, "0", true) + "|");
    add(setText(dicVideoIDs_));
    add(setText(dicAudioIDs_));
    add(setText(dicDocIDs_));
    add(setText(dicChatIDs_));
    out += kRecordSeparator;
    if (cleaned) KVRLog("Conference state: separator characters removed from its entries before publishing");
    return out;
}

namespace {
// Why a published state text cannot be laid out for the other members; nothing when it can.
std::optional<std::string> publishedRefusal(std::string_view published, const std::vector<std::string>& pieces,
                                            const std::vector<std::string>& fields) {
    // The checks run in order: record end, then field count, then UTF-8. Only the first failure is
    // reported.
    if (pieces.size() < 2) return "no record end : " + excerpt(published);
    if (fields.size() < KVRCurrentConferenceInfo::kPublishedMinimumFields)
        return std::to_string(fields.size()) + " fields, at least " +
               std::to_string(KVRCurrentConferenceInfo::kPublishedMinimumFields) + " needed : " + excerpt(published);
    if (!isValidUtf8(pieces[0])) return "not UTF-8 : " + excerpt(published);
    return std::nullopt;
}
}  // namespace

// Produces the reply layout by dropping published field 0, the sub-room number. The admin then
// lands in field 0, which applyState reads as both owner and admin.
KVRParseResult<std::string> KVRCurrentConferenceInfo::replyLayoutFromPublished(std::string_view published) {
    published = untilZero(published);
    auto pieces = kvr::split(published, kRecordSep);
    auto f = kvr::split(pieces[0], kFieldSep);
    if (auto why = publishedRefusal(published, pieces, f)) return KVRParseResult<std::string>::refused(*why);
    std::string out;
    for (size_t i = 1; i < f.size(); ++i) {
        if (i > 1) out += kFieldSeparator;
        out += f[i];
    }
    out += kRecordSeparator;
    return out;
}

KVRParseResult<std::string> KVRCurrentConferenceInfo::alarmLayoutFromPublished(std::string_view senderID,
                                                                               std::string_view published) {
    published = untilZero(published);
    auto pieces = kvr::split(published, kRecordSep);
    auto f = kvr::split(pieces[0], kFieldSep);
    if (auto why = publishedRefusal(published, pieces, f)) return KVRParseResult<std::string>::refused(*why);
    // Produces the alarm layout: the sender, with separators removed, as field 0, an empty field
    // 1, then the published fields unchanged. Field 2 is the sub-room number and field 3 the
    // admin, which is where applyState reads them.
    return cleanField(senderID, false) + kFieldSeparator + kFieldSeparator + pieces[0] + kRecordSeparator;
}

bool KVRCurrentConferenceInfo::changeOwner(const std::string& oldID, const std::string& newID) {
    // Identical IDs return true without changing anything.
    if (oldID == newID) return true;
    std::lock_guard lock(mutex_);
    // Every role except the administrator is reassigned, even when it belonged to someone other
    // than oldID. An empty newID leaves those roles empty.
    for (const char* key : {kOwner, kSpeaker, kDocCtrl, kUrlCtrl, kRtcHost, kRtcCtrl}) dicCurrConfInfo_[key] = newID;
    if (dicCurrConfInfo_[kAdmin] != newID) dicCurrConfInfo_[kAdmin] = newID;
    // oldID is removed from each permission set. newID is added unless it is empty, so an empty
    // newID only revokes.
    for (auto* set : {&dicVideoIDs_, &dicAudioIDs_, &dicDocIDs_, &dicChatIDs_}) {
        set->erase(oldID);
        if (!newID.empty()) set->insert(newID);
    }
    return true;
}

void KVRCurrentConferenceInfo::toggleMicPermission(const std::string& userID) {
    const std::string owner = context(config_, rooms_).owner;
    std::lock_guard lock(mutex_);
    // Removing a user puts the owner back, so toggling the owner leaves the owner in the set.
    // Adding an empty ID is refused.
    if (dicAudioIDs_.erase(userID)) {
        if (!owner.empty()) dicAudioIDs_.insert(owner);
    } else if (!userID.empty()) {
        dicAudioIDs_.insert(userID);
    }
}

void KVRCurrentConferenceInfo::toggleDrawingPermission(const std::string& userID) {
    const std::string owner = context(config_, rooms_).owner;
    std::lock_guard lock(mutex_);
    if (dicDocIDs_.erase(userID)) {
        if (!owner.empty()) dicDocIDs_.insert(owner);
    } else if (!userID.empty()) {
        dicDocIDs_.insert(userID);
    }
}

// Uses only the selected sub-room's owner, without the launch lecturer fallback that readerOwner
// applies.
bool KVRCurrentConferenceInfo::isClassOwner() const {
    auto c = context(config_, rooms_);
    return sameNonEmpty(c.uid, c.owner);
}

bool KVRCurrentConferenceInfo::isClassOwner(const std::string& userID) const {
    auto c = context(config_, rooms_);
    return !c.owner.empty() && userID == c.owner;
}

bool KVRCurrentConferenceInfo::isClassAdmin() const {
    auto c = context(config_, rooms_);
    // The admin is read after the Context is built, so its lock is taken alone.
    return sameNonEmpty(c.uid, getAdminID());
}

bool KVRCurrentConferenceInfo::isClassAdmin(const std::string& userID) const { return isAdmin(userID); }

bool KVRCurrentConferenceInfo::isAdmin(const std::string& userID) const {
    auto admin = getAdminID();
    return !admin.empty() && userID == admin;
}

bool KVRCurrentConferenceInfo::isClassMonitor() const {
    return KVRUserTypes::isMonitor(context(config_, rooms_).userType);
}

bool KVRCurrentConferenceInfo::isClassMonitor(const std::string& userID) const {
    return users_ && KVRUserTypes::isMonitor(users_->getUserType(userID));
}

bool KVRCurrentConferenceInfo::isClassCtrlPermission() const {
    auto c = context(config_, rooms_);
    // In a seminar only the user type decides. Outside one, the local user must be the owner or
    // the admin.
    if (c.seminar) return KVRUserTypes::isSeminarController(c.userType);
    return sameNonEmpty(c.uid, c.owner) || sameNonEmpty(c.uid, getAdminID());
}

bool KVRCurrentConferenceInfo::isClassDocuemntCtrlPermission() const {
    auto c = context(config_, rooms_);
    if (c.seminar) return KVRUserTypes::isSeminarController(c.userType);
    return sameNonEmpty(c.uid, c.owner) || sameNonEmpty(c.uid, getAdminID()) || (c.uid && isHasDocPermission(*c.uid));
}

bool KVRCurrentConferenceInfo::isClassDocuemntDrawPermission() const {
    auto c = context(config_, rooms_);
    // Outside a seminar every user may draw.
    if (!c.seminar) return true;
    return KVRUserTypes::isSeminarController(c.userType) || (c.uid && isHasDocPermission(*c.uid));
}

bool KVRCurrentConferenceInfo::isClassLocVideoPermission() const {
    auto c = context(config_, rooms_);
    // Only product type 2 has local video. Outside a seminar every user has it, and in a seminar
    // only the owner does.
    if (c.productType != 2) return false;
    return !c.seminar || sameNonEmpty(c.uid, c.owner);
}

bool KVRCurrentConferenceInfo::isClassLocAudioPermission() const {
    auto c = context(config_, rooms_);
    if (c.productType != 2) return false;
    const bool owner = sameNonEmpty(c.uid, c.owner);
    if (c.seminar) return owner || (c.uid && isHasAudioPermission(*c.uid));
    if (owner) return true;
    // In rooms for more than 8 users, a user who is not the owner has audio only while the send
    // key is pressed. In smaller rooms, every user type except a monitor has it.
    if (c.maxUsers > 8) return isPressedAudioSendKey();
    return !KVRUserTypes::isMonitor(c.userType);
}

bool KVRCurrentConferenceInfo::isClassWebSharePermission() const { return isClassOwner(); }

bool KVRCurrentConferenceInfo::isHasOnDemandRecordPermission() const {
    auto c = context(config_, rooms_);
    // Requires configuration values RTP equal to 1 and RQT nonzero. The user type then decides: a
    // monitor in a seminar, a main lecturer otherwise.
    if (!c.config || c.config->integerValue("RTP") != 1 || c.config->integerValue("RQT") == 0) return false;
    return c.seminar ? KVRUserTypes::isMonitor(c.userType) : KVRUserTypes::isMainLecturer(c.userType);
}

bool KVRCurrentConferenceInfo::isHasRecordPermission() const {
    if (isHasOnDemandRecordPermission()) return true;
    // SRP equal to 1 grants recording even without the on-demand permission.
    return config_ && config_->integerValue("SRP") == 1;
}
