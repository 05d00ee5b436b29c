/*
 * Keeps a participant's poll buttons in step with the room's poll value and carries one answer per
 * poll to the portal. Clicks record a selection, Submit sends it, and a run-loop timer resends
 * until alarmQuilloraData brings the portal's reply or the sends run out; a new poll number drops
 * the selection and any wait. Every path ends in setControlStatus, which rebuilds the enabled
 * flags from the poll value, the selection and the wait, then tells the listener.
 */
#include "tools/KVREnqueteAckController.h"

#include "app/KVRLog.h"
#include "control/KVRControlCommand.h"
#include "platform/KVRThreadCheck.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "tools/KVREnqueteValue.h"

namespace V = KVREnqueteValue;

namespace {
// The result code counted as success; any other, while waiting, is a refusal.
constexpr int64_t kPortalSuccess = 2;
// The page showLLStudyInfo is asked for on a Result click.
constexpr int64_t kStudentResultPage = 2;
constexpr int kOptionCount = 5;
}  // namespace

KVREnqueteAckController::KVREnqueteAckController(std::shared_ptr<KVRRunLoop> runLoop, KVRRoomState room,
                                                 std::shared_ptr<KVRQuilloraLog> portalLog, KVREnqueteCalls calls,
                                                 Options options)
    : runLoop_(std::move(runLoop)), room_(std::move(room)), portalLog_(std::move(portalLog)), calls_(std::move(calls)),
      options_(options) {
    // The open poll counts as seen, so its first change notice keeps the choice.
    if (auto v = pollValue()) seenNumber_ = V::number(*v);
    setControlStatus();
}

KVREnqueteAckController::~KVREnqueteAckController() {
    // The timer's callback captures this, so it must not outlive the object.
    if (retryTimer_ && runLoop_) runLoop_->cancelTimer(*retryTimer_);
}

std::optional<uint16_t> KVREnqueteAckController::pollValue() const {
    return room_.state ? V::read(room_.state->getEnqueteValue()) : std::nullopt;
}

void KVREnqueteAckController::changedEnquete() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto v = pollValue();
    // A poll going away counts as a change too: a number and nothing compare unequal.
    const std::optional<uint16_t> number = v ? std::optional(V::number(*v)) : std::nullopt;
    // A new poll: an answer still waiting belongs to the old one, and so does the choice.
    if (number != seenNumber_) {
        seenNumber_ = number;
        stopWaiting();
        clearChoice();
    }
    setControlStatus();
}

void KVREnqueteAckController::clearChoice() {
    selectedAckIndex = kNoSelection;
    choice_ = Choice::None;
    // Only tags 0 to 6 are reset; Result and Submit keep their on flags.
    for (int t = 0; t <= No; ++t) controls_.on[t] = false;
}

void KVREnqueteAckController::restoreChoiceButtons() {
    for (int t = 0; t <= No; ++t) controls_.on[t] = false;
    // kNoSelection fits neither group, so nothing lights.
    if (choice_ == Choice::Option && selectedAckIndex < kOptionCount) controls_.on[selectedAckIndex] = true;
    if (choice_ == Choice::YesNo && selectedAckIndex <= 1) controls_.on[Yes + selectedAckIndex] = true;
}

void KVREnqueteAckController::stopWaiting() {
    requestAckLog = false;
    requestAckLogCount = 0;
    if (retryTimer_ && runLoop_) runLoop_->cancelTimer(*retryTimer_);
    retryTimer_.reset();
}

void KVREnqueteAckController::buttonClick(int tag) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // These handlers refresh the controls themselves, hence the early return.
    if (tag >= 0 && tag < kOptionCount) {
        clickSelectTypeButton(tag);
        return;
    }
    switch (tag) {
        case Yes:
        case No: clickYNTypeButton(tag); return;
        case Result:
            controls_.on[Result] = true;
            if (calls_.showLLStudyInfo) calls_.showLLStudyInfo(kStudentResultPage);
            break;
        case Submit:
            controls_.on[Submit] = true;
            // An earlier wait is dropped so the new send starts with no old timer.
            stopWaiting();
            sendEnqueteLog();
            break;
        default: return;
    }
    setControlStatus();
}

void KVREnqueteAckController::clickSelectTypeButton(int tag) {
    if (tag < 0 || tag >= kOptionCount) return;
    selectedAckIndex = static_cast<uint16_t>(tag);
    choice_ = Choice::Option;
    restoreChoiceButtons();
    setControlStatus();
}

void KVREnqueteAckController::clickYNTypeButton(int tag) {
    if (tag != Yes && tag != No) return;
    // Yes is index 0 and No 1; the getters add one, so Yes gives 1 and "Y", No gives "N".
    selectedAckIndex = static_cast<uint16_t>(tag - Yes);
    choice_ = Choice::YesNo;
    restoreChoiceButtons();
    setControlStatus();
}

// The answer the current choice gives for this poll; nothing when the choice does not fit its type.
std::optional<std::string> KVREnqueteAckController::answerFor(uint16_t v) const {
    switch (v & V::kStateMask) {
        case V::kYesNo:
            if (choice_ != Choice::YesNo) return std::nullopt;
            return getSeletedYNIndex() == 1 ? "Y" : "N";
        case V::kChoice:
            // Option tag 2 is sent as "3".
            if (choice_ != Choice::Option || selectedAckIndex >= kOptionCount) return std::nullopt;
            return std::to_string(getSeletedSelIndex());
        default: return std::nullopt;
    }
}

bool KVREnqueteAckController::sendEnqueteLog() {
    auto v = pollValue();
    auto answer = v ? answerFor(*v) : std::nullopt;
    if (!answer) {
        stopWaiting();
        setControlStatus();
        return false;
    }
    // Set before the send; lastAnswer_ keeps the text even if the send fails.
    requestAckLog = true;
    lastAnswer_ = *answer;
    if (!portalLog_ || !portalLog_->sendEnqueteAnswer(V::number(*v), *answer)) {
        KVRLog("poll answer %s could not be sent", answer->c_str());
        stopWaiting();
        restoreChoiceButtons();
        setControlStatus();
        return false;
    }
    // Kept so a confirmation counts only while the room still shows this poll.
    requestEnqueteNo = V::number(*v);
    if (retryTimer_ && runLoop_) runLoop_->cancelTimer(*retryTimer_);
    // Without a run loop nothing is resent; the answer waits for the portal's reply alone.
    retryTimer_ = runLoop_ ? std::optional(runLoop_->startTimer(options_.retryInterval, false,
                                                                [this] {
                                                                    // The spent id is dropped first so stopWaiting
                                                                    // cannot cancel it.
                                                                    retryTimer_.reset();
                                                                    reSendEnqueteLog();
                                                                }))
                           : std::nullopt;
    setControlStatus();
    return true;
}

void KVREnqueteAckController::reSendEnqueteLog() {
    if (!requestAckLog) return;
    ++requestAckLogCount;
    // With maxSends 3: the click sends, the first two timeouts raise the count to 1 and 2 and send
    // again, the third reaches 3 and gives up, so three sends in all.
    if (requestAckLogCount >= options_.maxSends) {
        KVRLog("poll answer unconfirmed after %lld sends; the buttons are back",
               static_cast<long long>(options_.maxSends));
        stopWaiting();
        restoreChoiceButtons();
    } else {
        const int64_t count = requestAckLogCount;
        sendEnqueteLog();
        // sendEnqueteLog starts a fresh wait; the retry count goes on.
        if (requestAckLog) requestAckLogCount = count;
    }
    setControlStatus();
}

void KVREnqueteAckController::alarmQuilloraData(int64_t request, int64_t result, const std::string& data) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // Replies to other requests are ignored.
    if (request != code(KVRControlRequest::SendEnqueteAnswer)) return;
    if (result == kPortalSuccess) {
        auto v = pollValue();
        // Registered only while waiting and for the poll still open; either way the wait ends and
        // the choice is cleared.
        if (requestAckLog && v && requestEnqueteNo == V::number(*v)) {
            registeredEnqueteNo = requestEnqueteNo;
            isRegistered = true;
        }
        stopWaiting();
        clearChoice();
    } else if (requestAckLog) {
        // A refusal is an answer too: waiting for more would only send it again.
        KVRLog("poll answer refused by the portal: %s", data.c_str());
        stopWaiting();
        restoreChoiceButtons();
    }
    setControlStatus();
}

void KVREnqueteAckController::setControlStatus() {
    auto& e = controls_.enabled;
    e.fill(false);
    auto v = pollValue();
    // All stays disabled without a poll or while waiting; the title keeps its last value.
    if (!v || requestAckLog) {
        if (listener_) listener_();
        return;
    }
    auto enableOptions = [&](bool on) {
        for (int t = 0; t < kOptionCount; ++t) e[t] = on;
    };
    switch (*v & V::kStateMask) {
        case V::kChoice:
            controls_.title = ChoiceOpen;
            enableOptions(true);
            // Submit opens only once a choice of the poll's own type exists.
            e[Submit] = choice_ == Choice::Option;
            break;
        case V::kYesNo:
            controls_.title = YesNoOpen;
            e[Yes] = e[No] = true;
            e[Submit] = choice_ == Choice::YesNo;
            break;
        case V::kEnded: controls_.title = PollEnded; break;
        default: break;
    }
    // Result follows the results-shown bit alone, whatever the poll's state.
    e[Result] = (*v & V::kResultsShown) != 0;
    // An answer already registered for this poll keeps the answer buttons and Submit off.
    if (isRegisteredEnqueteNo(V::number(*v))) {
        for (int t = 0; t <= No; ++t) e[t] = false;
        e[Submit] = false;
    }
    if (listener_) listener_();
}
