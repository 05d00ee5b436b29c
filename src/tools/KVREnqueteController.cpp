/*
 * Runs the lecturer's poll through four statuses: Idle, then TypeChosen after a type click, then
 * Running once the portal confirms the registration, then Ended. Registration is a chain of steps.
 * shareEnquetePaper writes the question page and asks for it to be shared, shareCompleted sends
 * the registration, and alarmQuilloraData takes the portal's answer. registering_ is set for the
 * whole chain. currentEnqueteValue mirrors the room's 16-bit poll value. setControls rebuilds the
 * button flags from the status and those flags, then tells the listener.
 */
#include "tools/KVREnqueteController.h"

#include <fstream>

#include "app/KVRLog.h"
#include "app/KVRUtf16.h"
#include "control/KVRControlCommand.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "tools/KVREnqueteValue.h"

namespace V = KVREnqueteValue;

namespace {
// The result code of a portal answer that succeeded; for the registration request any other code
// counts as a refusal and its data is shown.
constexpr int64_t kPortalSuccess = 2;
// The page kind that the Result button asks showLLStudyInfo to open.
constexpr int64_t kResultPage = 1;
}  // namespace

KVREnqueteController::KVREnqueteController(KVRRoomState room, std::shared_ptr<KVRQuilloraLog> portalLog,
                                           KVREnqueteCalls calls)
    : room_(std::move(room)), portalLog_(std::move(portalLog)), calls_(std::move(calls)) {
    // Sets the Idle flags before the room's value is read; initWork reads it later.
    setControls();
}

// A room without a value has had no poll: it counts as 0, so the first poll is number 1.
uint16_t KVREnqueteController::storedValue() const {
    // A stored -1, or anything above 0xFFFF such as 70000, makes read return nothing, so the value
    // counts as 0.
    return room_.state ? V::read(room_.state->getEnqueteValue()).value_or(0) : 0;
}

void KVREnqueteController::initWork() { changedEnquete(); }

void KVREnqueteController::changedEnquete() {
    currentEnqueteValue = storedValue();
    // Only the value and the result flag are refreshed; currentStatus is left as it was.
    _isEnqueteOn = (currentEnqueteValue & V::kResultsShown) != 0;
    setControls();
}

void KVREnqueteController::setExtraValue(uint16_t value) {
    currentEnqueteValue = value;
    // The local value changes even when the room has no state; the room keeps it as decimal text,
    // for example 0x3006 as "12294".
    if (room_.state) room_.state->setExtraValue(std::to_string(value));
}

void KVREnqueteController::buttonClick(int tag) {
    switch (tag) {
        case SelType:
        case YNType:
            // The two type buttons act as radio buttons: clicking YNType turns SelType off.
            // shareEnquetePaper reads the chosen type from these flags.
            controls_.on[SelType] = tag == SelType;
            controls_.on[YNType] = tag == YNType;
            currentStatus = TypeChosen;
            break;
        case Finish: pollEnd(); break;
        case ResultSwitch: sumOnOff(); break;
        case Result:
            if (calls_.showLLStudyInfo) calls_.showLLStudyInfo(kResultPage);
            break;
        case Register: shareEnquetePaper(); break;
        // An unknown tag returns before setControls, so the listener is not called.
        default: return;
    }
    // pollEnd and sumOnOff do not refresh the controls themselves; this call does it for them.
    setControls();
}

std::string KVREnqueteController::getEnquetePaperFilename(const std::string& text) {
    auto path = calls_.nextFilename ? calls_.nextFilename("Enquete", "txt") : std::nullopt;
    // An empty path tells shareEnquetePaper that no page was written.
    if (!path) return {};
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, so a failure to flush at close is caught as well.
    if (!out) {
        KVRLog("poll page %s could not be written", path->c_str());
        return {};
    }
    return *path;
}

bool KVREnqueteController::shareEnquetePaper() {
    if (question_.empty() || registering_) return false;
    // Counted in UTF-16 units: a character outside the BMP counts as two, so 1000 such characters
    // reach the 2000 cap and 1001 are refused.
    if (kvr::utf8ToUtf16(question_).size() > kMaxQuestionUnits) {
        KVRLog("poll question of more than %zu characters not registered", kMaxQuestionUnits);
        return false;
    }
    const std::string path = getEnquetePaperFilename(question_);
    if (path.empty()) return false;
    // The type is kept here because registering_ disables the type buttons until the chain ends.
    _isSelectedSelType = controls_.on[SelType];
    // Set before the share call, so a shareCompleted that arrives inside that call is still
    // accepted.
    registering_ = true;
    setControls();
    if (calls_.shareEnqueteContent) calls_.shareEnqueteContent(path, "Page 001");
    return true;
}

void KVREnqueteController::shareCompleted(KVRContentShareResult result) {
    // A share result that arrives outside a registration is ignored.
    if (!registering_) return;
    if (result == KVRContentShareResult::Failed) {
        KVRLog("poll page could not be shared; the poll is not registered");
        registering_ = false;
        setControls();
        return;
    }
    sendEnqueteReqister();
}

bool KVREnqueteController::sendEnqueteReqister() {
    // Example: current 0x1005 (poll 5, results shown) with a choice poll gives 0x2000 | 0x1000 | 6
    // = 0x3006. It is only prepared here; it is stored when the portal confirms.
    selectedEnqueteValue = V::nextRegistration(currentEnqueteValue, _isSelectedSelType);
    const bool sent =
        portalLog_ && portalLog_->sendEnqueteReqister(selectedEnqueteValue & (V::kChoice | V::kYesNo), question_);
    // When there is no portal log or the send fails, the chain ends here and the status stays
    // TypeChosen.
    if (!sent) {
        registering_ = false;
        setControls();
    }
    return sent;
}

void KVREnqueteController::quilloraDataReceived(int64_t request, const std::string& /*data*/) {
    if (request != code(KVRControlRequest::SendEnqueteRegister)) return;
    registering_ = false;
    currentStatus = Running;
    // Only now does the prepared value become current and reach the room.
    setExtraValue(selectedEnqueteValue);
    setControls();
}

void KVREnqueteController::alarmQuilloraData(int64_t request, int64_t result, const std::string& data) {
    if (result == kPortalSuccess) {
        // sendConfInfo below runs for any successful request, even when quilloraDataReceived
        // ignores it.
        quilloraDataReceived(request, data);
        if (calls_.sendConfInfo) calls_.sendConfInfo();
        return;
    }
    // Refusals of other requests leave the poll untouched.
    if (request != code(KVRControlRequest::SendEnqueteRegister)) return;
    KVRLog("poll registration refused by the portal: %s", data.c_str());
    registering_ = false;
    setControls();
    if (calls_.alert) calls_.alert(data);
}

void KVREnqueteController::sumOnOff() {
    // Flips bit 12 only: 0x2006 becomes 0x3006 and back.
    setExtraValue(V::toggledResults(currentEnqueteValue));
    _isEnqueteOn = (currentEnqueteValue & V::kResultsShown) != 0;
    if (calls_.sendConfInfo) calls_.sendConfInfo();
}

void KVREnqueteController::pollEnd() {
    // Example: 0x3006 becomes 0x9006, so poll 6 with results still shown, now ended.
    setExtraValue(V::ended(currentEnqueteValue));
    if (calls_.sendConfInfo) calls_.sendConfInfo();
    currentStatus = Ended;
    controls_.on[SelType] = controls_.on[YNType] = false;
    // From now on ResultSwitch and Result stay enabled in every status.
    isRegistered = true;
    _isEnqueteOn = false;
}

void KVREnqueteController::setControls() {
    auto& e = controls_.enabled;
    // The flags are rebuilt from scratch on each call.
    e.fill(false);
    switch (currentStatus) {
        case Idle: e[SelType] = e[YNType] = true; break;
        case TypeChosen: e[SelType] = e[YNType] = e[Register] = true; break;
        case Running: e[Finish] = true; break;
        case Ended: e[SelType] = e[YNType] = e[ResultSwitch] = true; break;
        default: break;
    }
    if (isRegistered) e[ResultSwitch] = e[Result] = true;
    // Applied last, so a registration under way overrides what the status allows.
    if (registering_) e[SelType] = e[YNType] = e[Register] = false;
    controls_.resultsShown = (currentEnqueteValue & V::kResultsShown) != 0;
    // The switch is drawn "on" when results are hidden, the opposite of resultsShown.
    controls_.on[ResultSwitch] = !controls_.resultsShown;
    if (listener_) listener_();
}
