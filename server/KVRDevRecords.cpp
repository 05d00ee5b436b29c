/*
 * Builds the texts the main server sends for rooms, users, shared documents and published
 * conference state, and parses incoming requests; fields end with 0x01 and records with 0x02.
 */
#include "KVRDevRecords.h"

#include <charconv>

#include "app/KVRTextSplit.h"
#include "room/KVRConferenceUserInfo.h"
#include "room/KVRSubroomInfo.h"

bool KVRDevRoom::hasMember(std::string_view id) const {
    for (const auto& m : members)
        if (m == id) return true;
    return false;
}

namespace KVRDevRecords {
std::string subRoomRecord(const KVRDevRoom& r) {
    KVRSubroomInfo::Data d;
    d._roomno = r.roomNo;
    d._ownerID = r.ownerID;
    d._captainID = r.captainID;
    d._regDate = r.regDate;
    d._name = r.name;
    d._password = r.password;
    d._picturePath = r.picturePath;
    d._roomStyle = r.roomStyle;
    d._roomType = r.roomType;
    d._maxUserCount = r.maxUsers;
    // The current count is the length of the member list, so it follows entries and exits without
    // separate bookkeeping.
    d._currentUserCount = static_cast<int64_t>(r.members.size());
    return KVRSubroomInfo::toRecord(d) + kRecord;
}

std::string userRecord(const KVRDevUser& u) {
    KVRConferenceUserInfo::Data d;
    d._userID = u.userID;
    d._alias = u.alias;
    d._gender = u.gender;
    // Only the exact flag "Y" counts as on; "y" or an empty flag gives 0.
    d._camStatus = u.camFlag == "Y" ? 1 : 0;
    d._micStatus = u.micFlag == "Y" ? 1 : 0;
    d._loginStatus = u.loginStatus;
    d._userStatus = u.userStatus;
    d._ctrlStatus = u.ctrlStatus;
    d._userType = u.userType;
    d._loginTime = u.loginTime;
    d._localIP = u.localIP;
    d._gatewayIP = u.gatewayIP;
    d._natIP = u.natIP;
    d._natPort = u.natPort;
    return KVRConferenceUserInfo::toRecord(d) + kRecord;
}

std::string documentRecord(const KVRDevDocument& d) {
    std::string out;
    // Every field, the last one included, gets its trailing 0x01, and the active flag is written
    // as "1" or "0".
    for (const std::string& f : {d.owner, d.title, d.pageTitle, d.fileName, std::string(d.active ? "1" : "0")}) {
        out += f;
        out += kField;
    }
    return out;
}

std::string confStateReply(const std::string& stored) {
    // A stored "7\x01abc" yields "abc\x02"; with no 0x01 at all, only the 0x02 remains.
    size_t at = stored.find(kField);
    return (at == std::string::npos ? std::string() : stored.substr(at + 1)) + kRecord;
}

std::string confStateAlarm(const std::string& ownerID, const std::string& senderID, const std::string& stored) {
    return ownerID + kField + senderID + kField + stored + kRecord;
}

std::vector<std::string> requestFields(std::string_view payload) {
    size_t end = payload.find(kRecord);
    // Anything after the first 0x02 is ignored, so a second record cannot add fields.
    if (end != std::string_view::npos) payload = payload.substr(0, end);
    return kvr::split(payload, std::string_view("\x01", 1));
}

std::optional<int64_t> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A partial parse fails: "12x" stops before the end and gives nothing, as does an overflowing
    // value; a leading plus sign or space is not accepted.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            // A sequence cut short by the end of the text is rejected before the missing byte is
            // read.
            if (i + k >= s.size()) return false;
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}
}  // namespace KVRDevRecords
