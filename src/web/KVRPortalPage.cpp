/*
 * Pure helpers for portal pages: number to page kind, kind to title key, server reply to page
 * address, and the configuration as a form body.
 */
#include "web/KVRPortalPage.h"

#include "app/KVRConfig.h"
#include "app/KVRTextSplit.h"

namespace KVRPortalPage {

std::optional<Kind> kindFromNumber(int64_t number) {
    if (number < 0 || number > 2) return std::nullopt;
    return static_cast<Kind>(number);
}

const char* titleKey(Kind kind) { return kind == Kind::LearningStatus ? "IDS_LEARNING_STATUS" : "IDS_POLL_RESULT"; }

KVRParseResult<std::string> addressFromReply(std::string_view payload) {
    using R = KVRParseResult<std::string>;
    const auto pieces = kvr::split(payload, "\x02");
    const auto fields = kvr::split(pieces.empty() ? std::string_view() : std::string_view(pieces[0]), "\x01");
    if (fields.size() < 3) return R::refused("portal reply has " + std::to_string(fields.size()) + " fields, needs 3");
    const auto& host = fields[0];
    const auto& path = fields[1];
    const auto& port = fields[2];
    if (host.empty()) return R::refused("portal reply has no host");
    // The length and digit checks come first, so stol sees at most five digits and cannot throw;
    // "70000" then fails the range test.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(port) < 1 || std::stol(port) > 65535)
        return R::refused("portal reply has a bad port");
    return "http://" + host + ":" + port + path;
}

std::string formBody(const KVRConfig& config) {
    // A missing string key gives an empty value; integer keys are printed in decimal.
    const auto s = [&](const char* key) { return config.stringValue(key).value_or(std::string()); };
    const auto i = [&](const char* key) { return std::to_string(config.integerValue(key)); };
    std::string body = "Name=" + s("UID") + "&";
    body += "IsTeacher=" + i("NTP") + "&";
    body += "TeacherIDkey='" + s("TIK") + "'&";
    body += "TeacherID='" + s("TID") + "'&";
    body += "RoomName='" + s("RNM") + "'&";
    body += "Maxuser='" + i("MAX") + "'&";
    body += "Language='1042'&";
    body += "IDKey='" + s("SIK") + "'&";
    body += "CourseIDKey='" + s("CIK") + "'&";
    body += "RoomOpenTime='" + s("ROT") + "'&";
    body += "RoomCloseTime='" + s("RCT") + "'";
    return body;
}

}  // namespace KVRPortalPage
