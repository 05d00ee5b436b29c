#pragma once
// The participant's poll panel logic: follows the room's poll value, takes one answer per poll and
// sends it to the learning portal, resending every few seconds until the portal confirms it (three sends
// at most). The view shows `controls()` and forwards clicks. Main thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/KVRRunLoop.h"
#include "room/KVREnqueteViewDelegate.h"
#include "room/KVRRoomState.h"
#include "tools/KVREnqueteCalls.h"

class KVRQuilloraLog;

class KVREnqueteAckController : public KVREnqueteViewDelegate {
public:
    // Tags 0-4 are the options "1" to "5".
    enum Tag { Yes = 5, No = 6, Result = 7, Submit = 8, kTagCount = 9 };
    // Which status line the title carries: none, choice poll, yes/no poll, ended.
    enum TitleStatus { NoStatus = 0, ChoiceOpen = 1, YesNoOpen = 2, PollEnded = 3 };
    static constexpr uint16_t kNoSelection = 0xFFFF;

    struct Options {
        std::chrono::milliseconds retryInterval{5000};
        int64_t maxSends = 3;
    };
    struct Controls {
        std::array<bool, kTagCount> enabled{};
        std::array<bool, kTagCount> on{};
        TitleStatus title = NoStatus;
    };

    KVREnqueteAckController(std::shared_ptr<KVRRunLoop> runLoop, KVRRoomState room,
                            std::shared_ptr<KVRQuilloraLog> portalLog, KVREnqueteCalls calls, Options options);
    ~KVREnqueteAckController() override;
    KVREnqueteAckController(const KVREnqueteAckController&) = delete;
    KVREnqueteAckController& operator=(const KVREnqueteAckController&) = delete;

    void buttonClick(int tag);
    void clickSelectTypeButton(int tag);
    void clickYNTypeButton(int tag);
    uint16_t getSeletedSelIndex() const { return static_cast<uint16_t>(selectedAckIndex + 1); }
    uint16_t getSeletedYNIndex() const { return static_cast<uint16_t>(selectedAckIndex + 1); }
    bool isRegisteredEnqueteNo(uint16_t number) const { return isRegistered && registeredEnqueteNo == number; }
    // Sends the chosen answer; false (nothing waiting) without a poll, a fitting choice or a sent request.
    bool sendEnqueteLog();
    void reSendEnqueteLog();
    void setControlStatus();

    // KVREnqueteViewDelegate.
    void changedEnquete() override;
    void alarmQuilloraData(int64_t request, int64_t result, const std::string& data) override;

    bool isWaiting() const { return requestAckLog; }
    const Controls& controls() const { return controls_; }
    // The answer text the last send carried ("Y", "N", "1" to "5").
    const std::string& lastAnswer() const { return lastAnswer_; }
    void setControlsListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    enum class Choice { None, Option, YesNo };
    std::optional<uint16_t> pollValue() const;
    std::optional<std::string> answerFor(uint16_t value) const;
    void stopWaiting();
    void clearChoice();
    void restoreChoiceButtons();

    std::shared_ptr<KVRRunLoop> runLoop_;
    KVRRoomState room_;
    std::shared_ptr<KVRQuilloraLog> portalLog_;
    KVREnqueteCalls calls_;
    Options options_;
    std::function<void()> listener_;
    Controls controls_;
    std::optional<KVRRunLoop::TimerId> retryTimer_;
    std::optional<uint16_t> seenNumber_;
    std::string lastAnswer_;

    bool isRegistered = false;
    uint16_t requestEnqueteNo = 0;
    uint16_t registeredEnqueteNo = 0;
    uint16_t selectedAckIndex = kNoSelection;
    Choice choice_ = Choice::None;  // which button group the selection came from
    bool requestAckLog = false;
    int64_t requestAckLogCount = 0;
};
