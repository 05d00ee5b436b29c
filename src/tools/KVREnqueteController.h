#pragma once
// The lecturer's poll panel logic: choose a type, put the question on the board, register the poll
// with the learning portal, switch results on and off, end the poll. The view shows `controls()` and
// forwards clicks and the question text. Main thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "room/KVREnqueteViewDelegate.h"
#include "room/KVRRoomState.h"
#include "tools/KVREnqueteCalls.h"

class KVRQuilloraLog;

class KVREnqueteController : public KVREnqueteViewDelegate {
public:
    enum Tag { SelType = 0, YNType = 1, Finish = 2, ResultSwitch = 3, Result = 4, Register = 5, kTagCount = 6 };
    enum Status : int64_t { Idle = 0, TypeChosen = 1, Running = 2, Ended = 3 };
    static constexpr size_t kMaxQuestionUnits = 2000;  // UTF-16 code units, as the view's editor counts

    struct Controls {
        std::array<bool, kTagCount> enabled{};
        std::array<bool, kTagCount> on{};
        bool resultsShown = false;  // the result switch's title reads "ON"
    };

    KVREnqueteController(KVRRoomState room, std::shared_ptr<KVRQuilloraLog> portalLog, KVREnqueteCalls calls);

    void initWork();
    void buttonClick(int tag);
    void setQuestion(std::string text) { question_ = std::move(text); }
    const std::string& question() const { return question_; }

    // Writes the question page and asks for it to be shared; false (nothing shared) for an empty or too
    // long question, a file that cannot be written, or a registration already under way.
    bool shareEnquetePaper();
    // Sends the registration; false when the request could not be sent.
    bool sendEnqueteReqister();
    void pollEnd();
    void sumOnOff();

    uint16_t getEnqueteValue() const { return currentEnqueteValue; }
    void setExtraValue(uint16_t value);
    std::string getEnquetePaperFilename(const std::string& text);
    void quilloraDataReceived(int64_t request, const std::string& data);
    void setControls();

    // KVREnqueteViewDelegate.
    void changedEnquete() override;
    void alarmQuilloraData(int64_t request, int64_t result, const std::string& data) override;
    void shareCompleted(KVRContentShareResult result) override;

    Status status() const { return static_cast<Status>(currentStatus); }
    bool isRegistering() const { return registering_; }
    const Controls& controls() const { return controls_; }
    // Hears every change of the controls.
    void setControlsListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    uint16_t storedValue() const;

    KVRRoomState room_;
    std::shared_ptr<KVRQuilloraLog> portalLog_;
    KVREnqueteCalls calls_;
    std::function<void()> listener_;
    std::string question_;
    Controls controls_;

    uint16_t selectedEnqueteValue = 0;
    uint16_t currentEnqueteValue = 0;
    int64_t currentStatus = Idle;
    bool isRegistered = false;
    bool _isSelectedSelType = false;
    bool _isEnqueteOn = false;
    // From the share until the portal's answer: a second click would register the poll twice.
    bool registering_ = false;
};
