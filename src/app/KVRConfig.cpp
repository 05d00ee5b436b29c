/*
 * Holds the launch configuration behind one mutex. It keeps the product type read from a resource
 * file, and three-letter keys with values parsed from the launch text. These are read back through
 * trimmed string and integer lookups, from which the user type and the identity check derive. It
 * also keeps the server clock offset and an event upload server address.
 */
#include "app/KVRConfig.h"

#include <fstream>
#include <sstream>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRResources.h"
#include "app/KVRTextSplit.h"
#include "app/KVRUserType.h"
#include "app/KVRWebParameterParser.h"

KVRConfig::KVRConfig() { getKVRCCpnfig(kvr::resourcePath("kvrcinfo.txt")); }

void KVRConfig::getKVRCCpnfig(const std::string& productFilePath) {
    std::lock_guard lock(mutex_);
    // Reset before the file is read, so a missing or unreadable file leaves product type 2 and no
    // valid parameter.
    _isValidParameter = false;
    _productType = 2;
    std::ifstream in(productFilePath, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    for (const auto& line : kvr::split(ss.str(), "\n")) {
        // Lines of 3 characters or fewer are skipped. For "producttype=3" the leading integer
        // after '=' is taken, and a later such line wins.
        if (line.size() <= 3) continue;
        auto parts = kvr::split(line, "=");
        if (parts.size() >= 2 && parts[0] == "producttype") _productType = kvr::leadingInteger(parts[1]);
    }
}

bool KVRConfig::setWebData(const std::string& text) {
    auto normalized = KVRWebParameterParser::parsing(text);
    if (!normalized) {
        KVRLog("Invalid Web Parameter : %s", text.c_str());
        return false;
    }
    // When parsing fails, the stored entries and the valid flag stay as they were.
    return setData(*normalized);
}

bool KVRConfig::setData(const std::string& text) {
    std::lock_guard lock(mutex_);
    arrConfig_.clear();
    // Each piece is a three-letter key, one separator character, then the value: "UID=abc" gives
    // key "UID" and value "abc", and "UID=" gives an empty value. Old entries are cleared first,
    // and a repeated key keeps its last value.
    for (const auto& piece : kvr::split(text, " /")) {
        if (piece.size() <= 3) continue;
        arrConfig_[piece.substr(0, 3)] = piece.size() > 4 ? piece.substr(4) : std::string();
    }
    _isValidParameter = true;
    return true;
}

bool KVRConfig::isValidParameter() const {
    std::lock_guard lock(mutex_);
    return _isValidParameter;
}

std::optional<std::string> KVRConfig::stringValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = arrConfig_.find(key);
    if (it == arrConfig_.end()) return std::nullopt;
    std::string v = kvr::trim(it->second);
    // A value of only blanks counts as absent, so integerValue gives 0 for it.
    if (v.empty()) return std::nullopt;
    return v;
}

int64_t KVRConfig::integerValue(const std::string& key) const {
    auto v = stringValue(key);
    return v ? kvr::leadingInteger(*v) : 0;
}

int64_t KVRConfig::userTypeForRoleCode(int64_t roleCode) {
    // Codes 1, 2 and 4 map to their types; 0, 3 and any other code, including a missing NTP, give
    // Participant.
    switch (roleCode) {
        case 1: return code(KVRUserType::Lecturer);
        case 2: return code(KVRUserType::Monitor);
        case 4: return code(KVRUserType::SecondLecturer);
        default: return code(KVRUserType::Participant);
    }
}

// Any product type but 2 gives user type 0.
int64_t KVRConfig::getUserType() const { return productType() == 2 ? getUserTypeQuillora() : 0; }

int64_t KVRConfig::getUserTypeQuillora() const { return userTypeForRoleCode(integerValue("NTP")); }

bool KVRConfig::isHasEnqueteCtrlPermission() const { return KVRUserTypes::isLecturer(getUserType()); }

bool KVRConfig::isMyID(const std::string& identifier) const {
    auto uid = stringValue("UID");
    return uid && *uid == identifier;
}

void KVRConfig::setServerTime(const std::string& text) {
    // now is read before the lock is taken. Text that does not parse falls back to now, giving a
    // gap of 0, while a server clock 5 s ahead gives a gap of 5.0.
    auto now = std::chrono::system_clock::now();
    auto parsed = KVRGlobalData::stringDateToNSDate(text);
    auto server = parsed.value_or(now);
    std::lock_guard lock(mutex_);
    _serverTime = server;
    _timeGapBetweenServerAndLocal = std::chrono::duration<double>(server - now).count();
}

double KVRConfig::timeGapBetweenServerAndLocal() const {
    std::lock_guard lock(mutex_);
    return _timeGapBetweenServerAndLocal;
}

std::chrono::system_clock::time_point KVRConfig::serverTime() const {
    std::lock_guard lock(mutex_);
    return _serverTime;
}

void KVRConfig::setLLEventUploadServerInfo(const std::string& ip, int64_t port) {
    std::lock_guard lock(mutex_);
    _llEnevtUploadServerIP = ip;
    _llEventUploadServerPort = port;
}

std::string KVRConfig::llEventUploadServerIP() const {
    std::lock_guard lock(mutex_);
    return _llEnevtUploadServerIP;
}

int64_t KVRConfig::llEventUploadServerPort() const {
    std::lock_guard lock(mutex_);
    return _llEventUploadServerPort;
}

std::map<std::string, std::string> KVRConfig::arrConfig() const {
    std::lock_guard lock(mutex_);
    return arrConfig_;
}
