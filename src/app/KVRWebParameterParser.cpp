/*
 * Turns a launch URL's query into a configuration line: recognised query keys are collected into a
 * map, then written out in kTemplate's order as " /KEY:value" pairs.
 */
#include "app/KVRWebParameterParser.h"

#include <array>
#include <map>

#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"

namespace {

// Template order: configuration key and the query key whose value fills it.
struct Slot {
    const char* configKey;
    const char* queryKey;
};
// The array order is the output order; UserID and TeacherID each fill two configuration keys (UID
// and SID, MID and TID).
constexpr std::array<Slot, 28> kTemplate{{
    {"LID", "language"},       {"PID", "ProductID"},      {"PTP", "ProductType"},     {"CAP", "ProductTitle"},
    {"MSP", "MainServerPort"}, {"FSP", "FileServerPort"}, {"UID", "UserID"},          {"ALS", "name"},
    {"MID", "TeacherID"},      {"RNM", "roomname"},       {"MAX", "maxuser"},         {"SIP", "ServerIP"},
    {"SID", "UserID"},         {"TID", "TeacherID"},      {"TIK", "TeacherIDKey"},    {"SIK", "IDKey"},
    {"NTP", "IsTeacher"},      {"CIK", "CourseIDKey"},    {"ROT", "RoomOpenTime"},    {"RCT", "RoomCloseTime"},
    {"VUL", "ViewRoom"},       {"RTP", "Rectype"},        {"LUL", "LogoURL"},         {"GUL", "GuideURL"},
    {"MST", "RoomType"},       {"UDK", "UpdaterKey"},     {"SRP", "IsStudentRecord"}, {"RQT", "RecQuality"},
}};

bool isRecognised(const std::string& key) {
    // "monitor" is accepted while parsing but erased before output, since no slot uses it.
    if (key == "monitor") return true;
    for (const auto& s : kTemplate) {
        if (key == s.queryKey) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> KVRWebParameterParser::parsing(const std::string& text) {
    auto pieces = kvr::split(text, "?");
    // Only the second piece of the split on "?" is read; without a "?" there is no result.
    if (pieces.size() < 2) return std::nullopt;
    const std::string& query = pieces[1];

    KVRLog("%s", std::string(90, '=').c_str());
    std::map<std::string, std::string> values;
    for (const auto& piece : kvr::split(query, "&")) {
        KVRLog("Web parameter : %s", piece.c_str());
        auto parts = kvr::split(piece, "=");
        // Pieces without "=" are skipped and only parts[1] is kept as the value; a repeated key
        // overwrites the earlier value.
        if (parts.size() < 2) continue;
        if (isRecognised(parts[0])) values[parts[0]] = parts[1];
    }
    // UpdaterKey is required; without it the whole query is rejected.
    if (!values.count("UpdaterKey")) return std::nullopt;
    values.erase("monitor");
    // The two recording keys get defaults; every other missing key is printed as "(null)" below.
    if (!values.count("IsStudentRecord")) values["IsStudentRecord"] = "0";
    if (!values.count("RecQuality")) values["RecQuality"] = "100";

    std::string out;
    for (const auto& s : kTemplate) {
        out += " /";
        out += s.configKey;
        // NTP alone gets a space after the colon, for example " /NTP: 1".
        out += std::string(s.configKey) == "NTP" ? ": " : ":";
        auto it = values.find(s.queryKey);
        // A query holding only UpdaterKey=k gives " /LID:(null)" and so on through " /UDK:k /SRP:0
        // /RQT:100".
        out += it == values.end() ? "(null)" : it->second;
    }
    return out;
}
