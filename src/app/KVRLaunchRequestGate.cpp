/*
 * Gates a later launch request against the room already open. request() compares the requested
 * table with the running one through sameLecture. For a different lecture it asks the user once
 * through KVRAlerts and calls leaveAndJoin only on a yes. Every outward action goes through the
 * Hooks given at construction.
 */
#include "app/KVRLaunchRequestGate.h"

#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "app/KVRWebParameterParser.h"
#include "platform/KVRAlerts.h"

namespace {
// What identifies the lecture: the servers, the user, and the room (found by its owner in a conference
// room and by the course in a seminar room).
constexpr const char* kIdentity[] = {"SIP", "MSP", "FSP", "UID", "MID", "CIK", "MST"};

// Only the first %@ is replaced, so two nested calls fill two placeholders in turn: the running
// room's name first, then the requested one.
std::string fill(std::string text, const std::string& value) {
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}
}  // namespace

KVRLaunchRequestGate::KVRLaunchRequestGate(std::shared_ptr<const KVRConfig> config, std::shared_ptr<KVRAlerts> alerts,
                                           Hooks hooks)
    : config_(std::move(config)), alerts_(std::move(alerts)), hooks_(std::move(hooks)) {}

bool KVRLaunchRequestGate::sameLecture(const KVRConfig& a, const KVRConfig& b) {
    // A key missing from both tables counts as equal; a difference in any one of the seven keys
    // makes it another lecture.
    for (const char* key : kIdentity)
        if (a.stringValue(key) != b.stringValue(key)) return false;
    return true;
}

void KVRLaunchRequestGate::request(const std::string& url) {
    if (hooks_.bringToFront) hooks_.bringToFront();
    if (url.empty()) return;
    // Without an open room or a config, the request is handed to store untouched.
    const bool open = hooks_.roomOpen && hooks_.roomOpen();
    if (!open || !config_) {
        if (hooks_.store) hooks_.store(url);
        return;
    }
    // Read into a table of its own; the running room's table is not touched.
    KVRConfig later;
    const auto decoded = KVRAppDelegate::decodeLaunchUrl(url);
    if (!decoded || !later.setWebData(*decoded)) {
        KVRLog("Launch request while in a room is not valid; ignored");
        return;
    }
    if (sameLecture(*config_, later)) {
        KVRLog("Launch request for the lecture already open: the window comes forward, nothing changes");
        return;
    }
    // showAlert blocks until answered; a request arriving while the question is open is dropped
    // rather than asked a second time.
    if (asking_ || !alerts_) {
        KVRLog("Launch request for another lecture ignored: %s", asking_ ? "a question is open" : "no one to ask");
        return;
    }
    asking_ = true;
    const std::string question =
        fill(fill(KVRStrings::text("IDS_QUESTION_JOIN_OTHER_ROOM"), config_->stringValue("RNM").value_or("")),
             later.stringValue("RNM").value_or(""));
    const int answer =
        alerts_->showAlert(question, {KVRStrings::text("IDS_YES"), KVRStrings::text("IDS_CANCEL")}, KVRAlerts::Warning);
    asking_ = false;
    // 0 is the first button, yes; cancel or any other answer keeps this room.
    if (answer != 0) {
        KVRLog("Launch request for another lecture declined by the user; this room stays");
        return;
    }
    KVRLog("Launch request for another lecture accepted: leaving this room to join it");
    if (hooks_.leaveAndJoin) hooks_.leaveAndJoin(url);
}
